// The tone slots: MultiTone (id 27), a gradient map of up to five colours
// over the pixels' levels, and Posterize (id 35), a few levels per colour
// channel, optionally shuffled by a seed. Both read their parameters and
// options for the frame and rewrite the track's image through the colour
// engine, limited by their pixel chooser.
#pragma once

#include "BaseFilter.h"

class MultiToneFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~MultiToneFilter() override;
  void ResetOptions() override;  // no option
  void Process() override;
  int16_t GetTabSetID() const override { return 3029; }
};

class PosterizeFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~PosterizeFilter() override;
  void ResetOptions() override;  // no option
  void Process() override;
  int16_t GetTabSetID() const override { return 3043; }
};
