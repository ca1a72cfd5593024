// Basic Blur (id 2) and Edge Bevel (id 1): the two first slots, each with
// one back end on the track's image.
#pragma once

#include "BaseFilter.h"

// Edge Bevel: shades a band p67 of the image's height wide along the sides
// of the image's box less the insets p24..p27 (fractions of the width and
// height), lit from p69 degrees, p68 percent deep. Width 0 draws nothing.
class BevelFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~BevelFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3000; }
};

// Basic Blur: the channel blur by p70 across and p201 down (each 100 is 20 /
// 256 of the image's width), kept to the chooser's selection and mixed with
// p116 percent of the source; option 10002 the channels blurred. It reads an
// unfiltered copy unless every pixel is selected, nothing is mixed back and
// every channel is blurred; a copy that cannot be had leaves the image as it
// was, with no alert.
class BlurFilter : public BaseFilter {
 public:
  // A new slot starts with no options.
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~BlurFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3001; }
};
