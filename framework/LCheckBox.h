// Check boxes: a control pane whose value is 0 (off), 1 (on) or 2 (mixed)
// and which a completed click turns on or off. Its grayscale-appearance look
// lays out a 12 x 12 box at the left of the pane with an optional title
// right of it, chooses a normal, pressed or dimmed drawing, and redraws on
// every change of the value.
#pragma once

#include <cstdint>

#include "LControlImp.h"
#include "LControlPane.h"
#include "LGATitleMixin.h"

class LCheckBox : public LControlPane {
 public:
  static constexpr ClassIDT kClassID = FourCC("chbx");
  static constexpr ClassIDT kStandardLookID = FourCC("icbx");

  LCheckBox(LStream* stream, ClassIDT lookID);
  // Control kind 369, range 0 to 2, refCon 0.
  LCheckBox(const SPaneInfo& paneInfo, MessageT valueMessage, int32_t value, ConstStr255Param title,
            ResIDT textTraitsID, ClassIDT lookID = kStandardLookID);

  // A completed click: on (1) becomes off, off or mixed becomes on.
  void HotSpotResult(int16_t hotSpot) override;
};

class LGACheckBoxImp : public LGAControlImp, public LGATitleMixin {
 public:
  explicit LGACheckBoxImp(LStream* stream = nullptr);

  // Reads the kind, the text traits ID and the title.
  void Init(LControlPane* controlPane, LStream* stream) override;
  // Keeps the title and the text traits ID, not the kind or the refCon.
  void Init(LControlPane* controlPane, int16_t controlKind, ConstStr255Param title, ResIDT textTraitsID,
            int32_t refCon) override;

  StringPtr GetDescriptor(Str255 outDescriptor) const override;
  void SetDescriptor(ConstStr255Param descriptor) override;
  // The new value is on the screen when it returns: a pressed look is
  // released (which redraws), any other is drawn at once.
  void PostSetValue() override;
  // Refreshes only when the ID changes.
  void SetTextTraitsID(ResIDT textTraitsID) override;
  ResIDT GetTextTraitsID() const override { return mTextTraitsID; }
  // The box in its state, then the title unless the box shows pressed.
  void DrawSelf() override;
  bool SupportsCalcBestRect() const override { return true; }
  // Width: the title's width + 18; height: the font's ascent + descent, at
  // least 14; baseline: ascent - 2 for an ascent of 12, else ascent - 1.
  void CalcBestControlRect(int16_t& outWidth, int16_t& outHeight, int16_t& outBaselineOffset) const override;

  // Right of the box (18 in), as high as the font's text (no higher than the
  // frame) and centred in the frame's height.
  void CalcTitleRect(Rect& outRect) override;
  // The 12 x 12 box, one pixel in from the left and centred vertically.
  virtual void CalcLocalControlRect(Rect& outRect) const;
  // Refreshes when it changes.
  virtual void SetSetClassicCheckMark(bool classic);
  // The title, cut at its end when it does not fit, dimmed at depths of 4 or
  // more when the pane is not both active and enabled.
  virtual void DrawCheckBoxTitle();
  // The box drawings of the three states. These are plain: a framed box,
  // a cross when on and a dash when mixed; picture looks replace them.
  virtual void DrawCheckBoxNormal();
  virtual void DrawCheckBoxHilited();
  virtual void DrawCheckBoxDimmed();

  bool IsClassicCheckMark() const { return mClassicCheckMark; }

 private:
  void DrawPlainBox(const RGBColor& frameColor, const RGBColor& face, const RGBColor& mark);

  bool mClassicCheckMark;
};

// A colour icon held by a grayscale-appearance look, with the place it is
// drawn at; the mix-in destroys an icon it owns when it is replaced or goes.
class LGACIconMixin {
 public:
  LGACIconMixin();
  virtual ~LGACIconMixin();
  LGACIconMixin(const LGACIconMixin&) = delete;
  LGACIconMixin& operator=(const LGACIconMixin&) = delete;

  // The icon of the held resource ID, owned; 'nilP' when there is none.
  virtual void LoadCIconHandle();
  // The looks supply these two; nothing here.
  virtual void CalcLocalCIconRect(Rect& outRect) {}
  // Destroys an owned icon first.
  virtual void SetCIconH(HICON icon, bool owns);
  // Nothing for the ID held. 0 and 32767 leave no icon; any other ID loads
  // its icon.
  virtual void SetCIconResourceID(ResIDT id);
  virtual void CalcCIconLocation(Point& outLocation) {}

  // (0, 0) without an icon.
  SDimension16 GetCIconSize() const;
  HICON GetCIconH() const { return mCIconH; }
  ResIDT GetCIconResourceID() const { return mCIconResourceID; }

 protected:
  HICON mCIconH;
  ResIDT mCIconResourceID;
  Point mCIconLocation;
  bool mOwnsCIcon;
};
