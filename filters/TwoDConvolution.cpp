// The two-dimensional engine: the grid along the direction, its taps and
// edge tables, the rows and their runs.
#include "TwoDConvolution.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "BankQueue.h"
#include "RowBands.h"
#include "ConvolutionLanes.h"
#include "Lanes128.h"
#include "MemoryMgr.h"
#include "PixelAreaLanes.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "TwoDBlockBody.h"
#include "TwoDPlanesBody.h"

using namespace convolution;

void convolution::TapBlockSSE2(const TapPair* pairs, int32_t count, int32_t x, bool better, __m128i s[8]) {
  TapBlock<Lanes128>(pairs, count, x, better, s);
}

void convolution::PlaneBlockSSE2(const PlaneTapPair* pairs, int32_t count, ptrdiff_t planeStep, int32_t x,
                                 bool better, __m128i s[16]) {
  PlaneBlock<Lanes128>(pairs, count, planeStep, x, better, s);
  PlaneBlock<Lanes128>(pairs, count, planeStep, x + 8, better, s + 8);
}

const FormTable<bool> kTwoDBlocks{"two-dimensional pass's blocks", true, true, true};

namespace {

// An array of n elements, or null when its memory cannot be had.
template <class T>
std::unique_ptr<T[]> Allocate(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n == 0 ? 1 : n]());
}

// Better alpha out from exact integer sums: the colour division is done in
// double, which is exact here (a correctly rounded quotient of integers below
// 2^53 never crosses an integer), the same bytes as the 64-bit division.
inline Pix32 NormalizeBetterFast(int64_t b, int64_t g, int64_t r, int64_t a, const Norm& n,
                                 int32_t shift) {
  if (a == 0) return Pix32::Transparent;
  const double d = double(a);
  Pix32 p;
  p.blue = ClampByte(int64_t(double(b * 255) / d));
  p.green = ClampByte(int64_t(double(g * 255) / d));
  p.red = ClampByte(int64_t(double(r * 255) / d));
  p.alpha = Normalize(a, n, shift);
  return p;
}

}  // namespace

namespace {

// The products of one tap of value v (broadcast in `taps`) with four source
// pixels p, as 16-bit lanes of two pixels each: every channel times v
// (faster), or the colours times trunc(a x v / 255) and alpha times v
// (better). Every product fits 16 bits unsigned (taps of at most 255).
inline void TapProducts(__m128i p, __m128i taps, bool better, __m128i& lo, __m128i& hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_unpacklo_epi8(p, zero), b = _mm_unpackhi_epi8(p, zero);
  if (!better) {
    lo = _mm_mullo_epi16(a, taps);
    hi = _mm_mullo_epi16(b, taps);
    return;
  }
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i third = _mm_set1_epi16(int16_t(32897));  // x / 255 = (x x 32897) >> 23, x < 65536
  const __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xFF), 0xFF);
  const __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(b, 0xFF), 0xFF);
  const __m128i wlo = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(alo, taps), third), 7);
  const __m128i whi = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(ahi, taps), third), 7);
  const __m128i v = _mm_and_si128(alphaLanes, taps);
  lo = _mm_mullo_epi16(a, _mm_or_si128(_mm_andnot_si128(alphaLanes, wlo), v));
  hi = _mm_mullo_epi16(b, _mm_or_si128(_mm_andnot_si128(alphaLanes, whi), v));
}

// Accumulator lines of a render, each a whole number of 64-byte cache lines
// (so runs on different threads never write one cache line), in one scratch
// block that the memory manager keeps for the next frame's render
// (NewScratchPtr): lines allocated one by one per frame came back as fresh
// pages, whose first-write faults cost a render on four workers a third of
// its time. The lines' contents are not set: a row sums into its line from
// scratch.
class AccumulatorLines {
 public:
  AccumulatorLines(int32_t width, int32_t count) {
    mStride = (size_t(std::max(width, 1)) * sizeof(Pix128) + 63) / 64 * 64;
    mBlock = NewScratchPtr(int64_t(mStride) * count + 64);
  }
  ~AccumulatorLines() {
    if (mBlock != nullptr) DisposePtr(mBlock);
  }
  AccumulatorLines(const AccumulatorLines&) = delete;
  AccumulatorLines& operator=(AccumulatorLines&& other) noexcept {
    std::swap(mBlock, other.mBlock);
    std::swap(mStride, other.mStride);
    return *this;
  }

  bool Ready() const { return mBlock != nullptr; }
  Pix128* Line(int32_t i) const {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(mBlock) + 63) / 64 * 64;
    return reinterpret_cast<Pix128*>(first + mStride * size_t(i));
  }

 private:
  Ptr mBlock = nullptr;
  size_t mStride = 0;
};

