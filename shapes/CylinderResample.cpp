// The cylinder's last stage: the band jobs that sample the texture through
// the map, soften the silhouette, light and write (or composite) each row.
#include <memory>
#include <new>

#include "CylinderSupport.h"
#include "LineLighter.h"
#include "MemoryMgr.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "ShapeComposite.h"
#include "ShapePixelArea.h"

void CylinderSupport::BlackPixels(Pix32* pixels, int32_t count) const {
  if (composite || pixels == nullptr) return;
  for (int32_t i = 0; i < count; ++i) pixels[i] = Pix32::Transparent;
}

bool CylinderSupport::ResampleFixed(const PixWorld& destination) {
  if (aborted || map == nullptr || !map->ok) return false;
  // Without a sampler of its own the support samples by area rules with an
  // empty sampler of quality 0; the silhouette alpha still applies.
  FilterUtil empty;
  empty.quality = kFilterArea;
  FilterUtil* pointSampler = sampler != nullptr ? sampler : &empty;
  CylinderResampleProcess process(GetHost(), destination, sourceView, map, pointSampler,
                                  bestQuality, this);
  process.Process();
  return process.drawn != 0;
}

CylinderResampleProcess::CylinderResampleProcess(RenderServices* host, const PixWorld& destination,
                                                 const PixWorld& source, FixedDistortionMap* map,
                                                 FilterUtil* sampler, uint8_t areaFlag,
                                                 CylinderSupport* support)
    : FilterProcess(host, destination, source),
      map(map),
      sampler(sampler),
      areaFlag(areaFlag),
      support(support),
      drawn(0) {
  // A band's first row starts the area resampler afresh, and a row drawn
  // afresh can differ by a unit from one that continues the row above where
  // a footprint straddles the texture's seam. The calling thread cuts the
  // rows into the pool's bands too, so both draw the same bytes.
  if (valid) LineGroupSetup(GetLines(), kMaxBands);
}

void CylinderResampleProcess::Process() {
  if (!valid || support == nullptr || map == nullptr) return;
  std::unique_ptr<CylinderResampleLineSequence[]> jobs = MakeReadyLineJobs<CylinderResampleLineSequence>(
      [&](CylinderResampleLineSequence& job) { job.Initialize(this); });
  if (!jobs) return;
  drawn = 1;
  RunBands(jobs.get());
}

CylinderResampleLineSequence::CylinderResampleLineSequence()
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

CylinderResampleLineSequence::~CylinderResampleLineSequence() {
  delete resampler;
  delete[] blendBuffer;
}

void CylinderResampleLineSequence::Initialize(CylinderResampleProcess* p) {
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
  if (support->composite) {
    blendBuffer = new (std::nothrow) Pix32[size_t(lineWidth) + 1];
    if (blendBuffer == nullptr) {
      ok = 0;
      return;
    }
  }
  resampler = new (std::nothrow) ShapePixelArea(
      *p->source, TruncToInt32(support->cropLeft), TruncToInt32(support->cropTop),
      TruncToInt32(support->cropRight), TruncToInt32(support->cropBottom), lineWidth,
      *p->destination);
  if (resampler == nullptr || !resampler->valid) {
    ok = 0;
    return;
  }
  resampler->rowSums = &p->rowSums;
  resampler->wrapMode = support->horizontalWrapMode;
  resampler->insideTest = support->verticalTestMode;
}

void CylinderResampleLineSequence::SampleRow(int32_t y, Pix32* out, int32_t from, int32_t to,
                                             bool& firstOfRun) {
  const Fixed24Point* points = map->Row(y);
  if (areaFlag) {
    Fixed24Point* upper = map->Row(y) + from;
    Fixed24Point* lower = map->Row(y + 1) + from;
    if (firstOfRun) {
      resampler->ResampleFirstLine(upper, lower, out + from, y, from, to, nullptr);
    } else {
      resampler->ResampleLine(upper, lower, out + from, y, from, to, nullptr);
    }
    firstOfRun = false;
    return;
  }
  if (sampler->quality == kFilterNearest) {
    const bool own = support->sampler != nullptr;
    for (int32_t x = from; x < to; ++x) {
      const int32_t row = int32_t((int64_t(points[x].v) + 128) / 256);
      const int32_t col = int32_t((int64_t(points[x].h) + 128) / 256);
      if (own && col >= support->cropLeftWhole && col < support->cropRightWhole &&
          row >= support->cropTopWhole && row < support->cropBottomWhole) {
        sampler->NearestNeighbor(points[x], &out[x]);
      } else {
        out[x] = Pix32::Transparent;
      }
    }
  } else if (sampler->quality == kFilterBilinear) {
    for (int32_t x = from; x < to; ++x) sampler->LinearInterp(points[x], &out[x]);
  } else {
    // Another quality has no point sampler. The columns become transparent
    // rather than keep what the buffer or the row held before.
    for (int32_t x = from; x < to; ++x) out[x] = Pix32::Transparent;
  }
}

void CylinderResampleLineSequence::Process() {
  if (!ok || map == nullptr || map->cancelled || support == nullptr) return;
  const PixWorld& dest = *process->destination;
  const int32_t w = lineWidth;
  // Columns c need corners c and c + 1, rows y need corner rows y and y + 1.
  const int32_t maxEnd = map->width - 1 < w ? map->width - 1 : w;
  const int32_t rowLimit = map->lines - 1;
  bool firstOfRun = true;
  for (int32_t y = first; y <= last; ++y) {
    if (!queued && y % 64 == 0 && host != nullptr && host->ProgressReport(0, 0) != 0) {
      map->cancelled = 1;
      return;
    }
    Pix32* destRow = dest.RowAddress(y);
    Pix32* out = support->composite ? blendBuffer : destRow;
    const bool covered = y < rowLimit && map->lineValid[y] != 0;
    // The row's span: from the first column up to the last map column,
    // which ends it. Pixel c lies between corners c and c + 1, so the pixel
    // left of the last column holds the right silhouette edge; the pixel at
    // it lies wholly outside, and its right corner was never computed.
    int32_t runStart = covered ? map->firstColumn[y] : 0;
    int32_t runEnd = covered ? map->lastColumn[y] : 0;
    if (runStart < 0) runStart = 0;
    if (runEnd > maxEnd) runEnd = maxEnd;
    if (!covered || runEnd <= runStart) {
      support->BlackPixels(destRow, w);
      firstOfRun = true;
      continue;
    }
    support->BlackPixels(out, runStart);
    SampleRow(y, out, runStart, runEnd, firstOfRun);
    support->BlackPixels(out + runEnd, w - runEnd);
    if (sampler->quality != kFilterNearest) {
      if (map->leftPin[y] != -1) ShapeComposite::ScaleAlpha(out[runStart], map->leftCoverage[y]);
      if (map->rightPin[y] != -1) ShapeComposite::ScaleAlpha(out[runEnd - 1], map->rightCoverage[y]);
    }
    if (support->hasLight && support->lineLighter != nullptr) {
      const PointLightLevels* levels =
          support->pointLighting && support->lightLevels != nullptr
              ? support->lightLevels + int64_t(y) * support->mapRowLength
              : nullptr;
      if (levels != nullptr || !support->pointLighting)
        support->lineLighter->LightLine(out, levels, runStart, runEnd);
    }
    if (support->composite)
      ShapeComposite::Row(out, destRow, runStart, runEnd, support->opacity > 255 ? 255 : support->opacity);
  }
}
