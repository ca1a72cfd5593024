// Seeded random sequences (see RandomSequences.h).
//
// The generator is stepped here without the per-thread state in between:
// a line seeds a local state, draws, and hands the state it ends on back
// to URandom. Pixel i of a line with step s takes the state s x i + 1 steps
// after the seed, so the states of consecutive pixels are one jump of s
// steps apart, and eight lanes that each jump 8 s steps draw eight pixels at
// once.
#include "RandomSequences.h"

#include <emmintrin.h>

#include "URandom.h"

namespace {

using URandom::Jump;
using URandom::JumpOf;

const int32_t kChunk = 256;  // values drawn into a stack buffer at a time
const int32_t kSignedOffset = 16383;

inline int32_t StepOf(int32_t step) { return step < 2 ? 1 : step; }

// The low 32 bits of four products.
inline __m128i MulLo32(__m128i x, __m128i y) {
  const __m128i even = _mm_mul_epu32(x, y);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), _mm_srli_epi64(y, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Eight pixels' states in two vectors of four lanes (two chains, so one
// multiply need not wait for the other), stepped eight pixels at a time.
struct EightLanes {
  __m128i low, high;  // the states of pixels 0..3 and 4..7
  __m128i a, c;       // the jump of eight pixels

  EightLanes(uint32_t first, const Jump& pixel, const Jump& eight)
      : a(_mm_set1_epi32(int32_t(eight.a))), c(_mm_set1_epi32(int32_t(eight.c))) {
    uint32_t s[8];
    s[0] = first;
    for (int32_t k = 1; k < 8; ++k) s[k] = pixel.Apply(s[k - 1]);
    low = _mm_setr_epi32(int32_t(s[0]), int32_t(s[1]), int32_t(s[2]), int32_t(s[3]));
    high = _mm_setr_epi32(int32_t(s[4]), int32_t(s[5]), int32_t(s[6]), int32_t(s[7]));
  }
  // The values 0..32767 of the eight states.
  __m128i LowValues() const { return Values(low); }
  __m128i HighValues() const { return Values(high); }
  void Step() {
    low = _mm_add_epi32(MulLo32(low, a), c);
    high = _mm_add_epi32(MulLo32(high, a), c);
  }
  uint32_t First() const { return uint32_t(_mm_cvtsi128_si32(low)); }

 private:
  static __m128i Values(__m128i states) {
    return _mm_and_si128(_mm_srli_epi32(states, 16), _mm_set1_epi32(32767));
  }
};

// The values of one line, pixel after pixel, in pieces of any length.
class LineDraw {
 public:
  LineDraw(uint32_t seed, int32_t step)
      : mPixel(step == 1 ? kOne : JumpOf(uint32_t(step))),
        mEight(step == 1 ? kEight : JumpOf(uint64_t(8) * uint32_t(step))),
        mNext(URandom::Step(seed)) {}

  // The values of the next n pixels, each minus offset.
  void Draw(int32_t* out, int32_t n, int32_t offset) {
    int32_t i = 0;
    if (n >= 16) {
      EightLanes lanes(mNext, mPixel, mEight);
      const __m128i off = _mm_set1_epi32(offset);
      for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_sub_epi32(lanes.LowValues(), off));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4),
                         _mm_sub_epi32(lanes.HighValues(), off));
        lanes.Step();
      }
      mNext = lanes.First();
    }
    for (; i < n; ++i) {
      out[i] = URandom::ValueOf(mNext) - offset;
      mNext = mPixel.Apply(mNext);
    }
  }

  // The flags of the next n pixels: value >= threshold.
  void DrawFlags(uint8_t* flags, int32_t n, int32_t threshold) {
    int32_t i = 0;
    if (n >= 16) {
      EightLanes lanes(mNext, mPixel, mEight);
      const __m128i t = _mm_set1_epi32(threshold);
      const __m128i one = _mm_set1_epi8(1);
      for (; i + 8 <= n; i += 8) {
        // All ones below the threshold: the flag is the other way.
        const __m128i below = _mm_packs_epi32(_mm_cmpgt_epi32(t, lanes.LowValues()),
                                              _mm_cmpgt_epi32(t, lanes.HighValues()));
        const __m128i bytes = _mm_packs_epi16(below, _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(flags + i), _mm_andnot_si128(bytes, one));
        lanes.Step();
      }
      mNext = lanes.First();
    }
    for (; i < n; ++i) {
      flags[i] = URandom::ValueOf(mNext) >= threshold ? 1 : 0;
      mNext = mPixel.Apply(mNext);
    }
  }

  // The generator's state after the pixels drawn so far and their
  // discards: the next pixel's state is one draw beyond it.
  uint32_t Final() const { return URandom::StepBack(mNext); }

 private:
  static constexpr Jump kOne = JumpOf(1);
  static constexpr Jump kEight = JumpOf(8);
  Jump mPixel;
  Jump mEight;
  uint32_t mNext;  // the state of the next pixel, its own draw made
};

