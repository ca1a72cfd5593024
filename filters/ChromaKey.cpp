// The chroma key.
#include "ChromaKey.h"

#include <emmintrin.h>

#include <new>

#include "SafeConvert.h"

namespace {

// Keys a screen colour out of an image in place: building a ChromaKeyer picks one strategy from
// the key colour and then runs the whole pass. ProcessRows clears alpha outside the rectangle and,
// inside it, sends groups of four pixels to KeyFours where the settings allow and the remainder to
// KeyPixel. Both paths measure the key amount, lower alpha, unmix the colours and then hold down
// the spill, in that order, since the spill step reads the lowered alpha and the unmixed colours.
// A change to the arithmetic of one path has to be made in the other too.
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
  // This is the alpha that KeyPixel has already lowered, so nearly transparent pixels keep their
  // colour.
  if (pixel.alpha <= 25) return;
  const int32_t p = pixel.*P;
  const int32_t q = pixel.*Q;
  // At most one of the s and e terms is above zero in size, as P and Q cannot each exceed the
  // other. With s, m and q at 0.5 and e at 0, P 60 and Q 100 give 20 + 30 + 50 = 100, so a D of
  // 180 drops to 100 and a D of 90 stays.
  const float limit = c.s * static_cast<float>(q > p ? q - p : 0) +
                      c.m * static_cast<float>(p < q ? p : q) + c.q * static_cast<float>(q) +
                      c.e * static_cast<float>(p > q ? p - q : 0);
  const int32_t l = TruncToInt32(limit);
  // A spillExcess below 100 makes e negative, so a P well above Q can pull the limit under zero.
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

// Virtual because ChromaKeyer deletes its strategy through a pointer to this base.
DominantColor::~DominantColor() = default;

// The order of the two other channels does not matter to Key, which only takes their larger and
// smaller, but it does matter to Despill, where P and Q have different weights.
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
  // Ties go to blue first and then to green, so a grey key colour counts as a blue screen and red
  // is chosen only when it is strictly the largest.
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
  // Has to come last, since the pass reads the gains, the rectangle and the strategy set above.
  if (dominant != nullptr) Process();
}

ChromaKeyer::~ChromaKeyer() { delete dominant; }

