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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EffectBuilder.h"
#include "HostThread.h"
#include "LibraryHost.h"
#include "PreparedEffects.h"
#include "ProgramFiles.h"
#include "RenderCalls.h"

namespace {

constexpr int32_t kWidth = 64, kHeight = 48, kDuration = 30;
constexpr int kThreads = 4, kRendersEach = 500;

// Frame `frame` of the effect the program holds, in fields, through the
// export; empty when the call did not answer 1.
std::vector<uint8_t> Render(FunctionControlFn control, int32_t frame) {
  YUY2RenderCall call(kWidth, kHeight, 1, frame, YUY2Ramp(kWidth, kHeight, 7, 0), YUY2Ramp(kWidth, kHeight, 13, 5));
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

// Frames 0 to kDuration - 1 of each effect, by effect.
typedef std::vector<std::vector<std::vector<uint8_t>>> Frames;

// Each effect's frames rendered by one thread alone, checked to differ from
// effect to effect in frames 1 to 28; empty when they do not.
Frames RenderedAlone(FunctionControlFn control, const std::vector<std::vector<uint8_t>>& blocks) {
  Frames alone(blocks.size());
  for (size_t e = 0; e < blocks.size(); ++e) {
    if (control(0, 12, const_cast<uint8_t*>(blocks[e].data())) != 1) return Frames();
    for (int32_t frame = 0; frame < kDuration; ++frame) alone[e].push_back(Render(control, frame));
  }
  for (int32_t frame = 1; frame < kDuration - 1; ++frame) {
    for (size_t e = 0; e < alone.size(); ++e) {
      EXPECT_FALSE(alone[e][size_t(frame)].empty()) << e << " " << frame;
      for (size_t f = 0; f < e; ++f) {
        EXPECT_NE(alone[e][size_t(frame)], alone[f][size_t(frame)]) << e << " " << f << " " << frame;
        if (alone[e][size_t(frame)].empty() || alone[e][size_t(frame)] == alone[f][size_t(frame)]) return Frames();
      }
    }
  }
  return alone;
}

// The effect whose frame `frame` the bytes are, or -1.
int WhichEffect(const Frames& alone, int32_t frame, const std::vector<uint8_t>& got) {
  for (size_t e = 0; e < alone.size(); ++e)
    if (got == alone[e][size_t(frame)]) return int(e);
  return -1;
}

// What a thread's frames were: its own effect's, another's, or none the
// program renders alone.
struct FrameTally {
  int own = 0, another = 0, none = 0;
  std::string firstWrong;
  void Count(const Frames& alone, int effect, int32_t frame, const std::vector<uint8_t>& got,
             const std::string& call) {
    const int which = WhichEffect(alone, frame, got);
    if (which == effect) {
      ++own;
      return;
    }
    ++(which >= 0 ? another : none);
    if (another + none == 1) firstWrong = call + ", frame " + std::to_string(frame) + ": " +
                                          (which >= 0 ? "effect " + std::to_string(which) : "no effect's");
  }
  void ExpectOwn(int frames, const char* whose) const {
    EXPECT_EQ(own, frames) << whose << ": " << another << " of another effect, " << none << " of none; the first "
                           << firstWrong;
  }
};

// A frame of the transition other than the first and the last, for call k.
int32_t FrameOf(int k) { return 1 + (k * 7) % (kDuration - 2); }

// The program loaded as a video editor loads it, the four effects' blocks
// and their frames rendered alone.
struct LoadedEffects {
  LoadedEffects() {
    HMODULE module = nullptr;
    control = LoadProgram(module);
    EXPECT_NE(control, nullptr) << ProgramPath();
    if (control == nullptr) return;
    blocks = FourEffects();
    alone = RenderedAlone(control, blocks);
  }
  bool Ready() const {
    return control != nullptr && blocks.size() == size_t(kThreads) && alone.size() == blocks.size();
  }
  // Asks for the frame on the calling thread and counts what it was.
  void RenderAndCount(FrameTally& tally, int effect, int32_t frame, const std::string& call) const {
    tally.Count(alone, effect, frame, Render(control, frame), call);
  }
  // Imports the effect on the calling thread.
  void Import(int effect) { EXPECT_EQ(control(0, 12, blocks[size_t(effect)].data()), 1); }
  // A short-lived host thread: imports the effect, asks for frame
  // FrameOf(k) and ends.
  void ShortLived(FrameTally& tally, int effect, int k) {
    OnAThreadOfItsOwn([&] {
      Import(effect);
      RenderAndCount(tally, effect, FrameOf(k), "short thread " + std::to_string(k));
    });
  }

  FunctionControlFn control = nullptr;
  std::vector<std::vector<uint8_t>> blocks;
  Frames alone;
};

TEST(OverlappingCalls, FourHostThreadsEachImportingItsOwnEffectGetTheirOwnEffectsFrames) {
  LoadedEffects loaded;
  ASSERT_TRUE(loaded.Ready());
  const FunctionControlFn control = loaded.control;
  std::vector<std::vector<uint8_t>>& blocks = loaded.blocks;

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
      const int which = WhichEffect(loaded.alone, frame, got);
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

// One host thread imports its effect once and asks for a frame after each
// of 200 short-lived threads that import another effect, ask for a frame
// and end without a word to the program: every frame is the thread's own
// effect's, as the program renders it alone.
TEST(OverlappingCalls, ALongLivedThreadKeepsItsEffectWhileShortLivedThreadsComeAndGo) {
  LoadedEffects loaded;
  ASSERT_TRUE(loaded.Ready());
  HostThread longLived;
  longLived.Run([&] { loaded.Import(0); });
  FrameTally kept, shortLived;
  for (int k = 0; k < 200; ++k) {
    loaded.ShortLived(shortLived, 1 + k % 3, k);
    longLived.Run([&, k] {
      loaded.RenderAndCount(kept, 0, FrameOf(k + 3), "after short thread " + std::to_string(k));
    });
  }
  kept.ExpectOwn(200, "the long-lived thread");
  shortLived.ExpectOwn(200, "the short-lived threads");
  std::printf("a long-lived thread's 200 frames after 200 short-lived threads: %d of its own effect, %d of another, "
              "%d of none\n", kept.own, kept.another, kept.none);
  loaded.control(0, 12, nullptr);
}

// 64 live host threads, each of which imported one of two effects, keep
// them while 200 short-lived threads import one of the two others, ask for
// a frame and end, one after another, the live threads asking for frames
// in turns meanwhile and all of them at the end.
TEST(OverlappingCalls, SixtyFourLiveThreadsKeepTheirEffectsWhileOthersComeAndGo) {
  LoadedEffects loaded;
  ASSERT_TRUE(loaded.Ready());
  std::vector<std::unique_ptr<HostThread>> live;
  for (int t = 0; t < 64; ++t) {
    live.emplace_back(new HostThread);
    live.back()->Run([&, t] { loaded.Import(t % 2); });
  }
  FrameTally kept, shortLived;
  auto renderOn = [&](int t, int k) {
    live[size_t(t)]->Run([&, t, k] {
      loaded.RenderAndCount(kept, t % 2, FrameOf(k + t),
                            "live thread " + std::to_string(t) + " after short thread " + std::to_string(k));
    });
  };
  for (int k = 0; k < 200; ++k) {
    loaded.ShortLived(shortLived, 2 + k % 2, k);
    renderOn(k % 64, k);
  }
  for (int t = 0; t < 64; ++t) renderOn(t, 200);
  kept.ExpectOwn(200 + 64, "the live threads");
  shortLived.ExpectOwn(200, "the short-lived threads");
  loaded.control(0, 12, nullptr);
}

}  // namespace
