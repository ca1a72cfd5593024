// Push buttons: a control pane that broadcasts its value message when a click
// ends over it. Whether it is the default button of its dialog is kept by its
// look under the data tag 'dflt'; a default button's look draws a heavy
// outline in a 3-pixel band around the face, and the pane grows by that band
// so that the face stays where it was.
//
// The grayscale-appearance look draws a rounded, bevelled face (normal,
// pushed or dimmed), the title centred on it and, for the icon kinds, a
// colour icon left or right of the title.
#pragma once

#include <cstdint>

#include "LCheckBox.h"
#include "LControlImp.h"
#include "LControlPane.h"
#include "LGATitleMixin.h"

// The data tag of the default-button flag (one byte).
constexpr uint32_t kControlPushButtonDefaultTag = FourCC("dflt");

class LPushButton : public LControlPane {
 public:
  static constexpr ClassIDT kClassID = FourCC("push");
  static constexpr ClassIDT kStandardLookID = FourCC("ipus");

  // The control and its look from the stream, then the default flag byte.
  // The value is 0 whatever the record holds.
  LPushButton(LStream* stream, ClassIDT lookID);

  void SetDefaultButton(bool isDefault);
  bool IsDefaultButton() const;
  // A completed (or simulated) click broadcasts the value message.
  void HotSpotResult(int16_t hotSpot) override;
};

// Control kinds of push buttons with an icon; any other kind has none.
constexpr int16_t kPushButtonIconLeftKind = 374;
constexpr int16_t kPushButtonIconRightKind = 375;

class LGAPushButtonImp : public LGAControlImp, public LGATitleMixin, public LGACIconMixin {
 public:
  explicit LGAPushButtonImp(LStream* stream = nullptr);

  // Reads the kind, the text traits ID and the title.
  void Init(LControlPane* controlPane, LStream* stream) override;
  // The icon kinds load the icon named by the control's maximum value
  // ('nilP' when there is none; 0 and 32767 name none).
  void Init(LControlPane* controlPane, int16_t controlKind, ConstStr255Param title, ResIDT textTraitsID,
            int32_t refCon) override;

  StringPtr GetDescriptor(Str255 outDescriptor) const override;
  void SetDescriptor(ConstStr255Param descriptor) override;
  // Pushed while the value is not 0.
  void SetValue(int32_t value) override;
  // The face only: the default outline band is no hit.
  bool PointInHotSpot(Point where, int16_t hotSpot) const override;
  void DoneTracking(int16_t hotSpot, bool goodTrack) override;
  void DrawSelf() override;
  void ActivateSelf() override;
  void DeactivateSelf() override;
  void EnableSelf() override;
  void DisableSelf() override;
  // 'dflt' only.
  void SetDataTag(int16_t part, uint32_t tag, int32_t size, void* data) override;
  void GetDataTag(int16_t part, uint32_t tag, int32_t size, void* data, int32_t* outSize) const override;
  void SetTextTraitsID(ResIDT textTraitsID) override;
  ResIDT GetTextTraitsID() const override { return mTextTraitsID; }
  // Redraws the face alone, at once, for each depth the pane covers.
  void SetPushedState(bool pushed) override;

  void CalcTitleRect(Rect& outRect) override;
  void CalcLocalCIconRect(Rect& outRect) override;
  // Becoming default moves the pane by (-3, -3) and grows it by 6; ceasing
  // does the reverse. With redraw, the pane is drawn at once.
  virtual void SetDefaultButton(bool isDefault, bool redraw);
  virtual void DrawPushButton(int16_t depth);
  virtual void DrawButtonTitle(int16_t depth);
  virtual void DrawPushButtonIcon(int16_t depth);
  virtual void DrawDefaultOutline(int16_t depth);
  virtual void DrawButtonNormalBW();
  virtual void DrawButtonHilitedBW();
  virtual void DrawButtonDimmedBW();
  virtual void DrawButtonNormalColor();
  virtual void DrawButtonDimmedColor();
  virtual void DrawButtonHilitedColor();
  // The icon and the title, 9 pixels apart, centred together in the frame.
  void CalcCIconLocation(Point& outLocation) override;
  virtual void ClipToPushButtonFace();
  virtual int16_t CalcTitleWidth();

  bool IsDefaultButton() const { return mDefault; }
  bool HasIcon() const { return mHasIcon; }
  bool IsIconLeft() const { return mIconLeft; }
  int16_t GetIconTransform() const { return mTransform; }

 protected:
  // The local frame, inset by 3 for a default button.
  Rect CalcFaceRect() const;
  // The transform of an icon in the pane's present state.
  void SetTransformForState(bool pushed);

  bool mDefault;
  bool mHasIcon;
  bool mIconLeft;
  int16_t mTransform;
};
