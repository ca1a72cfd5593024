// A value of each thread in a slot of the system's: its initial value, each
// thread's own, the thread's last error left alone, no allocation on any
// thread, one shared value where the system has no slot left; and the
// runtime's storage of a thread made beforehand, or refused without harm.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "AllocationHooks.h"
#include "UMemoryFaults.h"
#include "XThreadValue.h"

namespace {

// Runs f on a thread of its own, made with nothing of the runtime's, and
// waits for it to end.
template <typename F>
void OnAThreadOfItsOwn(F& f) {
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* arg) -> DWORD {
        (*static_cast<F*>(arg))();
        return 0;
      },
      &f, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

XThreadValue<int32_t> gCount{-7};
XThreadValue<uint32_t> gState{1u};
XThreadValue<int16_t> gError{-108};
XThreadValue<HWND> gWindow{nullptr};
XThreadValue<const char*> gName{"initial"};

}  // namespace

TEST(XThreadValue, EachThreadReadsTheInitialValueUntilItWritesItsOwn) {
  static const char* const kMine = "this thread's";
  gCount = 0;  // zero is a value of its own, not the initial one
  gState = 0xFFFFFFFFu;
  gError = 0;
  gWindow = reinterpret_cast<HWND>(uintptr_t(0x1234));
  gName = kMine;
  struct Seen {
    int32_t count;
    uint32_t state;
    int16_t error;
    HWND window;
    const char* name;
  } fresh{}, written{};
  auto other = [&] {
    fresh = Seen{gCount, gState, gError, gWindow, gName};
    gCount = 41;
    ++gCount;
    gState = 2u;
    gError = -1;
    gWindow = reinterpret_cast<HWND>(uintptr_t(0xBEEF));
    gName = nullptr;
    written = Seen{gCount, gState, gError, gWindow, gName};
  };
  OnAThreadOfItsOwn(other);
  EXPECT_EQ(fresh.count, -7);
  EXPECT_EQ(fresh.state, 1u);
  EXPECT_EQ(fresh.error, -108);
  EXPECT_EQ(fresh.window, nullptr);
  EXPECT_STREQ(fresh.name, "initial");
  EXPECT_EQ(written.count, 42);
  EXPECT_EQ(written.state, 2u);
  EXPECT_EQ(written.error, -1);
  EXPECT_EQ(written.window, reinterpret_cast<HWND>(uintptr_t(0xBEEF)));
  EXPECT_EQ(written.name, nullptr);
  // This thread's values stayed as it wrote them.
  EXPECT_EQ(gCount.Get(), 0);
  EXPECT_EQ(gState.Get(), 0xFFFFFFFFu);
  EXPECT_EQ(gError.Get(), 0);
  EXPECT_EQ(gWindow.Get(), reinterpret_cast<HWND>(uintptr_t(0x1234)));
  EXPECT_EQ(gName.Get(), kMine);
  EXPECT_EQ(--gCount, -1);
  gCount = -7;
  gState = 1u;
  gError = -108;
  gWindow = nullptr;
  gName = "initial";
}

TEST(XThreadValue, ReadsAndWritesLeaveTheThreadsLastErrorAsItWas) {
  XThreadValue<int32_t> fresh{5};  // its slot is taken by the first read
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(fresh.Get(), 5);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  fresh = 6;
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(fresh.Get(), 6);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fresh.Slot().HasSlot());
}

// A thread refused every allocation, the runtime's included, from its first
// instruction on: a variable used for the first time anywhere, and those
// used before on other threads, read and write without asking for any.
TEST(XThreadValue, AThreadRefusedEveryAllocationReadsAndWritesItsValues) {
  XThreadValue<int32_t> fresh{9};
  gCount = 100;  // used on this thread before
  int32_t seen[3] = {};
  auto refused = [&] {
    seen[0] = fresh;
    fresh = seen[0] + 1;
    seen[1] = fresh;
    ++gCount;
    seen[2] = gCount;
  };
  {
    StMemoryFaults faults(0, UMemoryFaults::kFromThereOn, UMemoryFaults::kEvery | UMemoryFaults::kRuntime,
                          UMemoryFaults::kOtherThreads);
    OnAThreadOfItsOwn(refused);
    EXPECT_EQ(UMemoryFaults::Refused(), 0) << "an allocation was asked for";
  }
  EXPECT_EQ(seen[0], 9);
  EXPECT_EQ(seen[1], 10);
  EXPECT_EQ(seen[2], -6);
  EXPECT_EQ(fresh.Get(), 9);
  EXPECT_EQ(gCount.Get(), 100);
  gCount = -7;
}

TEST(XThreadValue, WithNoSlotLeftItIsOneValueThatEveryThreadShares) {
  std::vector<DWORD> taken;
  taken.reserve(4096);
  XThreadValue<int32_t> shared{3};
  int32_t first = 0;
  for (DWORD slot; taken.size() < 4096 && (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
  first = shared;  // its slot asked for now, when there is none
  for (const DWORD slot : taken) TlsFree(slot);
  ASSERT_LT(taken.size(), 4096u) << "the system gives slots without end";
  EXPECT_FALSE(shared.Slot().HasSlot());
  EXPECT_EQ(first, 3);
  shared = 8;
  int32_t seen = 0;
  auto other = [&] {
    seen = shared;
    shared = 11;
  };
  OnAThreadOfItsOwn(other);
  EXPECT_EQ(seen, 8);
  EXPECT_EQ(shared.Get(), 11);
}

// A thread whose first blocks are refused is told so, and lives; with the
// runtime's storage made first, it throws and catches with every block
// refused (the exception's own record comes from the runtime's reserve).
TEST(ThreadRuntimeStorage, RefusedItIsToldAndTheThreadLives) {
  int32_t made = -1;
  auto refused = [&] { made = MakeThreadRuntimeStorage() ? 1 : 0; };
  {
    StMemoryFaults faults(0, UMemoryFaults::kFromThereOn, UMemoryFaults::kRuntime, UMemoryFaults::kOtherThreads);
    OnAThreadOfItsOwn(refused);
    EXPECT_GE(UMemoryFaults::Refused(), 1);
  }
  EXPECT_EQ(made, 0);
}

TEST(ThreadRuntimeStorage, MadeFirstTheThreadThrowsAndCatchesWithEveryBlockRefused) {
  AllocationHooks::UseTheRuntimesReserve();
  std::atomic<int32_t> step{0};
  int32_t made = -1, caught = 0;
  auto thread = [&] {
    made = MakeThreadRuntimeStorage() ? 1 : 0;
    step.store(1);
    while (step.load() != 2) SwitchToThread();
    for (int32_t i = 0; i < 3; ++i) {
      try {
        throw std::bad_alloc();
      } catch (const std::bad_alloc&) {
        ++caught;
      }
    }
  };
  const HANDLE handle = CreateThread(
      nullptr, 0,
      [](void* arg) -> DWORD {
        (*static_cast<decltype(thread)*>(arg))();
        return 0;
      },
      &thread, 0, nullptr);
  ASSERT_NE(handle, nullptr);
  while (step.load() != 1) SwitchToThread();
  {
    StMemoryFaults faults(0, UMemoryFaults::kFromThereOn, UMemoryFaults::kEvery | UMemoryFaults::kRuntime,
                          UMemoryFaults::kOtherThreads);
    step.store(2);
    WaitForSingleObject(handle, INFINITE);
    EXPECT_GE(UMemoryFaults::Refused(), 1);  // the exceptions' own blocks
  }
  CloseHandle(handle);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(caught, 3);
}
