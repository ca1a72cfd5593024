#include "Distort.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "BankQueue.h"
#include "Host.h"
#include "Lights.h"
#include "PolygonScan.h"
#include "UMemoryFaults.h"

using PolygonScan::Strip;

namespace {
// The end of the rows a scan of the world may visit: its top plus the rows
// it holds, never beyond them whatever its bounds say.
int32_t RowsEnd(const PixWorld& w) {
  return int32_t(w.Box().top) + (w.Height() > 0 ? int32_t(w.Height()) : 0);
}
}  // namespace

// ---------------------------------------------------------------------------
// Area averages.

namespace {

// Sums of the pixels [first, last) of a row, per channel.
inline void SumRun(const Pix32* row, int32_t first, int32_t last, uint32_t& b, uint32_t& g,
                   uint32_t& r, uint32_t& a) {
  b = g = r = a = 0;
  for (int32_t c = first; c < last; ++c) {
    const Pix32& p = row[c];
    b += p.blue;
    g += p.green;
    r += p.red;
    a += p.alpha;
  }
}

inline Pix128 Segment(const Pix32* row, int32_t h, int32_t length) {
  const int32_t end = h + length;
  const int32_t c0 = h >> 16;
  const int32_t c1 = end >> 16;
  const uint32_t f0 = uint32_t(h >> 8) & 255u;
  const uint32_t f1 = uint32_t(end >> 8) & 255u;
  Pix128 sum;
  if (c0 == c1) {
    const uint32_t w = f1 - f0;
    const Pix32& p = row[c0];
    sum.blue = p.blue * w;
    sum.green = p.green * w;
    sum.red = p.red * w;
    sum.alpha = p.alpha * w;
    return sum;
  }
  const uint32_t w0 = 256u - f0;
  uint32_t b, g, r, a;
  SumRun(row, c0 + 1, c1, b, g, r, a);
  const Pix32& first = row[c0];
  sum.blue = (b << 8) + first.blue * w0;
  sum.green = (g << 8) + first.green * w0;
  sum.red = (r << 8) + first.red * w0;
  sum.alpha = (a << 8) + first.alpha * w0;
  if (f1 != 0) {
    const Pix32& last = row[c1];
    sum.blue += last.blue * f1;
    sum.green += last.green * f1;
    sum.red += last.red * f1;
    sum.alpha += last.alpha * f1;
  }
  return sum;
}

}  // namespace

Pix128 PixelArea::PixelSegment(const Pix32* row, int32_t h, int32_t length) {
  return Segment(row, h, length);
}

namespace {

// Channel sums of a whole footprint. Kept in 64 bits: a footprint of more
// than 65793 source pixels (a frame squeezed to a few pixels) overflows 32.
struct Sum64 {
  uint64_t blue = 0, green = 0, red = 0, alpha = 0;
  void AddScaled(const Pix128& s, uint32_t weight) {
    blue += (uint64_t(s.blue) * weight) >> 8;
    green += (uint64_t(s.green) * weight) >> 8;
    red += (uint64_t(s.red) * weight) >> 8;
    alpha += (uint64_t(s.alpha) * weight) >> 8;
  }
  void Add(const Pix128& s) {
    blue += s.blue;
    green += s.green;
    red += s.red;
    alpha += s.alpha;
  }
};

}  // namespace

