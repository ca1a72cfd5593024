/*
 * Shows one bitmap resource as a view's image: construction measures the bitmap to size the image,
 * and each draw loads it again by its ID, so only the ID is kept between calls.
 */
#include "LPicture.h"

#include "IconsAndPictures.h"
#include "LStream.h"
#include "UDrawingState.h"

// LView reads its record first, which leaves the stream at the picture ID.
LPicture::LPicture(LStream* stream) : LView(stream), mPictureID(int16_t(stream->ReadBigEndian16())) {
  InitPicture();
}

LPicture::LPicture(const SPaneInfo& paneInfo, const SViewInfo& viewInfo, ResIDT pictureID)
    : LView(paneInfo, viewInfo), mPictureID(pictureID) {
  InitPicture();
}

void LPicture::InitPicture() {
  SetRefreshAllWhenResized(false);
  StResPicture picture(mPictureID);
  Rect bounds;
  if (picture.Get() != nullptr && GetPictureRect(picture, &bounds) == 0) {
    ResizeImageTo(bounds.right - bounds.left, bounds.bottom - bounds.top, false);
  }
}

void LPicture::DrawSelf() {
  StResPicture picture(mPictureID);
  if (picture.Get() != nullptr) {
    // The image has the bitmap's size: (0, 0, height, width).
    Rect image;
    GetPictureRect(picture, &image);
    DrawPicture(picture, &image);
    return;
  }
  Rect frame;
  CalcLocalFrameRect(frame);
  PenNormal();
  MacFillRect(&frame, &qd.ltGray);
  MacFrameRect(&frame);
}
