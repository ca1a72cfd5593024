// The reports of a test program that cannot finish, run by their own CTest
// entries (foundation/CMakeLists.txt): a test that hangs is named when it
// runs past its limit, and a test that crashes is named in the crash report.
// Disabled here: the entries run them with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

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

TEST(TestWatchdog, ANamedTestIsTheOneRunning) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->test_suite_name(), "TestWatchdog");
}