// Room for n items: on the stack up to N, else on the heap.
template <class T, size_t N>
class ShortArray {
 public:
  explicit ShortArray(size_t n) : mItems(n > N ? new T[n] : nullptr) {}
  T* Get() { return mItems != nullptr ? mItems.get() : mLocal; }

 private:
  T mLocal[N];
  std::unique_ptr<T[]> mItems;
};

// Adds one tap over pixels x0 .. x1 - 1 of a line of 32-bit lane sums (four a
// pixel); row: the source pixels the tap reads for pixel 0.
void AddTapLanes(const Pix32* row, int32_t v, int32_t x0, int32_t x1, bool better,
                 uint32_t* sums) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i taps = _mm_set1_epi16(int16_t(v));
  int32_t x = x0;
  for (; x + 4 <= x1; x += 4) {
    __m128i lo, hi;
    TapProducts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), taps, better, lo, hi);
    __m128i* s = reinterpret_cast<__m128i*>(sums + size_t(x) * 4);
    _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_unpacklo_epi16(lo, zero)));
    _mm_storeu_si128(s + 1, _mm_add_epi32(_mm_loadu_si128(s + 1), _mm_unpackhi_epi16(lo, zero)));
    _mm_storeu_si128(s + 2, _mm_add_epi32(_mm_loadu_si128(s + 2), _mm_unpacklo_epi16(hi, zero)));
    _mm_storeu_si128(s + 3, _mm_add_epi32(_mm_loadu_si128(s + 3), _mm_unpackhi_epi16(hi, zero)));
  }
  for (; x < x1; ++x) {
    const Pix32 p = row[x];
    uint32_t* s = sums + size_t(x) * 4;
    const uint32_t w = better ? (uint32_t(p.alpha) * uint32_t(v) * 32897u) >> 23 : uint32_t(v);
    s[0] += w * p.blue;
    s[1] += w * p.green;
    s[2] += w * p.red;
    s[3] += uint32_t(v) * p.alpha;
  }
}

// Four pixels' lane sums normalised by one factor and bias (shift 23):
// faster, every channel; better, the colours the alpha-weighed means (the
// division in double, exact here) and a pixel without alpha transparent.
inline __m128i NormalizeFour(const __m128i s[4], const NormLanes& n, bool better) {
  if (!better) {
    return PackPixels(NormalizeLanes(s[0], n), NormalizeLanes(s[1], n), NormalizeLanes(s[2], n),
                      NormalizeLanes(s[3], n));
  }
  // Better alpha, the four pixels by channel: alpha normalised, each colour
  // sum c times 255 over the alpha sum a from one reciprocal a pixel.
  // c x fl(fl(255 / a) (1 + 2^-40)), rounded, lies above 255 c / a by less
  // than 2^-39 of it, which is less than the 1 / a that separates a
  // quotient with a remainder from the next whole number (255 c < 2^39):
  // truncated, it is the exact quotient, as the correctly rounded division
  // gives it. Pixels of alpha sum 0 divide by 1 and come out transparent
  // black.
  const __m128i bg0 = _mm_unpacklo_epi32(s[0], s[1]), bg1 = _mm_unpacklo_epi32(s[2], s[3]);
  const __m128i ra0 = _mm_unpackhi_epi32(s[0], s[1]), ra1 = _mm_unpackhi_epi32(s[2], s[3]);
  const __m128i blue = _mm_unpacklo_epi64(bg0, bg1), green = _mm_unpackhi_epi64(bg0, bg1);
  const __m128i red = _mm_unpacklo_epi64(ra0, ra1), alphas = _mm_unpackhi_epi64(ra0, ra1);
  const __m128i none = _mm_cmpeq_epi32(alphas, _mm_setzero_si128());
  const __m128i held = _mm_or_si128(alphas, _mm_and_si128(none, _mm_set1_epi32(1)));
  const __m128d raise = _mm_set1_pd(PixelAreaLanes::Divider::kRaise), k = _mm_set1_pd(255.0);
  const __m128d f01 = _mm_mul_pd(_mm_div_pd(k, _mm_cvtepi32_pd(held)), raise);
  const __m128d f23 = _mm_mul_pd(_mm_div_pd(k, _mm_cvtepi32_pd(_mm_unpackhi_epi64(held, held))), raise);
  auto quotients = [&](__m128i c) {
    const __m128i q01 = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(c), f01));
    const __m128i q23 = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(c, c)), f23));
    return _mm_andnot_si128(none, _mm_unpacklo_epi64(q01, q23));
  };
  const __m128i a = _mm_andnot_si128(none, NormalizeLanes(alphas, n));
  // Back to pixels: blue, green, red, alpha of each, saturated as PackPixels.
  const __m128i bgLanes = _mm_packs_epi32(quotients(blue), quotients(green));  // b0..b3 g0..g3
  const __m128i raLanes = _mm_packs_epi32(quotients(red), a);                   // r0..r3 a0..a3
  const __m128i br = _mm_unpacklo_epi16(bgLanes, raLanes), ga = _mm_unpackhi_epi16(bgLanes, raLanes);
  return _mm_packus_epi16(_mm_unpacklo_epi16(br, ga), _mm_unpackhi_epi16(br, ga));
}

}  // namespace

