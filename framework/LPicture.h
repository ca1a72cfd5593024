// Pictures: a view whose image is one bitmap resource of the program. The
// image takes the bitmap's size, so the picture scrolls with the image; the
// bitmap is loaded anew for every draw and never kept.
#pragma once

#include <cstdint>

#include "LView.h"

class LPicture : public LView {
 public:
  static constexpr ClassIDT kClassID = FourCC("pict");

  // The view record, then the int16 picture ID (big-endian).
  explicit LPicture(LStream* stream);
  LPicture(const SPaneInfo& paneInfo, const SViewInfo& viewInfo, ResIDT pictureID);

  ResIDT GetPictureID() const { return mPictureID; }

 protected:
  // The bitmap at (0, 0) of the image, at its own size. Without one, the
  // frame filled with the globals' light-grey pattern and framed.
  void DrawSelf() override;

 private:
  // Resizing refreshes only what changed; the image takes the bitmap's size
  // when there is one, else keeps the record's.
  void InitPicture();

  ResIDT mPictureID;
};
