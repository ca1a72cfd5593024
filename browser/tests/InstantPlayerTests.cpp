#include <gtest/gtest.h>

#include <windows.h>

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

// Milliseconds of processor time the calling thread has used.
uint64_t ThreadMilliseconds() {
  FILETIME created, ended, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
  auto ms = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000; };
  return ms(kernel) + ms(user);
}

TEST_F(InstantPlayerTest, TheReplayRestsBetweenFramesAndShowsEachOnTheWallClock) {
  // The system's own clock and rest: ten frames looped at 20 a second.
  PlayerSeams::SetClock(nullptr);
  PlayerSeams::SetWait(nullptr);
  host.SetFrameRate(20.0f);
  host.InitTotal(9);
  LApplication app;
  CInstantPlayer player(&tree);
  PaneDouble pane;
  std::vector<uint64_t> times;
  std::vector<int32_t> frames;
  uint64_t cpuStart = 0, cpuEnd = 0;
  pane.onShow = [&](int32_t frame) {
    if (pane.shown.size() <= 10) return;  // the render phase
    if (times.empty()) cpuStart = ThreadMilliseconds();
    times.push_back(GetTickCount64());
    frames.push_back(frame);
    if (times.size() == 30) {
      cpuEnd = ThreadMilliseconds();
      Post(kStop);
    }
  };
  pane.PreviewToRam();
  ASSERT_EQ(times.size(), 30u);
  // Each frame follows the one before; a frame the clock passed by while the
  // machine was busy is skipped, as the clock says.
  int skipped = 0;
  EXPECT_EQ(frames[0], 0);
  for (size_t i = 1; i < frames.size(); ++i) skipped += (frames[i] - frames[i - 1] + 10) % 10 - 1;
  EXPECT_LE(skipped, 3);
  // 29 frame times of 50 ms (and those skipped) from the first to the last.
  const int64_t wall = int64_t(times.back() - times.front());
  EXPECT_NEAR(wall, (29 + skipped) * 50, 40);
  // Resting, not polling: a small share of a processor.
  EXPECT_LT(cpuEnd - cpuStart, uint64_t(wall) / 5) << "processor ms over " << wall << " ms";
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
