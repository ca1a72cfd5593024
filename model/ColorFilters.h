// The colour slots, ids 8 to 16. Each reads its parameters at the current
// frame and its options, builds the pixel-chooser settings of the track's
// image and calls its colour back end, which rewrites the image in place.
// Bright/Contrast and Levels/Gamma read from an unfiltered copy of the image
// for every output choice but 0 and 8, Tint and Tritone for every one but 0
// (the channel restore and the difference need the source as it was); a copy
// that cannot be had leaves the image as it was, with no alert. Parameter 116
// is the amount, the share of the source mixed back, in every slot.
#pragma once

#include "BaseFilter.h"

// Color Correction (id 8): hue and saturation (p132, p133) through HSL when
// either is set, then brightness, contrast and output levels (p117, p118,
// p130, p131) unless they are all at rest after the HSL pass.
class MultiColorCorrectionFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~MultiColorCorrectionFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3010; }
};

// Invert/Solarize (id 9): option 10002 is what is inverted.
class InvertFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~InvertFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3011; }
};

// Bright/Contrast (id 10): p117, p118 (an exact 0 passes as 0.01); option
// 10002 the output channels.
class BrightContrastFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~BrightContrastFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3012; }
};

// Color Balance (id 11): p119..p121 red, green, blue; option 10002 the mode.
class ColorBalanceFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~ColorBalanceFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3055; }
};

// Tint (id 12): colours p122 to p123 repeated p124 x 0.1 times; options
// 10002 output, 10003 loop, 10004 input channel.
class TintFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~TintFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3013; }
};

// Tritone (id 13): as Tint with the middle colour p125 at p126 (an exact 0
// passes as 0.01).
class TritoneFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~TritoneFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3014; }
};

// Levels/Gamma (id 14): input p127..p128, gamma p129 x 0.01, output
// p130..p131; option 10002 the output channels.
class LevelsFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~LevelsFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3015; }
};

// Hue/Sat/Lightness (id 15): p132 degrees, p133 and p134 percent.
class HSLFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~HSLFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3016; }
};

// Shift Channels (id 16): options 10002 to 10005 name where red, green, blue
// and alpha come from; a new slot takes each from itself.
class ColorShiftFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~ColorShiftFilter() override;
  void ResetOptions() override;  // 10002 = 0, 10003 = 1, 10004 = 2, 10005 = 3
  void Process() override;
  int16_t GetTabSetID() const override { return 3017; }
};
