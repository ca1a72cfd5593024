// The processor time the calling thread has used, for tests that bound the
// work a call does: unlike the wall clock, it does not grow while a loaded
// machine leaves the thread waiting for a processor.
#pragma once

#include <windows.h>

#include <cstdint>

// Milliseconds of processor time (user and kernel) the calling thread has
// used so far (the system counts it in steps of its clock tick).
inline uint64_t ThreadProcessorMilliseconds() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000; };
  return ms(kernel) + ms(user);
}
