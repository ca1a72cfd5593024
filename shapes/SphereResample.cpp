// The sphere's last stage: the band jobs that sample the texture through
// the map, soften the silhouette, light and write (or composite) each row.
#include <cmath>
#include <memory>
#include <new>

#include "LineLighter.h"
#include "PixelLanes.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "ShapeComposite.h"
#include "ShapePixelArea.h"
#include "SphereSupport.h"
#include "Wavetables.h"

namespace {

// The upper bound is looked at only when v is not below low, so low wins if the bounds cross. The
// calls in this file pass a positive width less one as high, which keeps the bounds in order.
int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// The colour channels stay, so a texel outside the limits brings its neighbour's colour but no
// opacity into the bilinear mix.
Pix32 WithoutAlpha(Pix32 p) {
  p.alpha = 0;
  return p;
}

}  // namespace

// When compositing, the pixels around the sphere must keep what the destination already holds, so
// nothing is cleared. A count of zero or less does nothing.
void SphereSupport::BlackPixels(Pix32* pixels, int32_t count) const {
  if (composite || pixels == nullptr) return;
  for (int32_t i = 0; i < count; ++i) pixels[i] = Pix32::Transparent;
}

uint8_t SphereSupport::SphereAlpha(int32_t row, int32_t column) const {
  float dy = std::fabs(float(row) + 0.5f - float(sphereCentre.v));
  // A field row stands for two rows of the picture, so the vertical distance counts double.
  if (fields) dy *= 2.0f;
  const float dx = float(column) + 0.5f - float(sphereCentre.h);
  const float d = std::sqrt(dx * dx + dy * dy);
  const float a = (projectedRadius + 0.7f - d) * 182.0f;
  // Clamped before the conversion: a far pixel or a NaN gives 0.
  if (!(a > 0.0f)) return 0;
  if (a >= 255.0f) return 255;
  return uint8_t(TruncToInt32(a));
}

// The last step of a draw: the map must be filled and MakeLineborders must have run. A border
// table still in its cleared state marks each row as off the sphere, and the rows would merely be
// cleared.
void SphereSupport::ResampleFixed(RenderServices* host, const PixWorld& destination) {
  if (cancelled || sphereMap == nullptr || !sphereMap->ok || lineBorders == nullptr ||
      sampler == nullptr)
    return;
  SphereResampleProcess process(host, destination, source, sphereMap, sampler, fullQuality, this);
  process.Process();
}

// Splits a 24.8 position into its 2 by 2 block of texels and their weights. For h = -1 the shift
// gives column -1 and the mask gives fraction 255, so the two stay consistent below zero.
SphereInterpMatrix::SphereInterpMatrix(Fixed24Point p, const SphereSupport* support) {
  // The shifts floor, as the texel of a negative position must.
  h0 = p.h >> 8;
  h1 = h0 + 1;
  r0 = p.v >> 8;
  r1 = r0 + 1;
  const PixelLanes::BilinearWeights w(p.h & 255, p.v & 255);
  upperLeft = int32_t(w.w00);
  upperRight = int32_t(w.w01);
  lowerLeft = int32_t(w.w10);
  lowerRight = int32_t(w.w11);
  const int32_t W = support->sourceWidth;
  // With no source columns there is no period to wrap by, so the columns stay as computed.
  if (W <= 0) return;
  auto wrap = [&](int32_t h) {
    if (h >= 0 && h < W) return h;
    switch (support->wrapping) {
      case kWrapRepeat:
      case kWrapRepeatBoth:
        return WrappedMod(h, W);
      case kWrapMirror: {
        const int32_t m = WrappedMod(h, 2 * W);
        // The second half of the doubled period runs backwards: with W = 100, column 100 becomes
        // 99 and column 199 becomes 0.
        return m >= W ? 2 * W - m - 1 : m;
      }
      default:
        return h;
    }
  };
  // Both columns are wrapped separately, because a block on the seam has its halves at opposite
  // edges: when repeating with W = 100, the pair 99 and 100 becomes 99 and 0. Rows are not wrapped
  // here.
  h0 = wrap(h0);
  h1 = wrap(h1);
}

SphereResampleProcess::SphereResampleProcess(RenderServices* host, const PixWorld& destination,
                                             const PixWorld& source, FixedDistortionMap* map,
                                             FilterUtil* sampler, uint8_t areaFlag,
                                             SphereSupport* support)
    : FilterProcess(host, destination, source),
      map(map),
      sampler(sampler),
      areaFlag(areaFlag),
      support(support) {
  // A band's first row starts the area resampler afresh, and a row drawn
  // afresh can differ by a unit from one that continues the row above where
  // a footprint straddles the texture's seam. The calling thread cuts the
  // rows into the pool's bands too, so both draw the same bytes.
  if (valid) LineGroupSetup(GetLines(), kMaxBands);
}

