// The plain one-dimensional engine: edge tables, the passes and their runs,
// and each line tap by tap.
#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "BankQueue.h"
#include "Convolution.h"
#include "ConvolutionLanes.h"
#include "MemoryMgr.h"
#include "RenderServices.h"

using namespace convolution;

const FormTable<bool> kOneDLines{"plain engine's lines", true, true, false};

namespace convolution {

Norm MakeNorm(int32_t sum, int32_t shift) {
  CorrectSum(sum, 0);
  const int64_t one = int64_t(1) << shift;
  const int64_t f = one / sum;
  return Norm{static_cast<int32_t>(f), static_cast<int32_t>((one - f * sum) * 255)};
}

void ExpandLine(const Line& in, int16_t* out, int32_t before, int32_t after) {
  std::fill(out, out + size_t(before) * 4, int16_t(0));
  int16_t* o = out + size_t(before) * 4;
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  if (in.step == ptrdiff_t(sizeof(Pix32))) {
    const Pix32* p = &in[0];
    for (; i + 4 <= in.length; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i * 4), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i * 4 + 8), _mm_unpackhi_epi8(v, zero));
    }
  }
  for (; i < in.length; ++i) {
    const Pix32& p = in[i];
    o[i * 4 + 0] = p.blue;
    o[i * 4 + 1] = p.green;
    o[i * 4 + 2] = p.red;
    o[i * 4 + 3] = p.alpha;
  }
  std::fill(o + size_t(in.length) * 4, o + size_t(in.length + after) * 4, int16_t(0));
}

RunScratch::RunScratch(size_t run, int32_t runs) {
  if (run == 0 || runs <= 0) return;
  const size_t lines = RunSizes::Lines(run);
  if (lines > size_t(INT32_MAX - 64) / size_t(runs)) return;  // beyond a block's size
  mBlock = NewScratchPtr(int64_t(lines * size_t(runs) + 64));
  if (mBlock == nullptr) return;
  mFirst = mBlock + ((64 - (reinterpret_cast<uintptr_t>(mBlock) & 63)) & 63);
  mRun = lines;
}

RunScratch::~RunScratch() {
  if (mBlock != nullptr) DisposePtr(mBlock);
}

void RunScratch::Swap(RunScratch& other) noexcept {
  std::swap(mBlock, other.mBlock);
  std::swap(mFirst, other.mFirst);
  std::swap(mRun, other.mRun);
}

void StepTables::ScaleOffsets() {
  const int32_t lanes[3] = {4, 16, 32};
  for (int32_t k = 0; k < 3; ++k) {
    scaled[k].enter.clear();
    scaled[k].leave.clear();
    for (const int32_t o : entering) scaled[k].enter.push_back(o * lanes[k]);
    for (const int32_t o : leaving) scaled[k].leave.push_back(o * lanes[k]);
  }
}

}  // namespace convolution

namespace {

// Tap-by-tap sums of four pixels x .. x + 3 in 32-bit lanes, from a line
// expanded to 16 bits with zeros around it: lane set i holds
// sum over j of taps[j] x line[x + i - anchor + j]. pairs holds the taps two
// by two as 16-bit lanes (t0, t1, t0, t1, ...), an odd last tap paired with 0.
inline void TapSums(const int16_t* line, int32_t x, int32_t anchor, const Lanes* pairs,
                    int32_t pairCount, __m128i sums[4]) {
  __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
  const int16_t* p = line + ptrdiff_t(x - anchor) * 4;
  for (int32_t k = 0; k < pairCount; ++k, p += 8) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    const __m128i w = pairs[k].v;
    s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), w));
    s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), w));
    s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), w));
    s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), w));
  }
  sums[0] = s0;
  sums[1] = s1;
  sums[2] = s2;
  sums[3] = s3;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

