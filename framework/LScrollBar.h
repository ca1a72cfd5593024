// Scroll bars: control panes whose visible part is a native "SCROLLBAR"
// child window. The window that holds it receives the native scroll
// notifications and hands them to the bar (DoScrolling), which finds itself
// in the child's user data; the bar turns them into moves of its value,
// counted in scroll units of the scrolled view, and broadcasts them.
#pragma once

#include <cstdint>

#include <windows.h>

#include "LControlPane.h"

// Messages a scroll bar broadcasts.
constexpr MessageT kMsgScrollPartDone = 203;   // parameter: the bar
constexpr MessageT kMsgScrollThumbDone = 204;  // parameter: the bar
constexpr MessageT kMsgScrollAction = 205;     // parameter: an SScrollAction

// Parts of a scroll bar; every part from the thumb up counts as the thumb.
constexpr int16_t kScrollPartUpArrow = 20;    // or left
constexpr int16_t kScrollPartDownArrow = 21;  // or right
constexpr int16_t kScrollPartPageUp = 22;
constexpr int16_t kScrollPartPageDown = 23;
constexpr int16_t kScrollPartThumb = 129;

// Control kinds of scroll bars: live scrolling follows the thumb.
constexpr int16_t kScrollBarKind = 384;
constexpr int16_t kLiveScrollBarKind = 386;

class LScrollBar;

struct SScrollAction {
  LScrollBar* scrollBar;
  int16_t part;
  int32_t value;
};

class LScrollBar : public LControlPane {
 public:
  static constexpr ClassIDT kStandardLookID = FourCC("isba");

  // The control pane from its records and its look's, then the native bar.
  LScrollBar(LStream* stream, ClassIDT lookID);
  // Empty title, text traits 0, kind 386 when live (else 384).
  LScrollBar(const SPaneInfo& paneInfo, MessageT valueMessage, int32_t value, int32_t minValue, int32_t maxValue,
             bool liveScrolling, ClassIDT lookID);
  ~LScrollBar() override;

  // The native bar is enabled only while the range holds more than one
  // value; deactivated it is disabled.
  void ActivateSelf() override;
  void DeactivateSelf() override;
  // The control pane's, then kMsgScrollThumbDone (thumb parts) or
  // kMsgScrollPartDone with the bar.
  void DoneTracking(int16_t hotSpot, bool goodTrack) override;
  // From a look that tracks the parts itself: a thumb part moves the value;
  // then kMsgScrollAction.
  void DoTrackAction(int16_t hotSpot, int32_t value) override;

  // The range from the scrolled view's measures in scroll units: a whole
  // image that fits the frame disables the native bar and makes the range
  // 0..0; otherwise the native bar gets 0..total - 1 with that page and
  // position, and the control 0..total - page. Nothing without a native bar.
  virtual void SetScrollInfo(int total, int page, int position);
  // One native notification (SB_LINEUP ... SB_ENDSCROLL) with the 16-bit
  // thumb position.
  virtual void DoScrolling(int code, int16_t thumbPosition);

  // The bar whose native window this is; null for a window that is not a
  // scroll bar or carries no bar.
  static LScrollBar* FromNativeWindow(HWND window);

 private:
  void InitScrollBar();
  // The native window's page size; 5 when it cannot be read.
  int32_t NativePageSize() const;
};
