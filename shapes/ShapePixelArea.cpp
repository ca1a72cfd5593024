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
    } else if (wrapMode == kAreaWrapAcross || wrapMode == kAreaWrapBoth) {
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
  if (wrapMode == kAreaWrapBoth) return GetPixelWrapBoth(corners);
  if (wrapMode == kAreaWrapAcross) return GetPixelWrapH(corners, sharedRun);
  int32_t v, boxHeight;
  GetVSpan(corners[kUR].v, corners[kLR].v, v, boxHeight);
  const Box b = BoxOf(corners);
  int32_t h = b.hStart, boxWidth = b.hEnd - b.hStart;
  AdjustSpan(h, boxWidth, v, boxHeight);
  if (insideTest == kInsideVertical && (h < left24 || h + boxWidth > right24)) {
    // The vertical test lets corners left or right of the limits count as
    // inside: such a box is clipped to the limits as a partial footprint's.
    const uint64_t insideArea = ClippedArea(h, h + boxWidth, v, v + boxHeight);
    if (insideArea == 0) return Pix32::Transparent;
    return GetPixelAreaEdge(h, boxWidth, v, boxHeight, insideArea);
  }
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

void ShapePixelArea::PixelSegmentWrap(int32_t r, int32_t h, int32_t runWidth, UPix128& sum) const {
  const Pix32* const row = SourceRow(r);
  // Whole columns of the row: column by column in the plain form of the
  // boxes, else as AddFullRun sums them (the same sums).
  const auto full = [&](UPix128& to, int32_t first, int32_t last) {
    if (boxForm == LaneForm::kPlain) {
      AddFullColumns(to, row, first, last);
    } else {
      AddFullRun(to, r, first, last);
    }
  };
  const int32_t eh = h + runWidth;
  const int32_t c0 = h >> 8, e = eh >> 8;
  if (c0 == e) {
    const int32_t w = (eh & 255) - (h & 255);
    if (w > 0) AddWeighted(sum, row[WrapColumn(c0)], uint32_t(w));
    return;
  }
  AddWeighted(sum, row[WrapColumn(c0)], uint32_t(256 - (h & 255)));
  if (width <= 0) return;
  // The full columns between. Every whole turn around the texture adds the
  // same row sum, so whole turns are counted, not walked; the rest goes in
  // at most two runs: up to the right edge, and from the left edge on.
  int32_t from = c0 + 1;
  int32_t count = e - 1 - from + 1;
  if (count >= width) {
    UPix128 turn;
    full(turn, left, right - 1);
    const uint64_t turns = uint64_t(count / width);
    for (int k = 0; k < 4; ++k) sum.c[k] += turn.c[k] * turns;
    count %= width;
  }
  while (count > 0) {
    const int32_t start = WrapColumn(from);
    const int32_t run = Min(count, right - start);
    full(sum, start, start + run - 1);
    from += run;
    count -= run;
  }
  if ((eh & 255) != 0) AddWeighted(sum, row[WrapColumn(e)], uint32_t(eh & 255));
}

void ShapePixelArea::GetPixelAreaWrapH(int32_t h, int32_t boxWidth, int32_t v, int32_t boxHeight,
                                       Pix32& out) const {
  const UPix128 sum = SumRows(v, boxHeight, [&](int32_t r) {
    UPix128 row;
    PixelSegmentWrap(r, h, boxWidth, row);
    return row;
  });
  out = ScaleArea(sum, uint64_t(uint32_t(boxWidth)) * uint32_t(boxHeight));
}

void ShapePixelArea::GetPixelAreaWrapDouble(int32_t h, int32_t boxWidth, int32_t v,
                                            int32_t boxHeight, Pix32& out) const {
  auto segment = [&](int32_t r) {
    UPix128 row;
    PixelSegmentWrap(WrapRow(r), h, boxWidth, row);
    return row;
  };
  // As SumRows, but the full rows between the first and the last are taken
  // in runs that read the same texture row: rows above the texture read its
  // first row and rows past one turn below it its last, so those runs are
  // counted, not walked, and no box walks more than two texture heights.
  UPix128 total;
  const int32_t ev = v + boxHeight;
  const int32_t r0 = v >> 8, r1 = ev >> 8;
  if (r0 == r1) {
    const int32_t w = (ev & 255) - (v & 255);
    if (w > 0) PixelAreaSums::AddRow(total, segment(r0), uint32_t(w));
  } else {
    PixelAreaSums::AddRow(total, segment(r0), uint32_t(256 - (v & 255)));
    int32_t r = r0 + 1;
    while (r < r1) {
      int32_t same = 1;  // rows from r on that read the same texture row
      if (r < top) {
        same = Min(top, r1) - r;
      } else if (r >= bottom + height) {
        same = r1 - r;
      }
      const UPix128 row = segment(r);
      for (int k = 0; k < 4; ++k) total.c[k] += row.c[k] * uint64_t(same);
      r += same;
    }
    if ((ev & 255) != 0) PixelAreaSums::AddRow(total, segment(r1), uint32_t(ev & 255));
  }
  out = ScaleArea(total, uint64_t(uint32_t(boxWidth)) * uint32_t(boxHeight));
}

Pix32 ShapePixelArea::GetPixelAreaWrapHEdgeV(int32_t h, int32_t boxWidth, int32_t v,
                                             int32_t boxHeight, uint64_t insideArea) const {
  const UPix128 sum = SumRowsClipped(v, boxHeight, [&](int32_t r) {
    UPix128 row;
    PixelSegmentWrap(r, h, boxWidth, row);
    return row;
  });
  return ScaleEdge(sum, boxWidth, boxHeight, insideArea);
}
