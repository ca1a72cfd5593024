// The grayscale-appearance look of popup buttons: an optional label on the
// left and a rounded box on the right that shows the current item's text and
// ends in an arrow box with two small triangles. A click on the box shows
// the menu (modally) and makes the chosen item the control's value. A narrow
// popup without a label is drawn as the arrow box alone.
#pragma once

#include <cstdint>

#include <windows.h>

#include "LControlImp.h"
#include "LGATitleMixin.h"

class LGAPopupButtonImp : public LGAControlImp, public LGATitleMixin {
 public:
  explicit LGAPopupButtonImp(LStream* stream = nullptr);

  // Reads the kind, the text traits ID, the label and an int32 refCon.
  void Init(LControlPane* controlPane, LStream* stream) override;
  // The label style and justification come from the control's value, the
  // label width from its maximum (-1: the label's own width).
  void Init(LControlPane* controlPane, int16_t controlKind, ConstStr255Param label, ResIDT textTraitsID,
            int32_t refCon) override;
  void FinishCreateSelf() override;
  StringPtr GetDescriptor(Str255 outDescriptor) const override;
  void SetDescriptor(ConstStr255Param descriptor) override;
  // Marks the new item in the menu (the control still holds the old one).
  void SetValue(int32_t value) override;
  void PostSetValue() override;
  // The value passed in becomes 0 when it lies above the item count.
  void GetAllValues(int32_t& ioValue, int32_t& outMin, int32_t& outMax) override;
  // The box.
  bool PointInHotSpot(Point where, int16_t hotSpot) const override;
  // Shows the menu and takes the choice; never tracks the mouse afterwards.
  bool TrackHotSpot(int16_t hotSpot, Point where, int16_t modifiers) override;
  void HotSpotAction(int16_t hotSpot, bool currInside, bool prevInside) override;
  void DoneTracking(int16_t hotSpot, bool goodTrack) override;
  void DrawSelf() override;
  void SetTextTraitsID(ResIDT textTraitsID) override;
  ResIDT GetTextTraitsID() const override { return mTextTraitsID; }
  bool SupportsCalcBestRect() const override { return true; }
  void CalcBestControlRect(int16_t& outWidth, int16_t& outHeight, int16_t& outBaselineOffset) const override;

  virtual bool HasLabel() const { return mTitle[0] != 0; }
  // The size of the text traits resource; 0 when there is none.
  virtual int16_t GetMenuFontSize() const;
  virtual StringPtr GetCurrentItemTitle(Str255 outTitle) const;
  virtual void CalcLocalPopupFrameRect(Rect& outRect) const;
  void CalcTitleRect(Rect& outRect) override;
  virtual void CalcLabelRect(Rect& outRect) const;
  // Where the menu's top left corner goes, in screen coordinates.
  virtual void GetPopupMenuPosition(Point& outPosition) const;
  virtual void SetLabelWidth(int16_t width);
  virtual void SetLabelStyle(int16_t style);
  virtual void SetLabelJust(int16_t justification);
  virtual void SetupCurrentMenuItem(HMENU menu, int16_t item);
  virtual int16_t FindCurrMarkedMenuItem(HMENU menu) const;
  virtual void DrawPopupNormal();
  virtual void DrawPopupHilited();
  virtual void DrawPopupDimmed();
  virtual void DrawPopupTitle();
  virtual void DrawPopupLabel();
  virtual void DrawPopupArrow();
  virtual void DrawPopupNormalBW();
  virtual void DrawPopupHilitedBW();
  virtual void DrawPopupDimmedBW();
  virtual void DrawPopupNormalColor();
  virtual void DrawPopupDimmedColor();
  virtual void DrawPopupHilitedColor();
  // Shows the menu at the position: the chosen item in the low 16 bits of
  // the item output, 0 when none; 'nilP' without a menu.
  virtual void HandlePopupMenuSelect(Point position, int16_t popupItem, int16_t& outMenuID, int16_t& outMenuItem);
  // Never changes the size: false.
  virtual bool AdjustPopupWidth();
  virtual int16_t CalcMaxPopupItemWidth() const;
  virtual int16_t CalcPopupLabelWidth() const;
  virtual void ResizeForArrowOnly();
  virtual void CalcPopupMinMaxValues(HMENU menu, int32_t& outMin, int32_t& outMax) const;

  // The menu of the popup button, null for another control.
  HMENU GetMacMenuH() const;
  int16_t GetLabelWidth() const { return mLabelWidth; }
  int16_t GetLabelStyle() const { return mLabelStyle; }
  int16_t GetLabelJust() const { return mLabelJust; }
  bool IsFixedWidth() const { return mFixedWidth; }
  bool IsArrowOnly() const { return mArrowOnly; }

 protected:
  // The arrow box's width: 19 for a box under 18 high, else 22.
  int16_t ArrowWidth(const Rect& popup) const;
  // The arrow box's width, or the whole box's in the arrow-only form.
  int16_t BoxWidth(const Rect& popup) const;
  // The text traits applied to the pane's port, with the font's measures.
  FontInfo ApplyTraits() const;

  int16_t mLabelWidth;
  int16_t mLabelStyle;
  int16_t mLabelJust;
  bool mFixedWidth;
  bool mArrowOnly;
};
