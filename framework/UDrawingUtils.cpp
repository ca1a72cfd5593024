/*
 * Gives a drawing loop at most one pass and holds the screen's device context during it.
 */
#include "UDrawingUtils.h"

StColorDrawLoop::StColorDrawLoop(const Rect& frame)
    : mFrame(frame), mScreenDC(nullptr), mDone(false) {}

StColorDrawLoop::~StColorDrawLoop() {
  // Still open here only if the loop was left early.
  if (mScreenDC != nullptr) ReleaseDC(nullptr, mScreenDC);
}

bool StColorDrawLoop::NextDepth(int16_t& outDepth) {
  if (mScreenDC != nullptr) {
    ReleaseDC(nullptr, mScreenDC);
    mScreenDC = nullptr;
    mDone = true;
  }
  if (mDone) return false;
  mScreenDC = GetDC(nullptr);
  if (mScreenDC == nullptr) {
    mDone = true;
    return false;
  }
  // 32 bits on 1 plane give 32.
  outDepth = int16_t(GetDeviceCaps(mScreenDC, BITSPIXEL) * GetDeviceCaps(mScreenDC, PLANES));
  return true;
}
