// The main of every test executable: dialogs and beeps are captured, and each
// test starts with no captures, no injected allocation failures and the real
// system information.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "AllocationHooks.h"
#include "Captured.h"
#include "CrashReport.h"
#include "ParamDescription.h"
#include "ResourceImp.h"
#include "SystemInfo.h"
#include "TestWatchdog.h"
#include "UMemoryFaults.h"

namespace {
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
  StopOnCrash();
  // Every allocation of the program must pass through the test main's
  // allocation functions, or the sweeps and the counts see nothing.
  {
    const int64_t before = LiveAllocations();
    std::unique_ptr<int> probe(new int(1));
    if (LiveAllocations() != before + 1) {
      std::fprintf(stderr, "VKX-CRASH: the test program does not use the test main's allocation functions\n");
      return 3;
    }
  }
  Captured::Install();
  // As the program's start-up does: its own module holds its resources.
  SetApplicationInstance(GetModuleHandleA(nullptr));
  SetResourceInstance(GetModuleHandleA(nullptr));
  // The program's start-up: the global parameter table.
  ParamDescription::Startup();
  bool desktop = true;
  const uint64_t limit = vkx_watch::TakeLimit(&argc, argv, &desktop);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSeams);
  StartTestWatchdog(limit, desktop);
  return RUN_ALL_TESTS();
}
