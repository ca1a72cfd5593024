/*
 * Turns clicks into on and off values, and measures and draws the box and its title. The pane
 * holds the value, so the look asks for it at each drawing and keeps just the title, its traits
 * and a flag. DrawSelf picks one of three box drawings from the enabled, active and pushed states,
 * and all three end in DrawPlainBox with different colours. Box and title are both placed from the
 * pane's frame: the box covers 1 to 13 from the left and the title starts at 18. The icon mix-in
 * stands apart from this and passes each change of icon through SetCIconH, which settles who
 * destroys it.
 */
#include "LCheckBox.h"

#include "IconsAndPictures.h"
#include "LException.h"
#include "LString.h"
#include "UDrawingState.h"
#include "UGAColorRamp.h"
#include "UTextDrawing.h"
#include "UTextTraits.h"
#include "XPort.h"

LCheckBox::LCheckBox(LStream* stream, ClassIDT lookID) : LControlPane(stream, lookID) {}

LCheckBox::LCheckBox(const SPaneInfo& paneInfo, MessageT valueMessage, int32_t value, ConstStr255Param title,
                     ResIDT textTraitsID, ClassIDT lookID)
    : LControlPane(paneInfo, lookID, 369, title, textTraitsID, valueMessage, value, 0, 2, 0) {}

void LCheckBox::HotSpotResult(int16_t) { SetValue(GetValue() == 1 ? 0 : 1); }

// ---------------------------------------------------------------------------

LGACheckBoxImp::LGACheckBoxImp(LStream* stream) : LGAControlImp(stream), mClassicCheckMark(false) {}

void LGACheckBoxImp::Init(LControlPane* controlPane, LStream* stream) {
  InitFromLookRecord(this, controlPane, stream);
}

void LGACheckBoxImp::Init(LControlPane* controlPane, int16_t, ConstStr255Param title, ResIDT textTraitsID,
                          int32_t) {
  mControlPane = controlPane;
  StoreTitle(title, textTraitsID);
}

StringPtr LGACheckBoxImp::GetDescriptor(Str255 outDescriptor) const {
  return LString::CopyPStr(mTitle, outDescriptor);
}

void LGACheckBoxImp::SetDescriptor(ConstStr255Param descriptor) { ReplaceTitle(mControlPane, descriptor); }

void LGACheckBoxImp::PostSetValue() {
  if (IsPushed()) {
    SetPushedState(false);
  } else {
    mControlPane->Draw(nullptr);
  }
}

void LGACheckBoxImp::SetTextTraitsID(ResIDT textTraitsID) { ChangeTextTraitsID(mControlPane, textTraitsID); }

void LGACheckBoxImp::SetSetClassicCheckMark(bool classic) {
  if (classic == mClassicCheckMark) return;
  mClassicCheckMark = classic;
  mControlPane->Refresh();
}

void LGACheckBoxImp::CalcLocalControlRect(Rect& outRect) const {
  Rect frame;
  mControlPane->CalcLocalFrameRect(frame);
  int32_t height = frame.bottom - frame.top;
  outRect.left = int16_t(frame.left + 1);
  outRect.right = int16_t(outRect.left + 12);
  // Centres the box: a frame 20 high puts it 4 down, from 4 to 16. In a frame lower than 12 the
  // difference is negative and the box sticks out: a height of 9 gives -3 / 2 = -1, one pixel
  // above the frame.
  outRect.top = int16_t(frame.top + (height - 12) / 2);
  outRect.bottom = int16_t(outRect.top + 12);
}

void LGACheckBoxImp::CalcTitleRect(Rect& outRect) {
  // Measuring needs the title's font in the port, so the port's state is saved here and comes back
  // on return; a caller in the middle of drawing keeps its own settings.
  StColorPenState savedPen;
  StTextState savedText;
  UTextTraits::SetPortTextTraits(mTextTraitsID);
  FontInfo info;
  GetFontInfo(&info);
  int32_t textHeight = info.ascent + info.descent;
  mControlPane->CalcLocalFrameRect(outRect);
  int32_t height = outRect.bottom - outRect.top;
  // Limiting the text height keeps the offset below from going negative. Text 15 high in a frame
  // of 20 runs from 2 to 17; in a frame of 10 it is cut to 10 and fills the frame.
  if (height < textHeight) textHeight = height;
  outRect.top = int16_t(outRect.top + (height - textHeight) / 2);
  outRect.bottom = int16_t(outRect.top + textHeight);
  outRect.left = int16_t(outRect.left + 18);
}

void LGACheckBoxImp::DrawSelf() {
  StColorPenState::Normalize();
  if (mControlPane->IsEnabled() && mControlPane->IsActive()) {
    if (IsPushed()) {
      DrawCheckBoxHilited();
    } else {
      DrawCheckBoxNormal();
    }
  } else {
    DrawCheckBoxDimmed();
  }
  if (mTitle[0] != 0 && !IsPushed()) DrawCheckBoxTitle();
}

