// Mac-style rectangle arithmetic, and regions as Win32 region objects.
#pragma once

#include "MacTypes.h"

void MacSetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void MacOffsetRect(Rect* r, int16_t dh, int16_t dv);
void MacInsetRect(Rect* r, int16_t dh, int16_t dv);
// True only when the overlap has some area; rectangles that merely touch give false. out is
// written either way.
bool SectRect(const Rect* a, const Rect* b, Rect* out);
bool MacPtInRect(Point pt, const Rect* r);
bool MacEqualRect(const Rect* a, const Rect* b);
bool EmptyRect(const Rect* r);
// Expects a rectangle that is not empty; a point already inside comes back unchanged.
Point PinRect(const Rect* r, Point pt);
void RectNormalize(Rect* r);

HRGN NewRgn();
// Throws on a null region instead of ignoring it.
void DisposeRgn(HRGN rgn);
void MacSetRectRgn(HRGN rgn, int16_t left, int16_t top, int16_t right, int16_t bottom);
void RectRgn(HRGN rgn, const Rect* r);
void SetEmptyRgn(HRGN rgn);
// The destination comes last and must already be a valid region.
void MacCopyRgn(HRGN src, HRGN dst);
void MacUnionRgn(HRGN a, HRGN b, HRGN dst);
void SectRgn(HRGN a, HRGN b, HRGN dst);
void DiffRgn(HRGN a, HRGN b, HRGN dst);
void MacOffsetRgn(HRGN rgn, int16_t dh, int16_t dv);
bool EmptyRgn(HRGN rgn);
void MacGetRgnBox(HRGN rgn, Rect* box);
bool PtInRgn(Point pt, HRGN rgn);
// True when any part of the rectangle lies in the region.
bool RectInRgn(const Rect* r, HRGN rgn);
