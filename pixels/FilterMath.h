// Shared numeric layer of the renderers: lookup tables of the inverse
// trigonometric functions, 16.16 ratios and arc tangents, array functions
// for kernels and profiles, and a few small geometry helpers.
//
// The global tables are built once, before main runs, and are read-only
// afterwards. Their Initialize functions may still be called from any thread
// at any time: they fill a table at most once, under a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "Pixel.h"  // ShortRect
#include "Vectors.h"

// ---------------------------------------------------------------------------
// Tables indexed by a float

// 401 entries of an inverse trigonometric function in 16.16 radians, then a
// copy of the last one.
struct FloatArcLookup {
  int32_t value[402] = {};
  float step = 0.0f;
  float inverseStep = 0.0f;
  float offset = 0.0f;
  std::atomic<unsigned char> made{0};

  FloatArcLookup() = default;
  FloatArcLookup(const FloatArcLookup&) = delete;
  FloatArcLookup& operator=(const FloatArcLookup&) = delete;

  // The interpolated entry at x in 16.16 radians. x must lie in the table's
  // range (-1..1 for acos and asin, 0..1 for atan).
  int32_t LookupFixed(float x) const {
    float g = (x + offset) * inverseStep * 65536.0f;
    if (!(g >= 0.0f)) g = 0.0f;  // below the range, or NaN
    if (g > 26214400.0f) g = 26214400.0f;  // entry 400
    const int32_t f = static_cast<int32_t>(g);
    const int32_t i = f >> 16;
    const int32_t w = (f & 65535) >> 8;
    return (value[i] * (256 - w) + value[i + 1] * w) >> 8;
  }
  float Lookup(float x) const { return static_cast<float>(LookupFixed(x)) / 65536.0f; }

 protected:
  typedef double (*Function)(double);
  void Fill(Function fn, float inStep, float inOffset, int32_t centre);
};

struct ArcCosLookup : FloatArcLookup {
  void Initialize();
};
struct ArcSinLookup : FloatArcLookup {
  void Initialize();
};
struct ArcTanLookup : FloatArcLookup {
  void Initialize();
};

extern ArcCosLookup gArcCos;
extern ArcSinLookup gArcSin;
extern ArcTanLookup gArcTan;

// ---------------------------------------------------------------------------
// Tables indexed by a 16.16 value

struct Fixed24LookupTable {
  int32_t count;
  int32_t capacity;
  std::atomic<unsigned char> made;
  int32_t offset;
  int32_t* values;

  constexpr Fixed24LookupTable(int32_t inCount, int32_t inOffset, int32_t* storage)
      : count(inCount), capacity(inCount + 2), made(0), offset(inOffset), values(storage) {}
  Fixed24LookupTable(const Fixed24LookupTable&) = delete;
  Fixed24LookupTable& operator=(const Fixed24LookupTable&) = delete;

  // The table read at a 16.16 argument with 8-bit interpolation.
  int32_t Lerp(int32_t x) const {
    const int32_t i = (x + offset) >> 8;
    return values[i] + (((values[i + 1] - values[i]) * (x & 255)) >> 8);
  }

 protected:
  typedef double (*Function)(double);
  // Fills entries 0..count-1 with trunc(scale x f(x)) for x = (i - centre) / 256
  // (at most 1), in degrees when toDegrees is set, and repeats the last one.
  void Fill(Function fn, int32_t centre, bool toDegrees, float scale);
};

template <int32_t N, int32_t Offset>
struct Fixed24FixedLookupTable : Fixed24LookupTable {
  int32_t storage[N + 2];
  constexpr Fixed24FixedLookupTable() : Fixed24LookupTable(N, Offset, storage), storage{} {}
};

