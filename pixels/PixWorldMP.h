// Compositing one world onto another in bands of rows on the worker pool,
// and the placement that every rectangle-to-rectangle composite shares.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "Job.h"
#include "PixWorld.h"

class FlatLight;
class Host;

// Where a composite lands: the destination rectangle clipped to the
// destination's rows and columns, and the source row and column under its
// first pixel (the requested source start moved by what was clipped away).
struct CompositePlacement {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t srcTop;
  int32_t srcLeft;

  bool IsEmpty() const { return top >= bottom || left >= right; }
};

CompositePlacement PlaceComposite(const PixWorld& dest, ShortRect srcRect, ShortRect dstRect);
