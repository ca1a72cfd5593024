// The drag manager's process-wide handlers, and telling a click from the
// start of a drag.
#pragma once

#include <cstdint>

#include "MacTypes.h"

struct OpaqueDragReference;
typedef int16_t (*DragTrackingHandler)(int16_t message, HWND window, void* refCon,
                                       OpaqueDragReference* drag);
typedef int16_t (*DragReceiveHandler)(HWND window, void* refCon, OpaqueDragReference* drag);

enum : OSErr { duplicateHandlerErr = -1855 };

struct OpaqueDragReference {
  static DragTrackingHandler sTrackingHandler;
  static DragReceiveHandler sReceiveHandler;

  // -1855 while another handler is installed (null removes it); else 0.
  static OSErr SetTrackingHandler(DragTrackingHandler handler);
  static OSErr SetReceiveHandler(DragReceiveHandler handler);
};

OSErr RemoveTrackingHandler(DragTrackingHandler handler, HWND window);
OSErr RemoveReceiveHandler(DragReceiveHandler handler, HWND window);

// Waits on the thread's mouse messages: true as soon as the mouse leaves the
// system's drag rectangle around the start point (screen coordinates), that
// move staying queued; false when a button message comes first (it stays
// queued) or when no message is waiting and the left button is up.
bool WaitMouseMoved(Point start);
