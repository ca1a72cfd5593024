/*
 * Keeps a native scroll bar window and a control value in step. InitScrollBar creates the window
 * and stores the bar in its user data, where FromNativeWindow finds it again. SetScrollInfo feeds
 * range and position to both; DoScrolling goes the other way, turning a native code into a new
 * value, telling the listeners and then placing the native thumb. DoTrackAction and DoneTracking
 * send the same messages for a look that tracks the parts itself.
 */
#include "LScrollBar.h"

#include <algorithm>
#include <cstring>

#include "LControlImp.h"
#include "ResourceImp.h"
#include "WindowsImp.h"

namespace {
const char kNativeClass[] = "SCROLLBAR";
constexpr int kNativeControlID = 100;
const unsigned char kNoTitle[] = {0};
}  // namespace

LScrollBar::LScrollBar(LStream* stream, ClassIDT lookID) : LControlPane(stream, lookID) { InitScrollBar(); }

LScrollBar::LScrollBar(const SPaneInfo& paneInfo, MessageT valueMessage, int32_t value, int32_t minValue,
                       int32_t maxValue, bool liveScrolling, ClassIDT lookID)
    : LControlPane(paneInfo, lookID, liveScrolling ? kLiveScrollBarKind : kScrollBarKind, kNoTitle, 0,
                   valueMessage, value, minValue, maxValue, 0) {
  InitScrollBar();
}

LScrollBar::~LScrollBar() {
  // Notifications that still arrive for the native bar find no bar.
  if (mNativeWindow != nullptr) SetWindowLongPtrA(mNativeWindow, GWLP_USERDATA, 0);
}

void LScrollBar::InitScrollBar() {
  Rect frame;
  if (CalcPortFrameRect(frame)) {
    DWORD style = WS_CHILD | WS_VISIBLE;
    // A square frame counts as vertical; without this style the native bar is horizontal.
    if (RectWidth(frame) <= RectHeight(frame)) style |= SBS_VERT;
    HWND window = NewSystemWindow(0, kNativeClass, nullptr, style, frame.left, frame.top, RectWidth(frame),
                                  RectHeight(frame), GetWindowPtr(), reinterpret_cast<HMENU>(kNativeControlID),
                                  GetApplicationInstance(), nullptr);
    if (window != nullptr) {
      mNativeWindow = window;
      // Stored once the window exists, so notifications sent during its creation find no bar.
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
  }
  // A value of 12 in a range of 0..10 is handed to the look as 10; if the range is reversed, the
  // minimum wins.
  int32_t value = std::max(mMinValue, std::min(mValue, mMaxValue));
  if (mControlImp != nullptr) mControlImp->SetValue(value);
}

LScrollBar* LScrollBar::FromNativeWindow(HWND window) {
  if (window == nullptr) return nullptr;
  char className[16] = "";
  // The class is checked first because other windows may keep something else in their user data.
  if (GetClassNameA(window, className, sizeof className) == 0 || lstrcmpiA(className, kNativeClass) != 0) {
    return nullptr;
  }
  return reinterpret_cast<LScrollBar*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// ---------------------------------------------------------------------------
// States

void LScrollBar::ActivateSelf() {
  if (mNativeWindow != nullptr) EnableSystemWindow(mNativeWindow, mMinValue < mMaxValue);
}

void LScrollBar::DeactivateSelf() {
  if (mNativeWindow != nullptr) EnableSystemWindow(mNativeWindow, false);
}

// ---------------------------------------------------------------------------
// Range and notifications

void LScrollBar::SetScrollInfo(int total, int page, int position) {
  if (mNativeWindow == nullptr) return;
  if (total <= page) {
    // The whole image shows: the native bar keeps its own range.
    EnableSystemWindow(mNativeWindow, false);
    LControl::SetMinValue(0);
    LControl::SetMaxValue(0);
    LControl::SetValue(0);
    return;
  }
  EnableSystemWindow(mNativeWindow, true);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // With total 100 and page 20 the native range is 0..99, but its thumb stops at 99 - 20 + 1 = 80,
  // which is also the control's maximum, 100 - 20.
  info.nMax = total - 1;
  info.nPage = UINT(page);
  info.nPos = position;
  if (::SetScrollInfo(mNativeWindow, SB_CTL, &info, TRUE) == 0) {
    SetScrollRange(mNativeWindow, SB_CTL, 0, total - 1, TRUE);
  }
  LControl::SetMinValue(0);
  LControl::SetMaxValue(int32_t(std::min<int64_t>(int64_t(total) - page, INT32_MAX)));
  LControl::SetValue(position);
}

int32_t LScrollBar::NativePageSize() const {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_PAGE;
  if (mNativeWindow == nullptr || !GetScrollInfo(mNativeWindow, SB_CTL, &info)) return 5;
  return int32_t(info.nPage);
}

// Left and right codes have the same numbers as up and down, so horizontal bars need no cases of
// their own. With a page of 20, a page down asks to go from 30 to 50.
void LScrollBar::DoScrolling(int code, int16_t thumbPosition) {
  switch (code) {
    case SB_LINEUP:
      IncrementValue(-1);
      break;
    case SB_LINEDOWN:
      IncrementValue(1);
      break;
    case SB_PAGEUP:
      IncrementValue(-NativePageSize());
      break;
    case SB_PAGEDOWN:
      IncrementValue(NativePageSize());
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      LControl::SetValue(thumbPosition);
      break;
    case SB_TOP:
      LControl::SetValue(0);
      break;
    case SB_BOTTOM:
      LControl::SetValue(mMaxValue);
      break;
    case SB_ENDSCROLL:
      BroadcastMessage(kMsgScrollThumbDone, this);
      // The value has not changed here, so neither the action message nor the thumb update is due.
      return;
    default:
      break;
  }
  // Every native scroll, arrows and pages too, reaches the listeners as a
  // move of the thumb to an absolute value.
  SScrollAction action{this, kScrollPartThumb, GetValue()};
  BroadcastMessage(kMsgScrollAction, &action);
  // A native bar does not keep its thumb at a new place unless told to. The value is read again
  // because a listener may have changed it.
  if (mNativeWindow != nullptr) SetScrollPos(mNativeWindow, SB_CTL, GetValue(), TRUE);
}

void LScrollBar::DoneTracking(int16_t hotSpot, bool goodTrack) {
  LControlPane::DoneTracking(hotSpot, goodTrack);
  BroadcastMessage(hotSpot >= kScrollPartThumb ? kMsgScrollThumbDone : kMsgScrollPartDone, this);
}

void LScrollBar::DoTrackAction(int16_t hotSpot, int32_t value) {
  // For arrows and pages the value is just passed on; LScrollerView steps the bar itself.
  if (hotSpot >= kScrollPartThumb) LControl::SetValue(value);
  SScrollAction action{this, hotSpot, value};
  BroadcastMessage(kMsgScrollAction, &action);
}
