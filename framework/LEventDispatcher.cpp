/*
 * Routes event records to the object that should act on them: the mouse tracker, the idlers, the
 * last clicked pane, the target commander or the window. When a lookup finds no object, the event
 * is dropped.
 */
#include "LEventDispatcher.h"

#include "LCommander.h"
#include "LPane.h"
#include "LPeriodical.h"
#include "LWindow.h"
#include "UDesktop.h"
#include "XTrackable.h"

void LEventDispatcher::UseIdleTime(const MSG& event) {
  if (!XTrackable::ProcessTracking(XEventRecord(event))) LPeriodical::DevoteTimeToIdlers(event);
}

void LEventDispatcher::EventMouseUp(const MSG& event) {
  if (LPane::sLastPaneClicked != nullptr) LPane::sLastPaneClicked->EventMouseUp(event);
}

void LEventDispatcher::EventAutoKey(const MSG& event) {
  if (LCommander* target = LCommander::GetTarget()) target->ProcessKeyPress(XEventRecord(event));
}

void LEventDispatcher::EventUpdate(const MSG& event) {
  if (LWindow* window = LWindow::FetchWindowObject(event.hwnd)) window->UpdatePort();
}

void LEventDispatcher::EventOS(const MSG& event) {
  // For example 0x01000001 has top byte 0x01 and bit 0 set, so it resumes, while 0x01000000
  // suspends; top bytes other than 0xFA and 0x01 are ignored.
  switch ((event.message >> 24) & 0xFF) {
    case 0xFA:
      if (!XTrackable::ProcessTracking(XEventRecord(event))) UseIdleTime(event);
      break;
    case 0x01:
      if (event.message & 1) {
        EventResume(event);
      } else {
        EventSuspend(event);
      }
      break;
    default:
      break;
  }
}

void LEventDispatcher::EventResume(const MSG&) {
  UDesktop::Resume();
  if (LCommander::GetTarget() == nullptr) {
    if (LCommander* top = LCommander::GetTopCommander()) top->RestoreTarget();
  }
}
