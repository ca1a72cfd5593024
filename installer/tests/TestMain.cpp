// The main of the installer library's tests: a crash ends the run at once.
#include <gtest/gtest.h>

#include "CrashReport.h"

int main(int argc, char** argv) {
  StopOnCrash();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
