// The Mac-style event dispatcher. Framework windows dispatch their own Win32
// messages (LWindow::DispatchEvent), so here the dispatcher is only the base
// of the modal dialog handler, which calls its mouse and update handlers.
// Most handlers do nothing; the few that act are noted. Its attachments are
// those of LAttachable.
#pragma once

#include <cstdint>

#include <windows.h>

#include "LAttachable.h"

class LEventDispatcher : public virtual LAttachable {
 public:
  LEventDispatcher() = default;
  ~LEventDispatcher() override = default;
  LEventDispatcher(const LEventDispatcher&) = delete;
  LEventDispatcher& operator=(const LEventDispatcher&) = delete;

  virtual void DispatchEvent(const MSG& event) {}
  // The current mouse tracker takes the record; without one the idlers get
  // time.
  virtual void UseIdleTime(const MSG& event);
  virtual void UpdateMenus() {}
  virtual void AdjustCursor(const MSG& event) {}
  virtual void EventMouseDown(const MSG& event) {}
  virtual void ClickMenuBar(const MSG& event) {}
  // To the last pane clicked, if any.
  virtual void EventMouseUp(const MSG& event);
  virtual void EventKeyDown(const MSG& event) {}
  // To the target's key handling, if there is a target.
  virtual void EventAutoKey(const MSG& event);
  virtual void EventKeyUp(const MSG& event) {}
  virtual void EventDisk(const MSG& event) {}
  // Updates the framework window whose handle the record names (hwnd).
  virtual void EventUpdate(const MSG& event);
  virtual void EventActivate(const MSG& event) {}
  // By the top byte of the message field: 0xFA (mouse moved) to the mouse
  // tracker, else idle time; 0x01 resume (bit 0 set) or suspend.
  virtual void EventOS(const MSG& event);
  // The desktop's resume (not available: it throws -4), then, without a
  // target, the top commander restores its target.
  virtual void EventResume(const MSG& event);
  virtual void EventSuspend(const MSG& event) {}
  virtual void EventHighLevel(const MSG& event) {}
};
