/*
 * Gives callers a resource copy of their own, the momentary state of a key and the milliseconds a
 * scope took.
 */
#include "ModelUtilities.h"

#include <mmsystem.h>

#include "MemoryMgr.h"
#include "ResourceImp.h"

Handle DefaultResource::GetContent(uint32_t type, int16_t id) {
  Handle h = Get1Resource(type, id);
  if (h == nullptr) return nullptr;
  DetachResource(h);
  if (IsResourceHandle(h)) {
    // The copy could not be made (MemError -108): the module's data is not
    // the caller's to keep.
    DisposeHandle(h);
    return nullptr;
  }
  return h;
}

// The high bit is the state at this moment; the other bits are masked off.
int16_t IsKeyPressed(uint16_t key) { return (GetAsyncKeyState(key) & 0x8000) != 0 ? 1 : 0; }

uint32_t StTimerTask::sStopWatch = 0;

StTimerTask::StTimerTask() : mStart(0), mPeriod(0) {
  TIMECAPS caps;
  if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) {
    sStopWatch = 0;
    return;
  }
  UINT period = caps.wPeriodMin > 1 ? caps.wPeriodMin : 1;
  if (period > caps.wPeriodMax) period = caps.wPeriodMax;
  if (period == 0 || timeBeginPeriod(period) != TIMERR_NOERROR) {
    sStopWatch = 0;
    return;
  }
  mPeriod = period;
  mStart = timeGetTime();
}

StTimerTask::~StTimerTask() {
  if (mPeriod == 0) return;
  // Unsigned subtraction survives the timer's wrap past 32 bits: start 0xFFFFFFF0 and end 0x10
  // give 32.
  sStopWatch = timeGetTime() - mStart;
  timeEndPeriod(mPeriod);
}
