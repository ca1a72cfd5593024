// Scrolling and sizing a view's image. Scrolling by (dh, dv) moves the image
// point shown at the frame's top left by (dh, dv): the scroll position grows
// by it and the image location shrinks by it.
#include <cstdlib>

#include "LView.h"
#include "Regions.h"
#include "StRegion.h"
#include "XPort.h"

void LView::ScrollImageTo(int32_t left, int32_t top, bool refresh) {
  SPoint32 position;
  GetScrollPosition(position);
  ScrollImageBy(left - position.h, top - position.v, refresh);
}

bool LView::ScrollPinnedImageTo(int32_t left, int32_t top, bool refresh) {
  SPoint32 position;
  GetScrollPosition(position);
  return ScrollPinnedImageBy(left - position.h, top - position.v, refresh);
}

void LView::ScrollImageBy(int32_t dh, int32_t dv, bool refresh) {
  bool redraw = refresh && IsVisible();
  if (redraw) {
    // Pixels that stay in view are moved; a scroll of a whole revealed width
    // or height keeps none of them.
    int64_t revealedWidth = int64_t(mRevealedRect.right) - mRevealedRect.left;
    int64_t revealedHeight = int64_t(mRevealedRect.bottom) - mRevealedRect.top;
    if (std::llabs(dh) < revealedWidth && std::llabs(dv) < revealedHeight) {
      UpdatePort();
      ScrollBits(dh, dv);
    } else {
      Refresh();
    }
  }
  mImageLocation.h -= dh;
  mImageLocation.v -= dv;
  CalcPortOrigin();
  OutOfFocus(this);
  TArrayIterator<LPane*> it(mSubPanes);
  LPane* sub = nullptr;
  while (it.Next(sub)) sub->AdaptToSuperScroll(dh, dv);
  if (mSuperView != nullptr) mSuperView->SubImageChanged(this);
  if (redraw) UpdatePort();  // the uncovered strip at once
}

void LView::ScrollBits(int32_t dh, int32_t dv) {
  if (!FocusExposed(false)) return;
  Rect moved = mRevealedRect;
  MacOffsetRect(&moved, mPortOrigin.h, mPortOrigin.v);
  StRegion uncovered;
  ::ScrollRect(&moved, int16_t(-dh), int16_t(-dv), uncovered);
  MacOffsetRgn(uncovered, int16_t(-mPortOrigin.h), int16_t(-mPortOrigin.v));
  InvalPortRgn(uncovered);
}

bool LView::ScrollPinnedImageBy(int32_t dh, int32_t dv, bool refresh) {
  if (dh != 0) {
    dh = CalcPinnedScrollDelta(dh, mFrameLocation.h, mFrameLocation.h + mFrameSize.width, mImageLocation.h,
                               mImageLocation.h + mImageSize.width);
  }
  if (dv != 0) {
    dv = CalcPinnedScrollDelta(dv, mFrameLocation.v, mFrameLocation.v + mFrameSize.height, mImageLocation.v,
                               mImageLocation.v + mImageSize.height);
  }
  if (dh == 0 && dv == 0) return false;
  ScrollImageBy(dh, dv, refresh);
  return true;
}

int32_t LView::CalcPinnedScrollDelta(int32_t delta, int32_t frameMin, int32_t frameMax, int32_t imageMin,
                                     int32_t imageMax) const {
  // After scrolling by d the image would span imageMin - d to imageMax - d;
  // no image edge is carried across the matching frame edge.
  int64_t d = delta;
  if (d < 0) {
    if (imageMin >= frameMin) return 0;
    if (imageMin - d > frameMin) return imageMin - frameMin;
    return delta;
  }
  if (d > 0) {
    if (imageMin <= frameMin && imageMax <= frameMax) return 0;
    if (imageMin - d < frameMin && imageMax - d < frameMax) {
      bool narrower = int64_t(imageMax) - imageMin < int64_t(frameMax) - frameMin;
      return narrower ? imageMin - frameMin : imageMax - frameMax;
    }
    return delta;
  }
  return 0;
}

bool LView::AutoScrollImage(Point localPoint) {
  Rect frame;
  if (!CalcLocalFrameRect(frame)) return false;
  int32_t dh = 0, dv = 0;
  if (localPoint.h < frame.left) {
    dh = -mScrollUnit.h;
  } else if (localPoint.h > frame.right) {
    dh = mScrollUnit.h;
  }
  if (localPoint.v < frame.top) {
    dv = -mScrollUnit.v;
  } else if (localPoint.v > frame.bottom) {
    dv = mScrollUnit.v;
  }
  if (dh == 0 && dv == 0) return false;
  return ScrollPinnedImageBy(dh, dv, true);
}

void LView::SetScrollUnit(const SPoint32& unit) {
  mScrollUnit.h = unit.h < 1 ? 1 : unit.h;
  mScrollUnit.v = unit.v < 1 ? 1 : unit.v;
  if (mSuperView != nullptr) mSuperView->SubImageChanged(this);
}

void LView::ResizeImageTo(int32_t width, int32_t height, bool refresh) {
  ResizeImageBy(width - mImageSize.width, height - mImageSize.height, refresh);
}

void LView::ResizeImageBy(int32_t dw, int32_t dh, bool refresh) {
  mImageSize.width += dw;
  mImageSize.height += dh;
  ReconcileFrameAndImage(refresh);
  if (mSuperView != nullptr) mSuperView->SubImageChanged(this);
}

void LView::SubImageChanged(LView*) {}

void LView::ReconcileFrameAndImage(bool refresh) {
  if (!mReconcileOverhang) return;
  SPoint32 position;
  GetScrollPosition(position);
  SPoint32 wanted = position;
  // Only space beyond the image's right and bottom edges is taken back.
  if (int64_t(mFrameLocation.v) + mFrameSize.height > int64_t(mImageLocation.v) + mImageSize.height) {
    wanted.v = mImageSize.height - mFrameSize.height;
    if (wanted.v < 0) wanted.v = 0;
  }
  if (int64_t(mFrameLocation.h) + mFrameSize.width > int64_t(mImageLocation.h) + mImageSize.width) {
    wanted.h = mImageSize.width - mFrameSize.width;
    if (wanted.h < 0) wanted.h = 0;
  }
  if (wanted.h != position.h || wanted.v != position.v) ScrollImageTo(wanted.h, wanted.v, refresh);
}
