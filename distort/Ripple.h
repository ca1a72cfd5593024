// The ripple back end: concentric waves run outwards from a centre point and
// move every pixel along its radius (amplitude) and around the centre
// (twistAmplitude) by the wave table's value at the pixel's distance. The
// rings can be stretched into turned ellipses (aspect, angle), fade in and
// out between an inner and an outer radius, and their crests can be lit.
//
// The ripple filter slot fills a RippleBackEndDataBlock and calls
// FixedRipple once per frame. FixedRipple builds, for that one call, the
// wave table, a sampler over the source and the FixedRippleSupport (its
// lookup tables, RippleSupport.h); a RippleProcess makes the quadrant's
// displacement cells and fills the distortion map (and the light map) from
// them in bands of quadrant rows, and the generic DistortionProcess renders
// the map.
//
// Threads: with a worker pool the quadrant rows are cut into at most 16
// bands, one map job (then one light job) each; quadrant row r makes only
// its own cells and writes only corner rows cv - r and cv + r + 1 of the
// maps, everything else is read.
// Without a pool one job fills every row on the calling thread.
#pragma once

#include <cstdint>
#include <memory>

#include "FilterUtil.h"
#include "FixedFilterUtil.h"
#include "LineGroup.h"
#include "PixWorld.h"
#include "Pixel.h"
#include "RenderServices.h"
#include "Vectors.h"

class DistortionLineSequence;
class DistortionProcess;
class FixedRippleSupport;
class RippleLightLineSequence;
class RippleMapLineSequence;
class PixelChooser;
class ProcessMap;

// What the ripple filter slot hands over. The constructor makes the light
// colour opaque black, the unread points zero and the amount 256; every
// other field starts at 0 and is the slot's to fill. FixedRipple changes the
// block in place (angle, units, scaling to pixels).
struct RippleBackEndDataBlock {
  float centreX = 0.0f;         // centre column as a fraction of the width
  float centreY = 0.0f;         // centre row as a fraction of the height
  float wavelength = 0.0f;      // fraction of the width per 180 degrees of wave
  float amplitude = 0.0f;       // radial displacement, fraction of half the width
  float twistAmplitude = 0.0f;  // displacement around the centre, fraction of half the width
  float radius = 0.0f;          // fraction of the width where the outer fade begins; 0: off
  uint8_t waveForm = 0;         // WaveForm of the table
  uint8_t pinMode = 0;          // PinMode handed to the renderer
  uint8_t unusedOption = 0;     // stored by the slot, not read here
  float aspect = 0.0f;          // stretch of the rings along angle; 1: circles
  float phase = 0.0f;           // degrees
  float angle = 0.0f;           // degrees of the stretched axis (negated by FixedRipple)
  uint8_t twistScaling = 0;     // 0 constant arc, 1 constant angle, 2 and 3 growing
  uint8_t units = 0;            // 0: amplitudes / 10; 1 as given; 2: x 10, wavelength x 5; 3: x 100
  float chaos = 0.0f;           // blend towards the chaos table; 0 or less: the plain form
  float chaosVariant = 0.0f;    // place in the series of chaos forms
  float innerRadius = 0.0f;     // fraction of the width where the inner fade ends
  float softness = 0.0f;        // width of both fades
  float waveDistortion = 0.0f;  // WaveTable::Distort's argument
  float lightPhaseOffset = 0.0f;
  int32_t lightIntensity = 0;   // 0 = no light
  Pix32 lightColour;            // opaque black
  float lightPlateau = 0.0f;
  float lightFall = 0.0f;
  float lightRise = 0.0f;
  float lightAngle = 0.0f;
  float lightHeight = 0.0f;     // not 0: the light also shades by direction
  uint8_t lightApplyMode = 0;   // PixelApplyMode of the light
  float lightCurve = 0.0f;
  float lightBackSharpness = 0.0f;
  float lightBackDarkening = 0.0f;
  float pinAmount = 0.0f;       // edge-pin extent handed to the renderer
  int32_t unusedLong = 0;
  Vector2 unusedPoints[5];
  int32_t amount = 256;         // strength of the light; 256 = full
};

