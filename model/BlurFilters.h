// The blur slots: Gaussian Blur (id 38), Directional Blur (39) and Unsharp
// Mask (40). Each copies the track's image, builds its pixel chooser over
// the copy, blurs (or sharpens) from the copy into the image through its
// back end within the chooser's bounding rectangle, puts back the channels
// option 10002 keeps, and mixes the unfiltered image back where the chooser
// does not select and by the share p116. The Gaussian and the unsharp mask
// go without the copy when nothing after their passes reads it (the passes
// read the whole image before they write it, and the mask sharpens by a
// blurred image of its own): the chooser selects everything, nothing is
// mixed back, no channel is put back and the Gaussian's spread has no blend
// mode.
//
// Sizes do not depend on the resolution: a size parameter p becomes
// s x (2a + a^1.2) pixels with s = image width / 1280 and a = p x k (k 0.25
// for the blur sizes, 0.125 for the sharpening radius).
#pragma once

#include "BaseFilter.h"

class GaussianBlurFilter : public BaseFilter {
 public:
  // A new slot takes smoothness 1 (option 10004).
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~GaussianBlurFilter() override;
  void ResetOptions() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3050; }
};

class DirectionalBlurFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~DirectionalBlurFilter() override;
  void ResetOptions() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3052; }
};

class UnsharpMaskFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~UnsharpMaskFilter() override;
  void ResetOptions() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3054; }
};

// The pixels a size parameter stands for on an image `width` pixels wide,
// with the parameter's scale k.
float BlurSize(int16_t width, float parameter, float k);
// The quantisation step of the Gaussian blur's kernel for smoothness
// `option` (option 10004) at the host's quality.
int32_t GaussianStep(uint32_t option, int16_t quality);
