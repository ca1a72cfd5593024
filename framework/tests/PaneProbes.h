// Panes and views for the tests: they count what their hooks were asked,
// draw their local frame in a colour of their own, and can be made to throw
// while drawing. And the records that build panes from streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "LException.h"
#include "LPane.h"
#include "LStream.h"
#include "LView.h"
#include "PortFixtures.h"
#include "XPort.h"

template <class Base>
class TProbe : public Base {
 public:
  using Base::Base;

  void DrawSelf() override {
    ++draws;
    if (throwOnDraw) throw LException(err_AssertFailed);
    if (colour == kNoColour) return;
    Rect frame;
    if (!this->CalcLocalFrameRect(frame)) return;
    RGBColor c = Rgb8(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour));
    RGBForeColor(&c);
    PaintRect(&frame);
  }
  void ClickSelf(const SMouseDownEvent& event) override {
    ++clicks;
    lastClick = event;
  }
  void ShowSelf() override { ++shows; }
  void HideSelf() override { ++hides; }
  void ActivateSelf() override { ++activates; }
  void DeactivateSelf() override { ++deactivates; }
  void EnableSelf() override { ++enables; }
  void DisableSelf() override { ++disables; }
  void FinishCreateSelf() override { ++finishes; }

  static constexpr uint32_t kNoColour = 0xFFFFFFFFu;
  uint32_t colour = kNoColour;  // 0xRRGGBB
  bool throwOnDraw = false;
  int draws = 0, clicks = 0, shows = 0, hides = 0, activates = 0, deactivates = 0, enables = 0, disables = 0,
      finishes = 0;
  SMouseDownEvent lastClick{};
};

using ProbePane = TProbe<LPane>;

class ProbeView : public TProbe<LView> {
 public:
  using TProbe<LView>::TProbe;
  void SubImageChanged(LView* sub) override {
    ++subImageChanges;
    lastChangedSubImage = sub;
  }

  int subImageChanges = 0;
  LView* lastChangedSubImage = nullptr;
};

// A pane record built in code: visible and enabled, no bindings.
inline SPaneInfo PaneInfo(LView* super, int32_t left, int32_t top, int16_t width, int16_t height,
                          PaneIDT id = kPaneIDUndefined, SBooleanRect bindings = {0, 0, 0, 0}) {
  return SPaneInfo{id, width, height, true, true, bindings, left, top, 0, super};
}

inline SViewInfo ViewInfo(int32_t imageWidth, int32_t imageHeight, SPoint32 scrollPos = {0, 0},
                          SPoint32 scrollUnit = {1, 1}, int16_t reconcile = 0) {
  return SViewInfo{{imageWidth, imageHeight}, scrollPos, scrollUnit, reconcile};
}

// A finished view (its states follow its container's) and a finished pane.
// The image is the frame's size unless given.
inline ProbeView* AddView(LView* super, int32_t left, int32_t top, int16_t width, int16_t height,
                          int32_t imageWidth = 0, int32_t imageHeight = 0, PaneIDT id = kPaneIDUndefined,
                          bool reconcile = false) {
  auto* view = new ProbeView(PaneInfo(super, left, top, width, height, id),
                             ViewInfo(imageWidth ? imageWidth : width, imageHeight ? imageHeight : height, {0, 0},
                                      {1, 1}, reconcile ? 1 : 0));
  view->FinishCreate();
  return view;
}

inline ProbePane* AddPane(LView* super, int32_t left, int32_t top, int16_t width, int16_t height,
                          SBooleanRect bind = {0, 0, 0, 0}, PaneIDT id = kPaneIDUndefined) {
  auto* pane = new ProbePane(PaneInfo(super, left, top, width, height, id, bind));
  pane->FinishCreate();
  return pane;
}

// Geometry at a glance.
inline SDimension16 SizeOf(const LPane& p) {
  SDimension16 s;
  p.GetFrameSize(s);
  return s;
}

inline SPoint32 Where(const LPane& p) {
  SPoint32 w;
  p.GetFrameLocation(w);
  return w;
}

inline SPoint32 ScrollOf(const LView& v) {
  SPoint32 p;
  v.GetScrollPosition(p);
  return p;
}

inline SPoint32 ImageAt(const LView& v) {
  SPoint32 p;
  v.GetImageLocation(p);
  return p;
}

inline Point OriginOf(const LView& v) {
  Point p;
  v.GetPortOrigin(p);
  return p;
}

inline bool SameRect(const Rect& r, int16_t top, int16_t left, int16_t bottom, int16_t right) {
  return r.top == top && r.left == left && r.bottom == bottom && r.right == right;
}

// Big-endian bytes of a resource record.
class Record {
 public:
  Record& I8(uint8_t v) {
    mBytes.push_back(v);
    return *this;
  }
  Record& I16(int32_t v) { return I8(uint8_t(uint32_t(v) >> 8)).I8(uint8_t(v)); }
  Record& I32(int32_t v) { return I16(int32_t(uint32_t(v) >> 16)).I16(v); }

  // The 30 bytes of a pane record.
  Record& Pane(PaneIDT id, int16_t width, int16_t height, bool visible, bool enabled, SBooleanRect bind,
               int32_t left, int32_t top, int32_t userCon, int32_t superView) {
    I32(id).I16(width).I16(height).I8(visible).I8(enabled);
    I8(bind.left).I8(bind.top).I8(bind.right).I8(bind.bottom);
    return I32(left).I32(top).I32(userCon).I32(superView);
  }
  // The 26 bytes of a view record.
  Record& View(int32_t width, int32_t height, int32_t scrollH, int32_t scrollV, int32_t unitH, int32_t unitV,
               int16_t reconcile) {
    return I32(width).I32(height).I32(scrollH).I32(scrollV).I32(unitH).I32(unitV).I16(reconcile);
  }

  // The 16 bytes of a control record.
  Record& Control(int32_t valueMessage, int32_t value, int32_t minValue, int32_t maxValue) {
    return I32(valueMessage).I32(value).I32(minValue).I32(maxValue);
  }
  // A look record: kind, text traits ID, title.
  Record& Look(int16_t kind, int16_t textTraits, const char* title) {
    I16(kind).I16(textTraits).I8(uint8_t(std::strlen(title)));
    for (const char* c = title; *c != 0; ++c) I8(uint8_t(*c));
    return *this;
  }
  // The 13 bytes a scroller reads after its view record.
  Record& Scroller(int16_t hLeft, int16_t hRight, int16_t vTop, int16_t vBottom, PaneIDT scrolledView,
                   bool live) {
    return I16(hLeft).I16(hRight).I16(vTop).I16(vBottom).I32(scrolledView).I8(live);
  }
  Record& Append(const Record& more) {
    mBytes.insert(mBytes.end(), more.mBytes.begin(), more.mBytes.end());
    return *this;
  }

  // Items of an object stream.
  Record& Tag(uint32_t tag) { return I32(int32_t(tag)); }
  // 'objd', the counted length, the class ID and the class data.
  Record& Object(uint32_t classID, const Record& data) {
    return Tag(FourCC("objd")).I32(data.Size() + 4).I32(int32_t(classID)).Append(data);
  }

  std::vector<uint8_t>& Bytes() { return mBytes; }
  int32_t Size() const { return int32_t(mBytes.size()); }

 private:
  std::vector<uint8_t> mBytes;
};
