// Pictures handed over as GdkPixbuf holds opaque ones (8-bit RGB, three
// bytes a pixel) made into the captures' BGRX.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

void bgrxFromRgb(const std::uint8_t* rgb, std::size_t rgbBytesPerRow, std::int64_t width, std::int64_t height,
                 std::uint8_t* bgrx, std::size_t bgrxBytesPerRow);

}  // namespace tavrin