Pix32 PixelArea::GetPixelArea(const PixLine& line, int32_t h, int32_t width, int32_t v,
                              int32_t height) {
  int32_t r0 = v >> 16;
  if (r0 == -1) r0 = 0;
  const int32_t end = v + height;
  const int32_t r1 = end >> 16;
  const uint32_t f0 = uint32_t(v >> 8) & 255u;
  const uint32_t f1 = uint32_t(end >> 8) & 255u;
  const char* row = line.start + ptrdiff_t(line.rowStep) * r0;
  Sum64 sum;
  if (r0 == r1) {
    sum.AddScaled(Segment(reinterpret_cast<const Pix32*>(row), h, width), f1 - f0);
  } else {
    sum.AddScaled(Segment(reinterpret_cast<const Pix32*>(row), h, width), 256u - f0);
    for (int32_t r = r0 + 1; r < r1; ++r) {
      row += line.rowStep;
      sum.Add(Segment(reinterpret_cast<const Pix32*>(row), h, width));
    }
    if (f1 != 0) {
      row += line.rowStep;
      sum.AddScaled(Segment(reinterpret_cast<const Pix32*>(row), h, width), f1);
    }
  }
  uint64_t area = (uint64_t(uint32_t(width)) * uint32_t(height)) >> 16;
  if (area < 2) area = 2;
  auto channel = [](uint64_t q) { return uint8_t(q > 255 ? 255 : q); };
  Pix32 p;
  if (area < (uint64_t(1) << 24)) {
    const uint64_t d = (area * 255) >> 8;
    if ((sum.blue | sum.green | sum.red | sum.alpha) < (uint64_t(1) << 24)) {
      // The usual footprint: every quotient fits 32 bits, and so the faster
      // division does.
      const uint32_t d32 = uint32_t(d);
      auto channel32 = [d32](uint64_t s) {
        const uint32_t q = (uint32_t(s) << 8) / d32;
        return uint8_t(q > 255 ? 255 : q);
      };
      p.blue = channel32(sum.blue);
      p.green = channel32(sum.green);
      p.red = channel32(sum.red);
      p.alpha = channel32(sum.alpha);
      return p;
    }
    p.blue = channel((sum.blue << 8) / d);
    p.green = channel((sum.green << 8) / d);
    p.red = channel((sum.red << 8) / d);
    p.alpha = channel((sum.alpha << 8) / d);
  } else {
    const uint64_t d = ((area >> 8) * 255) >> 8;
    p.blue = channel(sum.blue / d);
    p.green = channel(sum.green / d);
    p.red = channel(sum.red / d);
    p.alpha = channel(sum.alpha / d);
  }
  return p;
}

// ---------------------------------------------------------------------------
// Strips of the distorter.

namespace {

// A float position in 16.16, rounded to nearest (halves away from zero) and
// saturated.
int32_t RoundFixed(float x) {
  const double f = double(x) * 65536.0;
  if (f >= 0.0 && f < 2147483647.0) return int32_t(f + 0.5);
  return TruncToInt32(f < 0.0 ? f - 0.5 : f + 0.5);
}

// Turns a footprint's start and length on one axis (16.16) into the span
// that is sampled: a span shorter than one pixel grows by half its shortfall
// on each side where the image allows, and no span reaches a pixel beyond
// the image's last one.
void WidenSpan(int32_t& start, int32_t& length, int32_t size) {
  if (length < 65536) {
    const int32_t pad = (65536 - length) >> 1;
    if (start >= pad) {
      start -= pad;
      length += pad;
    }
    if (int64_t(start) + length + pad < size) length += pad;
  }
  if ((int64_t(start) + length) >> 8 > (size >> 8)) length = size - start;
}

Vector2 Along(const Vector2& a, float d, const Vector2& slope) {
  return Vector2(a.v + d * slope.v, a.h + d * slope.h);
}

Vector2 SlopeOf(const Vector2& a, const Vector2& b, float run) {
  if (run == 0.0f) return Vector2();
  return Vector2((b.v - a.v) / run, (b.h - a.h) / run);
}

// The source points under the boundaries of the columns of one oriented
// strip: on its top and bottom lines, interpolated across the line inside
// the line's span and along the crossing polygon edge outside it.
class StripFootprint {
 public:
  explicit StripFootprint(const LineArea& s)
      : mLT(s.leftTop), mLB(s.leftBottom), mRT(s.rightTop), mRB(s.rightBottom),
        mSLT(s.sourceLeftTop), mSLB(s.sourceLeftBottom), mSRT(s.sourceRightTop),
        mSRB(s.sourceRightBottom),
        mTopSlope(SlopeOf(s.sourceLeftTop, s.sourceRightTop, s.rightTop - s.leftTop)),
        mBottomSlope(SlopeOf(s.sourceLeftBottom, s.sourceRightBottom, s.rightBottom - s.leftBottom)),
        mLeftSlope(SlopeOf(s.sourceLeftTop, s.sourceLeftBottom, s.leftBottom - s.leftTop)),
        mRightSlope(SlopeOf(s.sourceRightTop, s.sourceRightBottom, s.rightBottom - s.rightTop)) {}

  void At(float x, Vector2& top, Vector2& bottom) const {
    top = OnLine(x, mLT, mRT, mSLT, mTopSlope);
    bottom = OnLine(x, mLB, mRB, mSLB, mBottomSlope);
  }

