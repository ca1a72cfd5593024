// The generic fixed-point distortion: renders any ready FixedDistortionMap
// of the destination (one corner point per destination pixel corner) from
// the source. It pins the map's edges (or only halves it for fields), fades
// it by the pixel choosers (and the light map with it), then resamples the
// source row by row in bands: through the area resampler (areaSampling), or
// at each pixel's upper-left corner point by the sampler's quality (1
// bilinear, 2 the nearest pixel; any other quality copies the source).
// With a light map the distorted pixels take the light colour by the apply
// mode and the corner levels; every pixel is scaled by the ambient level.
//
// Rows the map does not mark valid (with area sampling: whose next corner
// row is not valid either), and rows without a column span, are the source's
// row scaled by ambient. Pixels left and right of a row's span are the
// source's. A destination column the source does not have is transparent
// wherever it would be copied.
//
// The map and the light map are not owned and outlive the process; only the
// map's cancelled flag is written while the jobs run.
#pragma once

#include <cstdint>
#include <memory>

#include "FilterProcess.h"
#include "FilterUtil.h"
#include "FixedFilterUtil.h"
#include "LightMap.h"

class DistortionLineSequence;
class PixelChooser;
class ProcessMap;

class DistortionProcess : public FilterProcess {
 public:
  static constexpr int32_t kMaxChoosers = 10;

  // With light: lit, every argument kept. distort false renders the light
  // only (the map's points are not sampled).
  DistortionProcess(RenderServices* host, const PixWorld& destination, const PixWorld& source,
                    FixedDistortionMap* map, FilterUtil* sampler, uint8_t areaSampling,
                    PinMode pinMode, Pix32 lightColour, LightMap* lightMap,
                    PixelApplyMode applyMode, int32_t ambient, bool distort,
                    PixelChooser** choosers, int32_t chooserCount, float pinExtent,
                    ProcessMap* processMap);
  // Without light: distorts, opaque black light, no light map, ambient 256.
  DistortionProcess(RenderServices* host, const PixWorld& destination, const PixWorld& source,
                    FixedDistortionMap* map, FilterUtil* sampler, uint8_t areaSampling,
                    PinMode pinMode, PixelChooser** choosers, int32_t chooserCount,
                    float pinExtent, ProcessMap* processMap);
  ~DistortionProcess() override;

  // Renders the whole destination (but the rows `drawn` marks). Draws
  // nothing when the process or the map is not usable (a map that is not ok
  // or not one corner larger than the destination each way; with light, a
  // light map that is not ok or smaller than the map), when a chooser has
  // no line buffers (memory alert), when the pin's or the chooser pass's
  // arrays or the jobs cannot be had (memory alert; the map may already be
  // pinned and faded), or when a job's buffers cannot be had (no alert).
  void Process() override;

  // Drawing rows while the map is built, for a builder that finishes corner
  // rows in jobs of its own on the pool: a pixel row can be drawn as soon
  // as its two corner rows are final. True when the process allows it: a
  // usable process on a pool, unlit, distorting, each row taken at the
  // nearest pixels of one corner row, and nothing to do to the map before
  // drawing (no pin, no process map, no chooser that leaves a pixel out).
  // The builder halves a field's corner rows itself and clears the map's
  // field flag before Process.
  bool DrawsWhileMapIsBuilt() const;
  // Makes at least `count` jobs ready to draw rows with (DrawRow), one for
  // each of the builder's jobs, and keeps them: Process draws its bands
  // with them too. False after the memory alert when they cannot be had.
  bool KeepRowJobs(int32_t count);
  DistortionLineSequence& RowJob(int32_t i) { return mRowJobs[i]; }
  // Draws destination row `line` with a kept job.
  static void DrawRow(DistortionLineSequence& job, int32_t line);

  // Rows drawn already (nonzero entries, one per destination row), which
  // Process then leaves; null for none.
  const uint8_t* drawn = nullptr;

  FixedDistortionMap* map;
  FilterUtil* sampler;
  uint8_t areaSampling;
  PinMode pinMode;
  float pinExtent;
  uint8_t lit;
  uint8_t distort;
  Pix32 lightColour;
  LightMap* lightMap;
  PixelApplyMode applyMode;
  int32_t ambient;
  PixelChooser* choosers[kMaxChoosers];
  int32_t chooserCount;
  int32_t mapWidth;
  int32_t mapLines;
  ProcessMap* processMap;

 private:
  bool Usable() const;
  // Ties `job` to the process and gives it the process's parameters.
  void ReadyJob(DistortionLineSequence& job);

  std::unique_ptr<DistortionLineSequence[]> mRowJobs;  // KeepRowJobs's
  int32_t mRowJobCount = 0;
  // Fades the map (and the light map) by each active chooser; false after
  // the memory alert.
  bool FadeByChoosers();
};

class DistortionLineSequence : public FilterLineSequence {
 public:
  DistortionLineSequence();
  ~DistortionLineSequence() override;

  // Renders rows first to last; returns at once when the map is cancelled
  // or the job is not ok.
  void Process() override;

  FixedDistortionMap* map;
  FilterUtil* sampler;
  uint8_t areaSampling;
  LightMap* lightMap;
  const uint8_t* drawn;  // the process's: rows to leave
};