// ---------------------------------------------------------------------------
// Jobs

void TwoDConvolutionLine::Process() {
  auto render = [&](int32_t first, int32_t last) {
    for (int32_t y = first; y < last; ++y) twoD->RenderLine(source, destination.RowAddress(y), y, accumulators);
  };
  for (int32_t first, last; claims->Claim(first, last);) render(first, last);
}

// ---------------------------------------------------------------------------
// Construction

TwoDConvolution::TwoDConvolution(RenderServices* host, const ConvolutionKernel& profile, float theta,
                                 bool fieldRendering, const PixWorld& source, bool oneSided,
                                 bool useRect, ShortRect rect, ConvolutionAlphaQuality quality)
    : HostDependent(host) {
  alphaQuality = quality;
  angle = theta;
  fields = fieldRendering ? 1 : 0;
  width = source.Width();
  height = source.Height();
  useRectangle = useRect ? 1 : 0;
  rectangle = useRect ? rect : ShortRect{0, 0, int16_t(height), int16_t(width)};
  rectangleWidth = std::max(0, int32_t(rectangle.right) - rectangle.left);
  if (width <= 0 || height <= 0) return;

  const int32_t n = profile.elements != nullptr ? std::max(0, profile.count) : 0;
  const double cosine = std::cos(double(theta)), sine = std::sin(double(theta));
  // 1-3: the grid's sides, odd, at most half the image's; at least one cell
  // each, so that even an image one or two pixels high or wide has its self
  // cell.
  int32_t kw = TruncToInt32(double(n + 1) * std::fabs(cosine));
  float slope = std::fabs(cosine) > 0.001 ? std::tan(theta) : std::sin(theta) * 1000.0f;
  int32_t kh;
  if (fields) {
    kh = TruncToInt32(double(n + 1) * std::fabs(sine) * 0.5);
    slope = slope / 2.0f;
  } else {
    kh = TruncToInt32(double(n + 1) * std::fabs(sine));
  }
  kh = std::max(kh, 2) + 1;
  kw = std::max(kw, 2) + 1;
  if (kh % 2 == 0) ++kh;
  if (kw % 2 == 0) ++kw;
  kh = std::max(1, std::min(kh, (height - 1) / 2));
  kw = std::max(1, std::min(kw, (width - 1) / 2));
  gridWidth = kw;
  gridHeight = kh;
  gridCells = kw * kh;
  centreRow = kh / 2;
  centreColumn = kw / 2;

  grid = Allocate<int32_t>(size_t(gridCells));
  gridRows = Allocate<int32_t*>(size_t(kh));
  if (grid == nullptr || gridRows == nullptr) {
    CleanUp();
    return;
  }
  for (int32_t i = 0; i < kh; ++i) gridRows[size_t(i)] = grid.get() + size_t(i) * size_t(kw);

  // 4-5: the line through the grid, sampled along the direction. The
  // crossings of one side are kept in a scratch as long as that side.
  auto sample = [&](int32_t row, int32_t column) {
    return profile.InterpolatedElement(DistanceToKernelCenter(row, column) + float(profile.centre));
  };
  std::vector<int32_t> rows, columns, values;
  const bool steep = kh > kw;
  std::vector<float> crossing(size_t(std::max(kw, kh)));
  if (steep) {
    for (int32_t i = 0; i < kh; ++i) {
      crossing[size_t(i)] = float(i - centreRow) / slope + float(centreColumn);
      for (int32_t j = 0; j < kw; ++j) {
        const float d = std::fabs(float(j) - crossing[size_t(i)]);
        if (!(d < 1.0f)) continue;
        const int32_t v = TruncToInt32((1.0f - d) * float(sample(i, j)));
        gridRows[size_t(i)][j] = v;
        if (v != 0) {
          rows.push_back(i);
          columns.push_back(j);
          values.push_back(v);
        }
      }
    }
  } else {
    for (int32_t i = 0; i < kw; ++i) {
      crossing[size_t(i)] = float(i - centreColumn) * slope + float(centreRow);
      for (int32_t j = 0; j < kh; ++j) {
        const float d = std::fabs(float(j) - crossing[size_t(i)]);
        if (!(d < 1.0f)) continue;
        const int32_t v = sample(j, i);
        gridRows[size_t(j)][i] = v;
        if (v != 0) {
          rows.push_back(j);
          columns.push_back(i);
          values.push_back(v);
        }
      }
    }
  }

  // 6: the trail of a one-sided blur, behind the pixel.
  if (oneSided) {
    trailV = sine > 0.0 ? -(centreRow / 2) : (sine < 0.0 ? centreRow / 2 : 0);
    trailH = cosine > 0.0 ? -(centreColumn / 2) : (cosine < 0.0 ? centreColumn / 2 : 0);
  }
  rowOrigin = trailV - centreRow;
  columnOrigin = trailH - centreColumn;

  // 7: every pixel contributes to itself.
  int32_t& self = gridRows[size_t(centreRow - trailV)][centreColumn - trailH];
  if (self == 0) {
    self = 1;
    rows.push_back(centreRow - trailV);
    columns.push_back(centreColumn - trailH);
    values.push_back(1);
  }

  tapCount = int32_t(values.size());
  tapRows = Allocate<int32_t>(size_t(tapCount));
  tapColumns = Allocate<int32_t>(size_t(tapCount));
  tapValues = Allocate<int32_t>(size_t(tapCount));
  if (tapRows == nullptr || tapColumns == nullptr || tapValues == nullptr) {
    CleanUp();
    return;
  }
  std::copy(rows.begin(), rows.end(), tapRows.get());
  std::copy(columns.begin(), columns.end(), tapColumns.get());
  std::copy(values.begin(), values.end(), tapValues.get());

  if (!ComputeMixFactors()) {
    CleanUp();
    return;
  }
  valid = 1;
}

