// A 64 x 40 YUY2 render call in fields of the default effect, both sources
// given, with its own bytes: for the tests that render through the command
// table linked in and through the program loaded as a video editor loads it.
// The record points into the call: keep it where it was made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "RexEditHost.h"

struct SmallRenderCall {
  explicit SmallRenderCall(int32_t frame) : a(64 * 2 * 40), b(a.size()), out(a.size(), 0) {
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = uint8_t(16 + (i * 7) % 220);
      b[i] = uint8_t(16 + (i * 13 + 5) % 220);
    }
    first = {64, 40, 128, 16, a.data(), 0, kRexYUY2, 0};
    second = {64, 40, 128, 16, b.data(), 0, kRexYUY2, 0};
    dest = {64, 40, 128, 16, out.data(), 0, kRexYUY2, 1};
    record.aspectA = 11;
    record.aspectB = 10;
    record.duration = 30;
    record.frame = frame;
    record.first = &first;
    record.second = &second;
    record.destination = &dest;
  }
  // Clears the destination and renders through `control`: its answer.
  template <typename Control>
  int32_t RenderThrough(Control control) {
    std::fill(out.begin(), out.end(), 0);
    return control(0, 31, &record);
  }
  std::vector<uint8_t> a, b, out;
  RexBitmap first, second, dest;
  RexTransition record = {};
};
