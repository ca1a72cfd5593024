#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "CInstantPlayer.h"
#include "EffectContext.h"
#include "LApplication.h"
#include "LCommander.h"
#include "LException.h"
#include "RenderTree.h"
#include "SteppedPlayerSeams.h"
#include "TestHost.h"
#include "ThreadTime.h"
#include "Thrown.h"

namespace {

// Messages the test posts to drive the player during a preview, as the
// application's keys and buttons do.
enum : UINT {
  kStop = WM_APP + 1,
  kPauseResume,
  kNext,
  kPrev,
};

LRESULT CALLBACK DriverProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  CInstantPlayer* player = static_cast<CInstantPlayer*>(CPlayer::sPlayer);
  switch (message) {
    case kStop:
      player->StopPreviewToRam();
      return 0;
    case kPauseResume:
      player->PauseResume();
      return 0;
    case kNext:
      player->NextFrame();
      return 0;
    case kPrev:
      player->PrevFrame();
      return 0;
    default:
      return DefWindowProcA(window, message, w, l);
  }
}

class PaneDouble : public CPlayerClient {
 public:
  void PrepareToPlay() override {}
  void PlayOneFrame(int32_t frame) override { played.push_back(frame); }
  void PlayStopped() override {}
  int32_t PrepareToPreview(int32_t count, const int32_t* list) override {
    asked.push_back(count);
    firstListed.push_back(list[0]);
    return room < count ? room : count;
  }
  void PreviewOneFrame(int32_t frame) override {
    shown.push_back(frame);
    if (onShow) onShow(frame);
  }
  void PreviewStopped() override { ++stopped; }
  void DisposeCache() override { ++disposed; }
  bool NeedsRendering(int32_t) override { return true; }

  int32_t room = 1000;
  int stopped = 0;
  int disposed = 0;
  std::vector<int32_t> asked, firstListed, shown, played;
  std::function<void(int32_t)> onShow;
};

