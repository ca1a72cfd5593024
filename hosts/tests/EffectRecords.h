// Pieces of the effect record's calls for the tests of the stand-alone
// host and the calls beside it: frames over the test's pixels and the
// host's profile value.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "PremiereHost.h"

// A frame buffer over pixels of the test.
struct FrameFixture {
  FrameFixture(int32_t width, int32_t height, int32_t rowBytes) : pixels(size_t(rowBytes & 0x3FFF) * height / 4 + 1) {
    std::memset(&frame, 0, sizeof frame);
    frame.bounds[0] = 0;
    frame.bounds[1] = 0;
    frame.bounds[2] = width;
    frame.bounds[3] = height;
    frame.rowBytes = rowBytes;
    frame.bitsPerPixel = 32;
    frame.pixels = pixels.data();
    pointer = &frame;
  }
  PPixHand Handle() { return &pointer; }
  std::vector<uint32_t> pixels;
  PPix frame;
  PPix* pointer;
};

// The stand-alone host's profile value, removed again at the end.
class StNumSources {
 public:
  explicit StNumSources(const char* value) {
    WritePrivateProfileStringA("Tweenor", "NumSources", value, TweenorHost::kProfileFile);
  }
  ~StNumSources() { WritePrivateProfileStringA("Tweenor", nullptr, nullptr, TweenorHost::kProfileFile); }
};
