// Pictures handed over as GdkPixbuf holds them (8-bit RGBA, colours not
// premultiplied) made into the captures' BGRX, laid over an opaque grey
// where they are not opaque: the rounded corners of a window show the
// background as they do around it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

void rgbaOverGrey(const std::uint8_t* rgba, std::size_t rgbaBytesPerRow, std::int64_t width, std::int64_t height,
                  std::uint8_t grey, std::uint8_t* bgrx, std::size_t bgrxBytesPerRow);

}  // namespace tavrin
