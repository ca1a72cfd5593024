// The particle and scatter slots: Advanced 2D Particles (id 36), Scatterize
// (id 37) and 2D Particles (id 41).
//
// The two particle slots cut the image into a grid of particles and let the
// particle back end (DoScatter, distort/) fly them: each fills a
// ParticleDataBlock for the frame, clears the image to transparent and
// draws the particles from a work copy of it. Advanced 2D Particles adds
// gravity, the shape and scale settings, the stacking order and a pixel
// chooser: the pixels it does not select stay where they were. Scatterize
// exchanges the image's pixels in place with seeded partners (PixelShifter)
// and puts the unfiltered image back outside its selection.
//
// Each fills its back end's record (or argument list) in a function of its
// own, so what the back end receives can be read without rendering.
#pragma once

#include <cstdint>

#include "BaseFilter.h"
#include "PixelShifter.h"
#include "ScatterBackEnd.h"

class PixWorld;

// Fills `shape` with alpha shape n, the resource 'AMAP' 3999 + n: a
// big-endian 16-bit width and height, then width x height alpha bytes, rows
// from the top. False for n = 0 and when there is no such resource (the
// program carries none), when its sizes are below 1 or its bytes fewer than
// the sizes ask, or when the world cannot be sized; the world is then left
// as it was (or without pixels, when it could not be sized).
bool LoadParticleShape(PixWorld& shape, int32_t n);

// The particle count: the integer of the mantissa times 10 as often as the
// exponent says (none when it is 0 or less), held at the 32-bit limits.
int32_t ParticleCount(float mantissa, int32_t exponent);

class ParticleFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~ParticleFilter() override;
  void ResetOptions() override;  // 10002 = 3, 10003 = 1
  void Process() override;
  int16_t GetTabSetID() const override { return 3045; }
  // The block for the current frame with the given shape, before the pixel
  // chooser is looked at (a chooser that selects nothing then sets the
  // progress to 0 and the opacity to 1).
  ParticleDataBlock MakeBlock(const PixWorld* shape, bool shapeLoaded) const;
};

class BasicParticleFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~BasicParticleFilter() override;
  void ResetOptions() override;  // 10002 = 3, 10003 = 1
  void Process() override;
  int16_t GetTabSetID() const override { return 3046; }
  ParticleDataBlock MakeBlock(const PixWorld* shape, bool shapeLoaded) const;
};

// What the scatter slot hands PixelShifter::Shift besides the image.
struct ScatterArguments {
  double amount;
  double distance;  // share of the image width
  double angle;     // radians
  ShortPoint centre;  // {row, column} in pixels
  ShiftType type;
  int32_t seed;
  bool ordered;
};

class ScatterFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return true; }
  using BaseFilter::BaseFilter;
  ~ScatterFilter() override;
  void ResetOptions() override;  // no option
  void Process() override;
  int16_t GetTabSetID() const override { return 3049; }
  // The arguments for an image of the box.
  ScatterArguments MakeArguments(const ShortRect& box) const;
};
