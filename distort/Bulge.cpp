/*
 * Renders a bulge: each destination pixel is fetched from a displaced point of the source, and
 * pixels outside the bulge are copied. The entry function turns relative settings into pixels,
 * builds a sampler and a support object that maps rows to source points, and runs a process over
 * them. The process splits the image into bands, one line job each, and the jobs use the same
 * support and sampler through plain pointers. These must therefore outlive the run, and the
 * settings must be final before it starts.
 */
#include "Bulge.h"

#include <cmath>
#include <memory>

#include "BulgeSupport.h"
#include "FilterMath.h"
#include "FixedPixelArea.h"
#include "Wavetables.h"

namespace {

// sqrt(8 |value|) with the value's sign.
float SignedRoot(float value) {
  // The root is taken of the size alone and the sign put back afterwards, since a negative value
  // has no real root: 0.5 gives 2 and -0.5 gives -2.
  const float x = std::sqrt(std::fabs(8.0f * value));
  return value < 0.0f ? -x : x;
}

}  // namespace

void FixedBulge(RenderServices* host, const PixWorld& source, const PixWorld& destination, float strength,
                float spread, float radius, float angle, float aspect, float rim, PinMode pinMode,
                float centreX, float centreY, FilterQuality, uint8_t fields,
                RenderQuality quality, ProcessMap* processMap, float pinAmount,
                PixelChooser** choosers, int32_t chooserCount, bool radiusInPixels) {
  if (!(aspect >= 0.1f)) aspect = 0.1f;  // not a number too
  const float maxAspect = aspect > 1.0f ? aspect : 1.0f;
  gFix24ArcTanDegrees.Initialize();

  const ShortRect box = source.Box();
  const int32_t H = int16_t(box.bottom - box.top);
  const int32_t W = int16_t(box.right - box.left);
  // The jobs' corner rows are the destination's width: a destination of
  // another size is not rendered.
  const ShortRect out = destination.Box();
  if (H <= 0 || W <= 0 || int16_t(out.bottom - out.top) != H || int16_t(out.right - out.left) != W)
    return;
  const uint8_t fullQuality = quality == kQualityFull ? 1 : 0;
  const FilterQuality samplerQuality = fullQuality ? kFilterArea : kFilterNearest;

  // Vectors take the vertical part first, so the height goes with centreY and the width with
  // centreX.
  const Vector2 centre(float(H) * centreY, float(W) * centreX);
  // Strength and spread are both scaled by the width, also for images that are not square. With W
  // = 100, a strength of 0.5 becomes 200 and a spread of 0.125 becomes 100; as the strength is
  // positive, the spread then grows to 300.
  strength = SignedRoot(strength) * float(W);
  spread = SignedRoot(spread) * float(W);
  if (!radiusInPixels) radius = radius * float(W);
  // The rim is a percentage of the radius, so this must follow the radius's conversion to pixels:
  // a radius of 200 and a rim of 25 give 50.
  rim = radius * 0.01f * rim;
  if (strength > 0.0f) spread = spread + strength;
  // Keeps the spread away from zero. Tiny negative values also become +0.01.
  if (std::fabs(spread) < 0.01f) spread = 0.01f;

  MakeWavetable(&gSineWaveTable, kWaveSine, 0);

  FilterUtil sampler(source, H, W, fields != 0 ? 1 : 0, samplerQuality);
  if (!sampler.valid) {
    // Its row table could not be had.
    if (host != nullptr) host->PostMemoryAlert();
    return;
  }
  FixedBulgeSupport support(centre, strength, radius, spread, angle, aspect, maxAspect, rim, H, W,
                            fields != 0 ? 1 : 0, pinMode, sampler, fullQuality, processMap,
                            choosers, chooserCount, pinAmount);
  if (!support.valid) {
    // Settings it cannot render leave the image alone without a word.
    if (support.outOfMemory && host != nullptr) host->PostMemoryAlert();
    return;
  }
  BulgeProcess process(host, destination, source, &support, &sampler, radius, radius * radius,
                       aspect, centre, fullQuality, nullptr);
  process.Process();
}

// ---------------------------------------------------------------------------
// The process

BulgeProcess::BulgeProcess(RenderServices* host, const PixWorld& destination, const PixWorld& source,
                           FixedBulgeSupport* inSupport, FilterUtil* inSampler, float inRadius,
                           float inRadiusSquared, float inAspect, const Vector2& inCentre,
                           uint8_t inFullQuality, PixelChooser*)
    : FilterProcess(host, destination, source),
      support(inSupport),
      sampler(inSampler),
      centre(inCentre),
      fields(inSampler != nullptr ? inSampler->creatorFlag : 0),
      radius(inRadius),
      radiusSquared(inRadiusSquared),
      aspect(inAspect),
      fullQuality(inFullQuality) {}

