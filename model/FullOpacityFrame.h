// The evaluated frame as a renderer that draws into a shape's own image sees
// it: every parameter as the frame answers it, but the opacity (parameter 3)
// at 100. The shape applies the track's opacity, and its mask, once, when it
// lays its own image over the track's destination.
#pragma once

#include <cstdint>

#include "KeyFrame.h"

class FullOpacityFrame : public KeyFrame {
 public:
  // Views the frame (not copied; it must outlive this one).
  explicit FullOpacityFrame(KeyFrame& frame) : KeyFrame(frame.GetHost()), mFrame(frame) {}

  float GetParam(uint32_t id) override { return id == kOpacity ? 100.0f : mFrame.GetParam(id); }
  Pix32 GetParamPix32(uint32_t id) override { return mFrame.GetParamPix32(id); }
  ParameterValue GetParamValue(uint32_t id) override {
    return id == kOpacity ? ParameterValue(100.0f) : mFrame.GetParamValue(id);
  }

 private:
  static const uint32_t kOpacity = 3;

  KeyFrame& mFrame;
};