// Each job copies its settings from this process in Initialize before the bands run. Without jobs
// the destination is left untouched.
void SphereResampleProcess::Process() {
  if (!valid || support == nullptr || map == nullptr || sampler == nullptr) return;
  std::unique_ptr<SphereResampleLineSequence[]> jobs = MakeReadyLineJobs<SphereResampleLineSequence>(
      [&](SphereResampleLineSequence& job) { job.Initialize(this); });
  if (!jobs) return;
  RunBands(jobs.get());
}

// The owned pointers start as null so that a job can be destroyed without ever having been
// initialized.
SphereResampleLineSequence::SphereResampleLineSequence()
    : process(nullptr),
      host(nullptr),
      lineWidth(0),
      ok(1),
      queued(0),
      blendBuffer(nullptr),
      resampler(nullptr),
      support(nullptr),
      map(nullptr),
      sampler(nullptr),
      areaFlag(0) {}

// The job owns just these two; the map, sampler and support are borrowed from the process.
SphereResampleLineSequence::~SphereResampleLineSequence() {
  delete resampler;
  delete[] blendBuffer;
}

// Prepares a job for its band. When memory runs out or the resampler is not valid, ok becomes 0
// and Process returns before touching a row.
void SphereResampleLineSequence::Initialize(SphereResampleProcess* p) {
  process = p;
  host = p->GetHost();
  queued = p->queued;
  support = p->support;
  map = p->map;
  sampler = p->sampler;
  areaFlag = p->areaFlag;
  const ShortRect box = p->destination->Box();
  lineWidth = int16_t(box.right - box.left);
  if (lineWidth < 0) lineWidth = 0;
  // The map has a corner column past every pixel column: a destination
  // wider than the map is drawn over the map's width only.
  if (lineWidth > map->width - 1) lineWidth = map->width - 1 > 0 ? map->width - 1 : 0;
  // The readable texels are the crop cut down to the sampler's own size. The point samplers index
  // the row table within these limits, so they must never go below 0 or past the table.
  limitTop = support->cropRectTop < 0 ? 0 : support->cropRectTop;
  limitLeft = support->cropRectLeft < 0 ? 0 : support->cropRectLeft;
  limitBottom = support->cropRectBottom < sampler->height ? support->cropRectBottom : sampler->height;
  limitRight = support->cropRectRight < sampler->width ? support->cropRectRight : sampler->width;
  if (support->composite) {
    // A composited row is sampled, softened and lit here first, since the destination row must
    // stay intact until it is blended. The extra entry keeps the block from being empty at width
    // 0.
    blendBuffer = new (std::nothrow) Pix32[size_t(lineWidth) + 1];
    if (blendBuffer == nullptr) {
      ok = 0;
      return;
    }
  }
  resampler = new (std::nothrow)
      ShapePixelArea(*p->source, support->cropRectLeft, support->cropRectTop,
                     support->cropRectRight, support->cropRectBottom, lineWidth, *p->destination);
  if (resampler == nullptr || !resampler->valid) {
    ok = 0;
    return;
  }
  resampler->rowSums = &p->rowSums;
  const ShapeWrapping wrapping = support->wrapping;
  // Mirroring takes kAreaWrapNone in both branches, as SphereSource has already folded its columns
  // back. With wrapAtOutline set, even kWrapNone wraps across: the full sphere's texture meets
  // itself at the seam.
  if (!support->wrapAtOutline) {
    resampler->wrapMode = wrapping == kWrapRepeat ? kAreaWrapAcross : kAreaWrapNone;
    resampler->insideTest =
        wrapping == kWrapRepeat || wrapping == kWrapMirror ? kInsideVertical : kInsideBoth;
  } else {
    resampler->insideTest = kInsideAll;
    resampler->wrapMode = wrapping == kWrapRepeatBoth ? kAreaWrapBoth
                          : wrapping == kWrapNone || wrapping == kWrapRepeat ? kAreaWrapAcross
                                                                              : kAreaWrapNone;
  }
}

