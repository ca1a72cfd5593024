// A render call through the program loaded as a video editor loads it asks
// nothing of the system beyond its own memory (testsupport/KernelCalls.h:
// no call on a kernel object, no question about the processors, no file,
// no registry key, no window message, no sleep): under some systems each
// such call is a round trip to a server,
// tens to hundreds of microseconds on a loaded machine, as much as a light
// call's whole work. Counted on every thread of the program (the pool's
// workers too), once the first calls have started the program, made its
// pool and the blocks it keeps.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCalls.h"
#include "ProgramFiles.h"
#include "RenderCalls.h"

namespace {

// The workers of the program's pool: min(the process's processors, 4), and
// no pool on one processor.
int32_t PoolWorkers(bool oneProcessor) {
  if (oneProcessor) return 0;
  DWORD_PTR mine = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &system)) return -1;
  int32_t processors = 0;
  for (uint64_t m = uint64_t(mine); m != 0; m &= m - 1) ++processors;
  return processors < 2 ? 0 : processors < 4 ? processors : 4;
}

// Whether `workers` threads of the program are asleep (and no other),
// within a bound; asked every millisecond.
bool WorkersAsleep(int32_t workers) {
  const ULONGLONG until = GetTickCount64() + 30000;
  for (;;) {
    if (KernelCalls::Asleep() == workers) return true;
    if (GetTickCount64() >= until) return false;
    Sleep(1);
  }
}

TEST(RenderCallKernelCalls, ARenderCallMakesNone) {
  struct Size {
    int32_t width, height, fieldType;
  } const sizes[] = {{64, 40, 1}, {64, 40, 0}, {720, 480, 1}};
  // The program on one processor (every job on the calling thread) and on
  // the processors the process has (a pool, where there are two or more).
  for (bool oneProcessor : {true, false}) {
    const std::string copy = ProgramCopy("vkx-kernel-calls-" + std::to_string(GetCurrentProcessId()) +
                                         (oneProcessor ? "-1" : "-all") + ".exe");
    ASSERT_FALSE(copy.empty());
    HMODULE module = nullptr;
    const FunctionControlFn control = LoadProgram(module, copy);
    ASSERT_NE(control, nullptr);
    ASSERT_GT(KernelCalls::Redirect(module, oneProcessor), 0);
    for (const Size& s : sizes) {
      YUY2RenderCall call(s.width, s.height, s.fieldType, 0, YUY2Ramp(s.width, s.height, 7, 0),
                          YUY2Ramp(s.width, s.height, 13, 0));
      for (int32_t frame : {0, 15, 29}) {
        call.record.frame = frame;
        ASSERT_EQ(call.RenderThrough(control), 1);
      }
      // The pool's workers make their threads' storage as they start, once:
      // the count begins when they sleep.
      ASSERT_TRUE(WorkersAsleep(PoolWorkers(oneProcessor)));
      KernelCalls::Reset();
      for (int32_t frame = 0; frame < 30; ++frame) {
        call.record.frame = frame;
        ASSERT_EQ(call.RenderThrough(control), 1) << frame;
      }
      EXPECT_EQ(KernelCalls::Total(), 0) << (oneProcessor ? "one processor, " : "a pool, ") << s.width << " x "
                                         << s.height << (s.fieldType != 0 ? " in fields: " : " in frames: ")
                                         << KernelCalls::Made();
      // A small frame's work stays on the calling thread: no worker is
      // woken for it, even by calls that each find every worker asleep (a
      // large frame's work wakes them then).
      if (s.width * s.height > 64 * 40) continue;
      KernelCalls::Reset();
      const int32_t workers = PoolWorkers(oneProcessor);
      for (int32_t frame = 0; frame < 30; frame += 3) {
        ASSERT_TRUE(WorkersAsleep(workers)) << "of " << workers << " workers " << KernelCalls::Asleep()
                                            << " asleep before frame " << frame;
        call.record.frame = frame;
        ASSERT_EQ(call.RenderThrough(control), 1) << frame;
      }
      EXPECT_EQ(KernelCalls::PoolWaits(), 0) << s.width << " x " << s.height << ": " << KernelCalls::Made();
    }
  }
}

}  // namespace