// Values of a whole line straight into the caller's array; answers the
// generator's state after the line.
uint32_t DrawLine(int32_t* out, uint32_t seed, int32_t n, int32_t step, int32_t offset) {
  LineDraw draw(seed, step);
  draw.Draw(out, n, offset);
  return draw.Final();
}

inline int32_t Held(int64_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v));
}

// The jitter layer over values held in lo..hi; answers the generator's state.
uint32_t Jitter(int32_t* values, int32_t n, int32_t step, int32_t jitter, uint32_t secondSeed,
                int32_t lo, int32_t hi) {
  LineDraw draw(secondSeed, step);
  int32_t r[kChunk];
  for (int32_t start = 0; start < n; start += kChunk) {
    const int32_t count = n - start < kChunk ? n - start : kChunk;
    draw.Draw(r, count, kSignedOffset);
    int32_t* v = values + start;
    for (int32_t i = 0; i < count; ++i)
      v[i] = Held(int64_t(v[i]) + ((int64_t(r[i]) * jitter) >> 12), lo, hi);
  }
  return draw.Final();
}

// The flag of a value against the threshold with a weight.
inline uint8_t WeightedFlag(int32_t value, int32_t weight, int32_t threshold) {
  return weight != 0 && int64_t(value) * weight >= int64_t(threshold) * 256 ? 1 : 0;
}
// The weight of two rows: (a x b) >> 8, kept to 32 bits.
inline int32_t Product(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t(a) * b) >> 8); }

// The weighted test over seeded values, weightOf(k) the weight of pixel k.
template <class WeightOf>
void WeightedFlags(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold,
                   WeightOf weightOf) {
  LineDraw draw(seed, StepOf(step));
  int32_t v[kChunk];
  for (int32_t start = 0; start < n; start += kChunk) {
    const int32_t count = n - start < kChunk ? n - start : kChunk;
    draw.Draw(v, count, 0);
    for (int32_t i = 0; i < count; ++i)
      flags[start + i] = WeightedFlag(v[i], weightOf(start + i), threshold);
  }
  URandom::srand(draw.Final());
}

}  // namespace

void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold) {
  step = StepOf(step);
  LineDraw draw(seed, step);
  draw.DrawFlags(flags, n, threshold);
  URandom::srand(draw.Final());
}

void RandomFlagSequence(uint8_t* flags, const int32_t* values, int32_t n, int32_t threshold) {
  for (int32_t i = 0; i < n; ++i) flags[i] = values[i] >= threshold ? 1 : 0;
}

void RandomFlagSequence(uint8_t* flags, const int32_t* values, int32_t n, int32_t threshold,
                        const int32_t* weights) {
  for (int32_t i = 0; i < n; ++i) flags[i] = WeightedFlag(values[i], weights[i], threshold);
}

