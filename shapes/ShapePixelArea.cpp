#include "ShapePixelArea.h"

using PixelAreaSums::AddFullColumns;
using PixelAreaSums::AddWeighted;

namespace {

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

enum { kUL = 0, kUR = 1, kLL = 2, kLR = 3 };

struct Box {
  int32_t hStart, hEnd, vStart, vEnd;
};

Box BoxOf(const Fixed24Point* p) {
  Box b{p[0].h, p[0].h, p[0].v, p[0].v};
  for (int k = 1; k < 4; ++k) {
    b.hStart = Min(b.hStart, p[k].h);
    b.hEnd = Max(b.hEnd, p[k].h);
    b.vStart = Min(b.vStart, p[k].v);
    b.vEnd = Max(b.vEnd, p[k].v);
  }
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows

void ShapePixelArea::ResampleRun(const Fixed24Point* upper, const Fixed24Point* lower,
                                 Pix32* out, int32_t first, int32_t from, int32_t to,
                                 uint8_t* flags, const uint8_t* previousFlags, bool sharedRun) {
  bool ulIn = true, llIn = true;
  for (int32_t c = from; c < to; ++c) {
    const int32_t i = c - first;
    const Fixed24Point corners[4] = {upper[i], upper[i + 1], lower[i], lower[i + 1]};
    int32_t n = 4;
    bool urIn = true, lrIn = true;
    if (insideTest != kInsideAll) {
      if (c == from) {
        ulIn = InsideTexture(corners[kUL]);
        llIn = InsideTexture(corners[kLL]);
      }
      urIn = previousFlags != nullptr ? previousFlags[c + 1] != 0 : InsideTexture(corners[kUR]);
      lrIn = InsideTexture(corners[kLR]);
      flags[c] = llIn ? 1 : 0;
      n = int32_t(ulIn) + int32_t(urIn) + int32_t(llIn) + int32_t(lrIn);
    }
    if (n == 4) {
      out[i] = WholePixel(corners, sharedRun);
    } else if (n == 0) {
      out[i] = Pix32::Transparent;
    } else if (wrapMode == kWrapAcross || wrapMode == kWrapBoth) {
      // Across and down has no rule of its own for a footprint partly above
      // or below the texture: it is clipped to the texture's rows like the
      // across-only one.
      out[i] = GetPixelWrapHEdgeV(corners[kUL], corners[kUR], corners[kLL], corners[kLR]);
    } else {
      out[i] = GetPixelEdge(corners[kUL], corners[kUR], corners[kLL], corners[kLR]);
    }
    ulIn = urIn;
    llIn = lrIn;
  }
}

int ShapePixelArea::LastInside(const Fixed24Point& p) const {
  if (insideTest == kInsideAll) return -1;  // no flags kept
  return InsideTexture(p) ? 1 : 0;
}

void ShapePixelArea::ResampleFirstLine(Fixed24Point* upper, Fixed24Point* lower, Pix32* out,
                                       int32_t, int32_t first, int32_t last, PointLightLevels*) {
  DriveRow(upper, lower, first, last, false, LastInside(lower[last - first]),
           [&](int32_t from, int32_t to, uint8_t* flags, const uint8_t* previous, bool shared) {
             ResampleRun(upper, lower, out, first, from, to, flags, previous, shared);
           });
}

void ShapePixelArea::ResampleLine(Fixed24Point* upper, Fixed24Point* lower, Pix32* out, int32_t,
                                  int32_t first, int32_t last, PointLightLevels*) {
  DriveRow(upper, lower, first, last, true, LastInside(lower[last - first]),
           [&](int32_t from, int32_t to, uint8_t* flags, const uint8_t* previous, bool shared) {
             ResampleRun(upper, lower, out, first, from, to, flags, previous, shared);
           });
}

// ---------------------------------------------------------------------------
// Pixels

Pix32 ShapePixelArea::WholePixel(const Fixed24Point* corners, bool sharedRun) {
  if (wrapMode == kWrapBoth) return GetPixelWrapBoth(corners);
  if (wrapMode == kWrapAcross) return GetPixelWrapH(corners, sharedRun);
  int32_t v, boxHeight;
  GetVSpan(corners[kUR].v, corners[kLR].v, v, boxHeight);
  const Box b = BoxOf(corners);
  int32_t h = b.hStart, boxWidth = b.hEnd - b.hStart;
  AdjustSpan(h, boxWidth, v, boxHeight);
  Pix32 out;
  GetPixelArea(h, boxWidth, v, boxHeight, out);
  return out;
}

Pix32 ShapePixelArea::GetPixelWrapH(const Fixed24Point* corners, bool adjustMoved) {
  int32_t v, boxHeight;
  GetVSpan(corners[kUR].v, corners[kLR].v, v, boxHeight);
  Box b = BoxOf(corners);
  Pix32 out;
  if (b.hEnd - b.hStart > halfWidth24) {
    Fixed24Point moved[4] = {corners[0], corners[1], corners[2], corners[3]};
    for (Fixed24Point& p : moved) {
      if (p.h < hCentre24) p.h += width24;
    }
    b = BoxOf(moved);
    if (adjustMoved) AdjustAxis(v, boxHeight, bottom24);
    GetPixelAreaWrapH(b.hStart, b.hEnd - b.hStart, v, boxHeight, out);
    return out;
  }
  // A narrow box whose corners run on past the right edge (the grid may
  // continue there) still reads wrapped columns.
  int32_t h = b.hStart, boxWidth = b.hEnd - b.hStart;
  AdjustSpan(h, boxWidth, v, boxHeight);
  if (WithinLimits(h, boxWidth, v, boxHeight)) {
    GetPixelArea(h, boxWidth, v, boxHeight, out);
  } else {
    GetPixelAreaWrapH(h, boxWidth, v, boxHeight, out);
  }
  return out;
}

Pix32 ShapePixelArea::GetPixelWrapBoth(const Fixed24Point* corners) {
  Fixed24Point moved[4] = {corners[0], corners[1], corners[2], corners[3]};
  Box b = BoxOf(moved);
  const bool down = b.vEnd - b.vStart > halfHeight24;
  if (down) {
    for (Fixed24Point& p : moved) {
      if (p.v < vCentre24) p.v += height24;
    }
  }
  const bool across = b.hEnd - b.hStart > halfWidth24;
  if (across) {
    for (Fixed24Point& p : moved) {
      if (p.h < hCentre24) p.h += width24;
    }
  }
  b = BoxOf(moved);
  int32_t h = b.hStart, boxWidth = b.hEnd - b.hStart;
  int32_t v = b.vStart, boxHeight = b.vEnd - b.vStart;
  if (!down && !across) AdjustSpan(h, boxWidth, v, boxHeight);
  // Every read goes through the wrapped and clamped rows and columns, so no
  // footprint reads outside the texture.
  Pix32 out;
  if (!down && !across && WithinLimits(h, boxWidth, v, boxHeight)) {
    GetPixelArea(h, boxWidth, v, boxHeight, out);
  } else {
    GetPixelAreaWrapDouble(h, boxWidth, v, boxHeight, out);
  }
  return out;
}

Pix32 ShapePixelArea::GetPixelWrapHEdgeV(const Fixed24Point& ul, const Fixed24Point& ur,
                                         const Fixed24Point& ll, const Fixed24Point& lr) {
  leftEdgeVMax = Max(lr.v, ur.v);
  leftEdgeVMin = Min(lr.v, ur.v);
  const int32_t vStart = Min(Min(ll.v, ul.v), leftEdgeVMin);
  const int32_t vEnd = Max(Max(ll.v, ul.v), leftEdgeVMax);
  const int32_t clippedHeight = Min(bottom24, vEnd) - Max(top24, vStart);
  Fixed24Point moved[4] = {ul, ur, ll, lr};
  Box b = BoxOf(moved);
  if (b.hEnd - b.hStart > halfWidth24) {
    for (Fixed24Point& p : moved) {
      if (p.h < hCentre24) p.h += width24;
    }
    b = BoxOf(moved);
  }
  const int32_t boxWidth = b.hEnd - b.hStart;
  if (clippedHeight <= 0 || boxWidth <= 0) return Pix32::Transparent;
  const uint64_t insideArea = uint64_t(uint32_t(clippedHeight)) * uint32_t(boxWidth);
  return GetPixelAreaWrapHEdgeV(b.hStart, boxWidth, vStart, vEnd - vStart, insideArea);
}

// ---------------------------------------------------------------------------
// Boxes

void ShapePixelArea::PixelSegmentWrap(const Pix32* row, int32_t h, int32_t runWidth,
                                      UPix128& sum) const {
  const int32_t eh = h + runWidth;
  const int32_t c0 = h >> 8, e = eh >> 8;
  if (c0 == e) {
    const int32_t w = (eh & 255) - (h & 255);
    if (w > 0) AddWeighted(sum, row[WrapColumn(c0)], uint32_t(w));
    return;
  }
  AddWeighted(sum, row[WrapColumn(c0)], uint32_t(256 - (h & 255)));
  // The full columns between, in at most two runs: up to the right edge, and
  // from the left edge on.
  int32_t from = c0 + 1;
  const int32_t to = e - 1;
  while (from <= to) {
    const int32_t start = WrapColumn(from);
    const int32_t count = Min(to - from + 1, right - start);
    AddFullColumns(sum, row, start, start + count - 1);
    from += count;
  }
  if ((eh & 255) != 0) AddWeighted(sum, row[WrapColumn(e)], uint32_t(eh & 255));
}

void ShapePixelArea::GetPixelAreaWrapH(int32_t h, int32_t boxWidth, int32_t v, int32_t boxHeight,
                                       Pix32& out) const {
  const UPix128 sum = SumRows(v, boxHeight, [&](int32_t r) {
    UPix128 row;
    PixelSegmentWrap(SourceRow(r), h, boxWidth, row);
    return row;
  });
  out = ScaleArea(sum, uint64_t(uint32_t(boxWidth)) * uint32_t(boxHeight));
}

void ShapePixelArea::GetPixelAreaWrapDouble(int32_t h, int32_t boxWidth, int32_t v,
                                            int32_t boxHeight, Pix32& out) const {
  const UPix128 sum = SumRows(v, boxHeight, [&](int32_t r) {
    UPix128 row;
    PixelSegmentWrap(SourceRow(WrapRow(r)), h, boxWidth, row);
    return row;
  });
  out = ScaleArea(sum, uint64_t(uint32_t(boxWidth)) * uint32_t(boxHeight));
}

Pix32 ShapePixelArea::GetPixelAreaWrapHEdgeV(int32_t h, int32_t boxWidth, int32_t v,
                                             int32_t boxHeight, uint64_t insideArea) const {
  const UPix128 sum = SumRowsClipped(v, boxHeight, [&](int32_t r) {
    UPix128 row;
    PixelSegmentWrap(SourceRow(r), h, boxWidth, row);
    return row;
  });
  return ScaleEdge(sum, boxWidth, boxHeight, insideArea);
}