 private:
  Vector2 OnLine(float x, float left, float right, const Vector2& source,
                 const Vector2& slope) const {
    if (x < left) return Along(mSLT, x - mLT, mLeftSlope);
    if (x > right) return Along(mSRT, x - mRT, mRightSlope);
    return Along(source, x - left, slope);
  }

  float mLT, mLB, mRT, mRB;
  Vector2 mSLT, mSLB, mSRT, mSRB;
  Vector2 mTopSlope, mBottomSlope, mLeftSlope, mRightSlope;
};

}  // namespace

Pix32 LineArea::GetPixel(const Vector2& a, const Vector2& b, const Vector2& c,
                         const Vector2& d) const {
  const PolygonDistorter& p = *distorter;
  const float width = float(p.sourceWidth);
  const float height = float(p.sourceHeight);
  // Plain comparisons (single instructions, unlike fmin and fmax): the
  // points are finite, and a NaN would come out as start 0 and length 0.
  auto clampH = [width](float x) { return x < 0.0f ? 0.0f : (x > width ? width : x); };
  auto clampV = [height](float x) { return x < 0.0f ? 0.0f : (x > height ? height : x); };
  auto lo = [](float x, float y) { return y < x ? y : x; };
  auto hi = [](float x, float y) { return y > x ? y : x; };
  const float h0 = clampH(a.h), h1 = clampH(b.h), h2 = clampH(c.h), h3 = clampH(d.h);
  const float v0 = clampV(a.v), v1 = clampV(b.v), v2 = clampV(c.v), v3 = clampV(d.v);
  const float hmin = lo(lo(h0, h1), lo(h2, h3));
  const float hmax = hi(hi(h0, h1), hi(h2, h3));
  const float vmin = lo(lo(v0, v1), lo(v2, v3));
  const float vmax = hi(hi(v0, v1), hi(v2, v3));

  int32_t h = RoundFixed(hmin);
  int32_t w = RoundFixed(hmax - hmin);
  int32_t v = RoundFixed(vmin);
  int32_t ht = RoundFixed(vmax - vmin);
  WidenSpan(h, w, p.sourceWidthFixed);
  WidenSpan(v, ht, p.sourceHeightFixed);

  Pix32 pixel = Pix32::Black;
  if (w != 0 && ht != 0) pixel = PixelArea::GetPixelArea(p.sourceLine, h, w, v, ht);
  if (p.lit) p.light->Process(pixel, vmin, vmax - vmin, hmin, hmax - hmin);
  return pixel;
}

Pix32 LineArea::GetDraftPixel(int32_t h, int32_t v) const {
  const PolygonDistorter& p = *distorter;
  int32_t row = v >> 16;
  int32_t column = h >> 16;
  row = row < 0 ? 0 : (row > p.sourceHeight - 1 ? p.sourceHeight - 1 : row);
  column = column < 0 ? 0 : (column > p.sourceWidth - 1 ? p.sourceWidth - 1 : column);
  Pix32 pixel = reinterpret_cast<const Pix32*>(p.sourceLine.start +
                                               ptrdiff_t(p.sourceLine.rowStep) * row)[column];
  if (p.lit) p.light->ProcessDraft(pixel, float(v) / 65536.0f, float(h) / 65536.0f);
  return pixel;
}

void LineArea::SetPixel(int32_t column, Pix32 pixel, uint16_t coverage) {
  if (coverage == 0) return;
  const PolygonDistorter& p = *distorter;
  const int32_t index = column - p.destinationLeft;
  Pix32& d = destinationRow[index];
  if (p.alphaSource == 3) {
    d = pixel;
    return;
  }
  if (p.alphaSource == 2)
    pixel.alpha = uint8_t(255 - pixel.alpha);
  else if (p.alphaSource == 0)
    pixel.alpha = 255;
  uint32_t c = coverage;
  if (matteRow != nullptr) c = (uint32_t(matteRow[index].alpha) * c) >> 8;
  if (p.alphaOnly != 0) {
    d.alpha = c == 255 ? pixel.alpha : uint8_t((uint32_t(pixel.alpha) * c) >> 8);
    return;
  }
  if (pixel.alpha == 0) return;
  if (p.useFill) {
    pixel.blue = p.fill.blue;
    pixel.green = p.fill.green;
    pixel.red = p.fill.red;
  }
  if (c != 255) pixel.alpha = uint8_t((uint32_t(pixel.alpha) * c) >> 8);
  CompositePixels(d, pixel);
}

