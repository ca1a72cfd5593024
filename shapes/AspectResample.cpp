#include "AspectResample.h"

#include "MemoryMgr.h"
#include "PixelLanes.h"
#include "RenderServices.h"

using PixelLanes::Bits;
using PixelLanes::FromBits;

AspectResample::AspectResample(RenderServices* host, const PixWorld& inSource, const PixWorld& inDestination)
    : HostDependent(host),
      source(inSource),
      destination(inDestination),
      destWidth(inDestination.HasPixels() ? inDestination.Width() : 0),
      sourceLastColumn((inSource.HasPixels() ? inSource.Width() : 0) - 1),
      valid(true),
      enlarging(sourceLastColumn + 1 < destWidth),
      sourceColumn(nullptr),
      firstWeight(nullptr),
      middleWeight(nullptr),
      lastWeight(nullptr) {
  sourceColumn = NewPtrArray<int32_t>(destWidth);
  firstWeight = NewPtrArray<int32_t>(destWidth);
  if (sourceColumn == nullptr || firstWeight == nullptr) {
    valid = false;
    return;
  }
  if (!enlarging) {
    middleWeight = NewPtrArray<int32_t>(destWidth);
    lastWeight = NewPtrArray<int32_t>(destWidth);
    if (middleWeight == nullptr || lastWeight == nullptr) {
      valid = false;
      return;
    }
  }
  if (sourceLastColumn <= 0) {
    // One source column (or none): every destination column is that column
    // (or transparent), with no division and no second column to read.
    for (int32_t i = 0; i < destWidth; ++i) {
      sourceColumn[i] = 0;
      firstWeight[i] = 256;
      if (!enlarging) {
        middleWeight[i] = 0;
        lastWeight[i] = 0;
      }
    }
    return;
  }
  if (enlarging) {
    BuildEnlarging();
  } else {
    BuildReducing();
  }
}

AspectResample::~AspectResample() {
  DisposePtr(reinterpret_cast<Ptr>(sourceColumn));
  DisposePtr(reinterpret_cast<Ptr>(firstWeight));
  DisposePtr(reinterpret_cast<Ptr>(middleWeight));
  DisposePtr(reinterpret_cast<Ptr>(lastWeight));
}

// Positions in 64 bits: (width - 1) x 256 x the column index needs more
// than 32 bits for the widest worlds.
void AspectResample::BuildEnlarging() {
  const int64_t span = int64_t(sourceLastColumn) * 256;
  const int64_t steps = destWidth - 1;  // at least 2: the source has 2 columns or more
  int64_t product = 0;
  for (int32_t i = 0; i < destWidth; ++i, product += span) {
    const int64_t u = product / steps;
    sourceColumn[i] = int32_t(u >> 8);
    firstWeight[i] = 256 - int32_t(u & 255);
  }
}

void AspectResample::BuildReducing() {
  const int64_t span = int64_t(sourceLastColumn) * 256;
  for (int32_t i = 0; i < destWidth; ++i) {
    const int64_t start = int64_t(i) * span / destWidth;
    const int64_t end = int64_t(i + 1) * span / destWidth;
    const int64_t c = start >> 8;
    const int64_t width = end - start;  // at least 128: span >= 256 and destWidth <= source width
    int64_t first = ((c + 1) * 256 - start) * 256 / width;
    sourceColumn[i] = int32_t(c);
    if (((end - 1) >> 8) > c + 1) {
      // Three columns: the whole middle one, the shares of the first and
      // the last.
      const int64_t middle = 65536 / width;
      firstWeight[i] = int32_t(first);
      middleWeight[i] = int32_t(middle);
      lastWeight[i] = int32_t(256 - middle - first);
    } else {
      // Two columns. A window that ends inside its first column (equal
      // widths) takes that column whole: its share would come out above
      // 256 and push the mix past the channel's range.
      if (first > 256) first = 256;
      firstWeight[i] = int32_t(first);
      middleWeight[i] = int32_t(256 - first);
      lastWeight[i] = 0;
    }
  }
}

void AspectResample::ResampleLine(int32_t row) {
  if (!valid || destWidth <= 0 || row < 0 || row >= Rows()) return;
  Pix32* out = destination.RowAddress(row);
  if (sourceLastColumn < 0) {
    for (int32_t x = 0; x < destWidth; ++x) out[x] = Pix32::Transparent;
    return;
  }
  const Pix32* in = source.RowAddress(row);
  if (sourceLastColumn == 0) {
    for (int32_t x = 0; x < destWidth; ++x) out[x] = in[0];
    return;
  }
  if (enlarging) {
    for (int32_t x = 0; x + 1 < destWidth; ++x) {
      const Pix32* p = in + sourceColumn[x];
      const uint32_t w = uint32_t(firstWeight[x]);
      out[x] = FromBits(PixelLanes::Mix2(Bits(p[0]), Bits(p[1]), w, 256 - w));
    }
    out[destWidth - 1] = in[sourceLastColumn];
    return;
  }
  for (int32_t x = 0; x < destWidth; ++x) {
    const Pix32* p = in + sourceColumn[x];
    const uint32_t first = uint32_t(firstWeight[x]);
    const uint32_t middle = uint32_t(middleWeight[x]);
    const uint32_t last = uint32_t(lastWeight[x]);
    // The third column only where it has weight: it may lie past the row.
    out[x] = FromBits(
        last == 0 ? PixelLanes::Mix2(Bits(p[0]), Bits(p[1]), first, middle)
                  : PixelLanes::Mix3(Bits(p[0]), Bits(p[1]), Bits(p[2]), first, middle, last));
  }
}

int32_t AspectResample::Rows() const {
  const int32_t sourceRows = source.HasPixels() ? source.Height() : 0;
  const int32_t destRows = destination.HasPixels() ? destination.Height() : 0;
  return sourceRows < destRows ? sourceRows : destRows;
}

void AspectResample::Resample() {
  if (!valid) return;
  RenderServices* host = GetHost();
  const int32_t rows = Rows();
  for (int32_t y = 0; y < rows; ++y) {
    if (y % 64 == 0 && host->ProgressReport(0, 0) != 0) return;
    ResampleLine(y);
    if (host->ProgressReport(0, 0) != 0) return;
  }
}
