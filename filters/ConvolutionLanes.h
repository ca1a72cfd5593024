// Pieces the one-dimensional engines share: a line of an image (a row or a
// column), the scalar normalisation of one sum, the SSE2 forms of it that
// the vector paths use, and the stepped engine's step tables with its AVX2
// forms, and the two-dimensional pass's pairs of taps with theirs.
// Internal to the convolution engines.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Distort.h"
#include "PixWorld.h"
#include "RenderServices.h"
#include "RowBands.h"

namespace convolution {

// The lines of a pass handed out `chunk` at a time (from the first line on)
// to whichever of its jobs asks next, up to a last line fixed before any job
// runs. A job whose thread loses its processor for a while holds back only
// the lines it has claimed, not a run of lines the others cannot take.
class LineClaims {
 public:
  LineClaims(int32_t first, int32_t end, int32_t chunk)
      : mEnd(end), mChunk(chunk > 0 ? chunk : 1), mNext(first) {}
  LineClaims(const LineClaims&) = delete;
  LineClaims& operator=(const LineClaims&) = delete;

  // The claims left to hand out.
  int32_t Count() const {
    const int32_t left = mEnd - mNext.load(std::memory_order_relaxed);
    return left > 0 ? (left + mChunk - 1) / mChunk : 0;
  }

  // The next lines to do, from .. to - 1; false once none is left.
  bool Claim(int32_t& from, int32_t& to) {
    if (mNext.load(std::memory_order_relaxed) >= mEnd) return false;
    const int32_t f = mNext.fetch_add(mChunk, std::memory_order_relaxed);
    if (f >= mEnd) return false;
    from = f;
    to = f + std::min(mChunk, mEnd - f);
    return true;
  }

 private:
  const int32_t mEnd;
  const int32_t mChunk;
  std::atomic<int32_t> mNext;
};

// The cut of RunRuns.
inline RowBands RunCut(int32_t first, int32_t end, int32_t runs) {
  return RowBands(first, end, RowBands::Rule{runs, 1, 1, RowBands::Rest::kFirstLonger});
}

// The polls of RunRuns: answers how many of the cut's runs are handed over
// (all of them unless a stop came).
inline int32_t PollRuns(RenderServices* host, const RowBands& cut, int32_t interval) {
  int32_t handed = 0;
  for (bool stop = false; handed < cut.Count() && !stop; handed += stop ? 0 : 1) {
    for (int32_t line = (cut.First(handed) + interval - 1) / interval * interval; line < cut.End(handed) && !stop;
         line += interval)
      stop = host->ProgressReport(0, 0) != 0;
  }
  return handed;
}

// The jobs of RunRuns for the first `handed` runs of the cut, its polls
// asked before. Answers one past the last line handed over (the cut's first
// when none was).
template <typename JobOf>
int32_t RunHandedRuns(BankQueue* pool, const RowBands& cut, int32_t handed, int32_t chunk, const JobOf& jobOf) {
  if (handed <= 0) return cut.First(0);
  const int32_t last = cut.End(handed - 1);
  LineClaims claims(cut.First(0), last, chunk);
  // No more jobs than there are claims: a job with nothing to claim would
  // still be a hand-over.
  const int32_t jobs = std::min(handed, claims.Count());
  RunBands(pool, cut, [&](int32_t i, int32_t, int32_t) -> Job* { return i < jobs ? jobOf(i, &claims) : nullptr; });
  return last;
}

// The runs of a pass on a pool: lines first .. end - 1 cut into `runs` runs
// of consecutive lines, the first ones a line longer (RowBands.h). The host
// is asked for a stop once for each line of run 0 that is a multiple of
// `interval`, then of run 1, and so on; a stop hands over no more runs. The
// lines of the runs handed over go to their jobs through one LineClaims,
// `chunk` at a time; jobOf(i, claims) answers the job of run i, which does
// the lines it claims (no more jobs than claims). A stop thus leaves the run
// it came in and every later one unwritten, whichever thread does which
// lines. Answers one past the last line handed over (first when none was).
// (PollRuns and RunHandedRuns take its two halves apart, so that the polls
// of several passes can be asked before any of them draws.)
template <typename JobOf>
int32_t RunRuns(BankQueue* pool, RenderServices* host, int32_t first, int32_t end, int32_t runs, int32_t interval,
                int32_t chunk, const JobOf& jobOf) {
  const RowBands cut = RunCut(first, end, runs);
  return RunHandedRuns(pool, cut, PollRuns(host, cut, interval), chunk, jobOf);
}

// Pixel i of a line at base + i x step bytes.
struct Line {
  char* base;
  ptrdiff_t step;
  int32_t length;

