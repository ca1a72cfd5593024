// Win32 messages as event records, the one mouse tracker of the program that
// receives mouse messages while it holds the capture, and Mac-style questions
// about the user's input.
#pragma once

#include <cstdint>

#include "MacTypes.h"

class LPane;

// A copy of one Win32 message.
struct XEventRecord {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // milliseconds of the system clock
  POINT pt;    // screen coordinates

  XEventRecord();
  explicit XEventRecord(Point where);
  explicit XEventRecord(const MSG& msg);
  // The current message's time and cursor position.
  XEventRecord(HWND window, UINT msg, WPARAM w, LPARAM l);

  // The same message as a Win32 message record.
  MSG AsMSG() const;

  // Keys down at the moment of the call: Shift 0x0200, Ctrl 0x0100, Alt
  // 0x0800, right Shift 0x2000, right Alt 0x4000, right Ctrl 0x8000.
  static uint16_t GetModifiers();
};

class XTrackable {
 public:
  XTrackable();
  // A tracker that goes while it is current stops being current and gives
  // the capture back.
  virtual ~XTrackable();
  XTrackable(const XTrackable&) = delete;
  XTrackable& operator=(const XTrackable&) = delete;

  virtual bool DoMouseDown(const XEventRecord&) { return false; }
  virtual bool DoMouseDoubleClick(const XEventRecord&) { return false; }
  virtual void DoMouseUp(const XEventRecord&) {}
  virtual void DoTracking(const XEventRecord&) {}
  virtual bool DoSetCursor(const XEventRecord&) { return false; }
  virtual void DoCancelTracking() {}

  // Routing of the window procedure: false when no tracker is current.
  static bool ProcessMouseDown(const XEventRecord& ev);
  // Answers whether the mouse moved since the last message.
  static bool ProcessTracking(const XEventRecord& ev);
  static bool ProcessMouseUp(const XEventRecord& ev);
  static bool ProcessSetCursor(const XEventRecord& ev);
  static void CancelTracking();
  static bool IsTracking();

  // Becomes the current tracker with the mouse captured for the pane's window.
  void Capture(LPane* pane);
  // Whether this tracker still captures: it has a pane and is current.
  bool CheckCapture();
  void ClearCapture();

  static XTrackable* sCurrentTrackable;
  static Point fLastMousePos;

 protected:
  LPane* mCapturePane;
  bool mCapturing;
};

// The cursor position in screen coordinates.
void GetMouse(Point* where);
// Whether the left mouse button is down now.
bool StillDown();
uint32_t GetDblTime();
// Whether a message is waiting; it is copied, not removed. The mask is not used.
bool OSEventAvail(int16_t mask, XEventRecord* ev);
// Ticks of 1/60 second since the system started.
uint32_t TickCount();
// The ticks of a millisecond count: ms times the single-precision 0.06.
uint32_t TicksFromMilliseconds(uint32_t ms);
void SysBeep(int16_t duration);
// Returns at once.
void Delay(int32_t ticks, uint32_t* finalTicks);
// The one alert of the platform layer: "Something" in a box titled "Alert Box".
int16_t Alert(int16_t alertId, void* filter);
