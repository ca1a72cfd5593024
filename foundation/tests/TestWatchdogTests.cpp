// The reports of a test program that cannot finish, run by their own CTest
// entries (foundation/CMakeLists.txt): a test that hangs is named when it
// runs past its limit, and a test that crashes is named in the crash report.
// Disabled here: the entries run them with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "TestWatchdog.h"

TEST(TestWatchdog, DISABLED_AHangIsNamed) {
  // Waits for an event that nothing sets.
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, INFINITE);
  CloseHandle(never);
}

TEST(TestWatchdog, DISABLED_ACrashIsNamed) {
  std::atomic<int*> nowhere{nullptr};
  *nowhere.load() = 1;
}

// The name the watchdog and the crash report would give is the running
// test's, and its clock runs.
TEST(TestWatchdog, ANamedTestIsTheOneRunning) {
  EXPECT_STREQ(vkx_watch::RunningName(), "TestWatchdog.ANamedTestIsTheOneRunning");
  EXPECT_EQ(vkx_crash::Running(), vkx_watch::RunningName());
  const uint64_t started = vkx_watch::StartedAt().load();
  EXPECT_NE(started, 0u);
  EXPECT_LE(started, GetTickCount64());
}
