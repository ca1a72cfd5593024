// The four bytes of a parameter's value: a float, or a colour for colour
// parameters. The value does not know which; the parameter's type says.
#pragma once

#include <cstdint>
#include <cstring>

#include "Pixel.h"

class ParameterValue {
 public:
  ParameterValue() = default;
  explicit ParameterValue(float f) { std::memcpy(mBytes, &f, 4); }
  explicit ParameterValue(const Pix32Base& c) { std::memcpy(mBytes, &c, 4); }

  // The four bytes as one little-endian 32-bit value; for a colour that is
  // 0xAARRGGBB (memory order blue, green, red, alpha).
  static ParameterValue FromBits(uint32_t bits) {
    ParameterValue v;
    std::memcpy(v.mBytes, &bits, 4);
    return v;
  }

  float GetFloat() const {
    float f;
    std::memcpy(&f, mBytes, 4);
    return f;
  }
  Pix32Base GetColor() const {
    Pix32Base c;
    std::memcpy(&c, mBytes, 4);
    return c;
  }
  uint32_t GetBits() const {
    uint32_t b;
    std::memcpy(&b, mBytes, 4);
    return b;
  }

  // Equal exactly when the four bytes are equal (0.0 and -0.0 differ).
  bool operator==(const ParameterValue& o) const { return std::memcmp(mBytes, o.mBytes, 4) == 0; }
  bool operator!=(const ParameterValue& o) const { return !(*this == o); }

 private:
  uint8_t mBytes[4] = {0, 0, 0, 0};
};
