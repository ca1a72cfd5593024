// Looks: the objects that draw, hit-test and give feedback for control
// panes. A look is made from its four-character look ID through the class
// registry when the control is built, so what an application registers
// under a look ID decides the look of every control of that kind built
// afterwards. The base version of each operation is what a look that keeps
// nothing of its own does.
//
// LGAControlImp is the base of the grayscale-appearance looks: it shows the
// pressed state exactly while a tracked pointer is inside, and redraws only
// when that changes.
#pragma once

#include <cstdint>

#include <windows.h>

#include "FrameworkTypes.h"
#include "MacTypes.h"

class LControlPane;
class LStream;

// Font settings a look may be given; no look of this system uses them.
struct ControlFontStyleRec {
  int16_t flags;
  int16_t font;
  int16_t size;
  int16_t style;
  int16_t mode;
  int16_t just;
  RGBColor foreColor;
  RGBColor backColor;
};

class LControlImp {
 public:
  // Made by the registry; reads nothing (its Init reads the look's record).
  explicit LControlImp(LStream* stream = nullptr);
  virtual ~LControlImp();
  LControlImp(const LControlImp&) = delete;
  LControlImp& operator=(const LControlImp&) = delete;

  // Remembers the pane. The stream form may read the look's record (kind,
  // text traits ID, title) after the control record; the base reads nothing.
  virtual void Init(LControlPane* controlPane, LStream* stream);
  virtual void Init(LControlPane* controlPane, int16_t controlKind, ConstStr255Param title, ResIDT textTraitsID,
                    int32_t refCon);

  virtual void FinishCreateSelf();
  virtual void ResizeFrameBy(int16_t dw, int16_t dh);
  virtual void MoveBy(int32_t dh, int32_t dv);
  // Leaves the string as it is.
  virtual StringPtr GetDescriptor(Str255 outDescriptor) const;
  virtual void SetDescriptor(ConstStr255Param descriptor);
  // False, leaving the number alone: the look keeps no value.
  virtual bool GetValue(int32_t& ioValue) const;
  // Before the pane stores a new value, and after it stored and broadcast it.
  virtual void SetValue(int32_t value);
  virtual void PostSetValue();
  // Before the pane changes its range.
  virtual void SetMinValue(int32_t minValue);
  virtual void SetMaxValue(int32_t maxValue);
  // The pane's value and its stored range.
  virtual void GetAllValues(int32_t& outValue, int32_t& outMin, int32_t& outMax);
  virtual void SetScrollViewSize(int32_t viewSize);
  // After the pane has focused.
  virtual void FocusImp();
  virtual int16_t FindHotSpot(Point where) const;
  virtual bool PointInHotSpot(Point where, int16_t hotSpot) const;
  // False: the base look does not track.
  virtual bool TrackHotSpot(int16_t hotSpot, Point where, int16_t modifiers);
  virtual void HotSpotAction(int16_t hotSpot, bool currInside, bool prevInside);
  // HotSpotAction(hot spot, false, true).
  virtual void DoneTracking(int16_t hotSpot, bool goodTrack);
  virtual void DrawSelf();
  virtual void ShowSelf();
  virtual void HideSelf();
  virtual void ActivateSelf();
  virtual void DeactivateSelf();
  virtual void EnableSelf();
  virtual void DisableSelf();
  virtual void Hilite(int16_t part);
  // Tagged data of the look ('text', 'dflt', ...); an unknown tag is ignored.
  virtual void SetDataTag(int16_t part, uint32_t tag, int32_t size, void* data);
  virtual void GetDataTag(int16_t part, uint32_t tag, int32_t size, void* data, int32_t* outSize) const;
  virtual void SetTextTraitsID(ResIDT textTraitsID);
  virtual ResIDT GetTextTraitsID() const;
  virtual void SetFontStyle(const ControlFontStyleRec& style);
  virtual void GetFontStyle(ControlFontStyleRec& outStyle) const;
  // Makes the colours that GetForeAndBackColors gives the port's.
  virtual bool ApplyForeAndBackColors() const;
  virtual bool GetForeAndBackColors(RGBColor* outFore, RGBColor* outBack) const;
  virtual bool SupportsCalcBestRect() const;
  // All three 0 here.
  virtual void CalcBestControlRect(int16_t& outWidth, int16_t& outHeight, int16_t& outBaselineOffset) const;
  virtual void Idle();
  virtual int16_t DoKeyPress(const MSG& message);
  virtual void BeTarget(int16_t part);
  virtual void DontBeTarget();
  virtual bool SetKeyboardFocusPart(int16_t part);

  LControlPane* GetControlPane() const { return mControlPane; }

 protected:
  LControlPane* mControlPane;  // not owned; set by Init
};

class LGAControlImp : public LControlImp {
 public:
  explicit LGAControlImp(LStream* stream = nullptr);

  // The pane's local frame.
  bool PointInHotSpot(Point where, int16_t hotSpot) const override;
  // Passes the press to the pane's DoMouseDown, which shows it pressed.
  bool TrackHotSpot(int16_t hotSpot, Point where, int16_t modifiers) override;
  // Pressed exactly while the pointer is inside.
  void HotSpotAction(int16_t hotSpot, bool currInside, bool prevInside) override;
  // An enabled or disabled control is refreshed only while it is active,
  // an activated or deactivated one only while it is enabled: otherwise it
  // looks dimmed either way.
  void ActivateSelf() override;
  void DeactivateSelf() override;
  void EnableSelf() override;
  void DisableSelf() override;

  // A change of the pressed state redraws the pane at once.
  virtual void SetPushedState(bool pushed);
  bool IsPushed() const { return mPushed; }

 protected:
  bool mPushed;
};