OneDConvolution::OneDConvolution(RenderServices* host, const ConvolutionKernel& k, ShortRect r)
    : HostDependent(host),
      kernel(&k),
      valid(1),
      jobs(nullptr),
      passEnd(0),
      leadingCount(0),
      area(r),
      trailingCount(0),
      mAnchor(0) {
  const int32_t n = TapCount();
  if (n <= 0) return;  // an empty kernel: no tables, its passes copy
  allPositive = k.allPositive;
  ComputeInsideFactor(k.sum, k.absSum);
  // The anchor (the tap on the output pixel) and the positions cut at each
  // end: half - offset - 1 at the start, half + offset - 1 at the end.
  const int32_t half = (n + 1) / 2;
  mAnchor = std::max(0, std::min(n - 1, half - k.offset - 1));
  leadingCount = mAnchor;
  trailingCount = n - 1 - mAnchor;
  const Norm inside{insideFactor, insideBias};
  leadingFactors.assign(size_t(leadingCount) + 1, inside.factor);
  leadingBiases.assign(size_t(leadingCount) + 1, inside.bias);
  trailingFactors.assign(size_t(trailingCount) + 1, inside.factor);
  trailingBiases.assign(size_t(trailingCount) + 1, inside.bias);
  // Leading entry e: the last n - L + e taps (j from L - e); trailing entry
  // e: the first n - T + e taps.
  int32_t partial = 0;
  for (int32_t j = n - 1; j > 0; --j) {
    partial += k.elements[j];
    const int32_t entry = leadingCount - j;
    if (entry >= 0 && entry < leadingCount) {
      const Norm m = MakeNorm(partial, shift);
      leadingFactors[size_t(entry)] = m.factor;
      leadingBiases[size_t(entry)] = m.bias;
    }
  }
  partial = 0;
  for (int32_t j = 0; j < n - 1; ++j) {
    partial += k.elements[j];
    const int32_t entry = j + 1 - (n - trailingCount);
    if (entry >= 0 && entry < trailingCount) {
      const Norm m = MakeNorm(partial, shift);
      trailingFactors[size_t(entry)] = m.factor;
      trailingBiases[size_t(entry)] = m.bias;
    }
  }
}

OneDConvolution::~OneDConvolution() { CleanUp(); }

void OneDConvolution::CleanUp() {
  leadingFactors.clear();
  leadingBiases.clear();
  trailingFactors.clear();
  trailingBiases.clear();
}

// ---------------------------------------------------------------------------
// Passes

bool OneDConvolution::GetPassLines(const PixWorld& source, const PixWorld& destination,
                                   bool columns, PassLines& lines) const {
  const int32_t width = source.Width(), height = source.Height();
  if (!source.HasPixels() || !destination.HasPixels() || width <= 0 || height <= 0 ||
      destination.Width() != width || destination.Height() != height)
    return false;
  const int32_t top = std::max<int32_t>(0, area.top), bottom = std::min<int32_t>(height, area.bottom);
  const int32_t left = std::max<int32_t>(0, area.left), right = std::min<int32_t>(width, area.right);
  if (columns) {
    lines = PassLines{left, right, top, bottom, height};
  } else {
    lines = PassLines{top, bottom, left, right, width};
  }
  return true;
}

void OneDConvolution::RenderHorizontal(const PixWorld& source, const PixWorld& destination) {
  RunPass(source, destination, false);
}

void OneDConvolution::RenderVertical(const PixWorld& source, const PixWorld& destination) {
  RunPass(source, destination, true);
}

void OneDConvolution::RunPass(const PixWorld& source, const PixWorld& destination, bool columns) {
  passEnd = 0;
  if (!valid) return;
  PassLines lines;
  if (!GetPassLines(source, destination, columns, lines)) return;
  passEnd = lines.first;
  if (lines.first >= lines.end) return;
  RenderServices* host = GetHost();
  BankQueue* pool = host->GetBankQueue();
  if (pool == nullptr) {
    // The run's bytes, made before any line is drawn.
    const size_t runBytes = RunScratchBytes(source, columns);
    const convolution::RunScratch scratch(runBytes, 1);
    if (runBytes != 0 && !scratch.Made()) {
      host->PostMemoryAlert();
      valid = 0;
      return;
    }
    auto render = [&](int32_t first, int32_t end) {
      RenderRunLines(source, destination, first, end, columns, scratch.Run(0));
    };
    // Line by line: a poll before and after each line that is a multiple
    // of 64; the lines between two polls go as one run (the same bytes). The
    // poll after such a line is asked before the line is drawn, so that the
    // line goes in one run with those up to the next poll: the same polls,
    // and a stop leaves the same lines written.
    int32_t line = lines.first;
    while (line < lines.end) {
      if (line % kPollInterval == 0) {
        if (host->ProgressReport(0, 0) != 0) return;
        if (host->ProgressReport(0, 0) != 0) {
          render(line, line + 1);
          passEnd = line + 1;
          return;
        }
        const int32_t next = std::min(lines.end, line + kPollInterval);
        render(line, next);
        line = passEnd = next;
        continue;
      }
      const int32_t next = std::min(lines.end, (line / kPollInterval + 1) * kPollInterval);
      render(line, next);
      line = passEnd = next;
    }
    return;
  }

  PooledPass pass;
  if (ReadyPooledPass(source, destination, columns, pass)) DrawPooledPass(source, destination, pass);
}

