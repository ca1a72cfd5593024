// The Gaussian, spread and directional blurs and the unsharp mask.
#include "Blurs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "FilterMath.h"
#include "PixelChooser.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "TwoDConvolution.h"

namespace {

enum class Quantise { kMultiples, kLevels };

// The bell trunc(exp(-i^2 / 2r^2) x scale) down to the first value below the
// cutoff (at most 2000 values), spread outward by the stretch, quantised,
// its trailing zeros dropped, cut to half the image less one, mirrored into
// a symmetric kernel.
void BuildBell(ConvolutionKernel& kernel, float radius, float stretch, int32_t quantum,
               Quantise quantise, float cutoff, float scale, const PixWorld& image) {
  kernel.count = 0;
  kernel.half = 0;
  kernel.offset = 0;
  std::vector<int32_t> value(2000);
  int32_t half = 2000;
  const double r = double(radius);
  for (int32_t i = 0; i < 2000; ++i) {
    const double e = std::exp(-double(i) * double(i) / (2.0 * r * r));
    value[size_t(i)] = TruncToInt32(e * double(scale));
    if (float(value[size_t(i)]) < cutoff) {
      half = i;
      break;
    }
  }
  if (stretch != 0.0f && half > 0) {
    // Read the curve at |i - (half - 1) x stretch|, never past its end.
    std::vector<int32_t> curve(value.begin(), value.begin() + half);
    const float last = float(half - 1);
    for (int32_t i = 0; i < half; ++i) {
      float position = float(i) - last * stretch;
      if (!(std::fabs(position) <= last)) position = last;
      value[size_t(i)] = InterpolateArrayValue(curve.data(), position, half);
    }
  }
  if (quantise == Quantise::kMultiples) {
    QuantizeArray(value.data(), half, quantum);
  } else {
    QuantizeArraySelf(value.data(), half, quantum);
  }
  while (half > 0 && value[size_t(half) - 1] == 0) --half;
  half = std::min(half, std::min(int32_t(image.Width()) / 2 - 1, int32_t(image.Height()) / 2 - 1));
  if (half < 0) half = 0;
  kernel.half = half;
  kernel.count = half > 0 ? 2 * half - 1 : 0;
  for (int32_t i = 0; i < half; ++i)
    kernel.elements[half - 1 - i] = kernel.elements[half - 1 + i] = value[size_t(i)];
  kernel.ComputeDerivedValues();
}

// The areas of the two passes: the rows (columns) the other pass reads
// around the area.
void PassAreas(const ConvolutionKernel& first, const ConvolutionKernel& second, ShortRect area,
               const PixWorld& image, ShortRect& horizontal, ShortRect& vertical) {
  const int32_t c1 = first.count, c2 = second.count;
  const int32_t top = std::max(0, area.top - c2), bottom = std::min<int32_t>(image.Height(), area.bottom + c2);
  horizontal = ShortRect{int16_t(top), int16_t(std::max(0, area.left - c1)), int16_t(bottom),
                         int16_t(std::min<int32_t>(image.Width(), area.right + c1))};
  vertical = ShortRect{int16_t(top), area.left, int16_t(bottom), area.right};
}

// A stepped engine of the kernel, or null when it cannot be had.
SteppedConvolution* MakeStepped(RenderServices* host, const ConvolutionKernel& kernel, ShortRect area,
                                ConvolutionAlphaQuality quality) {
  try {
    SteppedConvolution* engine = new (std::nothrow) SteppedConvolution(host, kernel, area, quality);
    if (engine != nullptr && !engine->valid) {
      delete engine;
      engine = nullptr;
    }
    return engine;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Builds both stepped engines (the vertical one only when the horizontal
// one could be had); false, with neither, when one cannot be had.
bool MakeSteppedPair(RenderServices* host, const ConvolutionKernel& first, const ConvolutionKernel& second,
                     float horizontalRadius, float verticalRadius, ShortRect area,
                     const PixWorld& image, ConvolutionAlphaQuality quality,
                     SteppedConvolution*& horizontal, SteppedConvolution*& vertical) {
  ShortRect across, down;
  PassAreas(first, second, area, image, across, down);
  if (horizontalRadius != 0.0f) {
    horizontal = MakeStepped(host, first, across, quality);
    if (horizontal == nullptr) return false;
  }
  if (verticalRadius != 0.0f) {
    vertical = MakeStepped(host, second, down, quality);
    if (vertical == nullptr) {
      delete horizontal;
      horizontal = nullptr;
      return false;
    }
  }
  return true;
}

// Whether the stepped passes can go without a work image: both over the
// whole image, of the same size as the destination, the across pass able to
// draw in place where the destination is the source and the down pass able
// to draw in place. The across pass then draws into the destination and the
// down pass draws there in place: the work image's bytes, where the down
// pass reads them.
bool PassesWithoutWorkImage(const PixWorld& source, const PixWorld& destination,
                            const ConvolutionKernel& first, const ConvolutionKernel& second,
                            const SteppedConvolution* horizontal, const SteppedConvolution* vertical) {
  if (first.count <= 0 || second.count <= 0 || horizontal == nullptr || vertical == nullptr) return false;
  if (!source.HasPixels() || !destination.HasPixels() || source.Width() != destination.Width() ||
      source.Height() != destination.Height())
    return false;
  const auto whole = [&](ShortRect a) {
    return a.top <= 0 && a.left <= 0 && a.bottom >= source.Height() && a.right >= source.Width();
  };
  if (!whole(horizontal->area) || !whole(vertical->area)) return false;
  // Other views of memory the source shares (another field of one frame,
  // say) keep to the work image: the across pass would write what it reads.
  const bool same = SamePixelMemory(source, destination);
  if (!same && PixelMemoryMeets(source, destination)) return false;
  return (!same || horizontal->DrawsInPlace(source, false)) && vertical->DrawsInPlace(destination, true);
}

// The stepped passes: the source across into a work image, then down into
// the destination. The work image holds the source wherever the across
// pass does not write: where its area spans the image's width, only the
// rows outside the area and those a stop left are copied (after the pass);
// otherwise the whole source is copied first. False when nothing but a copy
// of the source was made (both kernels empty, no work image or a pass that
// could not run).
//
// On a pool the polls of both passes are asked before either draws, and
// where the passes can go without the work image (PassesWithoutWorkImage)
// and the down pass is to draw all its lines, they do: the same bytes with
// one image fewer to write and read. (A stop in the down pass leaves its
// later columns as the destination had them, which the work image keeps.)
bool RenderSteppedPasses(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                         const ConvolutionKernel& first, const ConvolutionKernel& second,
                         SteppedConvolution* horizontal, SteppedConvolution* vertical) {
  BankQueue* const pool = host->GetBankQueue();
  OneDConvolution::PooledPass acrossPass, downPass;
  const bool readied =
      pool != nullptr && PassesWithoutWorkImage(source, destination, first, second, horizontal, vertical);
  if (readied) {
    if (!horizontal->ReadyPooledPass(source, destination, false, acrossPass)) {
      destination.Duplicate(source, pool);  // its jobs could not be had: the alert is shown
      return false;
    }
    // Its jobs could not be had: the alert is shown, the destination untouched.
    if (!vertical->ReadyPooledPass(destination, destination, true, downPass)) return true;
    if (downPass.Complete()) {
      horizontal->DrawPooledPass(source, destination, acrossPass);
      // The rows a stop left hold the source.
      if (!acrossPass.Complete() && !SamePixelMemory(source, destination))
        source.CopyRowsTo(destination, horizontal->passEnd, source.Height(), pool);
      vertical->DrawPooledPass(destination, destination, downPass);
      return true;
    }
  }
  PixWorld work;
  // Not cleared: every pixel is the source's or the across pass's before
  // anything reads it.
  if (!work.Size(source.Box(), UnclearedPixels())) {
    host->PostMemoryAlert();
    destination.Duplicate(source, pool);
    return false;
  }
  if (first.count <= 0 && second.count <= 0) {
    destination.Duplicate(source, pool);
    return false;
  }
  const bool across = first.count > 0 && horizontal != nullptr;
  const bool wholeRows = across && horizontal->area.left <= 0 && horizontal->area.right >= source.Width();
  if (!wholeRows) source.CopyTo(work, pool);
  if (across) {
    if (readied) {
      horizontal->DrawPooledPass(source, work, acrossPass);
    } else {
      horizontal->RenderHorizontal(source, work);
    }
    if (!horizontal->valid) {  // its runs could not be had: the alert is shown
      destination.Duplicate(source, pool);
      return false;
    }
    if (wholeRows) {
      const int32_t top = std::max<int32_t>(0, horizontal->area.top);
      source.CopyRowsTo(work, 0, top, pool);
      source.CopyRowsTo(work, std::max(top, horizontal->passEnd), source.Height(), pool);
    }
  }
  if (second.count <= 0 || vertical == nullptr) {
    work.CopyTo(destination, pool);
  } else if (readied) {
    vertical->DrawPooledPass(work, destination, downPass);
  } else {
    vertical->RenderVertical(work, destination);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// GaussianBlur

GaussianBlur::GaussianBlur(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                           float horizontalRadius, float verticalRadius, int32_t q, bool fields,
                           ShortRect area, bool steppedPasses)
    : ConvolutionLab(host, source, destination, kConvolveHorizontalVertical, kApplyNone, 0, 256),
      cutoff(1.0f),
      stepped(steppedPasses ? 1 : 0),
      scale(100.0f),
      horizontalEngine(nullptr),
      verticalEngine(nullptr),
      quantum(q) {
  if (fields) verticalRadius = verticalRadius / 2.0f;
  MakeKernel(firstKernel, horizontalRadius, 0.0f);
  MakeKernel(secondKernel, verticalRadius, 0.0f);
  if (stepped &&
      !MakeSteppedPair(host, firstKernel, secondKernel, horizontalRadius, verticalRadius, area,
                       source, kFasterAlpha, horizontalEngine, verticalEngine))
    stepped = 0;
  if (!stepped) {
    if (horizontalRadius == 0.0f) mode = kConvolveVertical;
    if (verticalRadius == 0.0f) mode = kConvolveHorizontal;
  }
}

GaussianBlur::~GaussianBlur() {
  delete horizontalEngine;
  delete verticalEngine;
}

void GaussianBlur::MakeKernel(ConvolutionKernel& kernel, float radius, float stretch) {
  BuildBell(kernel, radius, stretch, quantum, Quantise::kMultiples, cutoff, scale, *source);
}

void GaussianBlur::Render() {
  if (!stepped) {
    ConvolutionLab::Render();
    return;
  }
  RenderSteppedPasses(GetHost(), *source, *destination, firstKernel, secondKernel,
                      horizontalEngine, verticalEngine);
}

// ---------------------------------------------------------------------------
// SpreadBlur

SpreadBlur::SpreadBlur(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                       float horizontalRadius, float verticalRadius, int32_t q, bool fields,
                       ShortRect area, int32_t* weights, PixelApplyMode apply, int32_t blend,
                       float stretch, bool steppedPasses, int32_t t,
                       ConvolutionAlphaQuality quality)
    : ConvolutionLab(host, source, destination, kConvolveHorizontalVertical, kApplyNone, 0, 256),
      table(weights),
      cutoff(1.0f),
      stepped(steppedPasses ? 1 : 0),
      scale(100.0f),
      horizontalEngine(nullptr),
      verticalEngine(nullptr),
      quantum(q),
      spreadApplyMode(apply),
      amount(blend),
      hasTable(weights != nullptr ? 1 : 0),
      threshold(t) {
  if (fields) verticalRadius = verticalRadius / 2.0f;
  if (hasTable) {
    ScaleArrayValues(table, 4, 100);
  } else {
    MakeKernel(firstKernel, horizontalRadius, stretch);
    MakeKernel(secondKernel, verticalRadius, stretch);
  }
  if (stepped &&
      !MakeSteppedPair(host, firstKernel, secondKernel, horizontalRadius, verticalRadius, area,
                       source, quality, horizontalEngine, verticalEngine))
    stepped = 0;
}

SpreadBlur::~SpreadBlur() {
  delete horizontalEngine;
  delete verticalEngine;
}

void SpreadBlur::MakeKernel(ConvolutionKernel& kernel, float radius, float stretch) {
  if (radius == 0.0f) {
    kernel.count = 0;
    kernel.half = 0;
    kernel.offset = 0;
    kernel.ComputeDerivedValues();
    return;
  }
  BuildBell(kernel, radius, stretch, quantum, Quantise::kLevels, cutoff, scale, *source);
}

void SpreadBlur::Render() {
  if (!stepped) {
    ConvolutionLab::Render();
  } else if (!RenderSteppedPasses(GetHost(), *source, *destination, firstKernel, secondKernel,
                                  horizontalEngine, verticalEngine)) {
    return;
  }
  Finish();
}

void SpreadBlur::Finish() {
  BankQueue* const pool = GetHost()->GetBankQueue();
  if (threshold != 0) MixPixMapsThreshold(*source, *destination, threshold, pool);
  // Without its work row the blend is left out, with the memory alert.
  if (!PixMapApply(*source, *destination, spreadApplyMode, amount, 256).Apply(pool)) GetHost()->PostMemoryAlert();
}

// ---------------------------------------------------------------------------
// DirectionalBlur

DirectionalBlur::DirectionalBlur(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                                 float length, float angle, float stretch, bool fields,
                                 PixelApplyMode apply, int32_t blend, bool trailing,
                                 ShortRect area, float spacing, int32_t t,
                                 ConvolutionAlphaQuality quality)
    : SpreadBlur(host, source, destination, length, length, 1, fields, area, nullptr, apply,
                 blend, stretch, false, 0, kFasterAlpha),
      directionalThreshold(t),
      engine(nullptr) {
  mode = kConvolveTwoD;
  passCount = 1;
  const float radians = angle * 0.017453292f;
  ConvolutionKernel& k = firstKernel;
  if (k.count <= 1) {
    valid = 0;
    return;
  }
  float s = spacing == spacing ? std::min(spacing, float(k.count - 1)) : 1.0f;
  if (s > 1.0f) {
    if (!trailing) s = std::min(s, float(k.half - 1));
    const int32_t n = TruncToInt32(s);
    const float f = s - float(n);
    std::vector<int32_t> copy(k.elements, k.elements + k.count);
    if (!trailing) {
      ThinArray(k.elements, k.count, n, k.centre);
      ThinArray(copy.data(), k.count, n + 1, k.centre);
    } else {
      ThinArray(k.elements, k.count, n);
      ThinArray(copy.data(), k.count, n + 1);
    }
    MixArrays(k.elements, copy.data(), k.elements, k.count, f);
    k.ComputeDerivedValues();
  }
  try {
    engine = new (std::nothrow)
        TwoDConvolution(host, k, radians, fields, destination, trailing, true, area, quality);
  } catch (const std::bad_alloc&) {
    engine = nullptr;
  }
  twoD = engine;
  // A small frame's blur is done here: its runs would cost more to hand
  // over than to draw.
  if (engine != nullptr) engine->leastRunWork = TwoDConvolution::kLeastRunWork;
  if (engine == nullptr || !engine->valid) {
    // The engine or its tables could not be had; an empty image has no
    // tables to make and is no want of memory.
    const bool empty = engine != nullptr && (engine->width <= 0 || engine->height <= 0);
    if (host != nullptr && !empty) host->PostMemoryAlert();
    valid = 0;
  }
}

DirectionalBlur::~DirectionalBlur() = default;

void DirectionalBlur::Render() {
  if (engine != nullptr) engine->Render(*source, *destination);
  BankQueue* const pool = GetHost()->GetBankQueue();
  if (directionalThreshold != 0) MixPixMapsThreshold(*source, *destination, directionalThreshold, pool);
  if (!PixMapApply(*source, *destination, spreadApplyMode, amount, 256).Apply(pool)) GetHost()->PostMemoryAlert();
}

// ---------------------------------------------------------------------------
// UnSharpMask

UnSharpMask::UnSharpMask(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                         float horizontalRadius, float verticalRadius, bool fields,
                         ShortRect area, int32_t first, int32_t second,
                         UnSharpPixelChooserOption chooserOption, PixelChooser** list,
                         int32_t count)
    : ConvolutionLab(host, source, destination, kConvolveHorizontalVertical, kApplyNone, 0, 256),
      blur(nullptr),
      unsharpFirstAmount(first),
      unsharpSecondAmount(float(second)),
      option(chooserOption),
      choosers(list),
      chooserCount(count) {
  try {
    blur = new (std::nothrow) GaussianBlur(host, source, destination, horizontalRadius,
                                           verticalRadius, 100, fields, area, true);
  } catch (const std::bad_alloc&) {
    blur = nullptr;
  }
  if (blur == nullptr || !blur->valid) {
    // The blur's kernels or tables could not be had.
    if (blur == nullptr && host != nullptr) host->PostMemoryAlert();
    valid = 0;
  }
}

UnSharpMask::~UnSharpMask() { delete blur; }

void UnSharpMask::Render() {
  if (blur == nullptr) return;
  if (source == destination) {
    RenderInPlace();
    return;
  }
  blur->Render();
  try {
    PixMapApply(*source, *destination, unsharpFirstAmount, TruncToInt32(unsharpSecondAmount),
                option, choosers, chooserCount)
        .ApplyUnSharpMask(GetHost()->GetBankQueue());
  } catch (const std::bad_alloc&) {
    GetHost()->PostMemoryAlert();
    source->CopyTo(*destination);
  }
}

void UnSharpMask::RenderInPlace() {
  RenderServices* const host = GetHost();
  const PixWorld& image = *source;
  SteppedConvolution* const down = blur->stepped ? blur->verticalEngine : nullptr;
  bool limited = false;  // a chooser's map limits the mask: it needs whole rows
  for (int32_t k = 0; k < chooserCount; ++k)
    limited = limited || (choosers[k] != nullptr && !choosers[k]->allSelected);
  const bool drawnApart = !limited && down != nullptr && blur->secondKernel.count > 0 &&
                          down->area.top <= 0 && down->area.left <= 0 &&
                          down->area.bottom >= image.Height() && down->area.right >= image.Width();
  PixWorld other;  // the blurred image, or a copy of the image
  if (!other.Size(image.Box(), UnclearedPixels())) {
    host->PostMemoryAlert();
    return;
  }
  if (!drawnApart) other.Duplicate(image, host->GetBankQueue());
  // The sharpening, its maps made before the image changes.
  // Drawn apart, the image is the unfiltered source and `other` the
  // blurred one; else `other` is the copy the blur reads and the image is
  // blurred into.
  const PixWorld& unfiltered = drawnApart ? image : other;
  const PixWorld& blurred = drawnApart ? other : image;
  std::optional<PixMapApply> sharpen;
  try {
    sharpen.emplace(unfiltered, blurred, unsharpFirstAmount, TruncToInt32(unsharpSecondAmount), option, choosers,
                    chooserCount);
  } catch (const std::bad_alloc&) {
    host->PostMemoryAlert();
    return;
  }
  if (!drawnApart) {
    // From the copy, as from a copy the slot made.
    blur->source = &other;
    blur->Render();
    blur->source = &image;
    sharpen->ApplyUnSharpMask(host->GetBankQueue());
    return;
  }
  blur->destination = &other;
  blur->Render();
  blur->destination = &image;
  // The columns the down pass did not draw (a stop, or a pass that could not
  // run) are sharpened as by an unblurred destination.
  sharpen->SharpenIntoSource(down->passEnd, host->GetBankQueue());
}
