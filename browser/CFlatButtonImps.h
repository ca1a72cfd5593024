// The browser's flat looks of push and popup buttons: square boxes with an
// even two-pixel bevel in mid grey, in place of the rounded grayscale faces.
// The popup's arrow is a picture (320 normal, 321 pushed). Everything else,
// the black-and-white forms included, is the base looks'.
#pragma once

#include <cstdint>

#include "LGAPopupButtonImp.h"
#include "LPushButton.h"

class CPushButtonImp : public LGAPushButtonImp {
 public:
  explicit CPushButtonImp(LStream* stream = nullptr);

  // Ramp 4, square, raised.
  void DrawButtonNormalColor() override;
  // The base look's pushed face with the pressed box over it.
  void DrawButtonHilitedColor() override;
  // The base look's dimmed face with the raised box over it.
  void DrawButtonDimmedColor() override;
  void DrawDefaultOutline(int16_t depth) override;

  // The bevel on the face and its four 2 x 2 corners.
  void DrawBox(bool pressed);
  void DrawEdges(const Rect& r, bool pressed);
  void DrawCorner(int16_t corner, const Rect& r, int16_t size);
};

class CPopupButtonImp : public LGAPopupButtonImp {
 public:
  static constexpr ResIDT kArrowPicture = 320;
  static constexpr ResIDT kPushedArrowPicture = 321;

  explicit CPopupButtonImp(LStream* stream = nullptr);

  // A disabled or inactive popup shows its label and item text alone.
  void DrawSelf() override;
  // Ramp 4 inside the box, raised.
  void DrawPopupNormalColor() override;
  // Ramp 9 inside the box, raised.
  void DrawPopupHilitedColor() override;
  void DrawPopupArrow() override;
  virtual void DrawPopupArrowHilite();
  // The arrow picture in a 13 x 7 rectangle 4 pixels in from the box's
  // right; nothing when the picture is missing.
  virtual void PlotPopupArrow(bool pushed);
  virtual void DrawBox();

  void DrawEdges(const Rect& r);
  void DrawCorner(int16_t corner, const Rect& r, int16_t size);
};
