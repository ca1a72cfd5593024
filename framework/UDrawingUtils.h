// The device loop of the looks: the depth a look draws for, found once from
// the display.
#pragma once

#include <cstdint>

#include "MacTypes.h"
#include "UDrawingState.h"

class UDrawingUtils {
 public:
  // Every device counts as active.
  static bool IsActiveScreenDevice(const void* device) { return true; }
  static void SetHiliteModeOn() {}
};

// while (loop.NextDepth(depth)) { ... } runs its body once, with the
// display's bits per pixel; the clip region is restored at the end of the
// scope.
class StColorDrawLoop {
 public:
  explicit StColorDrawLoop(const Rect& frame);
  ~StColorDrawLoop();
  StColorDrawLoop(const StColorDrawLoop&) = delete;
  StColorDrawLoop& operator=(const StColorDrawLoop&) = delete;

  // The first call opens a context on the display, gives its depth and
  // answers true; the next closes it and answers false.
  bool NextDepth(int16_t& outDepth);
  const Rect& GetFrame() const { return mFrame; }

 private:
  StClipRgnState mSavedClip;
  Rect mFrame;
  HDC mScreenDC;
  bool mDone;
};