bool OneDConvolution::ReadyPooledPass(const PixWorld& source, const PixWorld& destination, bool columns,
                                      PooledPass& pass) {
  pass = PooledPass{};
  pass.columns = columns;
  if (!valid) return false;
  PassLines lines;
  if (!GetPassLines(source, destination, columns, lines)) return true;  // draws nothing
  pass.first = lines.first;
  pass.end = std::max(lines.first, lines.end);
  if (pass.first >= pass.end) return true;
  pass.runs = std::min(kMaxRuns, pass.end - pass.first);
  pass.jobs.reset(new (std::nothrow) ConvolutionLine[size_t(pass.runs)]);
  const size_t runBytes = RunScratchBytes(source, columns);
  if (pass.jobs && runBytes != 0) pass.scratch = convolution::RunScratch(runBytes, pass.runs);
  if (!pass.jobs || (runBytes != 0 && !pass.scratch.Made())) {
    pass.jobs.reset();
    pass.runs = 0;
    GetHost()->PostMemoryAlert();
    valid = 0;
    return false;
  }
  pass.handed = convolution::PollRuns(GetHost(), convolution::RunCut(pass.first, pass.end, pass.runs),
                                      kPollInterval);
  return true;
}

void OneDConvolution::DrawPooledPass(const PixWorld& source, const PixWorld& destination, PooledPass& pass) {
  jobs = pass.jobs.get();
  // The scratch made for images of another size, or another form, is not
  // used: the runs make their own.
  const bool fits = RunScratchBytes(source, pass.columns) <= pass.scratch.RunBytes();
  passEnd = convolution::RunHandedRuns(GetHost()->GetBankQueue(),
                                       convolution::RunCut(pass.first, pass.end, pass.runs), pass.handed,
                                       kClaimLines,
                                       [&](int32_t i, LineClaims* claims) {
    ConvolutionLine& job = jobs[i];
    job.engine = this;
    job.claims = claims;
    job.isColumn = pass.columns ? 1 : 0;
    job.source = source;
    job.destination = destination;
    job.scratch = fits ? pass.scratch.Run(i) : nullptr;
    return &job;
  });
  jobs = nullptr;
}

size_t OneDConvolution::RunScratchBytes(const PixWorld&, bool) const { return 0; }

void OneDConvolution::RenderRunLines(const PixWorld& source, const PixWorld& destination, int32_t first,
                                     int32_t end, bool columns, char*) {
  if (columns) {
    RenderColumns(source, destination, first, end);
  } else {
    RenderLines(source, destination, first, end);
  }
}

// ---------------------------------------------------------------------------
// Lines

void OneDConvolution::RenderLine(const PixWorld& source, const PixWorld& destination, int32_t row) {
  RenderLines(source, destination, row, row + 1);
}

void OneDConvolution::RenderColumn(const PixWorld& source, const PixWorld& destination,
                                   int32_t column) {
  RenderColumns(source, destination, column, column + 1);
}

// What the plain lines of a run share: the kernel's taps in pairs for the
// vector path (when the kernel allows it) and a line expanded to 16 bits.
struct OneDConvolution::PlainScratch {
  bool vector = false;
  int32_t pairCount = 0;
  int32_t before = 0;
  int32_t after = 0;
  std::unique_ptr<Lanes[]> pairs;
  std::unique_ptr<int16_t[]> expanded;
};

void OneDConvolution::PreparePlain(PlainScratch& scratch, int32_t length) const {
  const int32_t n = TapCount();
  if (n <= 0 || n > length) return;
  const int32_t* taps = kernel->elements;
  bool vector = kOneDLines.Picked() != LaneForm::kPlain && allPositive != 0 &&
                uint64_t(kernel->absSum) * 255u < (uint64_t(1) << 31);
  for (int32_t j = 0; vector && j < n; ++j) vector = taps[j] <= 32767;
  if (!vector) return;
  scratch.pairCount = (n + 1) / 2;
  scratch.before = mAnchor + 4;
  scratch.after = (n - mAnchor) + 8;
  scratch.pairs.reset(new Lanes[size_t(scratch.pairCount)]);
  for (int32_t k = 0; k < scratch.pairCount; ++k) {
    const int32_t t0 = taps[2 * k], t1 = 2 * k + 1 < n ? taps[2 * k + 1] : 0;
    scratch.pairs[size_t(k)].v =
        _mm_set1_epi32(int32_t(uint32_t(uint16_t(t0)) | (uint32_t(uint16_t(t1)) << 16)));
  }
  scratch.expanded.reset(new int16_t[size_t(length + scratch.before + scratch.after) * 4]);
  scratch.vector = true;
}