class InstantPlayerTest : public ::testing::Test {
 protected:
  InstantPlayerTest() : context(&host, false), tree(&context) {
    host.SetFrameSize(32, 24);
    host.SetFrameRate(10.0f);
    host.InitTotal(30);
    host.InitPart(0);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &DriverProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "InstantPlayerDriver";
    RegisterClassA(&wc);
    driver = CreateWindowA("InstantPlayerDriver", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  ~InstantPlayerTest() override {
    DestroyWindow(driver);
  }
  void Post(UINT message) { PostMessageA(driver, message, 0, 0); }
  // The replayed frames: those after the render phase of count frames.
  static std::vector<int32_t> After(const std::vector<int32_t>& v, size_t count) {
    return v.size() > count ? std::vector<int32_t>(v.begin() + count, v.end()) : std::vector<int32_t>();
  }

  SteppedSeams::InPlace seams;
  TestHost host;
  EffectContext context;
  RenderTree tree;
  HWND driver = nullptr;
};

TEST_F(InstantPlayerTest, AllFramesFitAPreviewReplayedUntilStopped) {
  LApplication app;
  CInstantPlayer player(&tree);
  PaneDouble pane;
  pane.onShow = [&](int32_t) {
    if (pane.shown.size() == 31 + 35) Post(kStop);
  };
  pane.PreviewToRam();
  // Asked once for the whole effect, then for the run from the part.
  EXPECT_EQ(pane.asked, (std::vector<int32_t>{31, 31}));
  EXPECT_EQ(pane.firstListed, (std::vector<int32_t>{0, 0}));
  std::vector<int32_t> replay = After(pane.shown, 31);
  ASSERT_EQ(replay.size(), 35u);
  for (size_t i = 0; i < replay.size(); ++i) EXPECT_EQ(replay[i], int32_t(i % 31)) << i;
  EXPECT_FALSE(player.KeepsPreviewing());
  EXPECT_FALSE(player.IsPreviewing());
  EXPECT_EQ(pane.stopped, 2);  // the question, then the preview
}

// The system's own clock and rest, watched: every reading of the clock and
// every rest the replay asks for, with the reading before it and the
// reading after it.
struct Watched {
  static std::vector<uint64_t>& Readings() {
    static std::vector<uint64_t> readings;
    return readings;
  }
  struct Rest {
    uint64_t before, after;
    uint32_t asked;
  };
  static std::vector<Rest>& Rests() {
    static std::vector<Rest> rests;
    return rests;
  }
  static uint64_t Clock() {
    const uint64_t now = PlayerSeams::SystemNow();
    Readings().push_back(now);
    return now;
  }
  static void Wait(uint32_t milliseconds) {
    const uint64_t before = Readings().empty() ? 0 : Readings().back();
    PlayerSeams::SystemRest(milliseconds);
    Rests().push_back(Rest{before, PlayerSeams::SystemNow(), milliseconds});
  }
};

// The replay on the system's own clock and rest, ten frames looped at 20 a
// second. What a loaded machine does to the wall clock (a rest that ends
// late, a frame shown late) is no fault: the checks hold the replay to the
// clock's readings as it took them, so that they fail on a player that is
// wrong, not on a machine that is slow.
TEST_F(InstantPlayerTest, TheReplayRestsBetweenFramesAndShowsEachOnTheWallClock) {
  Watched::Readings().clear();
  Watched::Rests().clear();
  PlayerSeams::SetClock(&Watched::Clock);
  PlayerSeams::SetWait(&Watched::Wait);
  host.SetFrameRate(20.0f);
  host.InitTotal(9);
  LApplication app;
  CInstantPlayer player(&tree);
  PaneDouble pane;
  // Each replayed frame, and the clock's reading that chose it.
  std::vector<int32_t> frames;
  std::vector<uint64_t> chosenAt;
  size_t firstRest = 0;
  uint64_t cpuStart = 0, cpuEnd = 0;
  pane.onShow = [&](int32_t frame) {
    if (pane.shown.size() <= 10) return;  // the render phase
    if (frames.empty()) {
      cpuStart = ThreadProcessorMilliseconds();
      firstRest = Watched::Rests().size();
    }
    frames.push_back(frame);
    chosenAt.push_back(Watched::Readings().back());
    if (frames.size() == 30) {
      cpuEnd = ThreadProcessorMilliseconds();
      Post(kStop);
    }
  };
  pane.PreviewToRam();
  PlayerSeams::SetClock(nullptr);
  PlayerSeams::SetWait(nullptr);
  ASSERT_EQ(frames.size(), 30u);
  // Each frame follows the one before by as many frames as the clock moved
  // on between the readings that chose them (frame times of 50 ms): a frame
  // the clock passed by while the machine was busy is skipped, no other. The
  // first is the frame the clock says since the replay's start (its first
  // reading; the render phase reads no clock).
  auto framesOn = [](int32_t from, int32_t to, uint64_t ms, int32_t slack) {
    const int32_t moved = (to - from + 10) % 10, least = int32_t(ms / 50 % 10);
    return moved == least || moved == (least + slack) % 10;
  };
  EXPECT_TRUE(framesOn(0, frames[0], chosenAt[0] - Watched::Readings().front(), 0))
      << frames[0] << " first, " << chosenAt[0] - Watched::Readings().front() << " ms after the start";
  int skipped = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    const uint64_t ms = chosenAt[i] - chosenAt[i - 1];
    EXPECT_TRUE(framesOn(frames[i - 1], frames[i], ms, 1)) << i << ": " << frames[i] << " after " << frames[i - 1]
                                                           << " in " << ms << " ms";
    EXPECT_NE(frames[i], frames[i - 1]) << i;
    skipped += (frames[i] - frames[i - 1] + 10) % 10 - 1;
  }
  // Resting, not polling: every rest asked for ends by the next frame's time
  // (at most a frame time, never none), the replay reads the clock a few
  // times a frame, and the thread uses a small share of a processor.
  const std::vector<Watched::Rest> rests(Watched::Rests().begin() + ptrdiff_t(firstRest), Watched::Rests().end());
  ASSERT_GE(rests.size(), 29u);
  std::vector<int64_t> late;
  for (const Watched::Rest& r : rests) {
    EXPECT_GE(r.asked, 1u);
    EXPECT_LE(r.asked, 50u);
    late.push_back(int64_t(r.after - r.before) - int64_t(r.asked));
  }
  EXPECT_LE(Watched::Readings().size(), size_t(10 * (30 + skipped) + 40));
  // The system's rest ends when it was asked to (a message ends it earlier
  // now and then): in the middle of them, late by less than a frame time
  // however loaded the machine.
  std::sort(late.begin(), late.end());
  EXPECT_LT(late[late.size() / 2], 50) << "the rests end late";
  const uint64_t wall = chosenAt.back() - chosenAt.front();
  EXPECT_LT(cpuEnd - cpuStart, wall / 5 + 20) << "processor ms over " << wall << " ms";
}

TEST_F(InstantPlayerTest, APaneThatHoldsTwentyPlaysInRealTime) {
  LApplication app;
  CInstantPlayer player(&tree);
  PaneDouble pane;
  pane.room = 20;
  pane.PreviewToRam();
  EXPECT_EQ(pane.asked, (std::vector<int32_t>{31}));
  EXPECT_TRUE(pane.shown.empty());
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_TRUE(player.IsPreviewing());
  EXPECT_EQ(pane.disposed, 1);
  player.DoPlay();
  EXPECT_EQ(pane.played, (std::vector<int32_t>{1}));
  player.StopPreviewToRam();
  EXPECT_FALSE(player.IsPreviewing());
}

TEST_F(InstantPlayerTest, PausedReplayStepsAndResumesFromTheSteppedFrame) {
  LApplication app;
  CInstantPlayer player(&tree);
  PaneDouble pane;
  bool posted = false;
  pane.onShow = [&](int32_t frame) {
    if (pane.shown.size() <= 31) return;
    if (frame == 5 && !posted) {
      posted = true;
      for (UINT m : {kPauseResume, kNext, kNext, kPrev, kNext, kPauseResume}) Post(m);
    }
    if (frame == 9) Post(kStop);
  };
  pane.PreviewToRam();
  EXPECT_EQ(After(pane.shown, 31), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 6, 7, 8, 9}));
  EXPECT_FALSE(player.Paused());
}

