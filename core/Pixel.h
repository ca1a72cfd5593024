// The pixel of every image: four bytes in memory order blue, green, red,
// alpha (straight alpha, 255 opaque), read as one little-endian value
// 0xAARRGGBB. Also the row view of an image and the rectangle and point
// types of image coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MacTypes.h"

// Rectangle of four 16-bit edges: top, left, bottom, right.
typedef Rect ShortRect;
// Point of two 16-bit values: v (row), h (column).
typedef Point ShortPoint;

// A plain four-byte colour with the memory layout of a pixel.
struct Pix32Base {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t alpha;
};

class Pix32 : public Pix32Base {
 public:
  // Opaque black.
  constexpr Pix32() : Pix32Base{0, 0, 0, 255} {}
  constexpr Pix32(uint8_t a, uint8_t r, uint8_t g, uint8_t b) : Pix32Base{b, g, r, a} {}
  constexpr Pix32(const Pix32Base& c) : Pix32Base(c) {}

  // The pixel whose 32-bit value is 0xAARRGGBB.
  static constexpr Pix32 FromValue(uint32_t v) {
    return Pix32(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
  }
  constexpr uint32_t Value() const {
    return uint32_t(blue) | (uint32_t(green) << 8) | (uint32_t(red) << 16) |
           (uint32_t(alpha) << 24);
  }
  // Luminance (77 R + 150 G + 29 B) >> 8.
  constexpr uint8_t Luminance() const {
    return uint8_t((77u * red + 150u * green + 29u * blue) >> 8);
  }

  constexpr bool operator==(const Pix32& o) const { return Value() == o.Value(); }
  constexpr bool operator!=(const Pix32& o) const { return Value() != o.Value(); }

  // Named colours.
  static const Pix32 Transparent;
  static const Pix32 Black;
  static const Pix32 White;
  static const Pix32 Red;
  static const Pix32 Green;
  static const Pix32 Blue;

  // The interface palette.
  static const Pix32 Controls;
  static const Pix32 DarkShade;
  static const Pix32 Shade;
  static const Pix32 LightShade;
  static const Pix32 DarkBack;
  static const Pix32 LightBack;
  static const Pix32 _1;
  static const Pix32 _2;
  static const Pix32 Light;
  static const Pix32 VeryLight;
  static const Pix32 Back;
  static const Pix32 VeryDark;
  static const Pix32 Select;
  static const Pix32 Unselect;
  static const Pix32 SelectLight;
  static const Pix32 SelectShade;
  static const Pix32 UnselectLight;
  static const Pix32 UnselectShade;
  static const Pix32 Header;
  static const Pix32 HeaderLight;
  static const Pix32 HeaderShade;
};

static_assert(sizeof(Pix32) == 4, "a pixel is four bytes");
static_assert(offsetof(Pix32Base, blue) == 0 && offsetof(Pix32Base, alpha) == 3,
              "memory order blue, green, red, alpha");

// Constant-initialised, so they hold their values before any code runs.
inline constexpr Pix32 Pix32::Transparent = Pix32::FromValue(0x00000000);
inline constexpr Pix32 Pix32::Black = Pix32::FromValue(0xFF000000);
inline constexpr Pix32 Pix32::White = Pix32::FromValue(0xFFFFFFFF);
inline constexpr Pix32 Pix32::Red = Pix32::FromValue(0xFFFF0000);
inline constexpr Pix32 Pix32::Green = Pix32::FromValue(0xFF00FF00);
inline constexpr Pix32 Pix32::Blue = Pix32::FromValue(0xFF0000FF);
inline constexpr Pix32 Pix32::Controls = Pix32::FromValue(0xFFBDBDBD);
inline constexpr Pix32 Pix32::DarkShade = Pix32::FromValue(0xFF212121);
inline constexpr Pix32 Pix32::Shade = Pix32::FromValue(0xFF424242);
inline constexpr Pix32 Pix32::LightShade = Pix32::FromValue(0xFF525252);
inline constexpr Pix32 Pix32::DarkBack = Pix32::FromValue(0xFF737373);
inline constexpr Pix32 Pix32::LightBack = Pix32::FromValue(0xFFA5A5A5);
inline constexpr Pix32 Pix32::_1 = Pix32::FromValue(0xFFD63142);
inline constexpr Pix32 Pix32::_2 = Pix32::FromValue(0xFFFF6200);
inline constexpr Pix32 Pix32::Light = Pix32::FromValue(0xFFBDBDBD);
inline constexpr Pix32 Pix32::VeryLight = Pix32::FromValue(0xFFDEDEDE);
inline constexpr Pix32 Pix32::Back = Pix32::FromValue(0xFF397394);
inline constexpr Pix32 Pix32::VeryDark = Pix32::FromValue(0xFF070707);
inline constexpr Pix32 Pix32::Select = Pix32::FromValue(0xFF84DEFF);
inline constexpr Pix32 Pix32::Unselect = Pix32::FromValue(0xFF739CB5);
inline constexpr Pix32 Pix32::SelectLight = Pix32::FromValue(0xFFFFFFFF);
inline constexpr Pix32 Pix32::SelectShade = Pix32::FromValue(0xFF103142);
inline constexpr Pix32 Pix32::UnselectLight = Pix32::FromValue(0xFFB5CEDE);
inline constexpr Pix32 Pix32::UnselectShade = Pix32::FromValue(0xFF21526B);
inline constexpr Pix32 Pix32::Header = Pix32::FromValue(0xFF5284A5);
inline constexpr Pix32 Pix32::HeaderLight = Pix32::FromValue(0xFF296384);
inline constexpr Pix32 Pix32::HeaderShade = Pix32::FromValue(0xFF102129);

// View of one image row: the first pixel, the signed byte step to the next
// image row and the number of pixels. Owns nothing.
class PixLine {
 public:
  PixLine(char* base, int16_t rowStep, int16_t width, int32_t row)
      : start(base + ptrdiff_t(rowStep) * row), rowStep(rowStep), width(width) {}

  Pix32* Start() const { return reinterpret_cast<Pix32*>(start); }
  Pix32* Pixel(int32_t x) const { return reinterpret_cast<Pix32*>(start + ptrdiff_t(x) * 4); }
  int16_t RowStep() const { return rowStep; }
  int16_t Width() const { return width; }
  // Moves the view to the next image row.
  void Next() { start += rowStep; }

  char* start;
  int16_t rowStep;
  int16_t width;
};

// Copies n pixels (nothing for n <= 0); the ranges must not overlap.
inline void CopyPixels(const Pix32* src, Pix32* dst, int32_t n) {
  if (n > 0) std::memcpy(dst, src, size_t(n) * sizeof(Pix32));
}
