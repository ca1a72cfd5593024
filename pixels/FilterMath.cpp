/*
 * Fills the shared inverse trigonometric tables and holds the numeric helpers that read them or
 * work on arrays in place. A static object at the end of the table section fills every global
 * table during start-up; each fill goes through one lock and a per-table flag, so a repeated call
 * returns early. The ratio, angle and ramp functions work in fixed point, forming products in 64
 * bits or double and then narrowing them. The array functions keep no state between calls, and the
 * smoothing ones work from a temporary copy because each result needs neighbours that are still
 * unsmoothed.
 */
#include "FilterMath.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "MemoryMgr.h"
#include "SafeConvert.h"
#include "Wavetables.h"

ArcCosLookup gArcCos;
ArcSinLookup gArcSin;
ArcTanLookup gArcTan;
Fix24ArcTanLookupDegrees gFix24ArcTanDegrees;
FixedArcTanLookupDegrees gFixedArcTanDegrees;
FixedArcCosLookupDegrees gFixedArcCosDegrees;
FixedArcSinLookupDegrees gFixedArcSinDegrees;
FixedArcSinLookupRadians gFixedArcSinRadians;

namespace {

// Serialises the fills of all tables; a filled table is only read.
std::mutex sFillLock;

const float kRadiansToDegrees = 57.29578f;

// Runs fill once for the table whose flag is made.
template <typename F>
void FillOnce(std::atomic<unsigned char>& made, F fill) {
  // The acquire load pairs with the release store below, so a thread that sees the flag set also
  // sees the filled entries. The flag is tested again under the lock because another thread may
  // have filled the table while this one waited.
  if (made.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(sFillLock);
  if (made.load(std::memory_order_relaxed)) return;
  fill();
  made.store(1, std::memory_order_release);
}

// Floor and ceiling of a coordinate as the box helpers form them.
int32_t FloorOf(float x) {
  // Truncation moves negative values up towards zero, so only a negative value with a fraction
  // needs the step down: -2.5 truncates to -2 and becomes -3.
  int32_t i = TruncToInt32(x);
  if (x < 0.0f && static_cast<float>(i) != x) --i;
  return i;
}
int32_t CeilingOf(float x) {
  int32_t i = TruncToInt32(x);
  if (x > 0.0f && static_cast<float>(i) != x) ++i;
  return i;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

void FloatArcLookup::Fill(Function fn, float inStep, float inOffset, int32_t centre) {
  step = inStep;
  inverseStep = 1.0f / inStep;
  offset = inOffset;
  for (int32_t i = 0; i <= 400; ++i) {
    double x = static_cast<double>(inStep) * (i - centre);
    // acos and asin return NaN above 1, so the argument is held there.
    if (x > 1.0) x = 1.0;
    const float r = static_cast<float>(fn(x));
    value[i] = TruncToInt32(r * 65536.0f);
  }
  // LookupFixed reads value[i + 1] even at entry 400, the top of the range; the copy makes that
  // read valid and the result flat.
  value[401] = value[400];
}

void ArcCosLookup::Initialize() {
  // Step, offset and centre must agree: entry i holds the function at (i - 200) x 0.005, and
  // LookupFixed finds it as (x + 1) / 0.005, so x = 0.5 lands on entry 300.
  FillOnce(made, [this] { Fill(std::acos, 0.005f, 1.0f, 200); });
}
void ArcSinLookup::Initialize() {
  FillOnce(made, [this] { Fill(std::asin, 0.005f, 1.0f, 200); });
}
void ArcTanLookup::Initialize() {
  // This table covers only 0..1, so it needs no offset: x = 0.5 lands on entry 200. ArcTan2 brings
  // other ratios into that range.
  FillOnce(made, [this] { Fill(std::atan, 0.0025f, 0.0f, 0); });
}

void Fixed24LookupTable::Fill(Function fn, int32_t centre, bool toDegrees, float scale) {
  for (int32_t i = 0; i < count; ++i) {
    double x = static_cast<double>(i - centre) / 256.0;
    // The 514-entry tables reach one entry past 1: entry 513 would stand for 257/256, outside the
    // domain of acos and asin, and gets the value at 1 instead.
    if (x > 1.0) x = 1.0;
    float r = static_cast<float>(fn(x));
    if (toDegrees) r = r * kRadiansToDegrees;
    values[i] = TruncToInt32(r * scale);
  }
  // Lerp always reads the entry after the one it indexes, so the last entry needs a successor.
  values[count] = values[count - 1];
}

void Fix24ArcTanLookupDegrees::Initialize() {
  // A scale of 256 makes the entries 24.8 degrees, whereas the other degree tables hold 16.16;
  // both are indexed by a 16.16 argument.
  FillOnce(made, [this] { Fill(std::atan, 0, true, 256.0f); });
}
void FixedArcTanLookupDegrees::Initialize() {
  FillOnce(made, [this] { Fill(std::atan, 0, true, 65536.0f); });
}
void FixedArcCosLookupDegrees::Initialize() {
  // The centre is 513 / 2 = 256, which matches the table offset of 65536 that Lerp adds before
  // shifting right by 8: argument 0 reads entry 256.
  FillOnce(made, [this] { Fill(std::acos, (count - 1) / 2, true, 65536.0f); });
}
void FixedArcSinLookupDegrees::Initialize() {
  FillOnce(made, [this] { Fill(std::asin, (count - 1) / 2, true, 65536.0f); });
}
void FixedArcSinLookupRadians::Initialize() {
  FillOnce(made, [this] { Fill(std::asin, (count - 1) / 2, false, 65536.0f); });
}

// The base starts with no storage and is pointed at the heap block afterwards. The two extra
// entries match the base's capacity. The entries are not set here, and a refused or failed
// allocation leaves values null, so valid must be checked before use.
Fixed24VariableLengthLookupTable::Fixed24VariableLengthLookupTable(uint32_t inCount)
    : Fixed24LookupTable(static_cast<int32_t>(inCount), 0, nullptr), buffer(nullptr), valid(0) {
  // Refuse counts whose byte size does not fit the allocator.
  if (inCount <= (0x7FFFFFFFu / sizeof(int32_t)) - 2) {
    buffer = reinterpret_cast<int32_t*>(NewPtr(static_cast<int32_t>((inCount + 2) * sizeof(int32_t))));
  }
  values = buffer;
  valid = buffer != nullptr ? 1 : 0;
}

Fixed24VariableLengthLookupTable::~Fixed24VariableLengthLookupTable() {
  if (buffer != nullptr) DisposePtr(reinterpret_cast<Ptr>(buffer));
}

namespace {
// Builds every global table before main runs, so no render thread ever
// sees one half filled.
struct BuildTablesAtStartUp {
  // This object must stay below the tables and the lock, since statics of one source file are
  // initialised in order of definition. Static initialisers in other source files may run earlier,
  // so they cannot count on filled tables without calling Initialize.
  BuildTablesAtStartUp() {
    gArcCos.Initialize();
    gArcSin.Initialize();
    gArcTan.Initialize();
    gFix24ArcTanDegrees.Initialize();
    gFixedArcTanDegrees.Initialize();
    gFixedArcCosDegrees.Initialize();
    gFixedArcSinDegrees.Initialize();
    gFixedArcSinRadians.Initialize();
  }
} sBuildTablesAtStartUp;
}  // namespace

// ---------------------------------------------------------------------------
// Fixed-point and angle functions

int32_t Fix24Ratio(int32_t a, int32_t b) {
  // The integer forms keep the product within 32 bits while |a| <= b; the
  // products are formed in 64 bits so that larger numerators stay defined.
  if (b >= 0 && b < 16384) {
    // A zero divisor gives the limit with the sign of a, and 0 / 0 gives 0.
    if (b == 0) return a == 0 ? 0 : (a > 0 ? INT32_MAX : INT32_MIN);
    return SaturateToInt32((static_cast<int64_t>(a) * 65536) / b);
  }
  if (b >= 262144 || b < 0) return TruncToInt32(a * 65536.0 / b);
  // From here part of the scale moves to the divisor, which is divided by 4 (below, by 16) and
  // rounded up. The ratio can therefore come out slightly low: a = b = 20001 gives 20001 x 16384 /
  // 5001 = 65526, not 65536.
  if (b < 65536) return SaturateToInt32((static_cast<int64_t>(a) * 16384) / ((b + 3) >> 2));
  return SaturateToInt32((static_cast<int64_t>(a) * 4096) / ((b + 15) >> 4));
}

float ArcTan2(float y, float x) {
  const float kHalfPi = 1.5707964f;
  const float kPi = 3.1415927f;
  const float ay = std::fabs(y);
  const float ax = std::fabs(x);
  float r;
  // The smaller magnitude is divided by the larger to keep the argument within the table's 0..1;
  // steep vectors use the complement to a quarter turn. A zero vector gives 0.
  if (ay > ax) {
    r = kHalfPi - gArcTan.Lookup(ax / ay);
  } else if (ax > 0.0f) {
    r = gArcTan.Lookup(ay / ax);
  } else {
    r = 0.0f;
  }
  // The mirror for negative x has to come before the sign of y is applied: (-1, -1) goes from pi/4
  // to 3pi/4 to -3pi/4.
  if (x < 0.0f) r = kPi - r;
  if (y < 0.0f) r = -r;
  return r;
}

void AngleABC::Initialize(Fixed24Point a, Fixed24Point b, float offsetDegrees) {
  vertex = a;
  const int32_t y = b.v - a.v;
  const int32_t x = b.h - a.h;
  // The sum is not reduced to one turn, so an offset can carry the angle beyond the range of the
  // arc tangent.
  angle = TruncToInt32(65536.0f * offsetDegrees) + FixedArcTan2Degrees(y, x);
  wholeDegrees = angle / 65536;
  made = 1;
}

void CorrectAngleForAspect(float& angleDegrees, float aspect) {
  // tan followed by atan folds the angle into -90..90. Only that folded part is swapped for its
  // corrected value, which keeps the original half turn: 135 degrees with aspect 2 folds to -45,
  // corrects to about -26.6 and gives about 153.4.
  const float t = static_cast<float>(std::tan(angleDegrees * 0.017453292f));
  const float within = static_cast<float>(std::atan(t)) * kRadiansToDegrees;
  const float corrected = static_cast<float>(std::atan(t / aspect)) * kRadiansToDegrees;
  angleDegrees = angleDegrees - within + corrected;
}

void RotateDPoint(Vector2& out, float v, float h, const Vector2& centre, float angleRadians) {
  // With the negated angle, a positive quarter turn takes a point one unit along +h from the
  // centre to one unit along -v. Both differences are taken before out is written, so out may be
  // the centre itself.
  const float c = static_cast<float>(std::cos(-angleRadians));
  const float s = static_cast<float>(std::sin(-angleRadians));
  const float dv = v - centre.v;
  const float dh = h - centre.h;
  out.v = centre.v + dv * c + dh * s;
  out.h = centre.h + dh * c - dv * s;
}

void BoxCorners(ShortRect& out, const Vector2& a, const Vector2& b, const Vector2& c,
                const Vector2& d) {
  const float minV = std::fmin(std::fmin(a.v, b.v), std::fmin(c.v, d.v));
  const float maxV = std::fmax(std::fmax(a.v, b.v), std::fmax(c.v, d.v));
  const float minH = std::fmin(std::fmin(a.h, b.h), std::fmin(c.h, d.h));
  const float maxH = std::fmax(std::fmax(a.h, b.h), std::fmax(c.h, d.h));
  // The edges are rounded outwards so that the box encloses all four corners: h from 1.2 to 4.5
  // gives left 1 and right 5.
  out.top = static_cast<int16_t>(FloorOf(minV));
  out.bottom = static_cast<int16_t>(CeilingOf(maxV));
  out.left = static_cast<int16_t>(FloorOf(minH));
  out.right = static_cast<int16_t>(CeilingOf(maxH));
}

ClippedSawtooth::ClippedSawtooth(float x1, float y1, float x2, float y2) {
  // The points may come in either order; they are sorted by x, and on equal x the first one counts
  // as the low end.
  const bool firstLow = x1 <= x2;
  const float lowX = firstLow ? x1 : x2;
  const float lowY = firstLow ? y1 : y2;
  const float highX = firstLow ? x2 : x1;
  const float highY = firstLow ? y2 : y1;
  xLow = TruncToInt32(256.0f * lowX);
  xHigh = TruncToInt32(256.0f * highX);
  yLow = TruncToInt32(256.0f * lowY);
  yHigh = TruncToInt32(256.0f * highY);
  ySpan = TruncToInt32(256.0f * (highY - lowY));
  xSpan = xHigh - xLow;
}

int32_t ClippedSawtooth::At(int32_t x) const {
  if (x <= xLow) return yLow;
  if (x >= xHigh) return yHigh;
  // When xSpan is 0 the two tests above catch every x, so the division is never by zero. For a
  // ramp from (0, 0) to (2, 1), x = 128 gives 128 x 256 / 512 + 0 = 64.
  const int64_t y = int64_t(x - xLow) * ySpan / xSpan + yLow;
  return SaturateToInt32(y);
}

// ---------------------------------------------------------------------------
// Array functions

void QuantizeArray(int32_t* a, int32_t n, int32_t step) {
  for (int32_t i = 0; i < n; ++i) {
    // Each element moves to the nearest multiple of step: 17 with step 10 becomes 1.7, then 2,
    // then 20.
    const float q = static_cast<float>(a[i]) / static_cast<float>(step);
    a[i] = RoundHalfAwayToInt32(q) * step;
  }
}

void QuantizeArraySelf(int32_t* a, int32_t n, int32_t step) {
  if (step <= 0 || step > 100) return;  // no staircase to take
  const int32_t k = 100 / step;
  // With n above k, every sample position below is less than n - 1, so reading a[i + 1] stays
  // inside the array.
  if (n <= k) return;
  int32_t level[101];
  level[0] = 100;
  level[k] = 0;
  // The inner levels are the array's own values at k equal divisions of its length, and all are
  // taken before the array is overwritten. With step 25, the eight values 100, 90, 80, 70, 60, 50,
  // 40, 30 give the levels 100, 80, 60, 40, 0.
  for (int32_t j = 1; j < k; ++j) {
    const double p = static_cast<double>(j) * n / k;
    const int32_t i = static_cast<int32_t>(p);
    const double f = p - i;
    level[j] = TruncToInt32((1.0 - f) * a[i] + f * a[i + 1]);
  }
  for (int32_t e = 0; e < n; ++e) {
    int32_t result = 0;
    for (int32_t j = 0; j < k; ++j) {
      // The first level whose midpoint with the next lies below the element wins, which suits
      // levels falling from 100 to 0. In that example 90 is not above the midpoint 90 but is above
      // 70, so it becomes 80.
      if ((level[j] + level[j + 1]) / 2 < a[e]) {
        result = level[j];
        break;
      }
    }
    a[e] = result;
  }
}

void ScaleArrayValues(int32_t* a, int32_t n, int32_t top) {
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) m = a[i] > m ? a[i] : m;
  for (int32_t i = 0; i < n; ++i) {
    // Without a positive element there is no peak to scale by, and every element becomes top.
    // Otherwise the peak maps to top: 2 and 4 with top 256 give 128 and 256.
    a[i] = m < 1 ? top
                 : RoundHalfAwayToInt32(static_cast<float>(a[i]) * static_cast<float>(top) /
                                        static_cast<float>(m));
  }
}

void ScaleArray(int32_t* a, const int32_t* weights, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // A weight of 256 leaves the value as it is; the shift rounds down, so negative products move
    // away from zero.
    a[i] = static_cast<int32_t>((static_cast<int64_t>(a[i]) * weights[i]) >> 8);
  }
}

int32_t InterpolateArrayValue(int32_t* a, float position, int32_t) {
  // A negative position reads the mirrored one. The array length is not consulted, so the caller
  // must keep the position within the array.
  const float p = std::fabs(position);
  const int32_t i = TruncToInt32(p);
  const float f = p - static_cast<float>(i);
  // A whole position returns before a[i + 1] is touched, which makes the last element readable.
  if (f == 0.0f) return a[i];
  return TruncToInt32(f * static_cast<float>(a[i + 1] - a[i]) + static_cast<float>(a[i]));
}

void ThinArray(int32_t* a, int32_t n, int32_t k) {
  if (k < 1) return;
  // The loop stops short of the last element, which keeps its value whatever its index: n = 6 and
  // k = 2 leaves elements 0, 2, 4 and 5.
  for (int32_t i = 0; i < n - 1; ++i) {
    if (i % k != 0) a[i] = 0;
  }
}

void ThinArray(int32_t* a, int32_t n, int32_t k, int32_t phase) {
  if (k < 1) return;
  for (int32_t i = 0; i < n; ++i) {
    int32_t d = i - phase;
    // Elements a multiple of k away from phase on either side are kept, and here the last one gets
    // no exception: n = 6, k = 3 and phase 1 leaves elements 1 and 4.
    if (d < 0) d += k;
    if (d % k != 0) a[i] = 0;
  }
}

void MixArrays(const int32_t* a, const int32_t* b, int32_t* out, int32_t n, float t) {
  for (int32_t i = 0; i < n; ++i) {
    // Each pair is read before its result is written, so out may be a or b. A t outside 0..1
    // extrapolates.
    out[i] = TruncToInt32(static_cast<float>(a[i]) * (1.0f - t) + static_cast<float>(b[i]) * t);
  }
}

bool SmoothArray(int32_t* a, float amount, int32_t n, bool wrap) {
  if (n < 1) return true;
  float* f = reinterpret_cast<float*>(NewPtr((n + 1) * static_cast<int32_t>(sizeof(float))));
  if (f == nullptr) return false;
  for (int32_t i = 0; i <= n; ++i) f[i] = static_cast<float>(a[i]);

  float t = amount;
  // Written as a negated test so that NaN also ends up as 0.
  if (!(t > 0.0f)) t = 0.0f;
  if (t > 2.0f) t = 2.0f;
  // Without wrap the five-tap kernel has no rule at the ends: keep the
  // flat three-tap average there.
  if (!wrap && t > 1.0f) t = 1.0f;

  // The weights are single precision; the weighted sums are formed in double,
  // so the flat average of amount 1 (weights just under a sum of 1) gives
  // 99 for a constant 100.
  if (t <= 1.0f) {
    // The centre weight falls from 1 at amount 0 to 1/3 at amount 1, and the two neighbours share
    // the rest: amount 0.5 gives about 2/3 and 1/6 each.
    const float c = static_cast<float>(1.0 - t * 2.0 * (1.0 / 3.0));
    const float s = static_cast<float>((1.0 - c) * 0.5);
    const double dc = c, ds = s;
    for (int32_t i = 1; i < n; ++i) {
      a[i] = TruncToInt32(dc * f[i] + ds * (static_cast<double>(f[i - 1]) + f[i + 1]));
    }
    if (wrap) {
      // Elements 0 and n are the same point of the ring, so the left neighbour of element 0 is n -
      // 1, not n.
      a[0] = TruncToInt32(dc * f[0] + ds * (static_cast<double>(f[1]) + f[n - 1]));
      a[n] = a[0];
    } else {
      // An end element lacks one neighbour; dividing by the weight that remains keeps the ends
      // from darkening. At amount 1 this is about the mean of the end element and its neighbour.
      const double renormalise = 1.0 / (dc + ds);
      a[0] = TruncToInt32(dc * f[0] + ds * f[1]);
      a[0] = TruncToInt32(a[0] * renormalise);
      a[n] = TruncToInt32(dc * f[n] + ds * f[n - 1]);
      a[n] = TruncToInt32(a[n] * renormalise);
    }
  } else {
    // The outer weight grows from 0 at amount 1, where the kernel meets the three-tap one, to 0.2
    // at amount 2, where all five taps are equal.
    const float o = static_cast<float>((t - 1.0) * 0.2);
    const float w = static_cast<float>((1.0 - 2.0 * o) * (1.0 / 3.0));
    const double dO = o, dw = w;
    auto at = [f, n](int32_t i) -> double {
      // Indices wrap modulo n, not n + 1, because f[n] repeats f[0]; this also makes a[n] come out
      // equal to a[0].
      i %= n;
      if (i < 0) i += n;
      return f[i];
    };
    for (int32_t i = 0; i <= n; ++i) {
      a[i] = TruncToInt32(dO * at(i - 2) + dO * at(i + 2) + dw * (at(i - 1) + at(i) + at(i + 1)));
    }
  }
  DisposePtr(reinterpret_cast<Ptr>(f));
  return true;
}

namespace {
// The fractional box filter of SmoothUnwrappedArray over a copy c of the
// values, written to out.
void SmoothUnwrapped(const float* c, float* out, float radius, int32_t n) {
  float r = radius;
  if (r > static_cast<float>(n / 2)) r = static_cast<float>(n / 2);
  if (!(r >= 1.0f)) {  // a window of the element alone
    for (int32_t i = 0; i < n; ++i) out[i] = c[i];
    return;
  }
  // Taps nearer than k count fully and the two at distance k count by the fraction f. Radius 1.5
  // over 0, 4, 16, 8 gives (0.5 x 0 + 4 + 0.5 x 16) / 2 = 6 at element 1.
  const int32_t k = static_cast<int32_t>(r);
  const double f = r - static_cast<float>(k);
  // Running sum of the full-weight taps i - k + 1 .. i + k - 1.
  double inner = 0.0;
  int32_t innerCount = 0;
  for (int32_t j = 0; j <= k - 1 && j < n; ++j) {
    inner += c[j];
    ++innerCount;
  }
  for (int32_t i = 0; i < n; ++i) {
    double sum = inner;
    double weight = innerCount;
    if (f > 0.0) {
      if (i - k >= 0) {
        sum += f * c[i - k];
        weight += f;
      }
      if (i + k < n) {
        sum += f * c[i + k];
        weight += f;
      }
    }
    // Dividing by the weight actually gathered keeps a constant array constant up to the ends. The
    // window always holds the element itself, so the weight is at least 1.
    out[i] = static_cast<float>(sum / weight);
    // Slide: tap i + k enters, tap i - k + 1 leaves.
    if (i + k < n) {
      inner += c[i + k];
      ++innerCount;
    }
    if (i - k + 1 >= 0) {
      inner -= c[i - k + 1];
      --innerCount;
    }
  }
}
}  // namespace

void SmoothUnwrappedArray(float* a, float radius, int32_t n) {
  if (n < 1) return;
  float* c = reinterpret_cast<float*>(NewPtr(n * static_cast<int32_t>(sizeof(float))));
  // A failed allocation leaves the array unsmoothed, with no sign to the caller.
  if (c == nullptr) return;
  for (int32_t i = 0; i < n; ++i) c[i] = a[i];
  SmoothUnwrapped(c, a, radius, n);
  DisposePtr(reinterpret_cast<Ptr>(c));
}

void SmoothUnwrappedArray(unsigned char* a, float radius, int32_t n) {
  if (n < 1) return;
  // One block serves both the copy and the float result, which is needed because the filter writes
  // floats and the array holds bytes.
  float* c = reinterpret_cast<float*>(NewPtr(2 * n * static_cast<int32_t>(sizeof(float))));
  if (c == nullptr) return;
  float* out = c + n;
  for (int32_t i = 0; i < n; ++i) c[i] = a[i];
  SmoothUnwrapped(c, out, radius, n);
  for (int32_t i = 0; i < n; ++i) {
    float v = out[i];
    if (!(v > 0.0f)) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    a[i] = static_cast<unsigned char>(v);
  }
  DisposePtr(reinterpret_cast<Ptr>(c));
}

float GetSmallestUnused(float* values, bool* used, int32_t n) {
  int32_t best = -1;
  for (int32_t i = 0; i < n; ++i) {
    // The negated comparison also passes over NaN. Equal values go to the lowest index first, so
    // repeated calls hand out the values in ascending order.
    if (used[i] || !(values[i] <= 1e20f)) continue;
    if (best < 0 || values[i] < values[best]) best = i;
  }
  if (best < 0) return 1e30f;
  used[best] = true;
  return values[best];
}