// Renders the ripple of `source` into `destination` (of the source's size).
// quality kQualityFull resamples by area, any other the nearest pixel. With
// radius 0, or no displacement, no light and amount 256, the source is
// copied. Nothing is rendered when the destination's size is not the
// source's, when the host asks for a stop while the tables are built (no
// alert), or when a table, map or job array cannot be had (memory alert).
void FixedRipple(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                 RippleBackEndDataBlock& block, RenderQuality quality, bool fields,
                 PixelChooser** choosers, int32_t chooserCount, ProcessMap* processMap);

// What FixedRipple does to the block before the support is built, for an
// image of W x H: the angle negated, the units applied, the aspect held at
// 0.1 or more, the lengths and amplitudes scaled to pixels and the
// wavelength held at a pixel or more. Gives the centre {row, column} in
// pixels and answers the wave step (degrees of wave per pixel of radius).
float ScaleRippleBlock(RippleBackEndDataBlock& block, int32_t W, int32_t H, Vector2& centre);

// Fills the support's distortion map, then (when lit) its light map, in
// bands of quadrant rows. A job array that cannot be had posts the memory
// alert and marks the support stopped. The map's points come unset: each
// map job clears the corner rows of its quadrant rows before it fills them,
// on its own thread, and Process clears the rows no job fills.
class RippleProcess : public LineGroup {
 public:
  RippleProcess(RenderServices* host, FixedRippleSupport* support);
  ~RippleProcess() override;

  void Process() override;

  // Before Process: the map jobs pin the distortion map's rows by `mode`
  // (and for a field halve their v first) as they fill them, the same bytes
  // as the renderer's pinning of the whole map on the calling thread, and
  // the renderer is given no pin mode (PinsMap). Nothing for a map that is
  // not displaced. False after the memory alert, when the pin cannot be had.
  bool PinInMapJobs(PinMode mode, float extent);
  // After PinInMapJobs: the map jobs pin (or only halve) the map; after
  // Process the map's field flag is then clear.
  bool PinsMap() const;

  // Before Process, on a pool: a renderer that draws while the map is
  // built (DistortionProcess::DrawsWhileMapIsBuilt), whose rows the map
  // jobs then draw as soon as both their corner rows are done. The jobs'
  // row jobs and the rows' marks are had first; when they cannot be, the
  // memory alert is posted and the support marked stopped.
  DistortionProcess* drawing = nullptr;
  // After Process: one mark per image row, nonzero for the rows the map
  // jobs drew (for the renderer's `drawn`); null when they drew none.
  const uint8_t* Drawn() const { return drawn.get(); }

  FixedRippleSupport* support;

 private:
  template <typename T>
  bool RunJobs(bool pooled);
  // The drawing's row jobs and the marks; false after the memory alert.
  bool ReadyDrawing();
  // Hands each map job its row job and the marks.
  void GiveRows(RippleMapLineSequence* jobs);
  void GiveRows(RippleLightLineSequence* jobs);
  // Clears the map's corner rows that the map jobs of quadrant rows
  // 0..count - 1 do not fill (every row for a count of 0).
  void ClearRowsNoJobFills(int32_t count);

  std::unique_ptr<DistortionEdgePin> pin;
  uint8_t pinning = 0;
  std::unique_ptr<uint8_t[]> drawn;
};

// Quadrant rows first to last into the distortion map: each row's cells,
// then its corner rows, pinned (and halved) when a pin or halve is given.
// With a row job (draw), each image row whose two corner rows the job has
// made is drawn with it and marked in `drawn`.
class RippleMapLineSequence : public LineSequence {
 public:
  RippleMapLineSequence();
  ~RippleMapLineSequence() override;
  void Process() override;

  FixedRippleSupport* support;
  const DistortionEdgePin* pin;
  uint8_t halve;
  DistortionLineSequence* draw;
  uint8_t* drawn;

 private:
  // Quadrant row r's cells and corner rows.
  void Fill(int32_t r);
  // Image row `line`, when it is one.
  void Draw(int32_t line);
  void Finish(int32_t row) const;
};

// Quadrant rows first to last into the light map.
class RippleLightLineSequence : public LineSequence {
 public:
  RippleLightLineSequence();
  ~RippleLightLineSequence() override;
  void Process() override;

  FixedRippleSupport* support;
};
