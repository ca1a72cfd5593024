// The main of the installer library's tests: a crash ends the run at once,
// and a test that runs past its limit ends it (TestWatchdog.h).
#include <gtest/gtest.h>

#include "CrashReport.h"
#include "TestWatchdog.h"

int main(int argc, char** argv) {
  StopOnCrash();
  bool desktop = true;
  const uint64_t limit = vkx_watch::TakeLimit(&argc, argv, &desktop);
  ::testing::InitGoogleTest(&argc, argv);
  StartTestWatchdog(limit, desktop);
  return RUN_ALL_TESTS();
}
