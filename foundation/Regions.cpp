/*
 * Does rectangle arithmetic on 16-bit coordinates and maps region calls onto GDI region objects.
 * Rectangles include their left and top edges but not their right and bottom ones, a rule the
 * point, pin and empty tests share. Region results go into a region that already exists, usually
 * made with NewRgn and later given to DisposeRgn.
 */
#include "Regions.h"

#include <algorithm>

#include "LException.h"
#include "UMemoryFaults.h"

void MacSetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
}

void MacOffsetRect(Rect* r, int16_t dh, int16_t dv) {
  r->left = int16_t(r->left + dh);
  r->right = int16_t(r->right + dh);
  r->top = int16_t(r->top + dv);
  r->bottom = int16_t(r->bottom + dv);
}

// The width falls by twice dh. Left 0 and right 4 inset by 3 become 3 and 1; EmptyRect counts such
// crossed edges as empty.
void MacInsetRect(Rect* r, int16_t dh, int16_t dv) {
  r->left = int16_t(r->left + dh);
  r->right = int16_t(r->right - dh);
  r->top = int16_t(r->top + dv);
  r->bottom = int16_t(r->bottom - dv);
}

bool SectRect(const Rect* a, const Rect* b, Rect* out) {
  // Built in a local so that out may be the same rectangle as a or b. It is stored even when the
  // answer is false, and may then have crossed edges.
  Rect s;
  s.top = std::max(a->top, b->top);
  s.left = std::max(a->left, b->left);
  s.bottom = std::min(a->bottom, b->bottom);
  s.right = std::min(a->right, b->right);
  *out = s;
  return s.left < s.right && s.top < s.bottom;
}

bool MacPtInRect(Point pt, const Rect* r) {
  return pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom;
}

bool MacEqualRect(const Rect* a, const Rect* b) {
  return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

bool EmptyRect(const Rect* r) { return r->right <= r->left || r->bottom <= r->top; }

Point PinRect(const Rect* r, Point pt) {
  // The far edges lie outside, so with left 0 and right 10 an h of 10 or 12 becomes 9.
  if (pt.v < r->top) pt.v = r->top;
  else if (pt.v >= r->bottom) pt.v = int16_t(r->bottom - 1);
  if (pt.h < r->left) pt.h = r->left;
  else if (pt.h >= r->right) pt.h = int16_t(r->right - 1);
  return pt;
}

void RectNormalize(Rect* r) {
  if (r == nullptr) return;
  if (r->bottom < r->top) std::swap(r->top, r->bottom);
  if (r->right < r->left) std::swap(r->left, r->right);
}

HRGN NewRgn() {
  // The fault switch gives callers the same null that a real GDI failure would.
  if (UMemoryFaults::ShouldFail(UMemoryFaults::kSystemObjects)) return nullptr;
  return CreateRectRgn(0, 0, 0, 0);
}

void DisposeRgn(HRGN rgn) {
  if (rgn == nullptr) throw LException(err_NilPointer);
  DeleteObject(rgn);
}

void MacSetRectRgn(HRGN rgn, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (rgn == nullptr) throw LException(err_NilPointer);
  // The shape is copied in through a temporary region, so the caller's handle stays the same and
  // other holders of it see the new shape.
  HRGN tmp = CreateRectRgn(left, top, right, bottom);
  if (tmp == nullptr) throw LException(err_NilPointer);
  CombineRgn(rgn, tmp, nullptr, RGN_COPY);
  DeleteObject(tmp);
}

void RectRgn(HRGN rgn, const Rect* r) { MacSetRectRgn(rgn, r->left, r->top, r->right, r->bottom); }

void SetEmptyRgn(HRGN rgn) { MacSetRectRgn(rgn, 0, 0, 0, 0); }

// CombineRgn takes its destination first, these wrappers take it last.
void MacCopyRgn(HRGN src, HRGN dst) { CombineRgn(dst, src, nullptr, RGN_COPY); }
void MacUnionRgn(HRGN a, HRGN b, HRGN dst) { CombineRgn(dst, a, b, RGN_OR); }
void SectRgn(HRGN a, HRGN b, HRGN dst) { CombineRgn(dst, a, b, RGN_AND); }
void DiffRgn(HRGN a, HRGN b, HRGN dst) { CombineRgn(dst, a, b, RGN_DIFF); }
void MacOffsetRgn(HRGN rgn, int16_t dh, int16_t dv) { OffsetRgn(rgn, dh, dv); }

bool EmptyRgn(HRGN rgn) {
  RECT box;
  return GetRgnBox(rgn, &box) == NULLREGION;
}

void MacGetRgnBox(HRGN rgn, Rect* box) {
  RECT r;
  // A failed call leaves r unfilled, so an error gives the same zero box as an empty region.
  if (GetRgnBox(rgn, &r) == NULLREGION || GetRgnBox(rgn, &r) == ERROR) {
    *box = Rect{0, 0, 0, 0};
    return;
  }
  *box = Rect{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

bool PtInRgn(Point pt, HRGN rgn) { return PtInRegion(rgn, pt.h, pt.v) != FALSE; }

bool RectInRgn(const Rect* r, HRGN rgn) {
  // RECT starts with left, Rect with top, so the fields are passed one by one.
  RECT rc{r->left, r->top, r->right, r->bottom};
  return RectInRegion(rgn, &rc) != FALSE;
}