TwoDConvolution::~TwoDConvolution() { CleanUp(); }

void TwoDConvolution::CleanUp() {
  valid = 0;
  grid.reset();
  gridRows.reset();
  leftBiases.reset();
  leftFactors.reset();
  rightBiases.reset();
  rightFactors.reset();
  topBiases.reset();
  topFactors.reset();
  bottomBiases.reset();
  bottomFactors.reset();
  tapRows.reset();
  tapColumns.reset();
  tapValues.reset();
  tapCount = 0;
  mSummed.reset();
}

float TwoDConvolution::DistanceToKernelCenter(int32_t row, int32_t column) const {
  double dy = double(row - centreRow);
  if (fields) dy *= 2.0;
  return float(std::cos(double(angle)) * double(column - centreColumn) +
               std::sin(double(angle)) * dy);
}

int64_t TwoDConvolution::GridSum(int32_t r0, int32_t r1, int32_t c0, int32_t c1) const {
  r0 = std::max(r0, 0);
  c0 = std::max(c0, 0);
  r1 = std::min(r1, gridHeight);
  c1 = std::min(c1, gridWidth);
  if (r0 >= r1 || c0 >= c1) return 0;
  const size_t stride = size_t(gridWidth) + 1;
  const int64_t* s = mSummed.get();
  return s[size_t(r1) * stride + size_t(c1)] - s[size_t(r0) * stride + size_t(c1)] -
         s[size_t(r1) * stride + size_t(c0)] + s[size_t(r0) * stride + size_t(c0)];
}

