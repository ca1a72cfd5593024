// Small utilities of the effect model: a resource as a handle of one's own,
// the state of a key, and the stopwatch of a render.
#pragma once

#include <cstdint>

#include "MacTypes.h"

class DefaultResource {
 public:
  // The resource as an ordinary handle the caller owns and disposes of; null
  // when there is none, or when no memory can be had for the copy.
  static Handle GetContent(uint32_t type, int16_t id);
};

// 1 when the key (a virtual-key code) is down now, else 0.
int16_t IsKeyPressed(uint16_t key);

// Times one scope in milliseconds with the multimedia timer at its finest
// period, which it raises for the scope's length.
class StTimerTask {
 public:
  StTimerTask();
  ~StTimerTask();
  StTimerTask(const StTimerTask&) = delete;
  StTimerTask& operator=(const StTimerTask&) = delete;

  // The length of the last timed scope; 0 when the timer could not be used.
  static uint32_t sStopWatch;

 private:
  uint32_t mStart;
  uint32_t mPeriod;  // 0 when no period was begun
};