BulgeProcess::~BulgeProcess() = default;

void BulgeProcess::Process() {
  if (!valid || bands <= 0 || support == nullptr || sampler == nullptr) return;
  support->ShareMirroredRows();
  std::unique_ptr<BulgeLineSequence[]> jobs = MakeReadyLineJobs<BulgeLineSequence>([&](BulgeLineSequence& job) {
    job.Initialize(this, false, Pix32::White, PixelApplyMode(0), true, 0);
    job.SetBulgeParameters(support, sampler, radius, radiusSquared, aspect, centre, fullQuality);
  });
  // Without jobs nothing is rendered and the destination is not written here.
  if (!jobs) return;
  // The array stays owned by this function, so the jobs exist until RunBands returns.
  RunBands(jobs.get());
}

// ---------------------------------------------------------------------------
// The line job

BulgeLineSequence::BulgeLineSequence()
    : support(nullptr),
      sampler(nullptr),
      centre(),
      fields(0),
      radius(0.0f),
      radiusSquared(0.0f),
      aspect(0.0f),
      fullQuality(0) {}

BulgeLineSequence::~BulgeLineSequence() = default;

void BulgeLineSequence::SetBulgeParameters(FixedBulgeSupport* inSupport, FilterUtil* inSampler,
                                           float inRadius, float inRadiusSquared, float inAspect,
                                           const Vector2& inCentre, uint8_t inFullQuality) {
  support = inSupport;
  sampler = inSampler;
  centre = inCentre;
  fields = inSampler != nullptr ? inSampler->creatorFlag : 0;
  radius = inRadius;
  radiusSquared = inRadiusSquared;
  aspect = inAspect;
  fullQuality = inFullQuality;
}

void BulgeLineSequence::Process() {
  if (!ok || support == nullptr || sampler == nullptr) return;
  const PixWorld& out = *process->destination;
  const int32_t W = lineWidth;
  const bool area = fullQuality && sampler->quality == kFilterArea;
  const int32_t limitV = sampler->limitV;
  const int32_t limitH = sampler->limitH;
  bool firstRow = true;
  for (int32_t r = first; r <= last; ++r) {
    // A stopped job leaves its remaining rows unwritten.
    if (StopAsked(r)) return;
    Pix32* row = out.RowAddress(r);
    // Rows the bulge does not reach are copied whole. They leave firstRow alone, so it is the
    // first bulged row of the band that fills both corner rows.
    if (!support->rowUsed[r]) {
      CopySource(r, row, 0, W);
      continue;
    }
    if (fullQuality) {
      // A pixel row lies between two rows of corners, and the lower corners of one row are the
      // upper corners of the next. After the first row, one new corner row per line is enough:
      // three rows in succession take four calls, not six. The last image row asks for corner row
      // H.
      if (firstRow) support->BulgeLineSource(r, upperCorners);
      support->BulgeLineSource(r + 1, lowerCorners);
    } else {
      support->BulgeLineSource(r, upperCorners);
    }
    const int32_t left = support->left[r];
    int32_t right = support->right[r] < W ? support->right[r] : W;
    // An inverted span becomes an empty one, so the copies on both sides meet: left 40 and right
    // 30 give copies of 0 to 40 and 40 to W.
    if (right < left) right = left;
    CopySource(r, row, 0, left);
    if (area) {
      if (firstRow) {
        resampler->ResampleFirstLine(upperCorners + left, lowerCorners + left, row + left, r,
                                     left, right);
      } else {
        resampler->ResampleLine(upperCorners + left, lowerCorners + left, row + left, r, left,
                                right);
      }
    } else if (fullQuality) {
      // A sampler without area sampling leaves the span as it is.
    } else {
      for (int32_t j = left; j < right; ++j) {
        const Fixed24Point p = upperCorners[j];
        // Both limits are inclusive. A point outside the source gives a transparent pixel and not
        // the nearest edge pixel.
        if (p.v >= 0 && p.v <= limitV && p.h >= 0 && p.h <= limitH) {
          sampler->NearestNeighbor(p, &row[j]);
        } else {
          row[j] = Pix32::Transparent;
        }
      }
    }
    CopySource(r, row, right, W);
    firstRow = false;
    // Hands this row's lower corners to the next row as its upper ones. In the nearest-pixel mode
    // the upper corners are computed anew for each bulged row, so the swap does not matter there.
    SwapCorners();
  }
}
