// The bulge back end: magnifies or shrinks the image inside a disc or a
// turned ellipse around a centre point. A positive strength swells the
// middle outwards like a lens, a negative one pinches it inwards; a rim zone
// blends the effect back to the untouched image at the edge, and the edges
// of the frame can be pinned.
//
// The bulge filter slot evaluates its parameters and calls FixedBulge once
// per frame. FixedBulge builds, for that one call, a sampler over the
// source, the FixedBulgeSupport (the source point of every pixel corner,
// BulgeSupport.h) and a BulgeProcess, renders and destroys them again.
//
// Coordinates: rows v downwards, columns h; 24.8 fixed point (256 = one
// pixel); angles in degrees.
//
// Threads: with a worker pool the destination rows are cut into 16 bands,
// one BulgeLineSequence each, and FixedBulge waits for all of them; each
// job writes its own destination rows and corner rows, everything else is
// only read. Without a pool one job renders every row on the calling thread
// and asks the host for a stop before rows 0, 64, 128 ...
#pragma once

#include <cstdint>

#include "FilterProcess.h"
#include "FilterUtil.h"
#include "FixedFilterUtil.h"
#include "PixWorld.h"
#include "RenderServices.h"
#include "Vectors.h"

class FixedBulgeSupport;
class PixelChooser;
class ProcessMap;

// Renders the bulge of `source` into `destination` (of the source's size).
// strength and spread are the parameters' values (fractions of the width,
// made signed square roots of 8 x value); radius a fraction of the width
// (pixels when radiusInPixels); angle in degrees, the direction of the axis
// the aspect stretches (1: a disc; below 0.1 taken as 0.1); rim a percentage
// of the radius; the centre a fraction of the width and the height. The
// filter quality is not read: quality kQualityFull resamples by area, any
// other the nearest pixel. Rows outside the bulge, and the columns outside a
// row's span, are copies of the source. Nothing is rendered when the
// destination's size is not the source's or a chooser is not of the image's
// size (no alert), or when the sampler, the support, the jobs or a job's
// buffers cannot be had for want of memory (the memory alert).
void FixedBulge(RenderServices* host, const PixWorld& source, const PixWorld& destination, float strength,
                float spread, float radius, float angle, float aspect, float rim, PinMode pinMode,
                float centreX, float centreY, FilterQuality filterQuality, uint8_t fields,
                RenderQuality quality, ProcessMap* processMap, float pinAmount,
                PixelChooser** choosers, int32_t chooserCount, bool radiusInPixels);

class BulgeProcess : public FilterProcess {
 public:
  // centre {row, column} in pixels; the chooser is not read.
  BulgeProcess(RenderServices* host, const PixWorld& destination, const PixWorld& source,
               FixedBulgeSupport* support, FilterUtil* sampler, float radius,
               float radiusSquared, float aspect, const Vector2& centre, uint8_t fullQuality,
               PixelChooser* chooser);
  ~BulgeProcess() override;

  // One BulgeLineSequence per band, run inline or on the pool.
  void Process() override;

  FixedBulgeSupport* support;
  FilterUtil* sampler;
  Vector2 centre;
  uint8_t fields;  // the sampler's flag, kept
  float radius;
  float radiusSquared;
  float aspect;
  uint8_t fullQuality;
};

class BulgeLineSequence : public FilterLineSequence {
 public:
  BulgeLineSequence();
  ~BulgeLineSequence() override;

  void SetBulgeParameters(FixedBulgeSupport* support, FilterUtil* sampler, float radius,
                          float radiusSquared, float aspect, const Vector2& centre,
                          uint8_t fullQuality);

  // Renders rows first to last: a row outside the bulge is the source's;
  // in a row inside it the columns of the row's span are resampled from
  // the support's corner rows, by area (full quality) or the nearest pixel
  // at each upper corner (draft), the rest copied.
  void Process() override;

  FixedBulgeSupport* support;
  FilterUtil* sampler;
  Vector2 centre;
  uint8_t fields;
  float radius;
  float radiusSquared;
  float aspect;
  uint8_t fullQuality;
};