void LGACheckBoxImp::DrawCheckBoxTitle() {
  UTextTraits::SetPortTextTraits(mTextTraitsID);
  Rect titleRect;
  CalcTitleRect(titleRect);
  RGBColor color;
  GetForeColor(&color);
  mControlPane->ApplyForeAndBackColors();
  if (LPane::sBitDepth >= 4 && !(mControlPane->IsEnabled() && mControlPane->IsActive())) {
    UTextDrawing::DimTextColor(color);
  }
  RGBForeColor(&color);
  UTextDrawing::DrawTruncatedWithJust(mTitle, titleRect, 0, true, false);
}

void LGACheckBoxImp::DrawPlainBox(const RGBColor& frameColor, const RGBColor& face, const RGBColor& mark) {
  Rect box;
  CalcLocalControlRect(box);
  // The face fills the whole box, edge included, so it has to come before the frame, which is
  // drawn over its rim.
  RGBForeColor(&face);
  PaintRect(&box);
  RGBForeColor(&frameColor);
  MacFrameRect(&box);
  int32_t value = mControlPane->GetValue();
  if (value == 0) return;
  RGBForeColor(&mark);
  if (value == 1) {
    MoveTo(int16_t(box.left + 3), int16_t(box.top + 3));
    Line(6, 6);
    MoveTo(int16_t(box.left + 8), int16_t(box.top + 3));
    Line(-6, 6);
  } else {
    // Any value other than 0 and 1 ends up here. In a box at 0, 0 the dash runs from 3 to 9
    // across, 6 down.
    MoveTo(int16_t(box.left + 3), int16_t(box.top + 6));
    Line(6, 0);
  }
}

void LGACheckBoxImp::DrawCheckBoxNormal() { DrawPlainBox(Color_Black, Color_White, Color_Black); }

void LGACheckBoxImp::DrawCheckBoxHilited() {
  DrawPlainBox(Color_Black, UGAColorRamp::GetColor(5), Color_Black);
}

void LGACheckBoxImp::DrawCheckBoxDimmed() {
  DrawPlainBox(UGAColorRamp::GetColor(7), Color_White, UGAColorRamp::GetColor(7));
}

void LGACheckBoxImp::CalcBestControlRect(int16_t& outWidth, int16_t& outHeight, int16_t& outBaselineOffset) const {
  FontInfo info = TraitsFont(mControlPane, mTextTraitsID);
  outWidth = int16_t(StringWidth(mTitle) + 18);
  int32_t height = info.ascent + info.descent;
  outHeight = int16_t(height < 14 ? 14 : height);
  // Ascents of 11 and 12 thus share a baseline offset of 10, while 13 gives 12.
  outBaselineOffset = int16_t(info.ascent == 12 ? info.ascent - 2 : info.ascent - 1);
}

// ---------------------------------------------------------------------------

LGACIconMixin::LGACIconMixin() : mCIconH(nullptr), mCIconResourceID(0), mCIconLocation{0, 0}, mOwnsCIcon(false) {
  // No subclass's placement can be reached from this constructor, so the location stays 0, 0 until
  // a look works it out.
  LGACIconMixin::CalcCIconLocation(mCIconLocation);
}

LGACIconMixin::~LGACIconMixin() {
  if (mOwnsCIcon && mCIconH != nullptr) DisposeCIcon(mCIconH);
}

void LGACIconMixin::LoadCIconHandle() {
  HICON icon = GetCIcon(mCIconResourceID);
  if (icon == nullptr) throw LException(err_NilPointer);
  SetCIconH(icon, true);
}

void LGACIconMixin::SetCIconH(HICON icon, bool owns) {
  // An icon that is already held is not destroyed when it is handed in again; just its ownership
  // changes. Passing null destroys an owned icon and leaves none.
  if (mOwnsCIcon && mCIconH != nullptr && mCIconH != icon) DisposeCIcon(mCIconH);
  mCIconH = icon;
  mOwnsCIcon = owns;
}

void LGACIconMixin::SetCIconResourceID(ResIDT id) {
  if (id == mCIconResourceID) return;
  // Stored before the loading because LoadCIconHandle takes the ID from this member, not from an
  // argument.
  mCIconResourceID = id;
  if (id == 0 || id == 0x7FFF) {
    SetCIconH(nullptr, false);
  } else {
    LoadCIconHandle();
  }
}

SDimension16 LGACIconMixin::GetCIconSize() const {
  SDimension16 size{0, 0};
  Rect r;
  if (mCIconH != nullptr && GetCIconRect(mCIconH, &r)) {
    size.width = int16_t(r.right - r.left);
    size.height = int16_t(r.bottom - r.top);
  }
  return size;
}