namespace {

// One pixel inside the rectangle, as the strategy's virtual operations do it.
inline void KeyPixel(const ChromaKeyer& keyer, const DominantColor& d, float keyR, float keyG,
                     float keyB, Pix32& p) {
  float keyAmount;
  d.ComputeAlpha(static_cast<float>(p.red) * keyer.redGain,
                 static_cast<float>(p.green) * keyer.greenGain,
                 static_cast<float>(p.blue) * keyer.blueGain, keyAmount);
  const float k = 1.0f - keyAmount;
  // An amount held at 1 gives exactly 0 here, and leaving now avoids dividing by it below.
  if (k == 0.0f) {
    p.alpha = 0;
    return;
  }
  p.alpha = ClampByte(static_cast<float>(p.alpha) * k);
  // The pixel is taken as key x amount + subject x k and solved for the subject: blue 200 with key
  // blue 240 and amount 0.5 gives (200 - 120) / 0.5 = 160. With amount 0 the colours pass through
  // unchanged, yet the spill step still runs.
  p.blue = ClampByte((static_cast<float>(p.blue) - keyB * keyAmount) / k);
  p.red = ClampByte((static_cast<float>(p.red) - keyR * keyAmount) / k);
  p.green = ClampByte((static_cast<float>(p.green) - keyG * keyAmount) / k);
  d.RemoveSpill(p);
}

// ---------------------------------------------------------------------------
// Four pixels at a time: the same single-precision operations in the same
// order as KeyPixel, for one kind of screen. Channels are named by their bit
// place in a pixel's value 0xAARRGGBB (16 red, 8 green, 0 blue).

inline __m128i LoadPixels(const Pix32* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i ChannelAt(__m128i px, int32_t place) {
  return _mm_and_si128(_mm_srl_epi32(px, _mm_cvtsi32_si128(place)), _mm_set1_epi32(255));
}
// mask ? a : b
inline __m128i Pick(__m128i mask, __m128i a, __m128i b) {
  // Each mask lane must be all ones or all zeros, as the comparisons produce, or bits of a and b
  // would mix.
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
// The larger of v and 0 in each lane, built from a comparison because SSE2 has no signed 32-bit
// maximum.
inline __m128i AtLeastZero(__m128i v) { return _mm_and_si128(_mm_cmpgt_epi32(v, _mm_setzero_si128()), v); }
// trunc((c - key x amount) / k) held within 0..255, for finite quotients.
inline __m128i Unmix(__m128i c, __m128 key, __m128 amount, __m128 k) {
  // The quotient is held in range before the conversion, because a tiny k can make it too large
  // for a 32-bit integer. Lanes with k 0 also divide here; KeyFours throws their results away.
  const __m128 v = _mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(c), _mm_mul_ps(key, amount)), k);
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

struct KeyLanes {
  __m128 redGain, greenGain, blueGain, keyR, keyG, keyB;
  __m128 s1, s2, w, oneMinusW, q, s, e, m;
};

// The template arguments are bit places of D, P and Q. Returns how many pixels were done, a
// multiple of four: for n 10 it does 8 and leaves 2 to the caller.
template <int32_t kD, int32_t kP, int32_t kQ>
int32_t KeyFours(const KeyLanes& l, Pix32* row, int32_t n) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i px = LoadPixels(row + i);
    const __m128i r = ChannelAt(px, 16);
    const __m128i g = ChannelAt(px, 8);
    const __m128i b = ChannelAt(px, 0);
    const __m128i a = _mm_srli_epi32(px, 24);
    // The key amount from the scaled channels.
    __m128 scaled[3];
    // Stored blue, green, red so that a bit place divided by 8 is the index: 0, 8 and 16 give 0, 1
    // and 2.
    scaled[0] = _mm_mul_ps(_mm_cvtepi32_ps(b), l.blueGain);
    scaled[1] = _mm_mul_ps(_mm_cvtepi32_ps(g), l.greenGain);
    scaled[2] = _mm_mul_ps(_mm_cvtepi32_ps(r), l.redGain);
    const __m128 dv = scaled[kD / 8];
    const __m128 pv = scaled[kP / 8];
    const __m128 qv = scaled[kQ / 8];
    const __m128 blend =
        _mm_add_ps(_mm_mul_ps(l.w, _mm_max_ps(pv, qv)), _mm_mul_ps(l.oneMinusW, _mm_min_ps(pv, qv)));
    __m128 amount = _mm_mul_ps(_mm_sub_ps(dv, _mm_mul_ps(blend, l.s1)), l.s2);
    // The comparison mask turns negative and not-a-number amounts into 0, matching HoldKey.
    amount = _mm_min_ps(_mm_and_ps(_mm_cmpgt_ps(amount, zero), amount), one);
    const __m128 k = _mm_sub_ps(one, amount);
    const __m128i gone = _mm_castps_si128(_mm_cmpeq_ps(k, zero));
    // Alpha lowered, the key colour's share taken out.
    const __m128i na = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(a), k));
    __m128i c[3];
    c[0] = Unmix(b, l.keyB, amount, k);
    c[1] = Unmix(r, l.keyR, amount, k);
    c[2] = Unmix(g, l.keyG, amount, k);
    __m128i nc[3] = {c[0], c[2], c[1]};  // by bit place / 8: blue, green, red
    // The spill, where the lowered alpha is above 25.
    const __m128i pc = nc[kP / 8];
    const __m128i qc = nc[kQ / 8];
    const __m128i dc = nc[kD / 8];
    const __m128i qOverP = AtLeastZero(_mm_sub_epi32(qc, pc));
    const __m128i pOverQ = AtLeastZero(_mm_sub_epi32(pc, qc));
    const __m128i smaller = Pick(_mm_cmplt_epi32(pc, qc), pc, qc);
    // The terms are added in the same order as in Despill; another order could round differently
    // and change the truncated limit.
    const __m128 limit = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(l.s, _mm_cvtepi32_ps(qOverP)),
                              _mm_mul_ps(l.m, _mm_cvtepi32_ps(smaller))),
                   _mm_mul_ps(l.q, _mm_cvtepi32_ps(qc))),
        _mm_mul_ps(l.e, _mm_cvtepi32_ps(pOverQ)));
    const __m128i li = _mm_cvttps_epi32(limit);
    // Covers both branches of Despill at once: the smaller of limit and channel, then never below
    // 0.
    const __m128i held = AtLeastZero(Pick(_mm_cmplt_epi32(li, dc), li, dc));
    nc[kD / 8] = Pick(_mm_cmpgt_epi32(na, _mm_set1_epi32(25)), held, dc);
    // Every lane value is within 0..255 by now, so the shifted channels cannot overlap.
    const __m128i keyed =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(na, 24), _mm_slli_epi32(nc[2], 16)),
                     _mm_or_si128(_mm_slli_epi32(nc[1], 8), nc[0]));
    // A pixel keyed whole keeps its colours with alpha 0.
    const __m128i out = Pick(gone, _mm_and_si128(px, _mm_set1_epi32(0x00FFFFFF)), keyed);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), out);
  }
  return i;
}

