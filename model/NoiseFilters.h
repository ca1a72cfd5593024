// The noise slots: Luma Pixel Noise (id 31), RGB Pixel Noise (32), Spray
// Paint Noise (33) and Alpha Pixel Noise (34). Each reads its parameters and
// options for the frame and hands a copy of the track's image, its pixel
// chooser and the noise grid to the pixel noise renderer, which writes the
// image. The noise depends on the parameters only, never on the frame time.
#pragma once

#include "BaseFilter.h"

class LumaPixelNoiseFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~LumaPixelNoiseFilter() override;
  void ResetOptions() override;  // 10002 = 1, 10004 = 1
  void Process() override;
  int16_t GetTabSetID() const override { return 3039; }
};

class RGBPixelNoiseFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~RGBPixelNoiseFilter() override;
  void ResetOptions() override;  // 10002 = 1, 10004 = 1
  void Process() override;
  int16_t GetTabSetID() const override { return 3040; }
};

class InkPixelNoiseFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~InkPixelNoiseFilter() override;
  void ResetOptions() override;  // 10002 = 1
  void Process() override;
  int16_t GetTabSetID() const override { return 3041; }
};

class AlphaPixelNoiseFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~AlphaPixelNoiseFilter() override;
  void ResetOptions() override;  // no option
  void Process() override;
  int16_t GetTabSetID() const override { return 3042; }
};
