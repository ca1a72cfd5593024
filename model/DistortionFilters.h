// The distortion slots: Ripple (id 4), Wave (id 5) and Bulge (id 6). They do
// no pixel work themselves: each reads its parameters and options for the
// frame, turns them into the units of its back end (distort/), copies the
// image into a work image and lets the back end resample the work image
// back into the image.
//
// Each fills its back end's record (or argument list) in a function of its
// own, so what the back end receives can be read without rendering.
#pragma once

#include <cstdint>

#include "BaseFilter.h"
#include "FilterUtil.h"
#include "FixedFilterUtil.h"
#include "Ripple.h"
#include "Wave.h"

class SlotValueSource;

// The phase of a wave in degrees at the host's current part, of `fps` parts
// a second: minus the phase parameter, less one whole cycle per second at
// speed 10.
float SlotWavePhase(float phase, float speed, int32_t part, float fps);
// The stretch factor of an aspect parameter in -100..100: 1 + 0.1 x from 0
// up, 1 / (1 - 0.1 x) below (0 gives 1, 100 gives 11, -100 gives 1/11).
float SlotAspectFactor(float x);

// The records the ripple and the wave slots fill from their values at the
// host's part, of `fps` parts a second (the wave's for an image of width x
// height). The slots give the frame rate, or twice it when the host renders
// fields, whose parts count fields.
RippleBackEndDataBlock FillRippleBlock(const SlotValueSource& v, int32_t part, float fps);
WaveBackEndDataBlock FillWaveBlock(const SlotValueSource& v, int32_t width, int32_t height, int32_t part,
                                   float fps);

class RippleFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~RippleFilter() override;
  void ResetOptions() override;  // 10001 = 1, 10004 = 1, 10006 = 8
  void Process() override;
  int16_t GetTabSetID() const override { return 3002; }
  // The back end's record for the current frame; sizes stay fractions.
  RippleBackEndDataBlock MakeBlock() const;
};

class WaveFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~WaveFilter() override;
  void ResetOptions() override;  // 10001 = 1, 10004 = 1, 10006 = 8
  void Process() override;
  int16_t GetTabSetID() const override { return 3006; }
  // The back end's record for the current frame and an image of
  // width x height: lengths and line points in pixels.
  WaveBackEndDataBlock MakeBlock(int32_t width, int32_t height) const;
};

// What the bulge slot hands its back end besides the images and the host.
struct BulgeArguments {
  float strength;  // fractions of the width
  float spread;
  float radius;
  float angle;     // degrees
  float aspect;    // the stretch factor
  float rim;       // percent of the radius
  PinMode pinMode;
  float centreX;   // fractions of the width and the height
  float centreY;
  FilterQuality filterQuality;
  uint8_t fields;
  RenderQuality quality;
  float pinAmount;
};

class BulgeFilter : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  ~BulgeFilter() override;
  void Process() override;
  int16_t GetTabSetID() const override { return 3009; }
  BulgeArguments MakeArguments() const;
};
