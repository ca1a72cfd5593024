// The loaded program called from several host threads at once, as a host
// that renders transitions side by side calls it: each thread gives the
// program its own effect's settings (command 12) before each frame it asks
// for (command 31). The program answers one call after another: no call
// sees another's half-done work, so no crash, no frame torn between two
// effects or two renders; and each thread keeps the settings it gave, so
// every frame is byte for byte the frame of the thread's own effect that
// the program renders alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "EffectBuilder.h"
#include "LibraryHost.h"
#include "PreparedEffects.h"
#include "ProgramFiles.h"
#include "RenderCalls.h"

namespace {

constexpr int32_t kWidth = 64, kHeight = 48, kDuration = 30;
constexpr int kThreads = 4, kRendersEach = 500;

std::vector<uint8_t> Ramp(int32_t step, int32_t offset) {
  std::vector<uint8_t> bytes(size_t(kWidth) * 2 * kHeight);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(16 + (i * size_t(step) + size_t(offset)) % 220);
  return bytes;
}

// Frame `frame` of the effect the program holds, in fields, through the
// export; empty when the call did not answer 1.
std::vector<uint8_t> Render(FunctionControlFn control, int32_t frame) {
  YUY2RenderCall call(kWidth, kHeight, 1, frame, Ramp(7, 0), Ramp(13, 5));
  call.record.duration = kDuration;
  if (call.RenderThrough(control) != 1) return {};
  return call.out;
}

// The user-data blocks of four effects that differ in every frame but the
// first and the last: the starting transition on a flat track, a cube, a
// sphere and a page turn.
std::vector<std::vector<uint8_t>> FourEffects() {
  StRealShapes real;
  std::vector<std::vector<uint8_t>> blocks;
  const uint8_t shapes[] = {BaseShape::kFlatShape, BaseShape::kCubeShape, BaseShape::kSphereShape,
                            BaseShape::kPageTurnShape};
  for (uint8_t shape : shapes) {
    PreparedEffects::Recipe recipe{"Threads", "Shape " + std::to_string(shape), "A thread's own", shape, 1,
                                   kDuration};
    LibraryHost host;
    std::string error;
    const std::vector<uint8_t> settings =
        EffectBuilder::Settings(host, PreparedEffects::FixtureEffect(recipe), error);
    EXPECT_FALSE(settings.empty()) << error;
    blocks.push_back(UserDataBlock(settings));
  }
  return blocks;
}

TEST(OverlappingCalls, FourHostThreadsEachImportingItsOwnEffectGetTheirOwnEffectsFrames) {
  HMODULE module = nullptr;
  const FunctionControlFn control = LoadProgram(module);
  ASSERT_NE(control, nullptr) << ProgramPath();
  const std::vector<std::vector<uint8_t>> blocks = FourEffects();
  ASSERT_EQ(blocks.size(), size_t(kThreads));

  // Each effect's frames 1 to 28 rendered by one thread alone: the four
  // effects differ in every one of them.
  std::vector<std::vector<std::vector<uint8_t>>> alone(kThreads);
  for (int e = 0; e < kThreads; ++e) {
    ASSERT_EQ(control(0, 12, const_cast<uint8_t*>(blocks[size_t(e)].data())), 1);
    for (int32_t frame = 0; frame < kDuration; ++frame) alone[size_t(e)].push_back(Render(control, frame));
  }
  for (int32_t frame = 1; frame < kDuration - 1; ++frame) {
    for (int e = 0; e < kThreads; ++e) {
      ASSERT_FALSE(alone[size_t(e)][size_t(frame)].empty()) << e << " " << frame;
      for (int f = 0; f < e; ++f)
        ASSERT_NE(alone[size_t(e)][size_t(frame)], alone[size_t(f)][size_t(frame)]) << e << " " << f << " " << frame;
    }
  }

  // Four threads, each its own effect's block before each frame it asks for.
  struct Tally {
    int answered = 0, own = 0, another = 0, none = 0;
    std::string firstWrong;
  } tallies[kThreads];
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  auto host = [&](int t) {
    Tally& tally = tallies[t];
    std::vector<uint8_t> block = blocks[size_t(t)];
    ++ready;
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kRendersEach; ++i) {
      const int32_t frame = 1 + (i * 7 + t * 5) % (kDuration - 2);
      if (control(0, 12, block.data()) != 1) continue;
      const std::vector<uint8_t> got = Render(control, frame);
      if (got.empty()) continue;
      ++tally.answered;
      int which = -1;
      for (int e = 0; e < kThreads && which < 0; ++e)
        if (got == alone[size_t(e)][size_t(frame)]) which = e;
      if (which == t) {
        ++tally.own;
      } else if (which >= 0) {
        ++tally.another;
      } else {
        if (tally.none++ == 0) tally.firstWrong = "frame " + std::to_string(frame) + " of call " + std::to_string(i);
      }
    }
  };
  const ULONGLONG start = GetTickCount64();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(host, t);
  while (ready.load() < kThreads) std::this_thread::yield();
  go = true;
  for (std::thread& t : threads) t.join();
  const ULONGLONG took = GetTickCount64() - start;

  int answered = 0, own = 0, another = 0;
  for (int t = 0; t < kThreads; ++t) {
    const Tally& k = tallies[t];
    EXPECT_EQ(k.answered, kRendersEach) << "thread " << t;
    EXPECT_EQ(k.none, 0) << "thread " << t << ": frames that the program alone never renders, the first "
                         << k.firstWrong;
    EXPECT_EQ(k.own, kRendersEach) << "thread " << t;
    EXPECT_EQ(k.another, 0) << "thread " << t << ": frames of another thread's effect";
    answered += k.answered;
    own += k.own;
    another += k.another;
  }
  std::printf("%d host threads, %d renders each after an import: %d calls in %llu ms; %d frames compared, "
              "%d of the thread's own effect, %d of the effect another thread gave just before\n",
              kThreads, kRendersEach, 2 * kThreads * kRendersEach, took, answered, own, another);
  control(0, 12, nullptr);
}

}  // namespace
