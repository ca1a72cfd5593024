// The AVX2 forms of the ripple's quick circle cells and symmetric filler
// (kRippleMap, RippleLanesWide.cpp): eight cells a step, each 128-bit half
// doing what the SSE2 forms (RippleSupport.cpp) do to four, with the same
// operations in the same order, so the same bytes. Each answers how far it
// got, and the SSE2 forms go on from there.
#pragma once

#include <cstdint>

#include "RippleSupport.h"

// The polar cells of circle quadrant points (0.5 + j, y), j = 0 .. n - 1,
// and their displacements, for radial and twist tables (twist null: no
// twist) and an arc tangent table whose steps fit 16 bits: eight cells at a
// time. Answers the count made, a multiple of eight.
int32_t CircleCellsAVX2(float y, int32_t n, const int32_t* radial, const int32_t* twist,
                        Fixed24PPoint* polar, FixedRippleSupport::Displacement* shift);

// One quadrant row of the quick symmetric filler, the cells with corners on
// both sides of the centre.
struct WideSymmRow {
  const Fixed24PPoint* polar;
  const FixedRippleSupport::Displacement* shift;
  const int32_t* quads;  // the sine and cosine pairs of each whole degree
  int32_t v24;           // the centre point
  int32_t h24;
  int32_t cx;
  int32_t cells;         // cells 0 .. cells - 1 have corners on both sides
  Fixed24Point* up;      // corner row `upper`, or null
  Fixed24Point* low;     // corner row `lower`, or null
  int32_t upper;
  int32_t lower;
  const int32_t* columnWeights;  // null: no pin
  uint32_t upWeight;             // the rows' pin weights
  uint32_t lowWeight;
  uint8_t halve;
  uint8_t inTurn;  // no twist, every point in the turn and within +-2^24
};

// The cells of `row` eight at a time, each corner pinned and halved as it is
// written. Answers the cell it stopped at, a multiple of eight: where no
// more eight remain, or before a group with an angle outside the turn or a
// radius beyond +-2^24 (unless inTurn).
int32_t SymmCellsAVX2(const WideSymmRow& row);
