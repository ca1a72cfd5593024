#include "FilterUtil.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "Distort.h"
#include "LException.h"
#include "MemoryMgr.h"
#include "NearestLanes.h"
#include "ParameterRecord.h"
#include "PixelLanes.h"
#include "SafeConvert.h"

namespace {

using PixelLanes::Bits;
using PixelLanes::FromBits;
using PixelLanes::Mix2;
using PixelLanes::Mix4;

using Weights = PixelLanes::BilinearWeights;

inline float Clamp01(float f) {
  if (!(f > 0.0f)) return 0.0f;  // NaN too
  return f < 1.0f ? f : 1.0f;
}

// A pixel's four bytes as one word (its Value on this little-endian machine).
inline int32_t Word(const Pix32* p) {
  static_assert(sizeof(Pix32) == 4, "a pixel is one word");
  int32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

const FormTable<bool> kNearestRows{"nearest rows", true, true, true};

// ---- FilterUtil

void FilterUtil::NearestNeighborRow(const Fixed24Point* points, Pix32* out,
                                    int32_t count) const {
  int32_t x = 0;
  // A point reads row (v + 128) / 256 truncated toward zero, so it lies
  // inside exactly when -384 < v < height x 256 - 128 (and so for h). The
  // lanes take those bounds in 32 bits; a sampler whose bounds do not fit
  // (or that has no pixels) goes one point at a time.
  const int64_t boundV = int64_t(height) * 256 - 128;
  const int64_t boundH = int64_t(width) * 256 - 128;
  const LaneForm form = kNearestRows.Picked();
  if (form != LaneForm::kPlain && rowTable != nullptr && height > 0 && width > 0 &&
      boundV <= INT32_MAX && boundH <= INT32_MAX) {
    const __m128i low = _mm_set1_epi32(-384);
    const __m128i highV = _mm_set1_epi32(int32_t(boundV));
    const __m128i highH = _mm_set1_epi32(int32_t(boundH));
    const __m128i half = _mm_set1_epi32(128);
    if (form == LaneForm::kAVX2 && evenRows && count >= 8)
      x = NearestRowAVX2(rowTable[0], rowStep, height, width, points, out, count);
    alignas(16) int32_t rows[4];
    alignas(16) int32_t cols[4];
    for (; x + 4 <= count; x += 4) {
      // {v0 h0 v1 h1} {v2 h2 v3 h3} -> {v0 v1 v2 v3} {h0 h1 h2 h3}
      const __m128i a = _mm_shuffle_epi32(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(points + x)), _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i b = _mm_shuffle_epi32(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(points + x + 2)),
          _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i v = _mm_unpacklo_epi64(a, b);
      const __m128i h = _mm_unpackhi_epi64(a, b);
      const __m128i inside =
          _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(v, low), _mm_cmplt_epi32(v, highV)),
                        _mm_and_si128(_mm_cmpgt_epi32(h, low), _mm_cmplt_epi32(h, highH)));
      // Inside, -256 < p + 128 < bound + 128: index 0 for the negative
      // ones, else (p + 128) >> 8. Outside lanes read pixel (0, 0) and are
      // masked to transparent.
      __m128i r = _mm_add_epi32(v, half);
      __m128i c = _mm_add_epi32(h, half);
      r = _mm_and_si128(_mm_srai_epi32(_mm_andnot_si128(_mm_srai_epi32(r, 31), r), 8), inside);
      c = _mm_and_si128(_mm_srai_epi32(_mm_andnot_si128(_mm_srai_epi32(c, 31), c), 8), inside);
      _mm_store_si128(reinterpret_cast<__m128i*>(rows), r);
      _mm_store_si128(reinterpret_cast<__m128i*>(cols), c);
      const __m128i pixels =
          _mm_setr_epi32(Word(rowTable[rows[0]] + cols[0]), Word(rowTable[rows[1]] + cols[1]),
                         Word(rowTable[rows[2]] + cols[2]), Word(rowTable[rows[3]] + cols[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(pixels, inside));
    }
  }
  for (; x < count; ++x) NearestNeighbor(points[x], &out[x]);
}

FilterUtil::FilterUtil()
    : width(0),
      height(0),
      creatorFlag(0),
      quality(kFilterArea),
      limitV(0),
      limitH(0),
      valid(1),
      rowTable(nullptr),
      evenRows(0),
      rowStep(0) {}

FilterUtil::FilterUtil(const PixWorld& source, int32_t inHeight, int32_t inWidth,
                       uint8_t inCreatorFlag, FilterQuality inQuality)
    : world(source),
      width(0),
      height(0),
      creatorFlag(inCreatorFlag),
      quality(inQuality),
      limitV(0),
      limitH(0),
      valid(1),
      rowTable(nullptr),
      evenRows(0),
      rowStep(0) {
  // Never more than the source holds, so no sample reads outside it.
  const int32_t rows = world.HasPixels() ? world.Height() : 0;
  const int32_t columns = world.HasPixels() ? world.Width() : 0;
  height = inHeight < 0 ? 0 : (inHeight < rows ? inHeight : rows);
  width = inWidth < 0 ? 0 : (inWidth < columns ? inWidth : columns);
  limitV = height * 256;
  limitH = width * 256;
  if (quality == kFilterArea || !world.HasPixels()) return;
  rowTable = NewPtrArray<Pix32*>(rows);
  if (rowTable == nullptr) {
    valid = 0;
    return;
  }
  for (int32_t i = 0; i < rows; ++i) rowTable[i] = world.RowAddress(i);
  // Evenly spaced rows, in whole pixels, every index within 32 bits. The
  // distances are taken in 64 bits: on a 32-bit build a pointer difference
  // or bytes x i could pass the range of a pointer-sized integer.
  if (rows <= 0) return;
  auto offset = [this](int32_t i) {
    return int64_t(reinterpret_cast<uintptr_t>(rowTable[i])) -
           int64_t(reinterpret_cast<uintptr_t>(rowTable[0]));
  };
  const int64_t bytes = rows > 1 ? offset(1) : 0;
  const int64_t step = bytes / int64_t(sizeof(Pix32));
  bool even = bytes % int64_t(sizeof(Pix32)) == 0 &&
              (step < 0 ? -step : step) * rows + columns < INT32_MAX;
  for (int32_t i = 0; even && i < rows; ++i) even = offset(i) == bytes * i;
  evenRows = even ? 1 : 0;
  rowStep = even ? int32_t(step) : 0;
}

FilterUtil::~FilterUtil() { DisposePtr(reinterpret_cast<Ptr>(rowTable)); }

void FilterUtil::LinearInterpEdge(const Fixed24Point& p, Pix32* out) const {
  const int32_t row = p.v >> 8;
  const int32_t col = p.h >> 8;
  if (rowTable == nullptr || col + 1 < 0 || col >= width || row + 1 < 0 || row >= height) {
    *out = Pix32::Transparent;
    return;
  }
  // Within one pixel of the edge: at least one neighbour lies inside.
  const bool row0 = row >= 0, row1 = row + 1 < height;
  const bool col0 = col >= 0, col1 = col + 1 < width;
  const bool in00 = row0 && col0, in01 = row0 && col1, in10 = row1 && col0, in11 = row1 && col1;
  uint32_t p00 = in00 ? Bits(rowTable[row][col]) : 0;
  uint32_t p01 = in01 ? Bits(rowTable[row][col + 1]) : 0;
  uint32_t p10 = in10 ? Bits(rowTable[row + 1][col]) : 0;
  uint32_t p11 = in11 ? Bits(rowTable[row + 1][col + 1]) : 0;
  // An outside neighbour: the colour of its row's neighbour, else its
  // column's, else the diagonal one; alpha 0.
  const uint32_t colour = 0x00FFFFFFu;
  const uint32_t o00 = in01 ? p01 : in10 ? p10 : p11;
  const uint32_t o01 = in00 ? p00 : in11 ? p11 : p10;
  const uint32_t o10 = in11 ? p11 : in00 ? p00 : p01;
  const uint32_t o11 = in10 ? p10 : in01 ? p01 : p00;
  if (!in00) p00 = o00 & colour;
  if (!in01) p01 = o01 & colour;
  if (!in10) p10 = o10 & colour;
  if (!in11) p11 = o11 & colour;
  const Weights w(p.h & 255, p.v & 255);
  *out = FromBits(Mix4(p00, p01, p10, p11, w.w00, w.w01, w.w10, w.w11));
}

// ---- ByteInterpMatrix

void ByteInterpMatrix::ComputeMatrix(float fx, float fy) {
  fx = Clamp01(fx);
  fy = Clamp01(fy);
  upperLeft = TruncToInt32(0.5f + 256.0f * (1.0f - fx - fy + fx * fy));
  upperRight = TruncToInt32(0.5f + 256.0f * (fx - fx * fy));
  lowerLeft = TruncToInt32(0.5f + 256.0f * (fy - fx * fy));
  lowerRight = 256 - upperLeft - upperRight - lowerLeft;
  // Rounding up three times can overshoot by a little.
  while (lowerRight < 0) {
    if (upperRight > 0) {
      --upperRight;
    } else if (lowerLeft > 0) {
      --lowerLeft;
    } else if (upperLeft > 0) {
      --upperLeft;
    }
    ++lowerRight;
  }
  leftColumn = upperLeft + lowerLeft;
  rightColumn = upperRight + lowerRight;
  upperRow = upperLeft + upperRight;
  lowerRow = lowerLeft + lowerRight;
}

// ---- NudgePixWorld

NudgePixWorld::NudgePixWorld(RenderServices* host, const PixWorld& inTarget, float dx, float dy,
                             uint8_t inComposite, uint16_t inOpacity)
    : LineGroup(host),
      shiftRight(0),
      shiftDown(0),
      target(nullptr),
      scratch(nullptr),
      valid(0),
      composite(inComposite),
      opacity(inOpacity < 255 ? inOpacity : 255),
      mTargetView(inTarget) {
  target = &mTargetView;
  if (!mTargetView.HasPixels()) return;
  try {
    scratch = new PixWorld(mTargetView.Box());
  } catch (const LException&) {
    scratch = nullptr;
  } catch (const std::bad_alloc&) {
    scratch = nullptr;
  }
  if (scratch == nullptr) return;
  if (!scratch->HasPixels()) return;
  // Only the fraction of an offset is applied.
  dx = std::isfinite(dx) ? dx - std::trunc(dx) : 0.0f;
  dy = std::isfinite(dy) ? dy - std::trunc(dy) : 0.0f;
  shiftRight = dx > 0.0f;
  shiftDown = dy > 0.0f;
  float fx = -dx;
  if (fx < 0.0f) fx += 1.0f;
  float fy = -dy;
  if (fy < 0.0f) fy += 1.0f;
  matrix.ComputeMatrix(fx, fy);
  LineGroupSetup(mTargetView.Height());
  valid = ready;
}

NudgePixWorld::~NudgePixWorld() { delete scratch; }

void NudgePixWorld::Process() {
  if (valid == 0) return;
  // One job a band, on the host's pool when it has one: each writes only
  // its band's target rows from the scratch image.
  std::unique_ptr<NudgeLineSequence[]> jobs = MakeLineJobs<NudgeLineSequence>();
  if (jobs) {
    for (int32_t b = 0; b < bands; ++b) jobs[b].owner = this;
    RunBands(jobs.get(), true);
    return;
  }
  // Without the jobs' array, the bands one after another here.
  NudgeLineSequence job;
  job.owner = this;
  ::RunBands(nullptr, cut, [&](int32_t, int32_t first, int32_t end) -> Job* {
    job.first = first;
    job.last = end - 1;
    return &job;
  });
}

NudgeLineSequence::~NudgeLineSequence() = default;

void NudgeLineSequence::Process() {
  shiftRight = owner->shiftRight;
  shiftDown = owner->shiftDown;
  weights = owner->matrix;
  width = owner->target->Width();
  const PixWorld& scratch = *owner->scratch;
  const int32_t lastRow = owner->target->Height() - 1;
  for (int32_t r = first; r <= last; ++r) {
    int32_t upper = shiftDown ? r - 1 : r;
    int32_t lower = shiftDown ? r : r + 1;
    if (upper < 0) upper = 0;
    if (lower > lastRow) lower = lastRow;
    const PixLine out = owner->target->Line(int16_t(r));
    if (owner->composite != 0) {
      NudgeLine(scratch.Line(int16_t(upper)), scratch.Line(int16_t(lower)), out, owner->opacity);
    } else {
      NudgeLine(scratch.Line(int16_t(upper)), scratch.Line(int16_t(lower)), out);
    }
  }
}

namespace {

// Calls put(x, pixel) for every pixel of a nudged row.
template <typename Put>
inline void NudgeRow(const Pix32* u, const Pix32* l, int32_t w, bool shiftRight,
                     const ByteInterpMatrix& m, Put put) {
  if (w <= 0) return;
  const uint32_t ul = uint32_t(m.upperLeft), ur = uint32_t(m.upperRight);
  const uint32_t ll = uint32_t(m.lowerLeft), lr = uint32_t(m.lowerRight);
  const uint32_t top = uint32_t(m.upperRow), bottom = uint32_t(m.lowerRow);
  if (shiftRight) {
    put(0, Mix2(Bits(u[0]), Bits(l[0]), top, bottom));
    for (int32_t x = 1; x < w; ++x)
      put(x, Mix4(Bits(u[x - 1]), Bits(u[x]), Bits(l[x - 1]), Bits(l[x]), ul, ur, ll, lr));
  } else {
    for (int32_t x = 0; x + 1 < w; ++x)
      put(x, Mix4(Bits(u[x]), Bits(u[x + 1]), Bits(l[x]), Bits(l[x + 1]), ul, ur, ll, lr));
    put(w - 1, Mix2(Bits(u[w - 1]), Bits(l[w - 1]), top, bottom));
  }
}

}  // namespace

void NudgeLineSequence::NudgeLine(PixLine upper, PixLine lower, PixLine out) {
  Pix32* o = out.Start();
  NudgeRow(upper.Start(), lower.Start(), width, shiftRight != 0, weights,
           [o](int32_t x, uint32_t v) { std::memcpy(static_cast<void*>(o + x), &v, 4); });
}

void NudgeLineSequence::NudgeLine(PixLine upper, PixLine lower, PixLine out, uint16_t level) {
  Pix32* o = out.Start();
  NudgeRow(upper.Start(), lower.Start(), width, shiftRight != 0, weights,
           [o, level](int32_t x, uint32_t v) {
             Pix32 s = FromBits(v);
             if (level != 255) s.alpha = uint8_t((uint32_t(s.alpha) * level) >> 8);
             CompositePixels(o[x], s);
           });
}

// ---- MixParameterDefault

float MixParameterDefault(float value, float amount, int16_t paramId, float defaultValue) {
  (void)paramId;
  float a = amount;
  if (!(a >= 0.0f)) a = 0.0f;
  if (a < 0.3) a = float(a * std::sqrt(a * 3.3333333333333335));
  return value * a + (1.0f - a) * defaultValue;
}

float MixParameterDefault(float value, float amount, int16_t paramId) {
  const ParameterRecord record(uint32_t(int32_t(paramId)), kInterpLinear);
  return MixParameterDefault(value, amount, paramId, record.GetValue().GetFloat());
}
