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

// Make Alpha Key (id 18): a new alpha from one channel of the image
// (option 10002) through a levels-and-gamma curve (p135..p139), where the
// pixel chooser selects; option 10003 says what the left-out pixels get.
// The new alpha is softened when p179 asks.
class MakeAlphaFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~MakeAlphaFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3018; }
};

// Chroma Key (id 19): keys the key colour p59 out of the image inside its
// insets (p24..p27) with the levels, gains and spill of p61..p66 and
// p157..p159.
class ChromaKeyFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~ChromaKeyFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3019; }
};

// The simple keys: one key of the image itself, by the key colour p59 (the
// premultiplied one by the background p146); option 10000 inverts the key.
class RGBDifferenceKeyFilter : public BaseFilter {  // id 20, tolerance p58
 public:
  using BaseFilter::BaseFilter;
  ~RGBDifferenceKeyFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3022; }
};

class LumaKeyFilter : public BaseFilter {  // id 21, tolerance p58
 public:
  using BaseFilter::BaseFilter;
  ~LumaKeyFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3023; }
};

class LumaDarkerKeyFilter : public BaseFilter {  // id 22
 public:
  using BaseFilter::BaseFilter;
  ~LumaDarkerKeyFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3024; }
};

class PremultAlphaKeyFilter : public BaseFilter {  // id 23
 public:
  using BaseFilter::BaseFilter;
  ~PremultAlphaKeyFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3025; }
};

// Clean Up Alpha (id 24): inside the area p153..p156 pushes near-transparent
// and near-opaque alpha to 0 and 255 (p149..p152), then blurs the alpha
// (p148 pixels) and chokes or spreads it (p147 tenths of a pixel), both
// scaled to the size being rendered.
class AlphaCleanUpFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~AlphaCleanUpFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3026; }
};
