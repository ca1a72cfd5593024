// The stepped engine: the kernel as nested boxes and each line from running
// box sums.
//
// The plain form follows the boxes literally: one 64-bit sum per step, each
// moved by the pixel entering and the pixel leaving it. The vector form gives
// the same bytes for the kernels it takes (faster alpha, symmetric, no
// negative tap, steps of at most 128 and sums below 2^31): it keeps only the
// weighted window sum A and moves it by the sum over steps of
// height x (entering - leaving), worked out in 16-bit lanes (a group of steps
// whose heights add up to at most 128 cannot overflow them) for four pixels
// at a time, across a row or down four columns at once; where the processor
// has AVX2, sixteen pixels across or eight columns down at once
// (SteppedConvolutionWide.cpp).
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "Convolution.h"
#include "ConvolutionLanes.h"
#include "LException.h"
#include "Lanes128.h"
#include "SteppedColumnsBody.h"

using namespace convolution;

const FormTable<bool> kSteppedRows{"stepped engine's rows", true, true, true};
const FormTable<bool> kSteppedColumns{"stepped engine's columns", true, true, true};

namespace {

// The most the heights of one group of steps may add up to: 255 x 128 fits
// a signed 16-bit lane.
const int32_t kGroupHeight = 128;

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Two pixels of a line expanded to 16 bits (p: the first), their channels
// interleaved for a multiply by a pair of taps.
inline __m128i Pair(const int16_t* p) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4)));
}

}  // namespace

SteppedConvolution::SteppedConvolution(RenderServices* host, const ConvolutionKernel& k, ShortRect r,
                                       ConvolutionAlphaQuality quality)
    : OneDConvolution(host, k, r), stepCount(0), mVectorSafe(false) {
  alphaQuality = quality;
  const int32_t n = TapCount();
  if (n <= 0) return;  // an empty kernel: no steps, its passes copy
  const int32_t half = (n + 1) / 2;
  int32_t previous = 0;
  for (int32_t i = 0; i < half; ++i) {
    if (k.elements[i] == previous) continue;
    stepHeights.push_back(k.elements[i] - previous);
    stepStarts.push_back(i);
    stepEnds.push_back(n - 1 - i);
    previous = k.elements[i];
  }
  stepCount = static_cast<int32_t>(stepHeights.size());
  // Both ends use the leading entries; the inside values follow them.
  ++leadingCount;
  mAnchor = half - 1;

  // The kernel the boxes make.
  mTaps.assign(size_t(n), 0);
  for (int32_t s = 0; s < stepCount; ++s)
    for (int32_t j = stepStarts[size_t(s)]; j <= stepEnds[size_t(s)]; ++j)
      mTaps[size_t(j)] += stepHeights[size_t(s)];

  bool safe = alphaQuality == kFasterAlpha && allPositive != 0 && k.offset == 0 &&
              uint64_t(uint32_t(k.sum)) * 255u < (uint64_t(1) << 31);
  for (int32_t j = 0; safe && j < n; ++j)
    safe = k.elements[j] == k.elements[n - 1 - j] && k.elements[j] <= 32767;
  for (int32_t s = 0; safe && s < stepCount; ++s) safe = std::abs(stepHeights[size_t(s)]) <= kGroupHeight;
  if (!safe) return;

  mVector.reset(new StepTables);
  StepTables& v = *mVector;
  std::vector<int32_t> order(static_cast<size_t>(stepCount));
  for (int32_t i = 0; i < stepCount; ++i) order[size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    return stepHeights[size_t(x)] < stepHeights[size_t(y)];
  });
  int32_t groupHeight = 0;
  for (int32_t i = 0; i < stepCount; ++i) {
    const int32_t step = order[size_t(i)], height = stepHeights[size_t(step)];
    if (groupHeight + std::abs(height) > kGroupHeight) {
      v.classes.back().end = i;
      v.groupEnds.push_back(int32_t(v.classes.size()));
      groupHeight = 0;
    }
    const bool newGroup = groupHeight == 0;
    groupHeight += std::abs(height);
    if (newGroup || height != stepHeights[size_t(order[size_t(i) - 1])]) {
      if (!v.classes.empty()) v.classes.back().end = i;
      v.classes.push_back(StepTables::Class{i + 1, Lanes{_mm_set1_epi16(int16_t(height))}});
    }
    v.entering.push_back(stepEnds[size_t(step)] - mAnchor);
    v.leaving.push_back(stepStarts[size_t(step)] - mAnchor - 1);
  }
  if (!v.classes.empty()) v.classes.back().end = stepCount;
  v.groupEnds.push_back(int32_t(v.classes.size()));
  for (int32_t j = 0; j < n; j += 2) {
    const int32_t t0 = mTaps[size_t(j)], t1 = j + 1 < n ? mTaps[size_t(j) + 1] : 0;
    v.tapPairs.push_back(
        Lanes{_mm_set1_epi32(int32_t(uint32_t(uint16_t(t0)) | (uint32_t(uint16_t(t1)) << 16)))});
  }
  for (int32_t e = 0; e < leadingCount; ++e)
    v.leading.push_back(ToLanes(Norm{leadingFactors[size_t(e)], leadingBiases[size_t(e)]}));
  v.inside = ToLanes(Norm{insideFactor, insideBias});
  v.ScaleOffsets();
  mVectorSafe = true;
}

