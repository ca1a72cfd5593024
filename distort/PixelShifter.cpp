// The pixel shifter (see PixelShifter.h).
#include "PixelShifter.h"

#include <algorithm>
#include <cmath>

#include "PixWorld.h"
#include "PixelChooser.h"
#include "ProcessMap.h"
#include "RandomSequences.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "URandom.h"

namespace {

const double kOneOver32767 = 3.051850947599719e-05;

inline int32_t Limited(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int64_t Limited64(int64_t v, int64_t lo, int64_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Calls visit(x, y) for every visit of the order (see ShiftVisitOrder).
template <class Visit>
void VisitInOrder(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                  ShortPoint centre, Visit& visit) {
  const int32_t columns = lastColumn - firstColumn + 1;
  const int32_t rows = lastRow - firstRow + 1;
  if (columns <= 0 || rows <= 0) return;
  // With fewer than 3 columns or rows there is no inner pixel for the centre to sit on. Such
  // areas, and those that do not start at 0, 0, are walked row by row.
  if (columns < 3 || rows < 3 || firstColumn != 0 || firstRow != 0) {
    for (int32_t y = firstRow; y <= lastRow; ++y)
      for (int32_t x = firstColumn; x <= lastColumn; ++x) visit(x, y);
    return;
  }

  const int32_t cx = Limited(centre.h, 1, lastColumn - 1);
  const int32_t cy = Limited(centre.v, 1, lastRow - 1);
  const int32_t midColumn = (firstColumn + lastColumn + 1) / 2;
  const int32_t midRow = (firstRow + lastRow + 1) / 2;
  const int32_t dX = std::min(cx - firstColumn, lastColumn - cx);
  const int32_t dY = std::min(cy - firstRow, lastRow - cy);
  const bool left = cx < midColumn;
  const bool top = cy < midRow;
  const int32_t mirrorColumn = left ? cx + dX : cx - dX;
  const int32_t mirrorRow = top ? cy + dY : cy - dY;
  const int32_t extraColumns = columns - 2 * dX;
  const int32_t extraRows = rows - 2 * dY;
  const int32_t diff = extraColumns > extraRows ? extraColumns - extraRows : extraRows - extraColumns;
  const bool rowBand = extraRows > extraColumns;

  // The far band: whole rows (or columns) beyond what the rings reach, from
  // the far edge inward, each line in pairs from both ends.
  for (int32_t i = 0; i < diff; ++i) {
    if (rowBand) {
      const int32_t row = top ? lastRow - i : firstRow + i;
      for (int32_t k = 0; firstColumn + k < midColumn; ++k) {
        visit(firstColumn + k, row);
        visit(lastColumn - k, row);
      }
    } else {
      const int32_t column = left ? lastColumn - i : firstColumn + i;
      for (int32_t k = 0; firstRow + k < midRow; ++k) {
        visit(column, firstRow + k);
        visit(column, lastRow - k);
      }
    }
  }

  // The rings: a far row and a far column per pass, moving in.
  const int32_t stepX = left ? -1 : 1;
  const int32_t stepY = top ? -1 : 1;
  const int32_t nearColumn = left ? firstColumn : lastColumn;
  const int32_t nearRow = top ? firstRow : lastRow;
  int32_t farColumn = left ? lastColumn : firstColumn;
  int32_t farRow = top ? lastRow : firstRow;
  if (rowBand) {
    farRow += stepY * diff;
  } else {
    farColumn += stepX * diff;
  }
  // (a stays inside the area in every pass; the bound only keeps a walk
  // that could miss its midpoint from running on.)
  for (int32_t ring = std::min(extraColumns, extraRows); ring > 0; --ring) {
    int32_t a = farColumn, b = nearColumn;
    // The two walkers meet around m: from 7 and 0, m is 4, a takes 7, 6, 5 while b takes 0, 1, 2,
    // and the visits after the loop add 4 and 3.
    int32_t m = (farColumn + nearColumn + 1) / 2;
    for (; a != m && a >= firstColumn && a <= lastColumn; a += stepX, b -= stepX) {
      visit(a, farRow);
      visit(b, farRow);
    }
    visit(Limited(a, firstColumn, lastColumn), farRow);
    visit(Limited(b, firstColumn, lastColumn), farRow);

    // Starts one row further in, because the corner was already visited with the row.
    a = farRow + stepY;
    b = nearRow;
    m = (farRow + nearRow + 1) / 2;
    for (; a != m && a >= firstRow && a <= lastRow; a += stepY, b -= stepY) {
      visit(farColumn, a);
      visit(farColumn, b);
    }
    visit(farColumn, Limited(a, firstRow, lastRow));
    visit(farColumn, Limited(b, firstRow, lastRow));

    farRow += stepY;
    farColumn += stepX;
  }

  // The rectangle symmetric about the centre, four mirrored pixels at a
  // time, ending at the centre.
  const int32_t c0 = left ? firstColumn : mirrorColumn;
  const int32_t c1 = left ? mirrorColumn : lastColumn;
  const int32_t r0 = top ? firstRow : mirrorRow;
  const int32_t r1 = top ? mirrorRow : lastRow;
  // On the centre's own column or row the mirrored pixels coincide, so they are visited twice and
  // the centre itself four times. Each visit draws anew, so dropping the repeats would change the
  // picture that a seed gives.
  for (int32_t r = r0, rb = r1; r <= cy; ++r, --rb) {
    for (int32_t c = c0, cb = c1; c <= cx; ++c, --cb) {
      visit(c, r);
      visit(c, rb);
      visit(cb, r);
      visit(cb, rb);
    }
  }
}

}  // namespace

// Runs the same walk as IterateSwapping, with a collector in place of the swap, so the list
// follows any change to the order.
std::vector<ShiftVisit> ShiftVisitOrder(int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                                        int32_t lastRow, ShortPoint centre) {
  std::vector<ShiftVisit> visits;
  auto collect = [&visits](int32_t x, int32_t y) { visits.push_back(ShiftVisit{x, y}); };
  VisitInOrder(firstColumn, firstRow, lastColumn, lastRow, centre, collect);
  return visits;
}

PixelShifter::PixelShifter(RenderServices* host, ShortRect inArea, PixelChooser* inChooser)
    : HostDependent(host), area(inArea), chooser(inChooser) {}

PixelShifter::~PixelShifter() = default;

bool PixelShifter::Shift(const PixWorld& world, double amount, double inDistance, double angle,
                         ShortPoint inCentre, ShiftType type, int32_t inSeed, bool inOrdered) {
  // Returns before seeding, so URandom keeps its state when there is nothing to shift.
  if (inDistance == 0.0 || amount == 0.0) return true;
  // Sets the share of visits that swap: amount 0.25 gives 8191, and a draw at or above that leaves
  // the pixel alone.
  threshold = TruncToInt32(32767.0 * amount);

  firstColumn = std::max<int32_t>(0, area.left);
  firstRow = std::max<int32_t>(0, area.top);
  lastColumn = std::min<int32_t>(area.right, world.Width()) - 1;
  lastRow = std::min<int32_t>(area.bottom, world.Height()) - 1;
  columns = lastColumn - firstColumn + 1;
  rows = lastRow - firstRow + 1;

  ordered = inOrdered;
  distance = inDistance;
  centre = inCentre;
  shiftType = type;

  mMap = nullptr;
  if (chooser != nullptr && !chooser->allSelected) {
    if (chooser->mode == kSelectNothing) return true;  // selects no pixel
    chooser->MakePixelChooserMap(false);
    mMap = chooser->map;
  }

  twiceFirstColumn = 2 * firstColumn;
  twiceFirstRow = 2 * firstRow;
  twiceLastColumn = 2 * lastColumn;
  twiceLastRow = 2 * lastRow;

  URandom::srand(static_cast<uint32_t>(inSeed));
  seed = inSeed;

  mFields = GetHost()->GetFieldRendering();
  // The distance is a fraction of the clipped width, for vertical shifts too. 200 columns at 0.25
  // give 50 pixels; taking off the half, 25, centres the shift on the pixel.
  distanceInPixels = TruncToInt32(double(columns) * distance);
  halfDistance = distanceInPixels / 2;
  horizontalScale = double(distanceInPixels) * kOneOver32767;
  verticalHalfDistance = halfDistance;
  verticalScale = horizontalScale;
  if (mFields) {
    verticalHalfDistance = halfDistance > INT32_MAX / 2 ? INT32_MAX : 2 * halfDistance;
    verticalScale = 2.0 * horizontalScale;
  }
  sine = std::sin(angle);
  cosine = std::cos(angle);
  if (mFields) sine *= 2.0;

  if (world.HasPixels()) IterateSwapping(type, world);
  return true;
}

void PixelShifter::SetDrawState(uint32_t state) {
  // Equal counts of used and made values force the next Draw to fetch a block from this state.
  mBlockStart = mAfterBlock = state;
  mUsed = mMade = 0;
}

inline int32_t PixelShifter::Draw() {
  if (mUsed == mMade) {
    // The state from before the block is kept because DrawState counts forward from it.
    mBlockStart = mAfterBlock;
    mAfterBlock = RandomValues(mBlockStart, mValues, kBlock);
    mMade = kBlock;
    mUsed = 0;
  }
  return mValues[mUsed++];
}

// The state after the draws handed out, not after the whole block: with 5 values used it lies 5
// steps past mBlockStart.
uint32_t PixelShifter::DrawState() const { return URandom::JumpOf(uint32_t(mUsed)).Apply(mBlockStart); }

void PixelShifter::IterateSwapping(ShiftType type, const PixWorld& world) {
  SetDrawState(URandom::State());
  mRow0 = world.Row0();
  mRowStep = world.RowStep();
  const ProcessMap* map = mMap;
  auto visit = [&](int32_t x, int32_t y) {
    if (map != nullptr) {
      // Columns and rows beyond the chooser's map are not chosen.
      const int32_t m = y < map->lines && x < map->width ? map->Row(y)[x] : 0;
      // The weight takes one draw, and only a pixel that passes takes a second for the threshold;
      // a weight of 100 lets draws up to 25600 through. The number of draws used here decides
      // which values later pixels get, so the order of the two tests matters.
      if (Draw() > 256 * m) return;
    }
    if (Draw() >= threshold) return;
    if (type == kRandomShift) {
      RandomSwap(x, y, world);
    } else if (type == kDirectionalShift) {
      DirectionalSwap(x, y, world);
    } else {
      RadialSwap(x, y, world);
    }
  };
  VisitInOrder(firstColumn, firstRow, lastColumn, lastRow, centre, visit);
  // Leaves URandom as if the values had been drawn one at a time.
  URandom::srand(DrawState());
}

void PixelShifter::RandomSwap(int32_t x, int32_t y, const PixWorld& world) {
  // x takes the first draw and y the second, so exchanging these lines would change the result for
  // a given seed.
  int64_t x2 = x + (int64_t(TruncToInt32(Draw() * horizontalScale)) - halfDistance);
  int64_t y2 = y + (int64_t(TruncToInt32(Draw() * verticalScale)) - verticalHalfDistance);
  // Each coordinate reflected by itself.
  if (x2 > lastColumn) x2 = int64_t(twiceLastColumn) - x2;
  if (x2 < firstColumn) x2 = int64_t(twiceFirstColumn) - x2;
  if (y2 > lastRow) y2 = int64_t(twiceLastRow) - y2;
  if (y2 < firstRow) y2 = int64_t(twiceFirstRow) - y2;
  Exchange(x, y, x2, y2, world);
}

void PixelShifter::DirectionalSwap(int32_t x, int32_t y, const PixWorld& world) {
  // One draw gives a signed distance along the angle, so the partner can lie on either side of the
  // pixel.
  const double d = Draw() * horizontalScale - halfDistance;
  int64_t x2 = int64_t(TruncToInt32(d * cosine)) + x;
  int64_t y2 = int64_t(TruncToInt32(d * sine)) + y;
  ReflectBoth(x2, y2);
  Exchange(x, y, x2, y2, world);
}

void PixelShifter::RadialSwap(int32_t x, int32_t y, const PixWorld& world) {
  const double d = Draw() * horizontalScale - halfDistance;
  const double dx = double(x) - double(centre.h);
  double dy = double(y) - double(centre.v);
  if (mFields) dy *= 2.0;
  double len = std::sqrt(dx * dx + dy * dy);
  // Avoids 0 / 0 at the centre, where the offset becomes 0 and the pixel is exchanged with itself.
  // Elsewhere dx = 30 and dy = 40 give length 50, and d = 10 moves the partner by 6 and 8.
  if (len < 1e-05) len = 1e-05;
  int64_t x2 = int64_t(TruncToInt32(d * dx / len)) + x;
  int64_t y2 = int64_t(TruncToInt32(d * dy / len)) + y;
  ReflectBoth(x2, y2);
  Exchange(x, y, x2, y2, world);
}

// The four tests run once each in this order, and a later one can undo an earlier one. With last
// column and row 99, (104, 50) becomes (94, 148), then (104, 50) again, so the result may still
// lie outside and relies on the limits in Exchange.
void PixelShifter::ReflectBoth(int64_t& x2, int64_t& y2) const {
  // Through the far corner: both coordinates move at once.
  if (x2 > lastColumn) {
    x2 = int64_t(twiceLastColumn) - x2;
    y2 = int64_t(twiceLastRow) - y2;
  }
  if (x2 < firstColumn) {
    x2 = int64_t(twiceFirstColumn) - x2;
    y2 = int64_t(twiceFirstRow) - y2;
  }
  if (y2 > lastRow) {
    x2 = int64_t(twiceLastColumn) - x2;
    y2 = int64_t(twiceLastRow) - y2;
  }
  if (y2 < firstRow) {
    x2 = int64_t(twiceFirstColumn) - x2;
    y2 = int64_t(twiceFirstRow) - y2;
  }
}

void PixelShifter::Exchange(int32_t x, int32_t y, int64_t x2, int64_t y2, const PixWorld&) const {
  // A partner still outside after the reflection is brought to the area's edge, so pixels beyond
  // the area stay untouched. The two pixels trade places, so the picture is only rearranged: no
  // pixel value is lost or added.
  const int32_t px = static_cast<int32_t>(Limited64(x2, firstColumn, lastColumn));
  const int32_t py = static_cast<int32_t>(Limited64(y2, firstRow, lastRow));
  Pix32* a = reinterpret_cast<Pix32*>(mRow0 + mRowStep * y) + x;
  Pix32* b = reinterpret_cast<Pix32*>(mRow0 + mRowStep * py) + px;
  const Pix32 t = *a;
  *a = *b;
  *b = t;
}
