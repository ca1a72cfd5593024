#include <gtest/gtest.h>

#include <windows.h>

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

// A clock that moves only when the replay rests, by as much as each rest of
// a script takes: on time, late (a loaded machine), cut short by a message
// for the thread, late by more than two frame times. Every reading and every
// rest, with the clock when it was asked for, is recorded.
struct Scripted {
  struct Rest {
    uint64_t at;
    uint32_t asked;
  };
  static uint64_t& Now() {
    static uint64_t now = 0;
    return now;
  }
  static std::vector<uint64_t>& Readings() {
    static std::vector<uint64_t> readings;
    return readings;
  }
  static std::vector<Rest>& Rests() {
    static std::vector<Rest> rests;
    return rests;
  }
  static uint64_t Clock() {
    Readings().push_back(Now());
    return Now();
  }
  static void Wait(uint32_t milliseconds) {
    const uint32_t taken[6] = {milliseconds, milliseconds + 20, milliseconds / 2, milliseconds, milliseconds + 110,
                               milliseconds};
    Rests().push_back(Rest{Now(), milliseconds});
    Now() += taken[(Rests().size() - 1) % 6];
  }
};

// The replay of ten frames looped at 20 a second (a frame every 50 ms) on
// the scripted clock: it reads the clock once a rest, shows the frame the
// reading calls for when it changed (skipping those the clock passed by,
// no other), and rests until the next frame is due, whatever the rest
// before took.
TEST_F(InstantPlayerTest, TheReplayRestsUntilTheNextFrameIsDueAndShowsTheFrameTheClockCallsFor) {
  Scripted::Now() = 5000;
  Scripted::Readings().clear();
  Scripted::Rests().clear();
  PlayerSeams::SetClock(&Scripted::Clock);
  PlayerSeams::SetWait(&Scripted::Wait);
  host.SetFrameRate(20.0f);
  host.InitTotal(9);
  LApplication app;
  CInstantPlayer player(&tree);
  PaneDouble pane;
  pane.onShow = [&](int32_t) {
    if (pane.shown.size() == 10 + 30) Post(kStop);
  };
  pane.PreviewToRam();
  // The render phase reads no clock: the replay began at 5000.
  ASSERT_FALSE(Scripted::Readings().empty());
  EXPECT_EQ(Scripted::Readings().front(), 5000u);
  const std::vector<int32_t> replayed = After(pane.shown, 10);
  ASSERT_EQ(replayed.size(), 30u);
  // Worked out by hand from the script: frame 2 shown at 120 ms rests 30;
  // cut short at 135, the frame is not shown again and the rest is the 15
  // ms left; at 310 (frames 4 and 5 passed by while the clock ran late)
  // frame 6, then a rest of 40.
  EXPECT_EQ(std::vector<int32_t>(replayed.begin(), replayed.begin() + 12),
            (std::vector<int32_t>{0, 1, 2, 3, 6, 7, 8, 9, 0, 3, 4, 5}));
  std::vector<uint32_t> asked;
  for (size_t i = 0; i < 12; ++i) asked.push_back(Scripted::Rests()[i].asked);
  EXPECT_EQ(asked, (std::vector<uint32_t>{50, 50, 30, 15, 50, 40, 50, 50, 30, 15, 50, 40}));
  // Throughout: one reading of the clock before each rest (the replay's
  // start besides), each rest asked for lasts until the next frame is due
  // (never 0, never past it), and each reading shows its frame, once.
  const std::vector<Scripted::Rest>& rests = Scripted::Rests();
  ASSERT_EQ(Scripted::Readings().size(), rests.size() + 1);
  int32_t last = -1;
  size_t shown = 0;
  for (size_t i = 0; i < rests.size(); ++i) {
    const uint64_t elapsed = rests[i].at - 5000;
    EXPECT_EQ(Scripted::Readings()[i + 1], rests[i].at) << i;
    EXPECT_EQ(rests[i].asked, 50 - elapsed % 50) << "rest " << i << " at " << elapsed << " ms";
    const int32_t due = int32_t(elapsed / 50 % 10);
    if (due == last) continue;
    ASSERT_LT(shown, replayed.size()) << i;
    EXPECT_EQ(replayed[shown++], due) << "rest " << i << " at " << elapsed << " ms";
    last = due;
  }
  EXPECT_EQ(shown, replayed.size());
  PlayerSeams::SetClock(nullptr);
  PlayerSeams::SetWait(nullptr);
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
