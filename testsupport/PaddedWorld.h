// A world of width x height pixels in memory owned by the test, stored
// top-down or bottom-up, rows `padding` pixels apart beyond the width. Every
// pixel starts as the guard value, so a test can check that the padding
// between the rows survives.
#pragma once

#include <cstdint>
#include <vector>

#include "PixWorld.h"

struct PaddedWorld {
  static constexpr uint32_t kGuard = 0x5A5A5A5Au;

  PaddedWorld(int16_t width, int16_t height, int16_t padding, bool bottomUp = false)
      : stride(width + padding),
        pixels(size_t(stride) * size_t(height), Pix32::FromValue(kGuard)),
        world(width, int16_t(bottomUp ? -height : height), int16_t(stride * 4), pixels.data()) {}
  // A copy's world would still address the first one's pixels.
  PaddedWorld(const PaddedWorld&) = delete;
  PaddedWorld& operator=(const PaddedWorld&) = delete;

  int32_t stride;
  std::vector<Pix32> pixels;
  PixWorld world;
};