void SphereResampleLineSequence::SampleNearest(const Fixed24Point* points, Pix32* out,
                                               int32_t from, int32_t to) const {
  Pix32* const* rows = sampler->rowTable;
  for (int32_t x = from; x < to; ++x) {
    // In 64 bits: the + 128 never overflows; the quotient truncates toward
    // zero, so -383..127 is texel 0.
    const int64_t row = (int64_t(points[x].v) + 128) / 256;
    const int64_t col = (int64_t(points[x].h) + 128) / 256;
    // The limits start at 0 or above, so a negative row or column fails here before it can index
    // the table.
    if (rows != nullptr && row >= limitTop && row < limitBottom && col >= limitLeft &&
        col < limitRight) {
      out[x] = rows[row][col];
    } else {
      out[x] = Pix32::Transparent;
    }
  }
}

Pix32 SphereResampleLineSequence::Bilinear(Fixed24Point p) const {
  const SphereInterpMatrix m(p, support);
  Pix32* const* rows = sampler->rowTable;
  const int32_t top = limitTop, left = limitLeft, bottom = limitBottom, right = limitRight;
  Pix32 ul, ur, ll, lr;
  // The usual case: the whole block is readable and needs no replacement.
  if (m.r0 >= top && m.r1 < bottom && m.h0 >= left && m.h1 < right) {
    ul = rows[m.r0][m.h0];
    ur = rows[m.r0][m.h1];
    ll = rows[m.r1][m.h0];
    lr = rows[m.r1][m.h1];
  } else if (m.h1 >= left && m.h0 < right && m.r1 >= top && m.r0 < bottom) {
    // The block overlaps the limits: the texels inside are read and those
    // outside take their colour with alpha 0. Every texel read lies inside
    // the limits on the axis that is not replaced; of a column, row r0 is
    // read when it lies in the source (the block reaches below row r0).
    auto column = [&](int32_t h, Pix32& upper, Pix32& lower) {
      if (m.r0 >= 0) {
        upper = rows[m.r0][h];
      } else {
        // The overlap test gives r1 >= 0, so r0 can be no less than -1 here and the row below is
        // the only one to take the colour from.
        upper = WithoutAlpha(rows[m.r1][h]);
      }
      lower = m.r1 < bottom ? rows[m.r1][h] : WithoutAlpha(upper);
    };
    if (m.h0 < left) {
      column(m.h1, ur, lr);
      ul = WithoutAlpha(ur);
      ll = WithoutAlpha(lr);
    } else if (m.h1 >= right) {
      column(m.h0, ul, ll);
      ur = WithoutAlpha(ul);
      lr = WithoutAlpha(ll);
    } else if (m.r0 < top) {
      ll = rows[m.r1][m.h0];
      lr = rows[m.r1][m.h1];
      ul = WithoutAlpha(ll);
      ur = WithoutAlpha(lr);
    } else {
      ul = rows[m.r0][m.h0];
      ur = rows[m.r0][m.h1];
      ll = WithoutAlpha(ul);
      lr = WithoutAlpha(ur);
    }
  } else {
    return Pix32::Transparent;
  }
  using namespace PixelLanes;
  return FromBits(Mix4(Bits(ul), Bits(ur), Bits(ll), Bits(lr), uint32_t(m.upperLeft),
                       uint32_t(m.upperRight), uint32_t(m.lowerLeft), uint32_t(m.lowerRight)));
}

void SphereResampleLineSequence::SampleBilinear(const Fixed24Point* points, Pix32* out,
                                                int32_t from, int32_t to) const {
  // Tested once for the run, because Bilinear reads the table without checking it and relies on
  // limits that are not empty.
  if (sampler->rowTable == nullptr || limitLeft >= limitRight || limitTop >= limitBottom) {
    for (int32_t x = from; x < to; ++x) out[x] = Pix32::Transparent;
    return;
  }
  for (int32_t x = from; x < to; ++x) out[x] = Bilinear(points[x]);
}

