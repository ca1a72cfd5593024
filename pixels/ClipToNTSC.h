// Clipping a finished frame to NTSC-safe levels: red, green and blue are
// limited to 16..235, alpha is left alone.
#pragma once

#include "Job.h"
#include "PixWorld.h"

class RenderServices;

// Clips the row's pixels in place.
void ClipLineToNTSC(const PixLine& line);

// Clips every row of the image in place: in bands of rows (at most 16, one
// job each, of at least 256 K pixels) on the host's worker pool, or row by
// row on this thread when there is none, no room for the jobs, or too few
// pixels for two bands.
void ClipToNTSC(const PixWorld& image, RenderServices* host);

// Clips `rows` rows from `line` on.
class ClipToNTSCJob : public Job {
 public:
  ClipToNTSCJob() : line(nullptr, 0, 0, 0), rows(0) {}
  void Process() override;

  PixLine line;
  int32_t rows;
};