struct Fix24ArcTanLookupDegrees : Fixed24FixedLookupTable<257, 0> {
  void Initialize();
};
struct FixedArcTanLookupDegrees : Fixed24FixedLookupTable<257, 0> {
  void Initialize();
};
struct FixedArcCosLookupDegrees : Fixed24FixedLookupTable<514, 65536> {
  void Initialize();
};
struct FixedArcSinLookupDegrees : Fixed24FixedLookupTable<514, 65536> {
  void Initialize();
};
struct FixedArcSinLookupRadians : Fixed24FixedLookupTable<514, 65536> {
  void Initialize();
};

extern Fix24ArcTanLookupDegrees gFix24ArcTanDegrees;
extern FixedArcTanLookupDegrees gFixedArcTanDegrees;
extern FixedArcCosLookupDegrees gFixedArcCosDegrees;
extern FixedArcSinLookupDegrees gFixedArcSinDegrees;
extern FixedArcSinLookupRadians gFixedArcSinRadians;

// The heap form, filled by its users. `valid` is 0 when the buffer could not
// be allocated.
struct Fixed24VariableLengthLookupTable : Fixed24LookupTable {
  int32_t* buffer;
  unsigned char valid;

  explicit Fixed24VariableLengthLookupTable(uint32_t count);
  ~Fixed24VariableLengthLookupTable();
};

// ---------------------------------------------------------------------------
// Fixed-point and angle functions

// a / b in 16.16.
int32_t Fix24Ratio(int32_t a, int32_t b);

// The angle of the vector (x, y) in radians, -pi..pi, read from gArcTan.
float ArcTan2(float y, float x);

struct AngleABC {
  Fixed24Point vertex = {0, 0};
  int32_t angle = 0;         // 16.16 degrees
  int32_t wholeDegrees = 0;  // angle / 65536 truncated toward zero
  unsigned char made = 0;

  void Initialize(Fixed24Point a, Fixed24Point b, float offsetDegrees);
};

void CorrectAngleForAspect(float& angleDegrees, float aspect);
void RotateDPoint(Vector2& out, float v, float h, const Vector2& centre, float angleRadians);
void BoxCorners(ShortRect& out, const Vector2& a, const Vector2& b, const Vector2& c,
                const Vector2& d);

// A ramp between two corner points, all in 24.8.
struct ClippedSawtooth {
  int32_t xLow;
  int32_t xHigh;
  int32_t xSpan;
  int32_t yLow;
  int32_t yHigh;
  int32_t ySpan;

  ClippedSawtooth(float x1, float y1, float x2, float y2);

  // The ramp at x (24.8): yLow up to xLow, yHigh from xHigh, between them
  // (x - xLow) x ySpan / xSpan + yLow with the division truncated; held
  // within 32 bits.
  int32_t At(int32_t x) const;
};

// ---------------------------------------------------------------------------
// Array functions (n is the number of elements unless said otherwise)

void QuantizeArray(int32_t* a, int32_t n, int32_t step);
void QuantizeArraySelf(int32_t* a, int32_t n, int32_t step);
void ScaleArrayValues(int32_t* a, int32_t n, int32_t top);
void ScaleArray(int32_t* a, const int32_t* weights, int32_t n);
int32_t InterpolateArrayValue(int32_t* a, float position, int32_t n);
void ThinArray(int32_t* a, int32_t n, int32_t k);
void ThinArray(int32_t* a, int32_t n, int32_t k, int32_t phase);
void MixArrays(const int32_t* a, const int32_t* b, int32_t* out, int32_t n, float t);
// Smooths the n + 1 elements a[0..n]; with wrap a[n] repeats a[0]. False,
// a unchanged, when the working copy cannot be had.
bool SmoothArray(int32_t* a, float amount, int32_t n, bool wrap);
void SmoothUnwrappedArray(float* a, float radius, int32_t n);
void SmoothUnwrappedArray(unsigned char* a, float radius, int32_t n);
// The smallest unused value of at most 1e20, marked used; 1e30 (nothing
// marked) when none is left.
float GetSmallestUnused(float* values, bool* used, int32_t n);