bool TwoDConvolution::ComputeMixFactors() {
  const int32_t kw = gridWidth, kh = gridHeight;
  int64_t total = 0;
  uint64_t absolute = 0;
  int32_t largest = 0;
  allPositive = 1;
  for (int32_t c = 0; c < gridCells; ++c) {
    const int32_t v = grid[size_t(c)];
    if (v < 0) allPositive = 0;
    total += v;
    absolute += uint64_t(v < 0 ? -int64_t(v) : v);
    largest = std::max(largest, v);
  }
  ComputeInsideFactor(SaturateToInt32(total), uint32_t(std::min<uint64_t>(absolute, UINT32_MAX)));
  mLanes = allPositive && largest <= 255 && total * 255 < (int64_t(1) << 31);
  // The pixels whose every tap reads inside the row.
  mAllInsideFrom = 0;
  mAllInsideTo = width;
  for (int32_t t = 0; t < tapCount; ++t) {
    const int32_t o = tapColumns[size_t(t)] + columnOrigin;
    mAllInsideFrom = std::max(mAllInsideFrom, -o);
    mAllInsideTo = std::min(mAllInsideTo, width - o);
  }

  mSummed = Allocate<int64_t>((size_t(kh) + 1) * (size_t(kw) + 1));
  if (mSummed == nullptr) return false;
  const size_t stride = size_t(kw) + 1;
  for (int32_t r = 0; r < kh; ++r)
    for (int32_t c = 0; c < kw; ++c)
      mSummed[size_t(r + 1) * stride + size_t(c + 1)] =
          gridRows[size_t(r)][c] + mSummed[size_t(r) * stride + size_t(c + 1)] +
          mSummed[size_t(r + 1) * stride + size_t(c)] - mSummed[size_t(r) * stride + size_t(c)];

  leftCount = centreColumn - trailH;
  rightCount = kw - centreColumn + trailH - 1;
  topCount = centreRow - trailV;
  bottomCount = kh - centreRow + trailV - 1;
  struct Edge {
    int32_t count;
    std::unique_ptr<int32_t[]>* biases;
    std::unique_ptr<int32_t[]>* factors;
  };
  const Edge edges[4] = {{leftCount, &leftBiases, &leftFactors},
                         {rightCount, &rightBiases, &rightFactors},
                         {topCount, &topBiases, &topFactors},
                         {bottomCount, &bottomBiases, &bottomFactors}};
  for (int32_t e = 0; e < 4; ++e) {
    const int32_t count = edges[e].count;
    *edges[e].biases = Allocate<int32_t>(size_t(count) + 1);
    *edges[e].factors = Allocate<int32_t>(size_t(count) + 1);
    if (*edges[e].biases == nullptr || *edges[e].factors == nullptr) return false;
    for (int32_t i = 0; i <= count; ++i) {
      int64_t sum = 0;
      switch (e) {
        case 0:  // the last kw - count + i columns
          sum = GridSum(0, kh, count - i, kw);
          break;
        case 1:  // the first kw - count + i columns
          sum = GridSum(0, kh, 0, kw - count + i);
          break;
        case 2:  // the last kh - count + i rows
          sum = GridSum(count - i, kh, 0, kw);
          break;
        default:  // the first kh - count + i rows
          sum = GridSum(0, kh - count + i, 0, kw);
          break;
      }
      const Norm m = MakeNorm(SaturateToInt32(sum), shift);
      (*edges[e].biases)[size_t(i)] = m.bias;
      (*edges[e].factors)[size_t(i)] = m.factor;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Rendering

void TwoDConvolution::RenderSpan(int32_t& top, int32_t& bottom, int32_t& left,
                                 int32_t& right) const {
  top = std::max<int32_t>(0, rectangle.top);
  bottom = std::min<int32_t>(height, rectangle.bottom);
  left = std::max<int32_t>(0, rectangle.left);
  right = std::min<int32_t>(width, rectangle.right);
}

void TwoDConvolution::Render(const PixWorld& source, const PixWorld& destination) {
  if (!valid || !source.HasPixels() || !destination.HasPixels() || source.Width() != width ||
      source.Height() != height || destination.Width() != width || destination.Height() != height)
    return;
  int32_t top, bottom, left, right;
  RenderSpan(top, bottom, left, right);
  if (top >= bottom) return;
  RenderServices* host = GetHost();
  BankQueue* pool = host->GetBankQueue();

  // The accumulator lines, one a run on the pool (or one for the rows here
  // when the runs' cannot be had), in one block (see AccumulatorLines).
  const int32_t count = bottom - top;
  int32_t runs = pool != nullptr ? std::min(kMaxRuns, count) : 0;
  if (leastRunWork > 0 && runs > 0) {
    const int64_t work = int64_t(count) * (right - left) * std::max(tapCount, 1);
    runs = int32_t(std::min<int64_t>(runs, work / leastRunWork));
    if (runs < 2) runs = 0;  // one run: the rows go here, as without a pool
  }
  AccumulatorLines lines(width, std::max(runs, 1));
  if (!lines.Ready() && runs > 0) {
    runs = 0;
    lines = AccumulatorLines(width, 1);
  }
  if (!lines.Ready()) {
    host->PostMemoryAlert();
    return;
  }
  uint16_t* planes = nullptr;
  struct Unplane {
    TwoDConvolution& engine;
    uint16_t*& block;
    ~Unplane() {
      engine.mPlanes = nullptr;
      if (block != nullptr) DisposePtr(reinterpret_cast<Ptr>(block));
    }
  } unplane{*this, planes};
  if (mLanes && kTwoDBlocks.Picked() != LaneForm::kPlain) MakePlanes(source, planes, pool);

  std::unique_ptr<TwoDConvolutionLine[]> runJobs;
  if (runs > 0) runJobs.reset(new (std::nothrow) TwoDConvolutionLine[size_t(runs)]);

  if (runJobs == nullptr) {
    // One row at a time, with a poll before and after each row that is a
    // multiple of 16.
    for (int32_t y = top; y < bottom; ++y) {
      if (y % kPollInterval == 0 && host->ProgressReport(0, 0) != 0) return;
      RenderLine(source, destination.RowAddress(y), y, lines.Line(0));
      if (y % kPollInterval == 0 && host->ProgressReport(0, 0) != 0) return;
    }
    return;
  }

  jobs = runJobs.get();
  // The rows a run's length at a time: a row reads the source rows its
  // neighbours read, so a thread keeps to consecutive rows.
  RunRuns(pool, host, top, bottom, runs, kPollInterval, (bottom - top + runs - 1) / runs,
          [&](int32_t i, LineClaims* claims) {
    TwoDConvolutionLine& job = jobs[i];
    job.twoD = this;
    job.accumulators = lines.Line(i);
    job.claims = claims;
    job.source = source;
    job.destination = destination;
    return &job;
  });
  jobs = nullptr;
}

void TwoDConvolution::RenderLinePlain(const PixWorld& source, Pix32* out, int32_t y,
                                      Pix128* sums) const {
  int32_t top, bottom, l, r;
  RenderSpan(top, bottom, l, r);
  const Pix32* in = source.RowAddress(y);
  std::copy(in, in + l, out);
  if (r < width) std::copy(in + r, in + width, out + r);
  if (l >= r) return;
  ClearLine(sums + l, r - l);
  const bool better = alphaQuality != kFasterAlpha;
  for (int32_t t = 0; t < tapCount; ++t) {
    const int32_t sy = y + tapRows[size_t(t)] + rowOrigin;
    if (sy < 0 || sy >= height) continue;
    const int32_t o = tapColumns[size_t(t)] + columnOrigin;
    const int64_t v = tapValues[size_t(t)];
    const Pix32* row = source.RowAddress(sy);
    const int32_t x0 = std::max(l, -o), x1 = std::min(r, width - o);
    for (int32_t x = x0; x < x1; ++x) {
      const Pix32 p = row[x + o];
      Pix128& s = sums[x];
      if (!better) {
        AddScaled(s, Widen(p), v);
        continue;
      }
      s.alpha += v * p.alpha;
      if (p.alpha == 0) continue;
      const int64_t w = p.alpha == 255 ? v : int64_t(p.alpha) * v / 255;
      s.blue += w * p.blue;
      s.green += w * p.green;
      s.red += w * p.red;
    }
  }
  MixLine(sums, out, y, l, r);
}

bool TwoDConvolution::MakePlanes(const PixWorld& source, uint16_t*& block, BankQueue* pool) {
  const int32_t pad = std::max(mAllInsideFrom, width - mAllInsideTo);
  if (pad < 0 || pad > 0x100000) return false;
  const size_t step = size_t(width) + 2 * size_t(pad) + 16;
  block = NewPtrArray<uint16_t>(int64_t(step) * 4 * height);
  if (block == nullptr) return false;
  // The rows in bands on the pool (each band writes only its rows' planes).
  RunLineBands(pool, height, [&](int32_t firstRow, int32_t endRow) {
    for (int32_t y = firstRow; y < endRow; ++y) {
      uint16_t* const plane = block + step * 4 * size_t(y);
      const Pix32* in = source.RowAddress(y);
      for (int32_t c = 0; c < 4; ++c) {
        uint16_t* const p = plane + step * size_t(c);
        std::fill(p, p + pad, uint16_t(0));
        std::fill(p + pad + width, p + step, uint16_t(0));
      }
      // Four pixels at a time: their bytes widened, then gathered by channel.
      uint16_t* const b = plane + pad;
      uint16_t* const g = b + step;
      uint16_t* const r = g + step;
      uint16_t* const a = r + step;
      int32_t x = 0;
      const __m128i zero = _mm_setzero_si128();
      for (; x + 4 <= width; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        // 16-bit lanes b0 g0 r0 a0 b1 g1 r1 a1 and b2 .. a3.
        const __m128i p01 = _mm_unpacklo_epi8(px, zero), p23 = _mm_unpackhi_epi8(px, zero);
        // b0 b2 g0 g2 r0 r2 a0 a2, b1 b3 g1 g3 r1 r3 a1 a3.
        const __m128i even = _mm_unpacklo_epi16(p01, p23), odd = _mm_unpackhi_epi16(p01, p23);
        // b0 b1 b2 b3 g0 g1 g2 g3 and r0 .. r3 a0 .. a3.
        const __m128i bg = _mm_unpacklo_epi16(even, odd), ra = _mm_unpackhi_epi16(even, odd);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(b + x), bg);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(g + x), _mm_unpackhi_epi64(bg, bg));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r + x), ra);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(a + x), _mm_unpackhi_epi64(ra, ra));
      }
      for (; x < width; ++x) {
        b[x] = in[x].blue;
        g[x] = in[x].green;
        r[x] = in[x].red;
        a[x] = in[x].alpha;
      }
    }
  }, RowsPerBand(size_t(width) * sizeof(Pix32)));
  mPad = pad;
  mPlaneStep = ptrdiff_t(step);
  mPlanes = block;
  return true;
}