void LineArea::Process() {
  if (leftTop == rightTop && leftBottom == rightBottom) return;
  const PolygonDistorter& p = *distorter;
  if (p.draft) {
    DraftProcess();
    return;
  }
  LineArea s = *this;
  Strip strip{0, height, leftTop, leftBottom, rightTop, rightBottom, {}, {}, {}, {}};
  if (PolygonScan::NeedsSwap(strip)) {
    std::swap(s.leftTop, s.rightTop);
    std::swap(s.leftBottom, s.rightBottom);
    std::swap(s.sourceLeftTop, s.sourceRightTop);
    std::swap(s.sourceLeftBottom, s.sourceRightBottom);
    std::swap(strip.leftTop, strip.rightTop);
    std::swap(strip.leftBottom, strip.rightBottom);
  }
  const StripFootprint footprint(s);
  // The right boundary of one column is the left boundary of the next.
  float lastX = std::numeric_limits<float>::quiet_NaN();
  Vector2 lastTop, lastBottom;
  PolygonScan::WalkStrip(
      strip, p.destinationLeft, p.destinationRight,
      [&](int32_t x, float coverage, float xl, float xr) {
        const uint16_t c = PolygonScan::CoverageWeight(p.opacity, coverage);
        if (c == 0) return;
        Vector2 leftTopPoint, leftBottomPoint, rightTopPoint, rightBottomPoint;
        if (xl == lastX) {
          leftTopPoint = lastTop;
          leftBottomPoint = lastBottom;
        } else {
          footprint.At(xl, leftTopPoint, leftBottomPoint);
        }
        footprint.At(xr, rightTopPoint, rightBottomPoint);
        lastX = xr;
        lastTop = rightTopPoint;
        lastBottom = rightBottomPoint;
        SetPixel(x, GetPixel(leftTopPoint, leftBottomPoint, rightTopPoint, rightBottomPoint), c);
      });
}

void LineArea::DraftProcess() {
  const PolygonDistorter& p = *distorter;
  int64_t left = RoundFixed(leftTop);
  int64_t right = RoundFixed(rightTop);
  int64_t sourceLeftH = RoundFixed(sourceLeftTop.h), sourceLeftV = RoundFixed(sourceLeftTop.v);
  int64_t sourceRightH = RoundFixed(sourceRightTop.h), sourceRightV = RoundFixed(sourceRightTop.v);
  if (left > right) {
    std::swap(left, right);
    std::swap(sourceLeftH, sourceRightH);
    std::swap(sourceLeftV, sourceRightV);
  }
  const int64_t n = (right - left) >> 16;
  if (n == 0) return;
  const int64_t stepH = (sourceRightH - sourceLeftH) / n;
  const int64_t stepV = (sourceRightV - sourceLeftV) / n;
  const int64_t first = left >> 16;
  int64_t last = right >> 16;
  if (last > p.destinationRight) last = p.destinationRight;
  auto clamp32 = [](int64_t x) {
    return int32_t(x < INT32_MIN ? INT32_MIN : (x > INT32_MAX ? INT32_MAX : x));
  };
  for (int64_t x = first < p.destinationLeft ? p.destinationLeft : first; x < last; ++x) {
    const int64_t k = x - first;
    const Pix32 pixel =
        GetDraftPixel(clamp32(sourceLeftH + k * stepH), clamp32(sourceLeftV + k * stepV));
    SetPixel(int32_t(x), pixel, p.opacity);
  }
}

// ---------------------------------------------------------------------------
// The distorter.

// Runs the strips [first, last): a band of consecutive rows, so that each
// worker reads neighbouring source rows from its own cache.
const int32_t kMaxBands = 16;

class PolygonDistorter::StripBand : public Job {
 public:
  void Process() override {
    for (int32_t i = first; i < last; ++i) strips[i].Process();
  }
  LineArea* strips = nullptr;
  int32_t first = 0;
  int32_t last = 0;
};

