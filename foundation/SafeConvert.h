// Float-to-integer conversions that never see NaN or an out-of-range value:
// they truncate toward zero like a cast and saturate at the type's limits
// (NaN gives 0).
#pragma once

#include <cstdint>

inline int32_t TruncToInt32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

inline int32_t TruncToInt32(float x) { return TruncToInt32(static_cast<double>(x)); }

// Rounded half away from zero as the filters round: x + 0.5 (x - 0.5 at
// or below zero) summed in single precision, then truncated as above. The
// float sum rounds too, so 0.49999997 gives 1.
inline int32_t RoundHalfAwayToInt32(float x) { return TruncToInt32(x > 0.0f ? x + 0.5f : x - 0.5f); }

// A 64-bit value held to the 32-bit range.
inline int32_t SaturateToInt32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

inline int16_t TruncToInt16(double x) {
  const int32_t v = TruncToInt32(x);
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// The conversion stored values and plug-ins rely on: truncation toward zero,
// and -2147483648 for a value outside the 32-bit range or not a number.
inline int32_t TruncOrMinInt32(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// The same after rounding toward minus infinity.
inline int32_t FloorOrMinInt32(double x) {
  if (!(x >= -2147483648.0 && x < 2147483648.0)) return INT32_MIN;
  const int32_t t = static_cast<int32_t>(x);
  return static_cast<double>(t) > x ? t - 1 : t;
}
