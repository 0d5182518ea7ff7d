// A captured picture as JPEG, written as base64 on one line.
#pragma once

#include <string>

#include "platform/screen_capture.h"

namespace tavrin {

// `quality` is a compression factor from 0 (smallest) to 1 (best), mapped
// onto the encoder's 1 to 100; values outside 0..1 are clamped and
// not-a-number counts as 0. Fails with "The picture could not be encoded.".
std::string jpegBase64(const Image& image, double quality);

}  // namespace tavrin