void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold,
                        const int32_t* weights) {
  WeightedFlags(flags, seed, n, step, threshold, [weights](int32_t k) { return weights[k]; });
}

void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold,
                        const int32_t* weightsA, const int32_t* weightsB) {
  WeightedFlags(flags, seed, n, step, threshold,
                [weightsA, weightsB](int32_t k) { return Product(weightsA[k], weightsB[k]); });
}

void RandomFlagSequence(uint8_t* flags, const int32_t* values, int32_t n, int32_t threshold,
                        const int32_t* weightsA, const int32_t* weightsB) {
  for (int32_t i = 0; i < n; ++i)
    flags[i] = WeightedFlag(values[i], Product(weightsA[i], weightsB[i]), threshold);
}

void RandomNumberSequence(int32_t* values, uint32_t seed, int32_t n, int32_t step, int32_t jitter,
                          uint32_t secondSeed) {
  step = StepOf(step);
  uint32_t state = DrawLine(values, seed, n, step, 0);
  if (jitter != 0) state = Jitter(values, n, step, jitter, secondSeed, 0, 32767);
  URandom::srand(state);
}

void SignedRandomNumberSequence(int32_t* values, uint32_t seed, int32_t n, int32_t step,
                                int32_t jitter, uint32_t secondSeed) {
  step = StepOf(step);
  uint32_t state = DrawLine(values, seed, n, step, kSignedOffset);
  if (jitter != 0) state = Jitter(values, n, step, jitter, secondSeed, -16383, 16383);
  URandom::srand(state);
}

uint32_t RandomValues(uint32_t state, int32_t* values, int32_t n) {
  return DrawLine(values, state, n, 1, 0);
}

// ---------------------------------------------------------------------------
// One rand at a time

namespace ScalarRandom {
namespace {

int32_t Draw(int32_t step) {
  const int32_t v = URandom::rand();
  for (int32_t k = 1; k < step; ++k) URandom::rand();
  return v;
}

void JitterPass(int32_t* values, int32_t n, int32_t step, int32_t jitter, uint32_t secondSeed,
                int32_t lo, int32_t hi) {
  if (jitter == 0) return;
  URandom::srand(secondSeed);
  for (int32_t i = 0; i < n; ++i) {
    const int64_t r = Draw(step) - kSignedOffset;
    values[i] = Held(int64_t(values[i]) + ((r * jitter) >> 12), lo, hi);
  }
}

}  // namespace

void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold) {
  URandom::srand(seed);
  for (int32_t i = 0; i < n; ++i) flags[i] = Draw(step) >= threshold ? 1 : 0;
}

void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold,
                        const int32_t* weights) {
  URandom::srand(seed);
  for (int32_t i = 0; i < n; ++i) flags[i] = WeightedFlag(Draw(step), weights[i], threshold);
}

void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold,
                        const int32_t* weightsA, const int32_t* weightsB) {
  URandom::srand(seed);
  for (int32_t i = 0; i < n; ++i)
    flags[i] = WeightedFlag(Draw(step), Product(weightsA[i], weightsB[i]), threshold);
}

void RandomNumberSequence(int32_t* values, uint32_t seed, int32_t n, int32_t step, int32_t jitter,
                          uint32_t secondSeed) {
  URandom::srand(seed);
  for (int32_t i = 0; i < n; ++i) values[i] = Draw(step);
  JitterPass(values, n, step, jitter, secondSeed, 0, 32767);
}

void SignedRandomNumberSequence(int32_t* values, uint32_t seed, int32_t n, int32_t step,
                                int32_t jitter, uint32_t secondSeed) {
  URandom::srand(seed);
  for (int32_t i = 0; i < n; ++i) values[i] = Draw(step) - kSignedOffset;
  JitterPass(values, n, step, jitter, secondSeed, -16383, 16383);
}

}  // namespace ScalarRandom