TEST_F(InstantPlayerTest, StoppingWhilePausedResumesFirst) {
  LApplication app;
  CInstantPlayer player(&tree);
  PaneDouble pane;
  pane.onShow = [&](int32_t frame) {
    if (pane.shown.size() == 31 + 3) {
      Post(kPauseResume);
      Post(kStop);
    }
    (void)frame;
  };
  pane.PreviewToRam();
  EXPECT_FALSE(player.Paused());
  EXPECT_EQ(After(pane.shown, 31), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_GE(pane.disposed, 2);
}

TEST_F(InstantPlayerTest, AQuitDuringThePreviewEndsIt) {
  LApplication app;
  CInstantPlayer player(&tree);
  PaneDouble pane;
  pane.onShow = [&](int32_t) {
    if (pane.shown.size() == 31 + 2) PostQuitMessage(0);
  };
  pane.PreviewToRam();
  EXPECT_EQ(After(pane.shown, 31).size(), 2u);
  EXPECT_EQ(app.GetState(), LApplication::programState_Quitting);
  EXPECT_FALSE(player.IsPreviewing());
}

TEST_F(InstantPlayerTest, WithoutAnApplicationThePreviewThrows) {
  LCommander* top = LCommander::GetTopCommander();
  LCommander::SetTopCommander(nullptr);
  {
    CInstantPlayer player(&tree);
    PaneDouble pane;
    EXPECT_EQ(ThrownCode([&] { pane.PreviewToRam(); }), err_NilPointer);
    EXPECT_FALSE(player.IsPreviewing());
    EXPECT_EQ(pane.stopped, 2);
    EXPECT_EQ(player.GetTimer(), nullptr);
  }
  LCommander::SetTopCommander(top);
}

TEST_F(InstantPlayerTest, APlayerThatStopsIdlingEndsThePreview) {
  LApplication app;
  CInstantPlayer player(&tree);
  PaneDouble pane;
  pane.onShow = [&](int32_t) {
    if (pane.shown.size() == 31 + 4) player.StopIdling();
  };
  pane.PreviewToRam();
  EXPECT_EQ(After(pane.shown, 31).size(), 4u);
  EXPECT_FALSE(player.KeepsPreviewing());
}

}  // namespace