void TwoDConvolution::RenderLine(const PixWorld& source, Pix32* out, int32_t y,
                                 Pix128* accumulators) const {
  const LaneForm form = kTwoDBlocks.Picked();
  if (!mLanes || form == LaneForm::kPlain) {
    RenderLinePlain(source, out, y, accumulators);
    return;
  }
  int32_t top, bottom, l, r;
  RenderSpan(top, bottom, l, r);
  const Pix32* in = source.RowAddress(y);
  std::copy(in, in + l, out);
  if (r < width) std::copy(in + r, in + width, out + r);
  if (l >= r) return;
  // Four 32-bit lanes a pixel (blue, green, red, alpha) in the accumulator
  // line's memory: every sum stays below 2^31.
  uint32_t* sums = reinterpret_cast<uint32_t*>(accumulators);
  const bool better = alphaQuality != kFasterAlpha;

  // The taps whose source row lies in the image: the source pixel each reads
  // for pixel 0, its column offset and value.
  struct RowTap {
    const Pix32* row;
    int32_t offset;
    int32_t v;
    const uint16_t* plane;  // in the blue plane, with the planes
  };
  ShortArray<RowTap, 256> rowTapRoom{size_t(tapCount)};
  RowTap* const rowTaps = rowTapRoom.Get();
  int32_t n = 0;
  const bool planar = mPlanes != nullptr;
  for (int32_t t = 0; t < tapCount; ++t) {
    const int32_t sy = y + tapRows[size_t(t)] + rowOrigin;
    if (sy < 0 || sy >= height) continue;
    const int32_t o = tapColumns[size_t(t)] + columnOrigin;
    const uint16_t* plane = planar ? mPlanes + mPlaneStep * 4 * sy + mPad + o : nullptr;
    rowTaps[n++] = RowTap{source.RowAddress(sy) + o, o, tapValues[size_t(t)], plane};
  }

  // The pixels every tap reaches inside the image, [xa, xb), go eight at a
  // time with their sums in registers, the taps two by two (in the wide form
  // where the processor has it); in an inside row those between the
  // side tables are normalised there and then. The others are summed tap by
  // tap into the line and mixed from it.
  // With the planes every pixel of the row goes through the blocks, the
  // last block's pixels beyond r reading the padding.
  const int32_t insideFrom = std::max(l, mAllInsideFrom), insideTo = std::min(r, mAllInsideTo);
  const int32_t xa = planar ? l : insideFrom, xb = planar ? r : insideTo;
  const bool insideRow = y >= topCount && y < height - bottomCount;
  const int32_t direct0 = insideRow ? std::max(insideFrom, leftCount) : r;
  const int32_t direct1 = insideRow ? std::min(insideTo, width - rightCount) : r;
  const NormLanes inside = ToLanes(Norm{insideFactor, insideBias});
  int32_t written0 = r, written1 = r;  // the pixels normalised in the blocks
  int32_t blocksEnd = xa;
  if (xa < xb && planar) {
    // The taps two by two (an odd last one paired with a tap of 0 on its
    // own row) over the planes, sixteen pixels a block.
    const int32_t pairCount = (n + 1) / 2;
    ShortArray<PlaneTapPair, 128> pairRoom{size_t(pairCount)};
    PlaneTapPair* const pairs = pairRoom.Get();
    for (int32_t k = 0; k < pairCount; ++k) {
      const RowTap& a = rowTaps[2 * k];
      const bool last = 2 * k + 1 >= n;
      const RowTap& b = last ? a : rowTaps[2 * k + 1];
      pairs[k] = PlaneTapPair{a.plane, b.plane, uint32_t(a.v) | (uint32_t(last ? 0 : b.v) << 16)};
    }
    const PlaneBlockForm block = form == LaneForm::kAVX2 ? PlaneBlockAVX2 : PlaneBlockSSE2;
    for (int32_t x = xa; x < xb; x += 16) {
      __m128i s[16];
      block(pairs, pairCount, mPlaneStep, x, better, s);
      if (x >= direct0 && x + 16 <= direct1) {
        for (int32_t i = 0; i < 16; i += 4)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + i), NormalizeFour(s + i, inside, better));
        if (written0 == r) written0 = x;
        written1 = x + 16;
      } else {
        for (int32_t i = 0; i < 16 && x + i < xb; ++i)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + size_t(x) * 4) + i, s[i]);
      }
    }
    blocksEnd = xb;
  } else if (xa < xb) {
    // The taps two by two (an odd last one paired with a tap of 0 on its own
    // row), each pair's products summed by one multiply-add a pixel.
    const int32_t pairCount = (n + 1) / 2;
    ShortArray<TapPair, 128> pairRoom{size_t(pairCount)};
    TapPair* const pairs = pairRoom.Get();
    const __m128i alphaLanes = _mm_set_epi32(-1, 0, 0, 0);
    const TapBlockForm block = form == LaneForm::kAVX2 ? TapBlockAVX2 : TapBlockSSE2;
    for (int32_t k = 0; k < pairCount; ++k) {
      const RowTap& a = rowTaps[2 * k];
      const bool last = 2 * k + 1 >= n;
      const RowTap& b = last ? a : rowTaps[2 * k + 1];
      const int32_t bv = last ? 0 : b.v;
      const __m128i values = _mm_set1_epi32(int32_t(uint32_t(a.v) | (uint32_t(bv) << 16)));
      pairs[k] = TapPair{a.row, b.row, values, _mm_and_si128(alphaLanes, values)};
    }
    for (int32_t x = xa; x + 8 <= xb; x += 8, blocksEnd = x) {
      __m128i s[8];
      block(pairs, pairCount, x, better, s);
      if (x >= direct0 && x + 8 <= direct1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), NormalizeFour(s, inside, better));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), NormalizeFour(s + 4, inside, better));
        if (written0 == r) written0 = x;
        written1 = x + 8;
      } else {
        for (int32_t i = 0; i < 8; ++i)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + size_t(x) * 4) + i, s[i]);
      }
    }
  }
  // Tap by tap: the pixels before the blocks and after them.
  const int32_t spans[2][2] = {{l, xa < xb ? xa : r}, {xa < xb ? blocksEnd : r, r}};
  for (const auto& span : spans) {
    if (span[0] >= span[1]) continue;
    std::fill(sums + size_t(span[0]) * 4, sums + size_t(span[1]) * 4, 0u);
    for (int32_t t = 0; t < n; ++t) {
      const int32_t x0 = std::max(span[0], -rowTaps[t].offset);
      const int32_t x1 = std::min(span[1], width - rowTaps[t].offset);
      if (x0 < x1) AddTapLanes(rowTaps[t].row, rowTaps[t].v, x0, x1, better, sums);
    }
  }
  if (written0 < written1) {
    MixLineLanes(sums, out, y, l, written0);
    MixLineLanes(sums, out, y, written1, r);
  } else {
    MixLineLanes(sums, out, y, l, r);
  }
}

