/*
 * Chooses an icon from the control's current value and the drawing state, then loads, draws and
 * frees it within one call, so no icon is held between draws.
 */
#include "CTravineCheckBoxImp.h"

#include "IconsAndPictures.h"
#include "LException.h"
#include "UGraphicUtils.h"

CTravineCheckBoxImp::CTravineCheckBoxImp(LStream* stream) : LGACheckBoxImp(stream) {}

void CTravineCheckBoxImp::DrawCheckBoxNormal() {
  DrawBoxIcon(mControlPane->GetValue() == 1 ? kIconOn : kIconOff);
}

void CTravineCheckBoxImp::DrawCheckBoxHilited() {
  DrawBoxIcon(mControlPane->GetValue() == 1 ? kIconOnPressed : kIconOffPressed);
}

void CTravineCheckBoxImp::DrawCheckBoxDimmed() { DrawCheckBoxNormal(); }

void CTravineCheckBoxImp::DrawBoxIcon(ResIDT id) {
  Rect box;
  CalcLocalControlRect(box);
  HICON icon = GetCIcon(id);
  if (icon == nullptr) throw LException(err_NilPointer);
  // Frees the icon also when the drawing throws; declared after the null check, so it never holds
  // null.
  struct Disposer {
    HICON icon;
    ~Disposer() { DisposeCIcon(icon); }
  } disposer{icon};
  UGraphicUtils::DrawCIconGraphic(icon, box, kTransformNone, LPane::sBitDepth);
}
