// The chroma key.
#include "ChromaKey.h"

#include <new>

#include "SafeConvert.h"
#include "UMemoryFaults.h"

namespace {

typedef uint8_t Pix32Base::*Channel;

// The key amount held within 0..1 (a value that is not a number keys
// nothing).
inline float HoldKey(float k) {
  if (!(k > 0.0f)) return 0.0f;
  return k > 1.0f ? 1.0f : k;
}

inline float Larger(float a, float b) { return a > b ? a : b; }
inline float Smaller(float a, float b) { return a < b ? a : b; }

inline float Key(const DominantColor& c, float d, float p, float q) {
  return HoldKey((d - (c.w * Larger(p, q) + (1.0f - c.w) * Smaller(p, q)) * c.s1) * c.s2);
}

// Spill of the dominant channel D against the other two, P and Q.
template <Channel D, Channel P, Channel Q>
inline void Despill(const DominantColor& c, Pix32& pixel) {
  if (pixel.alpha <= 25) return;
  const int32_t p = pixel.*P;
  const int32_t q = pixel.*Q;
  const float limit = c.s * static_cast<float>(q > p ? q - p : 0) +
                      c.m * static_cast<float>(p < q ? p : q) + c.q * static_cast<float>(q) +
                      c.e * static_cast<float>(p > q ? p - q : 0);
  const int32_t l = TruncToInt32(limit);
  if (l < 0) {
    pixel.*D = 0;
  } else if (l < pixel.*D) {
    pixel.*D = static_cast<uint8_t>(l);
  }
}

// trunc(v) held within 0..255.
inline uint8_t ClampByte(float v) {
  const int32_t i = TruncToInt32(v);
  return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// The values of DominantColor's fields, as single-precision floats.
inline float Fraction(double level) { return static_cast<float>(2.0 * level * 0.001 + 0.8); }

}  // namespace

// ---------------------------------------------------------------------------
// Strategies

DominantColor::DominantColor(float balance, float keyGain, float otherWeight, float spillShare,
                             float spillMix, float spillExcess)
    : s1(Fraction(balance)),
      s2(static_cast<float>(static_cast<double>(keyGain) * 0.1)),
      w(Fraction(otherWeight)),
      q(static_cast<float>(static_cast<double>(spillShare) * 0.01)),
      s(static_cast<float>(static_cast<double>(spillMix) * 0.01)),
      e(static_cast<float>((static_cast<double>(spillExcess) - 100.0) * 0.01)),
      m(1.0f - s) {}

DominantColor::~DominantColor() = default;

void RedScreenDominant::ComputeAlpha(float r, float g, float b, float& keyAmount) const {
  keyAmount = Key(*this, r, g, b);
}
void RedScreenDominant::RemoveSpill(Pix32& pixel) const {
  Despill<&Pix32Base::red, &Pix32Base::green, &Pix32Base::blue>(*this, pixel);
}

void GreenScreenDominant::ComputeAlpha(float r, float g, float b, float& keyAmount) const {
  keyAmount = Key(*this, g, r, b);
}
void GreenScreenDominant::RemoveSpill(Pix32& pixel) const {
  Despill<&Pix32Base::green, &Pix32Base::red, &Pix32Base::blue>(*this, pixel);
}

void BlueScreenDominant::ComputeAlpha(float r, float g, float b, float& keyAmount) const {
  keyAmount = Key(*this, b, r, g);
}
void BlueScreenDominant::RemoveSpill(Pix32& pixel) const {
  Despill<&Pix32Base::blue, &Pix32Base::red, &Pix32Base::green>(*this, pixel);
}

// ---------------------------------------------------------------------------
// The keyer

ChromaKeyer::ChromaKeyer(const PixWorld& inImage, Pix32 inKeyColour, float blueLevel,
                         float balance, float greenLevel, float redLevel, float otherWeight,
                         float keyGain, float spillShare, float spillMix, float spillExcess,
                         ShortRect inRect)
    : image(&inImage),
      keyColour(inKeyColour),
      redGain(static_cast<float>(static_cast<double>(Fraction(redLevel)) / 256.0)),
      greenGain(static_cast<float>(static_cast<double>(Fraction(greenLevel)) / 256.0)),
      blueGain(static_cast<float>(static_cast<double>(Fraction(blueLevel)) / 256.0)),
      rect(inRect) {
  const uint8_t r = keyColour.red;
  const uint8_t g = keyColour.green;
  const uint8_t b = keyColour.blue;
  if (!UMemoryFaults::ShouldFail()) {
    if (b >= r && b >= g) {
      dominant = new (std::nothrow)
          BlueScreenDominant(balance, keyGain, otherWeight, spillShare, spillMix, spillExcess);
    } else if (g >= r && g >= b) {
      dominant = new (std::nothrow)
          GreenScreenDominant(balance, keyGain, otherWeight, spillShare, spillMix, spillExcess);
    } else {
      dominant = new (std::nothrow)
          RedScreenDominant(balance, keyGain, otherWeight, spillShare, spillMix, spillExcess);
    }
  }
  if (dominant != nullptr) Process();
}

ChromaKeyer::~ChromaKeyer() { delete dominant; }

void ChromaKeyer::Process() {
  if (dominant == nullptr || !image->HasPixels()) return;
  const DominantColor& d = *dominant;
  const int32_t width = image->Width();
  const int32_t height = image->Height();
  // The inside columns of a row in the rectangle.
  const int32_t left = rect.left < 0 ? 0 : rect.left;
  const int32_t right = rect.right > width ? width : rect.right;
  const float keyR = keyColour.red;
  const float keyG = keyColour.green;
  const float keyB = keyColour.blue;
  char* rowBytes = image->Row0();
  const ptrdiff_t step = image->RowStep();
  for (int32_t y = 0; y < height; ++y, rowBytes += step) {
    Pix32* row = reinterpret_cast<Pix32*>(rowBytes);
    const bool rowInside = y >= rect.top && y < rect.bottom && left < right;
    const int32_t first = rowInside ? left : width;
    const int32_t end = rowInside ? right : width;
    for (int32_t x = 0; x < first; ++x) row[x].alpha = 0;
    for (int32_t x = end; x < width; ++x) row[x].alpha = 0;
    for (int32_t x = first; x < end; ++x) {
      Pix32& p = row[x];
      float keyAmount;
      d.ComputeAlpha(static_cast<float>(p.red) * redGain, static_cast<float>(p.green) * greenGain,
                     static_cast<float>(p.blue) * blueGain, keyAmount);
      const float k = 1.0f - keyAmount;
      if (k == 0.0f) {
        p.alpha = 0;
        continue;
      }
      p.alpha = ClampByte(static_cast<float>(p.alpha) * k);
      p.blue = ClampByte((static_cast<float>(p.blue) - keyB * keyAmount) / k);
      p.red = ClampByte((static_cast<float>(p.red) - keyR * keyAmount) / k);
      p.green = ClampByte((static_cast<float>(p.green) - keyG * keyAmount) / k);
      d.RemoveSpill(p);
    }
  }
}

void ChromaKey(const PixWorld& image, Pix32 keyColour, float blueLevel, float balance,
               float greenLevel, float redLevel, float otherWeight, float keyGain,
               float spillShare, float spillMix, float spillExcess, ShortRect rect) {
  ChromaKeyer keyer(image, keyColour, blueLevel, balance, greenLevel, redLevel, otherWeight,
                    keyGain, spillShare, spillMix, spillExcess, rect);
}