// Draws the rows of one band in order: sample the run, soften its outline, light it, then blend it
// if compositing. The order matters, as lighting and blending work on the softened pixels.
void SphereResampleLineSequence::Process() {
  if (!ok || map == nullptr || support == nullptr || support->cancelled || map->cancelled) return;
  const PixWorld& dest = *process->destination;
  const int32_t w = lineWidth;
  if (w <= 0) return;
  // Rows y need corner rows y and y + 1.
  const int32_t rowLimit = map->lines - 1 < support->destinationHeight ? map->lines - 1
                                                                       : support->destinationHeight;
  const bool composite = support->composite != 0;
  const uint8_t quality = sampler->quality;
  bool firstOfRun = true;
  for (int32_t y = first; y <= last; ++y) {
    // A job that was not queued asks the host every 64 rows. The flags make bands that have not
    // begun return at once; queued bands already under way finish their rows.
    if (!queued && y % 64 == 0 && host != nullptr && host->ProgressReport(0, 0) != 0) {
      support->cancelled = 1;
      map->cancelled = 1;
      return;
    }
    Pix32* destRow = dest.RowAddress(y);
    Pix32* out = composite ? blendBuffer : destRow;
    // Past the limit, record 0 is a mere placeholder; the row is cleared below before any run is
    // used.
    const SphereLineBorder& b = support->lineBorders[y < rowLimit ? y : 0];
    int32_t runStart, runEnd, leftEnd, rightStart;
    bool twoRuns;
    if (areaFlag) {
      runStart = Clamp(b.spanStart, 0, w - 1);
      runEnd = b.spanEnd < w ? b.spanEnd : w;
      leftEnd = b.innerStart < w ? b.innerStart : w;
      rightStart = Clamp(b.innerEnd, 0, w - 1);
      twoRuns = b.twoSpans != 0;
    } else {
      // The run takes in column outer last + 1.
      runStart = Clamp(b.outerFirstMinus1, 0, w - 1);
      // Widened to 64 bits because the border may be saturated. An outerLastPlus1 of 51 gives an
      // exclusive end of 53, so column 52 is the last one drawn.
      runEnd = int64_t(b.outerLastPlus1) + 2 < w ? b.outerLastPlus1 + 2 : w;
      leftEnd = int64_t(b.firstMinus1) + 1 < w ? b.firstMinus1 + 1 : w;
      rightStart = Clamp(b.last, 0, w - 1);
      twoRuns = b.crosses != 0;
    }
    if (y >= rowLimit || !b.onSphere || runEnd <= runStart) {
      support->BlackPixels(destRow, w);
      // The next row on the sphere has no resampled row above it to continue from, so the area
      // resampler must start afresh.
      firstOfRun = true;
      continue;
    }
    support->BlackPixels(out, runStart);
    const Fixed24Point* points = map->Row(y);
    if (areaFlag) {
      // Pixel row y lies between corner rows y and y + 1, and the pointers start at the run's
      // first column just as the output does.
      Fixed24Point* upper = map->Row(y) + runStart;
      Fixed24Point* lower = map->Row(y + 1) + runStart;
      if (firstOfRun) {
        resampler->ResampleFirstLine(upper, lower, out + runStart, y, runStart, runEnd, nullptr);
      } else {
        resampler->ResampleLine(upper, lower, out + runStart, y, runStart, runEnd, nullptr);
      }
      firstOfRun = false;
    } else if (quality == kFilterNearest) {
      SampleNearest(points, out, runStart, runEnd);
    } else if (quality == kFilterBilinear) {
      SampleBilinear(points, out, runStart, runEnd);
    } else {
      // Another quality has no point sampler: the columns become
      // transparent rather than keep what the buffer or the row held.
      for (int32_t x = runStart; x < runEnd; ++x) out[x] = Pix32::Transparent;
    }
    support->BlackPixels(out + runEnd, w - runEnd);
    // Nearest quality keeps a hard outline.
    if (quality != kFilterNearest) {
      auto soften = [&](int32_t from, int32_t to) {
        for (int32_t c = from; c < to; ++c) ShapeComposite::ScaleAlpha(out[c], support->SphereAlpha(y, c));
      };
      // With two runs only the columns near the outline are scaled; those between them lie inside
      // the sphere and keep their alpha.
      if (twoRuns) {
        soften(runStart, leftEnd < runEnd ? leftEnd : runEnd);
        soften(rightStart > runStart ? rightStart : runStart, runEnd);
      } else {
        soften(runStart, runEnd);
      }
    }
    if (support->lit && support->lighter != nullptr) {
      // The light map has one entry per corner, so its rows are one longer than the pixel rows.
      // Light model 0 is run even without levels.
      const PointLightLevels* levels =
          support->lightMap != nullptr
              ? support->lightMap + int64_t(y) * support->destinationWidthPlus1
              : nullptr;
      if (levels != nullptr || support->lighter->lightModel == 0)
        support->lighter->LightLine(out, levels, runStart, runEnd);
    }
    if (composite) {
      const int32_t opacity = Clamp(support->opacityLevel, 0, 255);
      // Pixels outside the run are not touched, which is why the blend buffer need not be cleared
      // there.
      ShapeComposite::Row(out, destRow, runStart, runEnd, opacity);
    }
  }
}