// Infinity and not-a-number both give not-a-number when subtracted from themselves, which fails
// the comparison.
inline bool Finite(float v) { return v - v == 0.0f; }
// With factors up to a million and channels up to 255, four terms reach at most 1.02 billion,
// below the 32-bit limit of about 2.147 billion.
inline bool Tame(float v) { return Finite(v) && v <= 1e6f && v >= -1e6f; }

}  // namespace

// The constructor has already run this once. As it works in place, another call keys the keyed
// pixels again and lowers partial alphas further.
void ChromaKeyer::Process() { ProcessRows(true); }

void ChromaKeyer::ProcessPlain() { ProcessRows(false); }

void ChromaKeyer::ProcessRows(bool fast) {
  if (dominant == nullptr || !image->HasPixels()) return;
  const DominantColor& d = *dominant;
  const int32_t width = image->Width();
  const int32_t height = image->Height();
  // The inside columns of a row in the rectangle.
  const int32_t left = rect.left < 0 ? 0 : rect.left;
  // Only the columns need holding to the image, because they become indices; top and bottom are
  // merely compared with y.
  const int32_t right = rect.right > width ? width : rect.right;
  const float keyR = keyColour.red;
  const float keyG = keyColour.green;
  const float keyB = keyColour.blue;
  // The four-pixel form needs finite gains and strategy values, and spill
  // values small enough that every limit converts without overflow (the
  // slot's ranges are far inside); otherwise every pixel goes one at a time.
  int32_t (*fours)(const KeyLanes&, Pix32*, int32_t) = nullptr;
  if (fast && Finite(redGain) && Finite(greenGain) && Finite(blueGain) && Finite(d.s1) &&
      Finite(d.s2) && Finite(d.w) && Tame(d.q) && Tame(d.s) && Tame(d.e) && Tame(d.m)) {
    // The bit places must follow the P and Q order of each strategy's RemoveSpill. A strategy of
    // another class leaves the pointer null and goes through its virtual operations.
    if (dynamic_cast<const BlueScreenDominant*>(&d) != nullptr) {
      fours = KeyFours<0, 16, 8>;
    } else if (dynamic_cast<const GreenScreenDominant*>(&d) != nullptr) {
      fours = KeyFours<8, 16, 0>;
    } else if (dynamic_cast<const RedScreenDominant*>(&d) != nullptr) {
      fours = KeyFours<16, 8, 0>;
    }
  }
  const KeyLanes lanes{_mm_set1_ps(redGain), _mm_set1_ps(greenGain), _mm_set1_ps(blueGain),
                       _mm_set1_ps(keyR),    _mm_set1_ps(keyG),      _mm_set1_ps(keyB),
                       _mm_set1_ps(d.s1),    _mm_set1_ps(d.s2),      _mm_set1_ps(d.w),
                       _mm_set1_ps(1.0f - d.w), _mm_set1_ps(d.q),    _mm_set1_ps(d.s),
                       _mm_set1_ps(d.e),     _mm_set1_ps(d.m)};
  // The step is in bytes, so rows are advanced through a char pointer and not a pixel pointer.
  char* rowBytes = image->Row0();
  const ptrdiff_t step = image->RowStep();
  for (int32_t y = 0; y < height; ++y, rowBytes += step) {
    Pix32* row = reinterpret_cast<Pix32*>(rowBytes);
    const bool rowInside = y >= rect.top && y < rect.bottom && left < right;
    // For a row outside the rectangle both bounds become width, so the first loop clears the whole
    // row and nothing is keyed. A rectangle wholly left or right of the image ends the same way,
    // through left < right.
    const int32_t first = rowInside ? left : width;
    const int32_t end = rowInside ? right : width;
    for (int32_t x = 0; x < first; ++x) row[x].alpha = 0;
    for (int32_t x = end; x < width; ++x) row[x].alpha = 0;
    int32_t x = first;
    // Leaves at most three pixels at the end of the span for the loop below, or the whole span
    // when the four-pixel form is not used.
    if (fours != nullptr) x += fours(lanes, row + first, end - first);
    for (; x < end; ++x) KeyPixel(*this, d, keyR, keyG, keyB, row[x]);
  }
}

bool ChromaKey(const PixWorld& image, Pix32 keyColour, float blueLevel, float balance,
               float greenLevel, float redLevel, float otherWeight, float keyGain,
               float spillShare, float spillMix, float spillExcess, ShortRect rect) {
  ChromaKeyer keyer(image, keyColour, blueLevel, balance, greenLevel, redLevel, otherWeight,
                    keyGain, spillShare, spillMix, spillExcess, rect);
  // The image was keyed during construction. An image without pixels still answers true, since
  // only the strategy is checked.
  return keyer.dominant != nullptr;
}