void OneDConvolution::RenderLines(const PixWorld& source, const PixWorld& destination,
                                  int32_t first, int32_t end) {
  PassLines lines;
  if (!GetPassLines(source, destination, false, lines)) return;
  first = std::max(first, 0);
  end = std::min<int32_t>(end, source.Height());
  if (first >= end) return;
  PlainScratch scratch;
  PreparePlain(scratch, lines.length);
  for (int32_t row = first; row < end; ++row)
    ConvolvePlainLine(source.RowAddress(row), destination.RowAddress(row), lines.length, scratch);
}

void OneDConvolution::RenderColumns(const PixWorld& source, const PixWorld& destination,
                                    int32_t first, int32_t end) {
  PassLines lines;
  if (!GetPassLines(source, destination, true, lines)) return;
  first = std::max(first, 0);
  end = std::min<int32_t>(end, source.Width());
  if (first >= end) return;
  const int32_t length = lines.length;
  PlainScratch scratch;
  PreparePlain(scratch, length);
  std::vector<Pix32> in(static_cast<size_t>(length)), out(static_cast<size_t>(length));
  for (int32_t column = first; column < end; ++column) {
    const Line s = Line::Column(source, column), d = Line::Column(destination, column);
    for (int32_t i = 0; i < length; ++i) in[size_t(i)] = s[i];
    ConvolvePlainLine(in.data(), out.data(), length, scratch);
    for (int32_t i = 0; i < length; ++i) d[i] = out[size_t(i)];
  }
}

void OneDConvolution::ConvolvePlainLine(const Pix32* in, Pix32* out, int32_t length,
                                        PlainScratch& scratch) const {
  const int32_t n = TapCount();
  if (n <= 0) {
    std::copy(in, in + length, out);
    return;
  }
  const int32_t* taps = kernel->elements;
  const int32_t anchor = mAnchor;
  // The taps inside the line for output x: j from max(0, anchor - x) to
  // min(n, length - x + anchor).
  auto sumAt = [&](int32_t x, int64_t* weight) {
    Pix128 a;
    const int32_t j0 = std::max(0, anchor - x), j1 = std::min(n, length - x + anchor);
    int64_t s = 0;
    for (int32_t j = j0; j < j1; ++j) {
      AddScaled(a, Widen(in[x - anchor + j]), taps[j]);
      s += taps[j];
    }
    if (weight != nullptr) *weight = s;
    return a;
  };
  auto normFor = [&](int32_t x) {
    if (x < leadingCount) return Norm{leadingFactors[size_t(x)], leadingBiases[size_t(x)]};
    if (x >= length - trailingCount) {
      const size_t e = size_t(length - 1 - x);
      return Norm{trailingFactors[e], trailingBiases[e]};
    }
    return Norm{insideFactor, insideBias};
  };
  auto store = [&](int32_t x, const Pix128& a, const Norm& m) {
    out[x] = allPositive ? NormalizeAll(a, m, shift) : NormalizeSigned(a, m, shift);
  };

  if (n > length) {
    // A kernel longer than the line: each pixel normalised by the taps that
    // fall inside it, made on the spot.
    for (int32_t x = 0; x < length; ++x) {
      int64_t weight = 0;
      const Pix128 a = sumAt(x, &weight);
      store(x, a, MakeNorm(static_cast<int32_t>(weight), shift));
    }
    return;
  }
  if (!scratch.vector) {
    for (int32_t x = 0; x < length; ++x) store(x, sumAt(x, nullptr), normFor(x));
    return;
  }

  // Every pixel tap by tap over the line expanded to 16 bits with zeros
  // around it (so the sums near the ends hold the taps inside the line),
  // four pixels at a time.
  ExpandLine(Line{reinterpret_cast<char*>(const_cast<Pix32*>(in)), ptrdiff_t(sizeof(Pix32)), length},
             scratch.expanded.get(), scratch.before, scratch.after);
  const int16_t* line = scratch.expanded.get() + size_t(scratch.before) * 4;
  const NormLanes inside = ToLanes(Norm{insideFactor, insideBias});
  for (int32_t x = 0; x < length; x += 4) {
    __m128i sums[4];
    TapSums(line, x, anchor, scratch.pairs.get(), scratch.pairCount, sums);
    __m128i r[4];
    const bool allInside = x >= leadingCount && x + 3 < length - trailingCount;
    for (int32_t i = 0; i < 4; ++i)
      r[i] = NormalizeLanes(sums[i],
                            allInside ? inside : ToLanes(normFor(std::min(x + i, length - 1))));
    alignas(16) Pix32 four[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(four), PackPixels(r[0], r[1], r[2], r[3]));
    for (int32_t i = 0; i < 4 && x + i < length; ++i) out[x + i] = four[i];
  }
}