SteppedConvolution::~SteppedConvolution() { CleanUp(); }

void SteppedConvolution::CleanUp() {
  stepHeights.clear();
  stepStarts.clear();
  stepEnds.clear();
  mVector.reset();
  mVectorSafe = false;
  OneDConvolution::CleanUp();
}

void SteppedConvolution::CheckSteps() const {
  if (stepCount > kMaxSteps) throw LException(-50);
}

void SteppedConvolution::RenderHorizontal(const PixWorld& source, const PixWorld& destination) {
  CheckSteps();
  OneDConvolution::RenderHorizontal(source, destination);
}

void SteppedConvolution::RenderVertical(const PixWorld& source, const PixWorld& destination) {
  CheckSteps();
  OneDConvolution::RenderVertical(source, destination);
}

bool SteppedConvolution::ReadyPooledPass(const PixWorld& source, const PixWorld& destination, bool columns,
                                         PooledPass& pass) {
  CheckSteps();
  return OneDConvolution::ReadyPooledPass(source, destination, columns, pass);
}

bool SteppedConvolution::DrawsInPlace(const PixWorld& image, bool columns) const {
  if (TapCount() <= 0) return true;
  const int32_t width = image.Width(), length = columns ? image.Height() : width;
  const LaneForm form = (columns ? kSteppedColumns : kSteppedRows).Picked();
  // The vector forms expand each row, or each group of columns over the
  // rows it reads, before writing it; the plain form reads as it writes.
  if (!mVectorSafe || length < TapCount() || form == LaneForm::kPlain) return false;
  if (!columns) return true;
  if (width < 4) return false;
  // A group of columns that would pass the image's right edge is moved left
  // to end there: from the last claim it must not reach into the claim
  // before.
  const int32_t group = width >= 8 && form == LaneForm::kAVX2 ? 8 : 4;
  const int32_t left = std::max<int32_t>(0, area.left), right = std::min<int32_t>(width, area.right);
  if (right <= left) return true;
  const int32_t lastClaim = left + (right - left - 1) / kClaimLines * kClaimLines;
  return lastClaim == left || lastClaim <= width - group;
}

void SteppedConvolution::RenderLines(const PixWorld& source, const PixWorld& destination,
                                     int32_t first, int32_t end) {
  RenderRun(source, destination, first, end, false, nullptr);
}

void SteppedConvolution::RenderColumns(const PixWorld& source, const PixWorld& destination,
                                       int32_t first, int32_t end) {
  RenderRun(source, destination, first, end, true, nullptr);
}

void SteppedConvolution::RenderRunLines(const PixWorld& source, const PixWorld& destination, int32_t first,
                                        int32_t end, bool columns, char* scratch) {
  RenderRun(source, destination, first, end, columns, scratch);
}

bool SteppedConvolution::TakesVectorForm(const PixWorld& source, bool columns, LaneForm* form) const {
  *form = (columns ? kSteppedColumns : kSteppedRows).Picked();
  const int32_t length = columns ? source.Height() : source.Width();
  if (!mVectorSafe || TapCount() <= 0 || length < TapCount() || *form == LaneForm::kPlain) return false;
  // Columns of an image narrower than a group of four take the plain form.
  return !columns || source.Width() >= 4;
}

