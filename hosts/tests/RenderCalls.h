// Render calls for the tests that render through the command table linked in
// and through the program loaded as a video editor loads it: frame `frame` of
// a 30-frame NTSC transition between two YUY2 sources into a YUY2
// destination of the field type, each buffer the call's own. The record
// points into the call: keep it where it was made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "PixWorld.h"
#include "RexEditHost.h"
#include "YUV.h"

struct YUY2RenderCall {
  YUY2RenderCall(int32_t width, int32_t height, int32_t fieldType, int32_t frame,
                 std::vector<uint8_t> firstBytes, std::vector<uint8_t> secondBytes)
      : a(std::move(firstBytes)), b(std::move(secondBytes)), out(a.size(), 0) {
    first = {width, height, width * 2, 16, a.data(), 0, kRexYUY2, 0};
    second = {width, height, width * 2, 16, b.data(), 0, kRexYUY2, 0};
    dest = {width, height, width * 2, 16, out.data(), 0, kRexYUY2, fieldType};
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

// A width x height YUY2 picture whose bytes climb by `step` from
// 16 + `offset`, kept within video levels (16 to 235).
inline std::vector<uint8_t> YUY2Ramp(int32_t width, int32_t height, int32_t step, int32_t offset) {
  std::vector<uint8_t> bytes(size_t(width) * 2 * size_t(height));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(16 + (i * size_t(step) + size_t(offset)) % 220);
  return bytes;
}

// A 64 x 40 call in fields of the default effect, both sources given.
struct SmallRenderCall : YUY2RenderCall {
  explicit SmallRenderCall(int32_t frame)
      : YUY2RenderCall(64, 40, 1, frame, YUY2Ramp(64, 40, 7, 0), YUY2Ramp(64, 40, 13, 5)) {}
};

// The record of a set-up call (command 21) of a 30-frame NTSC transition
// whose host window is `owner`.
inline RexTransition SetUpRecord(HWND owner) {
  RexTransition record = {};
  record.window = owner;
  record.aspectA = 11;
  record.aspectB = 10;
  record.duration = 30;
  return record;
}

// A picture painted at width x height as YUY2.
inline std::vector<uint8_t> YUY2Picture(void (*paint)(const PixWorld&), int32_t width, int32_t height) {
  PixWorld world(ShortRect{0, 0, int16_t(height), int16_t(width)});
  paint(world);
  std::vector<uint8_t> yuy2(size_t(width) * 2 * size_t(height));
  RGBQtoYUY2(world, width, height, yuy2.data(), width * 2);
  return yuy2;
}

// The editor's user-data block of the settings (command 12 imports it):
// big-endian block size 65536, version 1, the settings' length, then the
// settings.
inline std::vector<uint8_t> UserDataBlock(const std::vector<uint8_t>& settings) {
  std::vector<uint8_t> block(65536, 0);
  const uint32_t values[3] = {65536, 1, uint32_t(settings.size())};
  for (int v = 0; v < 3; ++v) {
    for (int b = 0; b < 4; ++b) block[size_t(v) * 4 + size_t(b)] = uint8_t(values[v] >> (24 - 8 * b));
  }
  std::copy(settings.begin(), settings.begin() + ptrdiff_t(std::min<size_t>(settings.size(), 65536 - 12)),
            block.begin() + 12);
  return block;
}
