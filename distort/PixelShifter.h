// The pixel shifter: scatters the pixels of an image in place. It visits the
// pixels of an area one by one and exchanges each visited pixel, with a
// seeded chance, with a partner at a random distance: in any direction
// (random), along one direction (directional), or along the line to a
// centre (radial). The back end of the scatter filter, which builds one per
// frame over its image's box and calls Shift once.
//
// Everything runs on the calling thread and draws from the program's
// generator (URandom), seeded by Shift: the result depends only on the seed,
// the visiting order and the parameters.
//
// Draws per visit: one for the chooser test (only with a chooser map), one
// for the threshold test, and for an exchange two more (random) or one more
// (directional, radial).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HostDependent.h"
#include "Pixel.h"

class PixWorld;
class PixelChooser;
class ProcessMap;

// How a partner is found (one byte): 0 random, 1 directional, any other
// value radial.
enum ShiftType : uint8_t { kRandomShift = 0, kDirectionalShift = 1, kRadialShift = 2 };

class PixelShifter : public HostDependent {
 public:
  // Keeps the area and the chooser (borrowed, may be null); the centre is
  // cleared.
  PixelShifter(RenderServices* host, ShortRect area, PixelChooser* chooser);
  ~PixelShifter() override;

  // Shifts the world's pixels in place; answers true in every case, also
  // when it changed nothing (amount or distance 0, a chooser that selects
  // nothing). amount: the share of visited pixels exchanged (0..1);
  // distance: the swap range as a share of the area's width; angle: the
  // direction in radians; centre: a pixel position {row, column}. ordered is
  // kept; the visiting order below is the only one. A chooser map that
  // cannot be had throws std::bad_alloc before any pixel moves.
  bool Shift(const PixWorld& world, double amount, double distance, double angle,
             ShortPoint centre, ShiftType type, int32_t seed, bool ordered);

  int32_t columns{};  // the area held to the world
  int32_t rows{};
  int32_t firstColumn{};  // inclusive
  int32_t firstRow{};
  int32_t lastColumn{};
  int32_t lastRow{};
  int32_t twiceFirstColumn{};  // the mirrors that reflect partners at the edges
  int32_t twiceFirstRow{};
  int32_t twiceLastColumn{};
  int32_t twiceLastRow{};
  int32_t threshold{};  // a visit exchanges only when its draw is below it
  int32_t distanceInPixels{};
  int32_t halfDistance{};
  double distance{};
  double sine{};  // doubled when the host renders fields
  double cosine{};
  double horizontalScale{};  // a draw 0..32767 to a distance
  double verticalScale{};
  int32_t verticalHalfDistance{};
  ShortPoint centre{};
  ShiftType shiftType{};
  int32_t seed{};
  bool ordered{};
  ShortRect area{};
  PixelChooser* chooser{};

 protected:
  // Visits the area in its order, each visit tested by the chooser and the
  // threshold and exchanged by the rule of the type.
  void IterateSwapping(ShiftType type, const PixWorld& world);
  // The exchange rules: one visited pixel (x, y) with its partner.
  void RandomSwap(int32_t x, int32_t y, const PixWorld& world);
  void DirectionalSwap(int32_t x, int32_t y, const PixWorld& world);
  void RadialSwap(int32_t x, int32_t y, const PixWorld& world);

  // Sets the generator's state the next draw steps from (the visits start
  // from the thread's state and hand the state after their last draw back).
  void SetDrawState(uint32_t state);

 private:
  // The next value of the generator. Values are made a block at a time,
  // eight lanes at once: a value then costs a load, not a multiplication
  // waiting for the one before it.
  int32_t Draw();
  // The generator's state after the last value drawn.
  uint32_t DrawState() const;
  // Both coordinates reflected through the area's far corners, as the
  // directional and radial rules do, then held to the area.
  void ReflectBoth(int64_t& x2, int64_t& y2) const;
  void Exchange(int32_t x, int32_t y, int64_t x2, int64_t y2, const PixWorld& world) const;

  static const int32_t kBlock = 256;
  int32_t mValues[kBlock];
  int32_t mUsed{};          // values of the block drawn
  int32_t mMade{};          // values in the block
  uint32_t mBlockStart{};   // the state before the block's first value
  uint32_t mAfterBlock{};   // the state after its last
  const ProcessMap* mMap{};  // the chooser's weights during Shift, or null
  char* mRow0{};             // the world's image row 0 and row step while the
  ptrdiff_t mRowStep{};      // visits run
  bool mFields{};
};

// The visiting order of Shift, (column, row) per visit. Groups symmetric
// about the centre, starting from the edges far from it and ending around
// it; some pixels are visited twice and some not at all. An area smaller
// than 3 x 3 pixels, or one that does not start at the world's origin, is
// visited row by row, left to right, each pixel once.
struct ShiftVisit {
  int32_t x;
  int32_t y;
  bool operator==(const ShiftVisit& o) const { return x == o.x && y == o.y; }
};
std::vector<ShiftVisit> ShiftVisitOrder(int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                                        int32_t lastRow, ShortPoint centre);