RunSizes SteppedConvolution::RunSizesOf(const PixWorld& source, bool columns) const {
  RunSizes sizes;
  PassLines lines;
  LaneForm form;
  if (!GetPassLines(source, source, columns, lines) || !TakesVectorForm(source, columns, &form)) return sizes;
  const int32_t l = lines.spanFirst, r = lines.spanEnd, half = mAnchor + 1;
  if (l >= r) return sizes;
  if (columns) {
    // Four columns a group, or eight in the wide form.
    const int32_t lanes = source.Width() >= 8 && form == LaneForm::kAVX2 ? 32 : 16;
    sizes.lanes = ColumnLanes(l, r, half, lanes);
    return sizes;
  }
  // The row with its zeros around it (VectorRows), its outputs and, in the
  // wide form, their normalisations.
  sizes.lanes = size_t(lines.length + (half + 4) + (half + 20)) * 4;
  sizes.pixels = size_t(r - l + 16);
  if (form == LaneForm::kAVX2) sizes.norms = size_t(r - l + 16);
  return sizes;
}

size_t SteppedConvolution::RunScratchBytes(const PixWorld& source, bool columns) const {
  const RunSizes sizes = RunSizesOf(source, columns);
  return sizes.lanes != 0 ? sizes.Bytes() : 0;
}

// The normalisation of output position x of a line of `length` pixels: the
// leading entries from either end, the inside values between.
Norm SteppedConvolution::NormAt(int32_t x, int32_t length) const {
  if (x < leadingCount) return Norm{leadingFactors[size_t(x)], leadingBiases[size_t(x)]};
  if (x >= length - leadingCount) {
    const size_t e = size_t(std::max(0, length - 1 - x));
    return Norm{leadingFactors[e], leadingBiases[e]};
  }
  return Norm{insideFactor, insideBias};
}

void SteppedConvolution::RenderRun(const PixWorld& source, const PixWorld& destination,
                                   int32_t first, int32_t end, bool columns, char* scratch) {
  CheckSteps();
  PassLines lines;
  if (!GetPassLines(source, destination, columns, lines)) return;
  first = std::max(first, 0);
  end = std::min<int32_t>(end, columns ? source.Width() : source.Height());
  const int32_t l = lines.spanFirst, r = lines.spanEnd;
  if (first >= end || l >= r) return;

  auto line = [&](const PixWorld& w, int32_t i) {
    return columns ? Line::Column(w, i) : Line::Row(w, i);
  };
  if (TapCount() <= 0) {
    for (int32_t i = first; i < end; ++i) {
      const Line s = line(source, i), d = line(destination, i);
      for (int32_t x = l; x < r; ++x) d[x] = s[x];
    }
    return;
  }
  LaneForm form;
  if (TakesVectorForm(source, columns, &form)) {
    // The run's blocks: the pass's, or made for this call.
    const RunSizes sizes = RunSizesOf(source, columns);
    const RunScratch own(scratch == nullptr ? sizes.Bytes() : 0, 1);
    if (scratch == nullptr && (scratch = own.Run(0)) == nullptr) throw std::bad_alloc();
    const RunBlocks blocks = sizes.Carve(scratch);
    if (columns) {
      VectorColumns(source, destination, first, end, l, r, form, blocks);
    } else {
      VectorRows(source, destination, first, end, l, r, form, blocks);
    }
    return;
  }
  for (int32_t i = first; i < end; ++i) PlainLine(line(source, i), line(destination, i), l, r);
}

// ---------------------------------------------------------------------------
// The plain form

void SteppedConvolution::PlainLine(const Line& in, const Line& out, int32_t l, int32_t r) const {
  const int32_t length = in.length, n = TapCount(), a = mAnchor;
  const bool better = alphaQuality != kFasterAlpha;
  auto take = [&](int32_t i) { return better ? AlphaWeighted(in[i]) : Widen(in[i]); };
  // One box sum per step, first over the window of output l - 1.
  Pix128 boxes[kMaxSteps];
  for (int32_t s = 0; s < stepCount; ++s) {
    const int32_t from = std::max(0, l - 1 - a + stepStarts[size_t(s)]);
    const int32_t to = std::min(length - 1, l - 1 - a + stepEnds[size_t(s)]);
    for (int32_t i = from; i <= to; ++i) boxes[s] = Plus(boxes[s], take(i));
  }
  for (int32_t x = l; x < r; ++x) {
    Pix128 sum;
    int64_t weight = 0;
    for (int32_t s = 0; s < stepCount; ++s) {
      const int32_t entering = x - a + stepEnds[size_t(s)];
      const int32_t leaving = x - 1 - a + stepStarts[size_t(s)];
      if (entering >= 0 && entering < length) boxes[s] = Plus(boxes[s], take(entering));
      if (leaving >= 0 && leaving < length) boxes[s] = Minus(boxes[s], take(leaving));
      AddScaled(sum, boxes[s], stepHeights[size_t(s)]);
      if (n > length) {
        // The taps of this box inside the line.
        const int32_t from = std::max(0, x - a + stepStarts[size_t(s)]);
        const int32_t to = std::min(length - 1, entering);
        if (to >= from) weight += int64_t(stepHeights[size_t(s)]) * (to - from + 1);
      }
    }
    // A kernel longer than the line: normalised by the taps inside it.
    const Norm m = n > length ? MakeNorm(static_cast<int32_t>(weight), shift) : NormAt(x, length);
    out[x] = better ? NormalizeBetterAlpha(sum, m, shift) : NormalizeAll(sum, m, shift);
  }
}

