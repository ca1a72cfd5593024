// The banded renderer under every fixed-point back end (ripple, the scatter
// effect's particle mesh, wave, bulge, the sphere and cylinder shapes).
//
// A back end derives a process from FilterProcess, which cuts the
// destination's rows into bands (16 when the host has a worker pool, one
// when it has none), and a line job from FilterLineSequence, which renders
// the rows of one band. Its Process makes one job per band (LineGroup's
// MakeLineJobs), ties each to the process with Initialize, stops when a job
// is not ok, copies its own parameters into the jobs and runs them
// (RunBands, on the pool when queued).
//
// A line job walks its rows from first to last; upperCorners and
// lowerCorners hold the corner rows above and below the current row and are
// swapped after each resampled row, so the lower corners of one row are the
// upper corners of the next. The job's FixedPixelArea resamples a row from
// two corner rows (quality 0); lightLevels is its own light row.
//
// Threads: without a pool the bands run one after another on the calling
// thread, and only such jobs poll the host for a stop (before rows 0, 64,
// 128 ...). With a pool the jobs run on the workers and on the calling
// thread while it waits; each writes only its own destination rows and its
// own buffers.
#pragma once

#include <cstdint>
#include "LineGroup.h"
#include "PixWorld.h"
#include "PixelApplyModes.h"
#include "Pixel.h"
#include "Vectors.h"

class FixedPixelArea;
class PixelChooser;

class FilterProcess : public LineGroup {
 public:
  // Views both worlds (a temporary world passed in cannot dangle), notes
  // whether the host has a worker pool (queued) and cuts the destination's
  // rows into 16 bands with a pool, one without. valid is the bands' ready
  // flag; it is 0 when either world has no pixels.
  FilterProcess(RenderServices* host, const PixWorld& destination, const PixWorld& source);
  ~FilterProcess() override;
  FilterProcess(const FilterProcess&) = delete;
  FilterProcess& operator=(const FilterProcess&) = delete;

  void Process() override = 0;

  const PixWorld* destination;  // written; its rows are the group's lines
  const PixWorld* source;       // read
  uint8_t valid;
  uint8_t queued;  // the host had a worker pool when the process was made

 protected:
  // The line group's band runner, on the pool when queued.
  using LineGroup::RunBands;
  template <typename T>
  void RunBands(T* jobs) {
    LineGroup::RunBands(jobs, queued != 0);
  }

 private:
  PixWorld mDestinationView;
  PixWorld mSourceView;
};

// Aligned to a cache line: a group's jobs lie side by side in one array,
// and each writes its own corner-row pointers at every row.
class alignas(64) FilterLineSequence : public LineSequence {
 public:
  // ok 1, no buffers, opaque black light, no chooser.
  FilterLineSequence();
  // Frees the corner rows, the resampler, the light row and the chooser.
  ~FilterLineSequence() override;
  FilterLineSequence(const FilterLineSequence&) = delete;
  FilterLineSequence& operator=(const FilterLineSequence&) = delete;

  void Process() override = 0;

  // Ties the job to its process: the host, the destination's width, the
  // light settings, two corner rows of width + 1 points, a light row of as
  // many levels when lit, and an area resampler over the whole source for
  // rows of the destination's width. ok is 0 when any of them could not be
  // had (buffers of an earlier call are freed first).
  void Initialize(FilterProcess* process, bool lit, Pix32 lightColour, PixelApplyMode applyMode,
                  bool distort, int32_t ambient);

  FilterProcess* process;
  RenderServices* host;
  int32_t lineWidth;    // destination width in pixels
  int32_t cornerCount;  // lineWidth + 1
  Fixed24Point* upperCorners;
  Fixed24Point* lowerCorners;
  uint8_t ok;
  uint8_t queued;
  FixedPixelArea* resampler;  // owned
  uint8_t lit;
  uint8_t distort;       // 0: the job only copies and lights
  int32_t* lightLevels;  // cornerCount levels, only when lit
  Pix32 lightColour;
  PixelApplyMode applyMode;
  PixelChooser* chooser;  // owned; null unless a back end gives the job one
  int32_t ambient;        // 256 = unchanged

 protected:
  // Destination pixels [from, to) of a row from the same pixels of source
  // row `line`; columns the source does not have (and every column of a row
  // it does not have) become transparent.
  void CopySource(int32_t line, Pix32* out, int32_t from, int32_t to) const;
  // Before rows 0, 64, 128 ... of an inline job: true when the host asks to
  // stop. `done` is the first number the host is told (the wave's jobs say
  // 1 while their destination has pixels, every other job 0).
  bool StopAsked(int32_t line, int32_t done = 0) const;
  void SwapCorners() {
    Fixed24Point* t = upperCorners;
    upperCorners = lowerCorners;
    lowerCorners = t;
  }

 private:
  void FreeBuffers();
};