  Pix32& operator[](int32_t i) const { return *reinterpret_cast<Pix32*>(base + step * i); }

  static Line Row(const PixWorld& w, int32_t row) {
    return Line{reinterpret_cast<char*>(w.RowAddress(row)), ptrdiff_t(sizeof(Pix32)), w.Width()};
  }
  static Line Column(const PixWorld& w, int32_t column) {
    return Line{w.Row0() + ptrdiff_t(column) * ptrdiff_t(sizeof(Pix32)), w.RowStep(), w.Height()};
  }
};

// Factor and bias of a tap sum: f = 2^shift / S, b = (2^shift - f S) x 255,
// a sum of 0 counting as 1.
struct Norm {
  int32_t factor;
  int32_t bias;
};
Norm MakeNorm(int32_t sum, int32_t shift);

inline uint8_t ClampByte(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
// (a x f + b) >> shift, arithmetic, held in 0..255.
inline uint8_t Normalize(int64_t a, const Norm& n, int32_t shift) {
  return ClampByte((a * n.factor + n.bias) >> shift);
}

// All four channels normalised (a kernel without negative taps, or the
// stepped engine's faster alpha).
inline Pix32 NormalizeAll(const Pix128& a, const Norm& n, int32_t shift) {
  Pix32 p;
  p.blue = Normalize(a.blue, n, shift);
  p.green = Normalize(a.green, n, shift);
  p.red = Normalize(a.red, n, shift);
  p.alpha = Normalize(a.alpha, n, shift);
  return p;
}
// The plain engine's form for a kernel with a negative tap: the colours
// normalised and held in 0..255, alpha opaque.
inline Pix32 NormalizeSigned(const Pix128& a, const Norm& n, int32_t shift) {
  Pix32 p = NormalizeAll(a, n, shift);
  p.alpha = 255;
  return p;
}

// Better alpha: a pixel's colour weighed by its alpha, as it enters a sum.
inline Pix128 AlphaWeighted(const Pix32& p) {
  Pix128 s;
  s.alpha = p.alpha;
  if (p.alpha == 255) {
    s.blue = p.blue;
    s.green = p.green;
    s.red = p.red;
  } else if (p.alpha != 0) {
    const uint32_t k = uint32_t(p.alpha) * 32897u;
    s.blue = (k * p.blue) >> 23;
    s.green = (k * p.green) >> 23;
    s.red = (k * p.red) >> 23;
  }
  return s;
}
// Better alpha out: transparent when no alpha came in, else each colour the
// alpha-weighed mean (the division in 64 bits) and the alpha normalised.
inline Pix32 NormalizeBetterAlpha(const Pix128& a, const Norm& n, int32_t shift) {
  if (a.alpha == 0) return Pix32::Transparent;
  Pix32 p;
  p.blue = ClampByte(a.blue * 255 / a.alpha);
  p.green = ClampByte(a.green * 255 / a.alpha);
  p.red = ClampByte(a.red * 255 / a.alpha);
  p.alpha = Normalize(a.alpha, n, shift);
  return p;
}

inline Pix128 Plus(Pix128 a, const Pix128& b) {
  a.blue += b.blue;
  a.green += b.green;
  a.red += b.red;
  a.alpha += b.alpha;
  return a;
}
inline Pix128 Minus(Pix128 a, const Pix128& b) {
  a.blue -= b.blue;
  a.green -= b.green;
  a.red -= b.red;
  a.alpha -= b.alpha;
  return a;
}
inline Pix128 Widen(const Pix32& p) {
  Pix128 s;
  s.blue = p.blue;
  s.green = p.green;
  s.red = p.red;
  s.alpha = p.alpha;
  return s;
}
inline void AddScaled(Pix128& sum, const Pix128& v, int64_t k) {
  sum.blue += v.blue * k;
  sum.green += v.green * k;
  sum.red += v.red * k;
  sum.alpha += v.alpha * k;
}

// ---------------------------------------------------------------------------
// SSE2 forms. A sum of four channels is four 32-bit lanes (blue, green, red,
// alpha); the vector paths keep to kernels whose sums stay below 2^31.

// A vector kept in a container.
struct Lanes {
  __m128i v;
};

// Factor and bias as lanes for NormalizeLanes.
struct NormLanes {
  __m128i factor;  // f in every 32-bit lane
  __m128i bias;    // b in both 64-bit lanes
};
inline NormLanes ToLanes(const Norm& n) {
  return NormLanes{_mm_set1_epi32(n.factor), _mm_set1_epi64x(n.bias)};
}

// (a x f + b) >> 23 of each non-negative lane, each result in 0..255 (a
// window of a kernel without negative taps never gives more), as 32-bit
// lanes. The products are taken in 64 bits.
inline __m128i NormalizeLanes(__m128i a, const NormLanes& n) {
  const __m128i even = _mm_add_epi64(_mm_mul_epu32(a, n.factor), n.bias);
  const __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), n.factor), n.bias);
  return _mm_or_si128(_mm_srli_epi64(even, 23), _mm_slli_epi64(_mm_srli_epi64(odd, 23), 32));
}