// ---------------------------------------------------------------------------
// The vector form

namespace {

// The sums over the steps of height x (entering - leaving) run group by
// group: within a group, class by class (the differences of one height
// summed, then multiplied once), in 16-bit lanes; each group's result is
// then widened into 32-bit lanes.

// Eight outputs of a row expanded to 16 bits (base: the first of them), two
// by two in g0 .. g3; widen(g0, g1, g2, g3) after each group.
template <typename Classes, typename Widen>
[[gnu::always_inline]] inline void RowSteps(const int16_t* base, const int32_t* enter, const int32_t* leave,
                         const std::vector<int32_t>& groupEnds, const Classes& classes,
                         const Widen& widen) {
  int32_t s = 0, c = 0;
  for (const int32_t groupEnd : groupEnds) {
    __m128i g0 = _mm_setzero_si128(), g1 = g0, g2 = g0, g3 = g0;
    for (; c < groupEnd; ++c) {
      __m128i d0 = _mm_setzero_si128(), d1 = d0, d2 = d0, d3 = d0;
      for (const int32_t end = classes[size_t(c)].end; s < end; ++s) {
        const int16_t* e = base + enter[s];
        const int16_t* o = base + leave[s];
        d0 = _mm_add_epi16(d0, _mm_sub_epi16(Load(e), Load(o)));
        d1 = _mm_add_epi16(d1, _mm_sub_epi16(Load(e + 8), Load(o + 8)));
        d2 = _mm_add_epi16(d2, _mm_sub_epi16(Load(e + 16), Load(o + 16)));
        d3 = _mm_add_epi16(d3, _mm_sub_epi16(Load(e + 24), Load(o + 24)));
      }
      const __m128i h = classes[size_t(c)].height.v;
      g0 = _mm_add_epi16(g0, _mm_mullo_epi16(d0, h));
      g1 = _mm_add_epi16(g1, _mm_mullo_epi16(d1, h));
      g2 = _mm_add_epi16(g2, _mm_mullo_epi16(d2, h));
      g3 = _mm_add_epi16(g3, _mm_mullo_epi16(d3, h));
    }
    widen(g0, g1, g2, g3);
  }
}

}  // namespace

