// Control panes: controls that hand their drawing, hit-testing, feedback,
// descriptor, text traits and data tags to a look (LControlImp) that they
// own. The look is made from a look ID through the class registry when the
// control is built.
#pragma once

#include <cstdint>

#include "LControl.h"

class LControlImp;
struct ControlFontStyleRec;

class LControlPane : public LControl {
 public:
  // The control from the stream, then the look registered under the look
  // ID, which reads its own record from the stream. An ID without a creator
  // throws 'nilP'.
  LControlPane(LStream* stream, ClassIDT lookID);
  // Without a look, for controls that make theirs themselves.
  explicit LControlPane(LStream* stream);
  LControlPane(const SPaneInfo& paneInfo, ClassIDT lookID, int16_t controlKind, ConstStr255Param title,
               ResIDT textTraitsID, MessageT valueMessage, int32_t value, int32_t minValue, int32_t maxValue,
               int32_t refCon);
  // Deletes the look.
  ~LControlPane() override;

  // The stream form makes the first look; the parameter form replaces the
  // look the pane has. Both keep the resource reader's three defaults from
  // what the look's creation would do to them, and a look whose Init
  // throws is deleted.
  void MakeControlImp(ClassIDT lookID, LStream* stream);
  void MakeControlImp(ClassIDT lookID, int16_t controlKind, ConstStr255Param title, ResIDT textTraitsID,
                      int32_t refCon);
  LControlImp* GetControlImp() const { return mControlImp; }

  // The stored value, unless the look keeps one of its own.
  int32_t GetValue() const override;
  // The clamped value; nothing at all when it is the value held. Otherwise
  // the look's SetValue, the control's (store and broadcast), then the
  // look's PostSetValue.
  void SetValue(int32_t value) override;
  void SetMinValue(int32_t minValue) override;
  void SetMaxValue(int32_t maxValue) override;
  StringPtr GetDescriptor(Str255 outDescriptor) const override;
  void SetDescriptor(ConstStr255Param descriptor) override;
  void ResizeFrameBy(int16_t dw, int16_t dh, bool refresh) override;
  void MoveBy(int32_t dh, int32_t dv, bool refresh) override;
  // Focuses as a pane does, then lets the look set up its drawing.
  bool FocusDraw(LPane* subPane = nullptr) override;
  void FinishCreateSelf() override;
  void DrawSelf() override;
  void ShowSelf() override;
  void HideSelf() override;
  void ActivateSelf() override;
  void DeactivateSelf() override;
  void EnableSelf() override;
  void DisableSelf() override;
  int16_t FindHotSpot(Point where) const override;
  bool PointInHotSpot(Point where, int16_t hotSpot) const override;
  bool TrackHotSpot(int16_t hotSpot, Point where, int16_t modifiers) override;
  void HotSpotAction(int16_t hotSpot, bool currInside, bool prevInside) override;
  void DoneTracking(int16_t hotSpot, bool goodTrack) override;

  virtual void SetDataTag(int16_t part, uint32_t tag, int32_t size, void* data);
  virtual void GetDataTag(int16_t part, uint32_t tag, int32_t size, void* data, int32_t* outSize) const;
  virtual void SetTextTraitsID(ResIDT textTraitsID);
  virtual ResIDT GetTextTraitsID() const;
  virtual void SetFontStyle(const ControlFontStyleRec& style);
  virtual void GetFontStyle(ControlFontStyleRec& outStyle) const;
  // A look that tracks its parts itself reports them here; nothing here.
  virtual void DoTrackAction(int16_t hotSpot, int32_t value);

  void GetAllValues(int32_t& outValue, int32_t& outMin, int32_t& outMax);
  bool SupportsCalcBestRect() const;
  void CalcBestControlRect(int16_t& outWidth, int16_t& outHeight, int16_t& outBaselineOffset) const;

 protected:
  LControlImp* mControlImp;  // owned
};
