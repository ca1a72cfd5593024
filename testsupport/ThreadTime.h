// The processor time the calling thread has used, for tests that bound the
// work a call does: unlike the wall clock, it does not grow while a loaded
// machine leaves the thread waiting for a processor. And, for the
// benchmarks, any thread's processor time and the threads of this process.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <vector>

// Milliseconds of processor time (user and kernel) the calling thread has
// used so far (the system counts it in steps of its clock tick).
inline uint64_t ThreadProcessorMilliseconds() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000; };
  return ms(kernel) + ms(user);
}

// Seconds of processor time (user and kernel) the thread has used so far,
// in the system's steps; 0 when it cannot be read.
inline double ThreadProcessorSeconds(HANDLE thread) {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0.0;
  auto s = [](const FILETIME& t) { return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7; };
  return s(kernel) + s(user);
}

// Seconds of processor time (user and kernel) this process's threads have
// used so far, those that ended included; 0 when it cannot be read.
inline double ProcessProcessorSeconds() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0.0;
  auto s = [](const FILETIME& t) { return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7; };
  return s(kernel) + s(user);
}

// The ids of this process's threads now.
inline std::vector<DWORD> ProcessThreadIds() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
  CloseHandle(snapshot);
  return ids;
}
