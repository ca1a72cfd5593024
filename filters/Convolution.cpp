// The kernel, the normalisation base, the line job and the lab.
#include "Convolution.h"

#include <new>

#include "ConvolutionLanes.h"
#include "PixelApplyModes.h"
#include "RenderServices.h"
#include "SafeConvert.h"

// ---------------------------------------------------------------------------
// ConvolutionKernel

ConvolutionKernel::ConvolutionKernel()
    : elements(new int32_t[kCapacity]()),
      count(0),
      half(0),
      centre(0),
      offset(0),
      sum(0),
      absSum(0),
      allPositive(1) {}

ConvolutionKernel::~ConvolutionKernel() { CleanUp(); }

// Can run twice, as when the destructor follows an explicit call: the pointer is nulled and the
// count zeroed, so the other methods then see an empty kernel.
void ConvolutionKernel::CleanUp() {
  delete[] elements;
  elements = nullptr;
  count = 0;
  half = 0;
}

// Has to run again after elements or count change. A negative total turns the whole kernel over so
// that sum comes out positive: 1, -4, 1 becomes -1, 4, -1 with sum 2 and absSum 6.
void ConvolutionKernel::ComputeDerivedValues() {
  const int32_t n = elements != nullptr ? count : 0;
  int64_t total = 0;
  uint64_t absolute = 0;
  for (int32_t i = 0; i < n; ++i) {
    total += elements[i];
    absolute += static_cast<uint64_t>(elements[i] < 0 ? -int64_t(elements[i]) : elements[i]);
  }
  sum = static_cast<int32_t>(total);
  absSum = static_cast<uint32_t>(absolute);
  if (sum < 0) {
    sum = -sum;
    for (int32_t i = 0; i < n; ++i) elements[i] = -elements[i];
  }
  allPositive = 1;
  for (int32_t i = 0; i < n; ++i) {
    if (elements[i] < 0) {
      allPositive = 0;
      break;
    }
  }
  centre = (count - 1) / 2;
}

// Reads the kernel at a fractional position, fading to 0 over one step beyond each end. For
// elements 10 and 20, 0.5 gives 15, -0.5 gives 5 and 1.5 gives 10.
int32_t ConvolutionKernel::InterpolatedElement(float x) const {
  const int32_t n = elements != nullptr ? count : 0;
  // A NaN fails x == x; it would slip past the range tests below.
  if (n <= 0 || !(x == x)) return 0;
  const float last = static_cast<float>(n);
  if (x <= -1.0f || x > last) return 0;
  if (x < 0.0f) return TruncToInt32((x + 1.0f) * static_cast<float>(elements[0]));
  if (x > last - 1.0f) return TruncToInt32((last - x) * static_cast<float>(elements[n - 1]));
  const int32_t i = TruncToInt32(x);
  const float f = x - static_cast<float>(i);
  // At the last tap itself there is no element after it to read.
  if (i >= n - 1) return elements[n - 1];
  return TruncToInt32(static_cast<float>(elements[i]) * (1.0f - f) +
                      static_cast<float>(elements[i + 1]) * f);
}

// ---------------------------------------------------------------------------
// Normalisation

void CorrectSum(int32_t& sum, int32_t) {
  // A kernel whose weights cancel out is divided by 1 instead of 0.
  if (sum == 0) sum = 1;
}

void ClearLine(Pix128* line, int32_t count) {
  for (int32_t i = 0; i < count; ++i) line[i] = Pix128();
}

Convolution::Convolution()
    : insideFactor(0), insideBias(0), allPositive(0), shift(0), alphaQuality(kFasterAlpha) {}

// allPositive has to be set before this. A shift of 23 is the largest that keeps 255 << shift
// within int32_t. The bias makes up for the truncated factor: total 9 gives factor 932067,
// remainder 5 and bias 1275, so 255 * 9 * factor + bias is exactly 255 << 23.
void Convolution::ComputeInsideFactor(int32_t total, uint32_t) {
  shift = allPositive ? 23 : 16;
  CorrectSum(total, 0);
  const int64_t one = int64_t(1) << shift;
  insideFactor = static_cast<int32_t>(one / total);
  insideBias = static_cast<int32_t>((one - int64_t(insideFactor) * total) * 255);
}

// ---------------------------------------------------------------------------
// ConvolutionLine

void ConvolutionLine::Process() {
  // Takes ranges of lines until Claim has none left, using the one scratch for each in turn.
  for (int32_t first, last; claims->Claim(first, last);)
    engine->RenderRunLines(source, destination, first, last, isColumn != 0, scratch);
}

// ---------------------------------------------------------------------------
// ConvolutionLab

ConvolutionLab::ConvolutionLab(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                               ConvolutionMode mode, PixelApplyMode applyMode,
                               int32_t firstAmount, int32_t secondAmount)
    : HostDependent(host),
      valid(1),
      mode(mode),
      source(&source),
      destination(&destination),
      passCount(1),
      secondAmount(secondAmount),
      applyMode(applyMode),
      firstAmount(firstAmount),
      twoD(nullptr) {}

ConvolutionLab::~ConvolutionLab() {
  delete twoD;
  twoD = nullptr;
}

void ConvolutionLab::Render() {
  RenderServices* host = GetHost();
  // The engines cover every row and column of the source.
  const ShortRect whole{0, 0, source->Height(), source->Width()};
  OneDConvolution horizontal(host, firstKernel, whole);
  OneDConvolution vertical(host, secondKernel, whole);

  PixWorld work;
  if (!work.Size(source->Box())) {
    host->PostMemoryAlert();
    destination->Duplicate(*source);
    return;
  }
  source->CopyTo(work);

  for (int32_t pass = 0; pass < passCount; ++pass) {
    // Later passes start from the result so far. Going through the work copy means an engine does
    // not read the image it is writing.
    if (pass > 0) destination->CopyTo(work);
    switch (mode) {
      case kConvolveHorizontal:
        horizontal.RenderHorizontal(work, *destination);
        break;
      case kConvolveVertical:
        vertical.RenderVertical(work, *destination);
        break;
      case kConvolveHorizontalVertical:
        horizontal.RenderHorizontal(work, *destination);
        // The second direction has to read the first one's result, so that goes back through work.
        destination->CopyTo(work);
        vertical.RenderVertical(work, *destination);
        break;
      case kConvolveVerticalHorizontal:
        vertical.RenderVertical(work, *destination);
        destination->CopyTo(work);
        horizontal.RenderHorizontal(work, *destination);
        break;
      case kConvolveTwoD:
      case kConvolveTwoDToo:
        if (twoD != nullptr) twoD->Render(work, *destination);
        break;
      default:
        break;
    }
  }
  // Runs once, after the last pass, so the amounts do not build up from pass to pass. It needs the
  // source as it was before filtering, so source has to be an image apart from destination.
  if (!PixMapApply(*source, *destination, applyMode, firstAmount, secondAmount).Apply()) host->PostMemoryAlert();
}
