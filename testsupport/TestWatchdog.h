// The test that is running, for the reports of a test program that cannot
// finish: a crash (CrashReport.h) names it, and a watchdog thread ends the
// program when one test runs past its limit, naming it (VKX-TIMEOUT, which
// CTest takes as a failure). Each CTest entry runs one suite of a program
// (cmake/vkx.cmake), so CTest names the suite and the report the test.
// Header only: the installer library's tests use it too.
//
// The limit of every test of a run: --vkx_test_limit=<seconds> (when not
// given, 300, the limit CTest's entries give: a test run by hand on a loaded
// machine has the time it has there).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CrashReport.h"

namespace vkx_watch {

// The running test's full name ("" between tests) and when it started
// (GetTickCount64, 0 between tests).
inline char* RunningName() {
  static char name[512] = "";
  return name;
}
inline std::atomic<uint64_t>& StartedAt() {
  static std::atomic<uint64_t> at{0};
  return at;
}

// Straight to the error stream, without the C runtime's locks (a hung test
// may hold them).
inline void Report(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

class Listener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::snprintf(RunningName(), 512, "%s.%s", info.test_suite_name(), info.name());
    StartedAt().store(GetTickCount64());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    StartedAt().store(0);
    RunningName()[0] = 0;
  }
};

struct Watch {
  uint64_t limitMs;
};

inline DWORD WINAPI Watching(void* parameter) {
  const uint64_t limit = static_cast<Watch*>(parameter)->limitMs;
  for (;;) {
    Sleep(250);
    const uint64_t started = StartedAt().load();
    if (started == 0 || GetTickCount64() - started <= limit) continue;
    char text[700];
    std::snprintf(text, sizeof text, "\nVKX-TIMEOUT: %s ran longer than its limit of %llu s\n", RunningName(),
                  static_cast<unsigned long long>(limit / 1000));
    Report(text);
    TerminateProcess(GetCurrentProcess(), 4);
  }
}

// A test of a suite that does not hold the desktop (--vkx_desktop=0) must
// not activate a window: the window would take the keyboard from the suite
// that holds it. The main thread's activations are watched.
inline LRESULT CALLBACK WatchActivation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    char text[800];
    std::snprintf(text, sizeof text,
                  "\nVKX-DESKTOP: %s activated a window, but its suite does not hold the desktop: "
                  "the scan of cmake/vkx_test_entries.py must see what its source uses\n",
                  RunningName()[0] != 0 ? RunningName() : "the program");
    Report(text);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The limit in seconds from --vkx_test_limit= and whether the suite holds
// the desktop (--vkx_desktop=0: it does not), taken out of argv.
inline uint64_t TakeLimit(int* argc, char** argv, bool* desktop) {
  uint64_t seconds = 300;
  const char flag[] = "--vkx_test_limit=";
  const char desktopFlag[] = "--vkx_desktop=";
  int kept = 0;
  for (int i = 0; i < *argc; ++i) {
    if (std::strncmp(argv[i], flag, sizeof flag - 1) == 0) {
      const uint64_t s = std::strtoull(argv[i] + sizeof flag - 1, nullptr, 10);
      if (s > 0) seconds = s;
      continue;
    }
    if (std::strncmp(argv[i], desktopFlag, sizeof desktopFlag - 1) == 0) {
      *desktop = argv[i][sizeof desktopFlag - 1] != '0';
      continue;
    }
    argv[kept++] = argv[i];
  }
  *argc = kept;
  argv[kept] = nullptr;
  return seconds;
}

}  // namespace vkx_watch

// Call after InitGoogleTest (the limit from vkx_watch::TakeLimit before it):
// names each test as it runs, to the crash report too, and ends the program
// when one runs past the limit.
inline void StartTestWatchdog(uint64_t limitSeconds, bool desktop) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new vkx_watch::Listener);
  vkx_crash::Running() = vkx_watch::RunningName();
  if (!desktop) SetWindowsHookExA(WH_CBT, &vkx_watch::WatchActivation, nullptr, GetCurrentThreadId());
  static vkx_watch::Watch watch;
  watch.limitMs = limitSeconds * 1000;
  HANDLE thread = CreateThread(nullptr, 0, &vkx_watch::Watching, &watch, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}