void SteppedConvolution::VectorRows(const PixWorld& source, const PixWorld& destination,
                                    int32_t first, int32_t end, int32_t l, int32_t r,
                                    LaneForm form, const RunBlocks& blocks) const {
  const StepTables& v = *mVector;
  const int32_t length = source.Width(), a = mAnchor, half = a + 1;
  // Zeros around the line: the window of output l - 1 reaches l - half, the
  // eight (sixteen, wide) outputs from r - 1 reach r + half + 6 (+ 14)
  // (RunSizesOf makes room for them).
  const int32_t before = half + 4, after = half + 20;
  int16_t* const expanded = blocks.lanes;
  Pix32* const out = blocks.pixels;
  const bool wide = form == LaneForm::kAVX2;
  // The wide form's normalisation of each output near the ends of the line
  // (the only ones it reads).
  Norm* norms = nullptr;
  if (wide) {
    norms = blocks.norms;
    const int32_t head = std::min(r + 16, leadingCount + 16);
    for (int32_t x = l; x < head; ++x) norms[size_t(x - l)] = NormAt(x, length);
    for (int32_t x = std::max(head, std::max(l, length - leadingCount - 16)); x < r + 16; ++x)
      norms[size_t(x - l)] = NormAt(x, length);
  }
  const int16_t* line = expanded + size_t(before) * 4;
  const int32_t pairs = static_cast<int32_t>(v.tapPairs.size());
  // Offsets in 16-bit lanes.
  const int32_t* enter = v.Scaled(4).enter.data();
  const int32_t* leave = v.Scaled(4).leave.data();
  const int32_t insideFrom = leadingCount, insideTo = length - leadingCount - 7;
  for (int32_t row = first; row < end; ++row) {
    ExpandLine(Line::Row(source, row), expanded, before, after);
    // The window sum of output l - 1, tap by tap.
    // (Two partial sums, each kept in a register: the lanes' sums stay below
    // 2^31, so their order does not change them.)
    __m128i sum;
    {
      __m128i even = _mm_setzero_si128(), odd = even;
      const int16_t* p = line + ptrdiff_t(l - 1 - a) * 4;
      int32_t k = 0;
      for (; k + 1 < pairs; k += 2, p += 16) {
        even = _mm_add_epi32(even, _mm_madd_epi16(Pair(p), v.tapPairs[size_t(k)].v));
        odd = _mm_add_epi32(odd, _mm_madd_epi16(Pair(p + 8), v.tapPairs[size_t(k) + 1].v));
      }
      if (k < pairs) even = _mm_add_epi32(even, _mm_madd_epi16(Pair(p), v.tapPairs[size_t(k)].v));
      sum = _mm_add_epi32(even, odd);
    }
    Pix32* o = out;
    if (wide) SteppedRowSpanAVX2(v, line, sum, l, r, length, enter, leave, norms, o);
    for (int32_t x = wide ? r : l; x < r; x += 8, o += 8) {
      // Eight outputs: the sum moves by the steps' differences, pixel by
      // pixel.
      const int16_t* base = line + ptrdiff_t(x) * 4;
      __m128i d0 = _mm_setzero_si128(), d1 = d0, d2 = d0, d3 = d0, d4 = d0, d5 = d0, d6 = d0, d7 = d0;
      RowSteps(base, enter, leave, v.groupEnds, v.classes,
               [&](__m128i g0, __m128i g1, __m128i g2, __m128i g3) {
                 d0 = _mm_add_epi32(d0, WidenLow(g0));
                 d1 = _mm_add_epi32(d1, WidenHigh(g0));
                 d2 = _mm_add_epi32(d2, WidenLow(g1));
                 d3 = _mm_add_epi32(d3, WidenHigh(g1));
                 d4 = _mm_add_epi32(d4, WidenLow(g2));
                 d5 = _mm_add_epi32(d5, WidenHigh(g2));
                 d6 = _mm_add_epi32(d6, WidenLow(g3));
                 d7 = _mm_add_epi32(d7, WidenHigh(g3));
               });
      const __m128i s0 = _mm_add_epi32(sum, d0), s1 = _mm_add_epi32(s0, d1);
      const __m128i s2 = _mm_add_epi32(s1, d2), s3 = _mm_add_epi32(s2, d3);
      const __m128i s4 = _mm_add_epi32(s3, d4), s5 = _mm_add_epi32(s4, d5);
      const __m128i s6 = _mm_add_epi32(s5, d6), s7 = _mm_add_epi32(s6, d7);
      sum = s7;
      const bool inside = x >= insideFrom && x < insideTo;
      auto norm = [&](__m128i a, int32_t i) {
        return NormalizeLanes(a, inside ? v.inside : v.At(x + i, length));
      };
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                       PackPixels(norm(s0, 0), norm(s1, 1), norm(s2, 2), norm(s3, 3)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4),
                       PackPixels(norm(s4, 4), norm(s5, 5), norm(s6, 6), norm(s7, 7)));
    }
    std::copy(out, out + (r - l), destination.RowAddress(row) + l);
  }
}

void SteppedConvolution::VectorColumns(const PixWorld& source, const PixWorld& destination,
                                       int32_t first, int32_t end, int32_t l, int32_t r,
                                       LaneForm form, const RunBlocks& blocks) const {
  const StepTables& v = *mVector;
  const int32_t width = source.Width(), half = mAnchor + 1;
  if (width >= 8 && form == LaneForm::kAVX2) {
    SteppedColumnsAVX2(v, source, destination, first, end, l, r, half, blocks.lanes);
  } else {
    SteppedColumnRuns<Lanes128>(v, source, destination, first, end, l, r, half, blocks.lanes);
  }
}