// The normalisation of each pixel of row y between l and r - 1 handed to
// store(x, norm): the inside values, the tables along the sides, the
// corners made on the spot from the cells whose source lies in the image.
template <class Store>
void TwoDConvolution::MixRow(int32_t y, int32_t l, int32_t r, Store store) const {
  const bool insideRow = y >= topCount && y < height - bottomCount;
  Norm rowNorm{insideFactor, insideBias};
  if (!insideRow) {
    rowNorm = y < topCount ? Norm{topFactors[size_t(y)], topBiases[size_t(y)]}
                           : Norm{bottomFactors[size_t(height - 1 - y)], bottomBiases[size_t(height - 1 - y)]};
  }
  const int32_t i0 = -y - rowOrigin, i1 = height - y - rowOrigin;
  auto corner = [&](int32_t x) {
    return MakeNorm(SaturateToInt32(GridSum(i0, i1, -x - columnOrigin, width - x - columnOrigin)), shift);
  };
  for (int32_t x = l; x < r; ++x) {
    if (x < leftCount) {
      store(x, insideRow ? Norm{leftFactors[size_t(x)], leftBiases[size_t(x)]} : corner(x));
    } else if (x >= width - rightCount) {
      const size_t e = size_t(width - 1 - x);
      store(x, insideRow ? Norm{rightFactors[e], rightBiases[e]} : corner(x));
    } else {
      store(x, rowNorm);
    }
  }
}