namespace {

void FillStrip(LineArea& job, const Strip& s, const PixWorld& destination, const PixWorld* matte,
               int32_t top) {
  job.destinationRow = destination.RowAddress(s.row - top);
  job.matteRow = matte != nullptr ? matte->RowAddress(s.row - top) : nullptr;
  job.height = s.height;
  job.leftTop = s.leftTop;
  job.leftBottom = s.leftBottom;
  job.rightTop = s.rightTop;
  job.rightBottom = s.rightBottom;
  job.sourceLeftTop = s.sourceLeftTop;
  job.sourceLeftBottom = s.sourceLeftBottom;
  job.sourceRightTop = s.sourceRightTop;
  job.sourceRightBottom = s.sourceRightBottom;
}

// The share of a strip's row it may write, plus one for the strip itself.
double StripWork(const LineArea& s, const ShortRect& box) {
  const float left = PolygonScan::Max(PolygonScan::Min(PolygonScan::Min(s.leftTop, s.leftBottom),
                                                       PolygonScan::Min(s.rightTop, s.rightBottom)),
                                      float(box.left));
  const float right = PolygonScan::Min(PolygonScan::Max(PolygonScan::Max(s.leftTop, s.leftBottom),
                                                        PolygonScan::Max(s.rightTop, s.rightBottom)),
                                       float(box.right));
  return right > left ? double(right - left) + 1.0 : 1.0;
}

}  // namespace

PolygonDistorter::PolygonDistorter(Host* host, const PixWorld& src, const PixWorld& destination,
                                   const Vector2* sourceQuad, const Vector2* destinationQuad,
                                   uint16_t opacity, int16_t alphaSource, int16_t alphaOnly,
                                   uint8_t useFill, Pix32 fill, const PixWorld* matte,
                                   FlatLight* light, int16_t quality)
    : HostDependent(host),
      opacity(opacity),
      alphaSource(alphaSource),
      fill(fill),
      alphaOnly(alphaOnly),
      lit(light != nullptr && light->IsOn() ? 1 : 0),
      useFill(useFill != 0 ? 1 : 0),
      draft(quality == 1 ? 1 : 0),
      light(light),
      destinationLeft(destination.Box().left),
      destinationRight(destination.Box().right),
      sourceHeight(src.Height()),
      sourceWidth(src.Width()),
      sourceHeightFixed(int32_t(src.Height()) << 16),
      sourceWidthFixed(int32_t(src.Width()) << 16),
      source(&src),
      sourceLine(src.Line(0)),
      lineJobs(nullptr) {
  if (sourceQuad == nullptr || destinationQuad == nullptr) return;
  if (!src.HasPixels() || sourceWidth <= 0 || sourceHeight <= 0 || !destination.HasPixels())
    return;
  Draw(sourceQuad, destinationQuad, destination, matte);
}

PolygonDistorter::~PolygonDistorter() = default;

void PolygonDistorter::Draw(const Vector2* sourceQuad, const Vector2* destinationQuad,
                            const PixWorld& destination, const PixWorld* matte) {
  const ShortRect box = destination.Box();
  const PolygonScan::ScanLimits limits{box.top, RowsEnd(destination), 10.0f * float(sourceHeight)};
  Host* host = GetHost();
  BankQueue* pool = host->GetBankQueue();

  LineArea inlineJob;
  inlineJob.distorter = this;
  auto runInline = [&](const Strip& s) {
    FillStrip(inlineJob, s, destination, matte, box.top);
    inlineJob.Process();
    host->ProgressReport(0, 0);
  };
  if (pool == nullptr) {
    PolygonScan::ScanPolygon(destinationQuad, sourceQuad, 4, limits, runInline);
    return;
  }

  const int32_t rows = limits.bottom - limits.top;
  std::unique_ptr<LineArea[]> jobs;
  if (!UMemoryFaults::ShouldFail()) jobs.reset(new (std::nothrow) LineArea[size_t(rows)]);
  if (!jobs) {
    host->PostMemoryAlert();
    return;
  }
  lineJobs = jobs.get();
  int32_t filled = 0;
  PolygonScan::ScanPolygon(destinationQuad, sourceQuad, 4, limits, [&](const Strip& s) {
    if (filled == rows) {
      runInline(s);
      return;
    }
    LineArea& job = lineJobs[filled++];
    job.distorter = this;
    FillStrip(job, s, destination, matte, box.top);
  });

  // Bands of about equal work, three for each worker and three for this
  // thread, which runs the first and then takes queued ones while it waits:
  // a band that meets a busy processor holds up less of the frame. A strip
  // costs about its width.
  int32_t bandCount = 3 * (pool->GetWorkerCount() + 1);
  if (bandCount > kMaxBands) bandCount = kMaxBands;
  if (bandCount > filled) bandCount = filled;
  double total = 0.0;
  for (int32_t i = 0; i < filled; ++i) total += StripWork(lineJobs[i], box);
  StripBand bands[kMaxBands];
  int32_t first = 0;
  double done = 0.0;
  for (int32_t b = 0; b < bandCount; ++b) {
    const double target = total * double(b + 1) / double(bandCount);
    int32_t last = first;
    while (last < filled && (done < target || last == first || b == bandCount - 1))
      done += StripWork(lineJobs[last++], box);
    bands[b].strips = lineJobs;
    bands[b].first = first;
    bands[b].last = last;
    first = last;
  }
  {
    StJobBatch batch(pool);
    for (int32_t b = 1; b < bandCount; ++b) batch.Run(bands[b]);
    if (bandCount > 0) bands[0].Process();
    batch.WaitAll();
  }
  lineJobs = nullptr;
}