// Four pixels of 32-bit lanes packed to bytes (saturating).
inline __m128i PackPixels(__m128i p0, __m128i p1, __m128i p2, __m128i p3) {
  return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
}

// The signed 16-bit lanes of v as 32-bit lanes: low four, high four.
inline __m128i WidenLow(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i WidenHigh(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

// What the vector forms of the stepped engine need of its steps, made once
// per engine. The steps are taken by height: a group is a run of them whose
// heights add up to at most 128 (so 255 x the group's heights fits a signed
// 16-bit lane), a class a run of one height inside a group, whose
// differences are summed first and multiplied once.
struct StepTables {
  struct Class {
    int32_t end;   // one past its last step
    Lanes height;  // in every 16-bit lane
  };
  std::vector<int32_t> entering;   // offset of the pixel entering a box, from the output pixel
  std::vector<int32_t> leaving;    // offset of the pixel leaving it
  std::vector<Class> classes;
  std::vector<int32_t> groupEnds;  // one past the last class of each group
  std::vector<Lanes> tapPairs;     // the taps two by two (t0, t1, t0, t1 ...)
  std::vector<NormLanes> leading;  // the leading entries (both ends) as lanes
  NormLanes inside;
  // entering and leaving in 16-bit lanes of a line of 4 lanes a position
  // (rows), 16 (four columns) and 32 (eight columns): Scaled(4), (16), (32).
  struct Offsets {
    std::vector<int32_t> enter, leave;
  };
  Offsets scaled[3];

  // Fills scaled from entering and leaving.
  void ScaleOffsets();
  const Offsets& Scaled(int32_t lanes) const { return scaled[lanes == 4 ? 0 : lanes == 16 ? 1 : 2]; }

  // The normalisation of position x of a line of `length` pixels.
  const NormLanes& At(int32_t x, int32_t length) const {
    const int32_t count = static_cast<int32_t>(leading.size());
    if (x < count) return leading[size_t(x)];
    if (x >= length - count) return leading[size_t(length - 1 - x > 0 ? length - 1 - x : 0)];
    return inside;
  }
};

// The AVX2 forms of the stepped engine (SteppedConvolutionWide.cpp): the
// same bytes as the SSE2 forms, twice the pixels an instruction.

// Outputs l .. r - 1 of a row expanded to 16 bits (line: its pixel 0, with
// zeros for half + 20 pixels on either side), from the window sum of output
// l - 1, sixteen at a time, into out[0 .. r - l + 15]. enter and leave: the
// steps' offsets in 16-bit lanes. norms[i]: the normalisation of output
// l + i, read for the sixteen outputs from x where x < leading.size() or
// x >= length - leading.size() - 15.
void SteppedRowSpanAVX2(const StepTables& t, const int16_t* line, __m128i sum, int32_t l, int32_t r,
                        int32_t length, const int32_t* enter, const int32_t* leave, const Norm* norms,
                        Pix32* out);
// Columns first .. end - 1 (the image at least 8 wide), rows l .. r - 1,
// eight columns at a time (SteppedColumnsBody.h); half: the kernel's half
// length; expanded: room for ColumnLanes(l, r, half, 32) lanes.
void SteppedColumnsAVX2(const StepTables& t, const PixWorld& source, const PixWorld& destination,
                        int32_t first, int32_t end, int32_t l, int32_t r, int32_t half, int16_t* expanded);
// The 16-bit lanes a group of columns takes expanded with the rows its
// outputs l .. r - 1 read (half: the kernel's half length), `lanes` a row.
inline size_t ColumnLanes(int32_t l, int32_t r, int32_t half, int32_t lanes) {
  return size_t((r + half + 1) - (l - half)) * size_t(lanes);
}

// Two taps of the two-dimensional pass at once: the source pixels each reads
// for pixel 0 of the row, their values side by side in every pair of 16-bit
// lanes (the first tap's in the low lane), and those values in the alpha
// lanes only.
struct TapPair {
  const Pix32* first;
  const Pix32* second;
  __m128i values;
  __m128i alphaValues;
};

// Pixels x .. x + 7 of every pair of taps summed into s (pixel i's four
// channels in s[i], 32-bit lanes), in the SSE2 form (TwoDConvolution.cpp)
// and the AVX2 form (TwoDConvolutionWide.cpp), both the body of
// TwoDBlockBody.h: faster, every channel times the tap's value; better, the
// colours times trunc(a x v / 255) of their own pixel and alpha times v.
using TapBlockForm = void (*)(const TapPair* pairs, int32_t count, int32_t x, bool better, __m128i s[8]);
void TapBlockSSE2(const TapPair* pairs, int32_t count, int32_t x, bool better, __m128i s[8]);
void TapBlockAVX2(const TapPair* pairs, int32_t count, int32_t x, bool better, __m128i s[8]);

// Two taps of the two-dimensional pass over planes of 16-bit channels (the
// blue plane of a source row, the green, red and alpha planes `planeStep`
// values after each other): where each tap reads for pixel 0 of the row in
// the blue plane, and the taps' values, the first's in the low 16 bits.
struct PlaneTapPair {
  const uint16_t* first;
  const uint16_t* second;
  uint32_t values;
};

// Pixels x .. x + 15 of every pair of taps summed into s (pixel i's four
// channels in s[i], 32-bit lanes) from the planes: the same sums as
// TapBlockForm, each channel's products of both taps summed by one
// multiply-add for eight (SSE2) or sixteen (AVX2) pixels, the colours'
// weights of better alpha made once for all of them (TwoDPlanesBody.h).
using PlaneBlockForm = void (*)(const PlaneTapPair* pairs, int32_t count, ptrdiff_t planeStep, int32_t x,
                                bool better, __m128i s[16]);
void PlaneBlockSSE2(const PlaneTapPair* pairs, int32_t count, ptrdiff_t planeStep, int32_t x, bool better,
                    __m128i s[16]);
void PlaneBlockAVX2(const PlaneTapPair* pairs, int32_t count, ptrdiff_t planeStep, int32_t x, bool better,
                    __m128i s[16]);

// A line as four 16-bit lanes a pixel, with `before` zero pixels before
// pixel 0 and `after` after the last: out[(before + i) x 4 ...] = pixel i.
void ExpandLine(const Line& in, int16_t* out, int32_t before, int32_t after);

// What one run of lines of the stepped engine's vector forms works in: the
// line (or group of columns) expanded to 16 bits, a row's outputs and the
// wide form's normalisations of them. A pass makes its runs' blocks before
// any of its jobs runs, in one scratch block of the memory manager's
// (NewScratchPtr: the same pages again from frame to frame, where blocks
// taken and given back for every run made a later free of the frame slow
// under Wine), so that its refusal is told once, before anything is
// written, and a run allocates nothing as it works, on whatever thread.
struct RunBlocks {
  int16_t* lanes = nullptr;
  Pix32* pixels = nullptr;
  Norm* norms = nullptr;
};
// The entries of each block of a run; its bytes, each block on 64-byte
// lines of its own (so runs on several threads never write one line), and
// the blocks carved out of such bytes.
struct RunSizes {
  size_t lanes = 0, pixels = 0, norms = 0;

  static size_t Lines(size_t bytes) { return (bytes + 63) / 64 * 64; }
  size_t Bytes() const {
    return Lines(lanes * sizeof(int16_t)) + Lines(pixels * sizeof(Pix32)) + Lines(norms * sizeof(Norm));
  }
  // `scratch` on a 64-byte line.
  RunBlocks Carve(char* scratch) const {
    RunBlocks b;
    b.lanes = reinterpret_cast<int16_t*>(scratch);
    scratch += Lines(lanes * sizeof(int16_t));
    b.pixels = reinterpret_cast<Pix32*>(scratch);
    scratch += Lines(pixels * sizeof(Pix32));
    b.norms = reinterpret_cast<Norm*>(scratch);
    return b;
  }
};


}  // namespace convolution
