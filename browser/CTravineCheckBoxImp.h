// The browser's check-box look: the box is one of four colour icons of the
// program (off, off pressed, on, on pressed), loaded for every draw. A mixed
// value shows as off, and a dimmed box looks like a normal one.
#pragma once

#include "LCheckBox.h"

class CTravineCheckBoxImp : public LGACheckBoxImp {
 public:
  static constexpr ResIDT kIconOff = 5020;
  static constexpr ResIDT kIconOffPressed = 5021;
  static constexpr ResIDT kIconOn = 5022;
  static constexpr ResIDT kIconOnPressed = 5023;

  explicit CTravineCheckBoxImp(LStream* stream = nullptr);

  // Each throws 'nilP' when its icon cannot be had.
  void DrawCheckBoxNormal() override;
  void DrawCheckBoxHilited() override;
  void DrawCheckBoxDimmed() override;

 private:
  // The icon at the box's top left, at its own size.
  void DrawBoxIcon(ResIDT icon);
};
