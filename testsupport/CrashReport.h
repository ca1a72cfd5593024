// A crash ends a test run at once with a marker (VKX-CRASH, which CTest takes
// as a failure) and a failing exit code, never waiting on a debugger or an
// error box. Header only: the installer library's tests use it too, and they
// link nothing of the program.
#pragma once

#include <windows.h>

#include <cstdio>

namespace vkx_crash {
// What was running, named in the report when set (TestWatchdog.h sets it to
// the running test's name).
inline const char*& Running() {
  static const char* running = nullptr;
  return running;
}

inline LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  const char* running = Running() != nullptr && Running()[0] != 0 ? Running() : nullptr;
  std::fprintf(stderr, "\nVKX-CRASH: exception 0x%08lX at %p%s%s\n",
               static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
               info->ExceptionRecord->ExceptionAddress, running != nullptr ? " in " : "",
               running != nullptr ? running : "");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}
}  // namespace vkx_crash

// Call first in a test program's main.
inline void StopOnCrash() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&vkx_crash::ReportCrash);
}
