// Horizontal rescale of an image: destination row y is source row y
// stretched or squeezed to the destination's width. The media use it to
// bring a loaded frame to the host's frame aspect.
//
// Construction builds one table entry per destination column: the source
// column c where its window starts and the weights of c, c + 1 and c + 2
// (1/256 each, summing to 256). Enlarging spreads the source's
// (width - 1) pixels over (width - 1) destination steps, mixes two columns
// and copies the last column; reducing gives every destination column a
// window of (source width - 1) / destination width pixels (in 24.8) and mixes
// the two or three columns it crosses. Equal widths take the reducing rule,
// so they are not an exact copy.
//
// Everything runs on the calling thread; the host is polled for a stop.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "PixWorld.h"

class AspectResample : public HostDependent {
 public:
  // Builds the tables; valid is false when one could not be allocated (the
  // caller then skips Resample and reports the failure itself).
  AspectResample(RenderServices* host, const PixWorld& source, const PixWorld& destination);
  ~AspectResample() override;
  AspectResample(const AspectResample&) = delete;
  AspectResample& operator=(const AspectResample&) = delete;

  // Every destination row that the source also has, from the top; before
  // every 64th row and after every row the host is asked for a stop, and a
  // stop leaves the later rows as they were. Nothing when not valid.
  void Resample();
  // Destination row `row` from source row `row` (nothing for a row that
  // one of the worlds lacks).
  void ResampleLine(int32_t row);

  PixWorld source;  // views: they own nothing
  PixWorld destination;
  int32_t destWidth;
  int32_t sourceLastColumn;  // source width - 1
  bool valid;
  bool enlarging;  // source width < destination width
  // One entry per destination column; the middle and last weights only
  // when reducing.
  int32_t* sourceColumn;
  int32_t* firstWeight;
  int32_t* middleWeight;
  int32_t* lastWeight;

 private:
  // The rows both worlds have.
  int32_t Rows() const;
  void BuildEnlarging();
  void BuildReducing();
};