void TwoDConvolution::MixLine(const Pix128* sums, Pix32* out, int32_t y, int32_t l,
                              int32_t r) const {
  const bool better = alphaQuality != kFasterAlpha;
  MixRow(y, l, r, [&](int32_t x, const Norm& m) {
    const Pix128& a = sums[x];
    if (!allPositive) {
      out[x] = NormalizeSigned(a, m, shift);
    } else if (better) {
      out[x] = NormalizeBetterAlpha(a, m, shift);
    } else {
      out[x] = NormalizeAll(a, m, shift);
    }
  });
}

void TwoDConvolution::MixLineLanes(const uint32_t* sums, Pix32* out, int32_t y, int32_t l,
                                   int32_t r) const {
  const bool better = alphaQuality != kFasterAlpha;
  MixRow(y, l, r, [&](int32_t x, const Norm& m) {
    const uint32_t* s = sums + size_t(x) * 4;
    if (better) {
      out[x] = NormalizeBetterFast(s[0], s[1], s[2], s[3], m, shift);
    } else {
      Pix32 p;
      p.blue = Normalize(s[0], m, shift);
      p.green = Normalize(s[1], m, shift);
      p.red = Normalize(s[2], m, shift);
      p.alpha = Normalize(s[3], m, shift);
      out[x] = p;
    }
  });
}