// ---------------------------------------------------------------------------
// The painter.

PolygonPainter::PolygonPainter(Host* host, const PixWorld& destination, const Vector2* points,
                               int32_t count, Pix32 colour, uint16_t opacity,
                               const PixWorld* matte, uint8_t composite)
    : HostDependent(host),
      opacity(opacity),
      colour(colour),
      height(0.0f),
      composite(composite != 0 ? 1 : 0),
      pointCount(count),
      leftTop(0.0f),
      leftBottom(0.0f),
      rightTop(0.0f),
      rightBottom(0.0f) {
  if (!destination.HasPixels()) return;
  const ShortRect box = destination.Box();
  const PolygonScan::ScanLimits limits{box.top, RowsEnd(destination),
                                       std::numeric_limits<float>::infinity()};
  PolygonScan::ScanPolygon(points, nullptr, pointCount, limits, [&](const Strip& s) {
    height = s.height;
    leftTop = s.leftTop;
    leftBottom = s.leftBottom;
    rightTop = s.rightTop;
    rightBottom = s.rightBottom;
    PaintLine(destination.RowAddress(s.row - box.top),
              matte != nullptr ? matte->RowAddress(s.row - box.top) : nullptr, box.left,
              box.right);
  });
}

PolygonPainter::~PolygonPainter() = default;

void PolygonPainter::PaintLine(Pix32* row, const Pix32* matteRow, int16_t left, int16_t right) {
  Strip strip{0, height, leftTop, leftBottom, rightTop, rightBottom, {}, {}, {}, {}};
  if (PolygonScan::NeedsSwap(strip)) {
    std::swap(strip.leftTop, strip.rightTop);
    std::swap(strip.leftBottom, strip.rightBottom);
  }
  PolygonScan::WalkStrip(strip, left, right, [&](int32_t x, float coverage, float, float) {
    PaintPixel(row, matteRow, x - left, PolygonScan::CoverageWeight(opacity, coverage));
  });
}

void PolygonPainter::PaintPixel(Pix32* row, const Pix32* matteRow, int32_t column,
                                uint16_t coverage) {
  if (coverage == 0) return;
  Pix32& d = row[column];
  if (composite) {
    uint32_t a = coverage;
    if (matteRow != nullptr) a = (uint32_t(matteRow[column].alpha) * a) >> 8;
    Pix32 c = colour;
    c.alpha = uint8_t(a);
    CompositePixels(d, c);
    return;
  }
  d.alpha = matteRow != nullptr ? uint8_t((uint32_t(matteRow[column].alpha) * coverage) >> 8)
                                : uint8_t(coverage);
}

// ---------------------------------------------------------------------------
// PixWorld front ends.

void PixWorld::DistortFrame(Host* host, const PixWorld& src, const Vector2* srcQuad,
                            const Vector2* dstQuad, uint16_t opacity, int16_t alphaSource,
                            int16_t alphaOnly, uint8_t useFill, Pix32 fill, const PixWorld* matte,
                            FlatLight* light, int16_t quality) const {
  if (quality == 0) {
    if (dstQuad != nullptr) DrawQuad(dstQuad, Pix32::White);
    return;
  }
  if (quality != 1 && quality != 2) return;
  PolygonDistorter distorter(host, src, *this, srcQuad, dstQuad, opacity, alphaSource, alphaOnly,
                             useFill, fill, matte, light, quality);
}

void PixWorld::PaintPolygon(Host* host, const Vector2* points, int32_t count, Pix32 colour,
                            uint16_t opacity, const PixWorld* matte, uint8_t composite) const {
  PolygonPainter painter(host, *this, points, count, colour, opacity, matte, composite);
}
