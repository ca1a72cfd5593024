// The main of every test executable: dialogs and beeps are captured, and each
// test starts with no captures, no injected allocation failures and the real
// system information.
#include <gtest/gtest.h>

#include <cstdio>

#include "Captured.h"
#include "ParamDescription.h"
#include "ResourceImp.h"
#include "SystemInfo.h"
#include "UMemoryFaults.h"

namespace {
// A crash ends the run with a marker and a failing exit code, whatever the
// system would otherwise do with it.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "\nVKX-CRASH: exception 0x%08lX at %p\n",
               static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

class ResetSeams : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    Captured::Clear();
    UMemoryFaults::Reset();
    USystemInfo::ClearOverrides();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { UMemoryFaults::Reset(); }
};
}  // namespace

int main(int argc, char** argv) {
  // A crash must never wait on a Windows error dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&ReportCrash);
  Captured::Install();
  // As the program's start-up does: its own module holds its resources.
  SetApplicationInstance(GetModuleHandleA(nullptr));
  SetResourceInstance(GetModuleHandleA(nullptr));
  // The program's start-up: the global parameter table.
  ParamDescription::Startup();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSeams);
  return RUN_ALL_TESTS();
}
