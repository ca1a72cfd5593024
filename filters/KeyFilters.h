// The linear key slots: Linear Color Key (id 28), Linear Luma Key (id 29)
// and Two Way Key (id 30). Each copies the track's image, lets its key back
// end rewrite the image's alpha from the copy inside the region of interest
// (its insets, p180..p183), softens the new alpha when p179 asks, and ends
// with its output step (invert the key, fill the colours with the matte
// colour p184). They do not use the pixel chooser.
#pragma once

#include "BaseFilter.h"

class LinearColorKeyFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~LinearColorKeyFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3032; }
};

class LinearLumaKeyFilter : public BaseFilter {
 public:
  // A new slot keys by key type 1 (option 10002).
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~LinearLumaKeyFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3035; }
  void ResetOptions() override;
};

class TwoWayKeyFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~TwoWayKeyFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3037; }
};
