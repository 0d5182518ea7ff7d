// What a simulated capture shows of a window.
#pragma once

#include <cstdint>

namespace tavrin::sim {

struct Bgr {
  std::uint8_t blue;
  std::uint8_t green;
  std::uint8_t red;
};

// The solid colour in which a simulated capture draws the window with this id.
Bgr windowColor(std::uint32_t windowId);

}  // namespace tavrin::sim
