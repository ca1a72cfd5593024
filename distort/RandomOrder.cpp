// Random orders and angles (see RandomOrder.h).
#include "RandomOrder.h"

#include <cmath>
#include <cstring>

#include "MemoryMgr.h"
#include "URandom.h"
#include "Wavetables.h"

namespace {

// The number of cells of a grid; 0 for a grid without cells or one whose
// count does not fit 32 bits.
int32_t CellCount(int32_t columns, int32_t rows) {
  if (columns <= 0 || rows <= 0) return 0;
  // The product is taken in 64 bits so that a count past 32 bits is caught; it becomes 0, and
  // LineOrder::Next then answers -1 at once.
  const int64_t n = int64_t(columns) * rows;
  return n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// RandomOrder

RandomOrder::RandomOrder(int32_t columns, int32_t rows, int32_t inSeed, int32_t, int32_t)
    : seed(inSeed), valid(true) {
  const int64_t cells = columns > 0 && rows > 0 ? int64_t(columns) * rows : 0;
  order = NewPtrArray<int32_t>(cells);  // null too when the count passes 32 bits
  if (order == nullptr) {
    // No memory: no elements, and no valid copies.
    valid = false;
    scale = -1.0f;
    return;
  }
  count = static_cast<int32_t>(cells);
  scale = static_cast<float>(count - 1);
  // Must come right before the shuffle: a draw in between would change the order a seed gives.
  URandom::srand(static_cast<uint32_t>(seed));
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  SwapRandom();
}

// A copy that fails keeps count at 0, so Next answers -1; a good one continues from the other's
// position.
RandomOrder::RandomOrder(const RandomOrder* other) {
  if (other == nullptr || !other->valid) return;
  order = NewPtrArray<int32_t>(other->count);
  if (order == nullptr) return;
  std::memcpy(order, other->order, size_t(other->count) * sizeof(int32_t));
  position = other->position;
  count = other->count;
  seed = other->seed;
  scale = other->scale;
  valid = true;
}

RandomOrder::~RandomOrder() { DisposePtr(reinterpret_cast<Ptr>(order)); }

void RandomOrder::SwapRandom() {
  URandom::Held draws;
  for (int32_t i = 0; i < count; ++i) {
    const float r = static_cast<float>(draws.rand());
    // The partner comes from the whole order, earlier positions included. With 5 cells scale is 4:
    // a draw of 16384 gives 2, and only 32767 gives 4. Double precision here could change the
    // order of a seed.
    int32_t j = static_cast<int32_t>(r * scale / 32767.0f);
    // Above 2^24 cells the single-precision scale can round past the last
    // position.
    if (j > count - 1) j = count - 1;
    const int32_t t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
}

int32_t RandomOrder::Next() {
  // Both ends are tested because GetElement stores its argument unchecked.
  if (position < 0 || position >= count) return -1;
  return order[position++];
}

int32_t RandomOrder::GetElement(int32_t k) {
  position = k;
  return Next();
}

// ---------------------------------------------------------------------------
// LineOrder

LineOrder::LineOrder(int32_t width, int32_t height, float angle) {
  innerSize = width > 0 ? width : 0;
  outerSize = height > 0 ? height : 0;
  total = CellCount(width, height);
  valid = true;

  const double a = static_cast<double>(angle) + 1.570796326795;
  double c = std::cos(a);
  double s = std::sin(a);
  // A NaN angle walks as angle 0 would.
  if (!(c == c) || !(s == s)) {
    c = 1e-17;
    s = 1.0;
  }
  // Keeps the division below finite.
  if (std::fabs(c) < 1e-17) c = 1e-17;
  double t = std::fabs(s / c);
  steep = t >= 1.0;
  // A flat line swaps the roles of row and column and inverts t, so the outer coordinate moves by
  // at least one cell per inner step either way.
  if (!steep) {
    const int32_t inner = innerSize;
    innerSize = outerSize;
    outerSize = inner;
    if (t < 1e-17) t = 1e-17;
    t = 1.0 / t;
  } else if ((s > 0.0 && c > 0.0) || (s < 0.0 && c < 0.0)) {
    s = -s;
    c = -c;
  }

  // The signs of s and c pick the starting corner. An empty side can give -1 here, but total is
  // then 0 and Next never uses it.
  firstOuter = s > 0.0 ? 0 : outerSize - 1;
  firstInner = c > 0.0 ? innerSize - 1 : 0;
  innerEnd = firstInner == 0 ? innerSize - 1 : 0;
  innerStep = firstInner == 0 ? 1 : -1;
  outerStep = firstOuter == 0 ? 1 : -1;

  // t rounded half away from zero (it is at least 1), then held in
  // 1..outer size.
  slope = t >= double(outerSize) ? outerSize : static_cast<int32_t>(std::floor(t + 0.5));
  if (slope < 1) slope = 1;
  if (slope > outerSize) slope = outerSize;

  // Lines lean back against the direction in which their starts advance. With outer size 5 and
  // slope -2, steps from the previous inner coordinate reach outer 0..2, so later lines must start
  // at 3 and 4: wrapStart is 3. This is what visits each cell once.
  if (outerStep == 1) {
    slope = -slope;
    wrapStart = outerSize + slope > 0 ? outerSize + slope : 0;
  } else {
    wrapStart = slope - 1;
  }
  Reset();
}

LineOrder::LineOrder(const LineOrder* other) {
  if (other == nullptr || !other->valid) return;  // no elements, positions 0
  *this = *other;
}

void LineOrder::Reset() {
  done = 0;
  lineInner = currentInner = firstInner;
  lineOuter = currentOuter = firstOuter;
}

int32_t LineOrder::Start() {
  Reset();
  return Next();
}

int32_t LineOrder::Next() {
  if (done >= total) return -1;
  // Both forms are row x width + column; the width is innerSize when steep and outerSize
  // otherwise.
  const int32_t index = steep ? currentOuter * innerSize + currentInner
                              : currentInner * outerSize + currentOuter;
  const int32_t n = currentOuter + slope;
  if (currentInner != innerEnd && n >= 0 && n < outerSize) {
    currentOuter = n;
    currentInner += innerStep;
  } else {
    lineOuter += outerStep;
    // Starts run along the first inner coordinate, then continue from wrapStart on each following
    // one. On a 3 x 2 grid at angle 0 the walk is 0, 3, 1, 4, 2, 5.
    if (lineOuter < 0 || lineOuter >= outerSize) {
      lineOuter = wrapStart;
      lineInner += innerStep;
    }
    currentOuter = lineOuter;
    currentInner = lineInner;
  }
  ++done;
  return index;
}

int32_t LineOrder::GetElement(int32_t n) {
  // Unlike RandomOrder::GetElement, an n outside the order leaves the position alone. Otherwise
  // the walk is replayed from the start, so the cost grows with n.
  if (n < 0 || n >= total) return -1;
  int32_t e = Start();
  for (int32_t k = 0; k < n; ++k) e = Next();
  return e;
}

// ---------------------------------------------------------------------------
// Angles

void RandomAngle(URandom::Held& draws, double& first, double& second) {
  const double r = draws.rand();
  const double t = (r * 6.28318530718) * 3.051850947599719e-05;
  first = std::sin(t);
  second = std::cos(t);
}

void RandomAngleFixed(URandom::Held& draws, int32_t& first, int32_t& second) {
  // A draw of 8191 gives 23040, a quarter turn. The largest, 32767, gives 92168, just past the
  // full turn of 92160; its product still fits 32 bits.
  const int32_t t = (draws.rand() * 23040) / 8191;
  first = gSineWaveTable.At(t);
  second = gSineWaveTable.At(t + kAngle256QuarterTurn);
}

void RandomAngle(double& first, double& second) {
  URandom::Held draws;
  RandomAngle(draws, first, second);
}

void RandomAngleFixed(int32_t& first, int32_t& second) {
  URandom::Held draws;
  RandomAngleFixed(draws, first, second);
}
