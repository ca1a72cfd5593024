#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "CPlayer.h"
#include "EffectContext.h"
#include "RenderTree.h"
#include "TestHost.h"

namespace {

uint64_t gNow = 0;
PlayerMemoryStatus gMemory = {0, 0};

std::vector<uint32_t> gWaits;

uint64_t TestClock() { return gNow; }
PlayerMemoryStatus TestMemory() { return gMemory; }
// The rests the replay asks for, taken at once.
void TestWait(uint32_t milliseconds) { gWaits.push_back(milliseconds); }

// Puts the test clock, memory status and rest in place for one test.
struct SeamsInPlace {
  SeamsInPlace() {
    gNow = 1000000;
    gMemory = PlayerMemoryStatus{uint64_t(1) << 32, uint64_t(1) << 33};
    gWaits.clear();
    PlayerSeams::SetClock(&TestClock);
    PlayerSeams::SetMemoryStatus(&TestMemory);
    PlayerSeams::SetWait(&TestWait);
  }
  ~SeamsInPlace() {
    PlayerSeams::SetClock(nullptr);
    PlayerSeams::SetMemoryStatus(nullptr);
    PlayerSeams::SetWait(nullptr);
  }
};

// ---- Timer ----

class PlayerTimerTest : public ::testing::Test {
 protected:
  SeamsInPlace seams;
  CPlayerTimer timer;
};

TEST_F(PlayerTimerTest, AtNtscRateASecondIsTwentyNineFrames) {
  timer.Begin(31, 100, 29.97f, kLoop);
  EXPECT_EQ(timer.GetNextFrameIndex(), 100);
  gNow += 1000;
  EXPECT_EQ(timer.GetNextFrameIndex(), 129);
  gNow += 100;  // 1100 ms: 32.967 frames, 32 mod 31
  EXPECT_EQ(timer.GetNextFrameIndex(), 101);
}

TEST_F(PlayerTimerTest, TheRestRunsFromTheLastReadingToTheNextFrame) {
  struct Case {
    float rate;
    uint64_t readAt;  // milliseconds after Begin
    uint32_t rest;
  } cases[] = {
      {29.97f, 0, 34},     // frame 1 is due at 1000 / 29.97 = 33.4 ms: the 34th
      {29.97f, 1000, 2},   // 29.97 frames read: frame 30 is due at 1001.0 ms, the 1002nd
      {10.0f, 250, 50},    // frame 3 at 300
      {10.0f, 300, 100},   // frame 3 read at its own time: frame 4 at 400
      {25.0f, 0, 40},
      {0.5f, 0, 1000},     // frame 1 two seconds away: a second at most
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " at " + std::to_string(c.readAt));
    gNow = 1000000;
    timer.Begin(31, 0, c.rate, kLoop);
    gNow += c.readAt;
    timer.GetNextFrameIndex();
    gNow += 7;  // the rest is from the reading, not from now
    EXPECT_EQ(timer.MillisecondsToNextFrame(), c.rest);
  }
  timer.End();
  EXPECT_EQ(timer.MillisecondsToNextFrame(), 0u);
}

TEST_F(PlayerTimerTest, PingPongShowsEachEndTwice) {
  timer.Begin(4, 7, 1.0f, kPingPong);
  std::vector<int32_t> seen;
  for (int i = 0; i < 10; ++i) {
    seen.push_back(timer.GetNextFrameIndex() - 7);
    gNow += 1000;
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 3, 2, 1, 0, 0, 1}));
}

TEST_F(PlayerTimerTest, PlayOnceAnswersMinusOneAfterTheLastFrame) {
  timer.Begin(3, 5, 10.0f, kPlayOnce);
  gNow += 299;
  EXPECT_EQ(timer.GetNextFrameIndex(), 7);
  gNow += 1;
  EXPECT_EQ(timer.GetNextFrameIndex(), -1);
  // Options above 2 play once too.
  timer.Begin(3, 5, 10.0f, LoopOption(7));
  gNow += 300;
  EXPECT_EQ(timer.GetNextFrameIndex(), -1);
}

TEST_F(PlayerTimerTest, RateOrCountZeroNeverRuns) {
  timer.Begin(0, 5, 30.0f, kLoop);
  EXPECT_EQ(timer.GetNextFrameIndex(), -1);
  timer.Begin(5, 5, 0.0f, kLoop);
  EXPECT_EQ(timer.GetNextFrameIndex(), -1);
  timer.Begin(5, 5, -3.0f, kLoop);
  EXPECT_EQ(timer.GetNextFrameIndex(), -1);
  timer.Begin(5, 5, 30.0f, kLoop);
  EXPECT_EQ(timer.GetNextFrameIndex(), 5);
  timer.End();
  EXPECT_EQ(timer.GetNextFrameIndex(), -1);
}

TEST_F(PlayerTimerTest, PausingAndSteppingResumesFromTheSteppedFrame) {
  timer.Begin(31, 0, 10.0f, kLoop);
  gNow += 500;
  EXPECT_EQ(timer.GetNextFrameIndex(), 5);
  timer.Pause();
  gNow += 2000;
  EXPECT_EQ(timer.NextFrame(), 6);
  EXPECT_EQ(timer.NextFrame(), 7);
  EXPECT_EQ(timer.NextFrame(), 8);
  timer.Resume();
  EXPECT_EQ(timer.GetNextFrameIndex(), 8);
  gNow += 100;
  EXPECT_EQ(timer.GetNextFrameIndex(), 9);
}

TEST_F(PlayerTimerTest, SteppingWrapsAtBothEndsOfTheRun) {
  timer.Begin(4, 10, 10.0f, kLoop);
  gNow += 300;
  EXPECT_EQ(timer.GetNextFrameIndex(), 13);
  timer.Pause();
  EXPECT_EQ(timer.NextFrame(), 10);
  EXPECT_EQ(timer.PrevFrame(), 13);
  EXPECT_EQ(timer.PrevFrame(), 12);
  timer.Resume();  // net -1
  EXPECT_EQ(timer.GetNextFrameIndex(), 12);
}

TEST_F(PlayerTimerTest, ResumeAtRateZeroMovesNothing) {
  timer.Begin(4, 0, 0.0f, kLoop);
  timer.Pause();
  timer.NextFrame();
  timer.NextFrame();
  timer.Resume();
  EXPECT_EQ(timer.GetNextFrameIndex(), -1);
}

// ---- Player ----

// A client that records what the player tells it and keeps room for a
// chosen number of frames.
class RecordingClient : public CPlayerClient {
 public:
  void PrepareToPlay() override { ++prepared; }
  void PlayOneFrame(int32_t frame) override { played.push_back(frame); }
  void PlayStopped() override { ++stopped; }
  void UpdateFrame(int32_t frame) override { updated.push_back(frame); }
  int32_t PrepareToPreview(int32_t count, const int32_t* list) override {
    listed.assign(list, list + count);
    return room < count ? room : count;
  }
  void PreviewOneFrame(int32_t frame) override {
    shown.push_back(frame);
    if (onShow) onShow(frame);
  }
  void PreviewStopped() override { ++previewStopped; }
  void DisposeCache() override { ++disposed; }
  bool NeedsRendering(int32_t frame) override {
    asked.push_back(frame);
    if (frame == throwAt) throw 1;
    return needs;
  }

  int32_t room = 1000;
  bool needs = true;
  int32_t throwAt = -1;
  int prepared = 0;
  int stopped = 0;
  int previewStopped = 0;
  int disposed = 0;
  std::vector<int32_t> played, updated, listed, shown, asked;
  std::function<void(int32_t)> onShow;
};

// A player whose interruption the test decides, stepping the clock a frame
// at every question.
class TestPlayer : public CPlayer {
 public:
  using CPlayer::CPlayer;
  bool PreviewInterrupted() override {
    ++questions;
    // The clock moves a step before every question of the replay but its
    // first, so the replay shows the run's first frame first.
    if (GetTimer() == nullptr)
      replayQuestions = 0;
    else if (replayQuestions++ > 0)
      gNow += stepMs;
    return interrupt ? interrupt() : false;
  }
  bool IsMouseTracking() const override { return tracking; }
  int questions = 0;
  int replayQuestions = 0;
  uint64_t stepMs = 0;
  bool tracking = false;
  std::function<bool()> interrupt;
};

// The test host with a total of 0, which a real host never has.
struct PlayerHost : TestHost {
  void ForceTotal(int32_t total) { mTotal = total; }
};

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() : context(&host, false), tree(&context) {
    host.SetFrameSize(32, 24);
    host.SetFrameRate(10.0f);
    host.InitTotal(30);
  }
  // The bytes of one preview frame.
  uint64_t FrameBytes() {
    const PixWorld& d = host.GetDestFrame();
    return uint64_t(d.Height()) * uint64_t(d.GetRowBytes());
  }

  SeamsInPlace seams;
  PlayerHost host;
  EffectContext context;
  RenderTree tree;
};

TEST_F(PlayerTest, OnePlayerAndItsClients) {
  {
    TestPlayer player(&tree);
    EXPECT_EQ(CPlayer::sPlayer, &player);
    EXPECT_TRUE(player.IsIdling());
    {
      RecordingClient a, b;
      EXPECT_EQ(player.GetPlayList().GetCount(), 2u);
      player.AddToPlayList(&a);
      EXPECT_EQ(player.GetPlayList().GetCount(), 2u);
    }
    EXPECT_EQ(player.GetPlayList().GetCount(), 0u);
  }
  EXPECT_EQ(CPlayer::sPlayer, nullptr);
}

TEST_F(PlayerTest, PreviewFromPartTenRunsToTheTotal) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitPart(10);
  player.interrupt = [&] { return client.shown.size() >= 21 + 3; };
  player.stepMs = 100;
  client.PreviewToRam();
  std::vector<int32_t> expected;
  for (int32_t f = 10; f <= 30; ++f) expected.push_back(f);
  EXPECT_EQ(client.listed, expected);
  // Rendered 10..30, then replayed from 10 (the first 10 is a new index).
  std::vector<int32_t> rendered(client.shown.begin(), client.shown.begin() + 21);
  EXPECT_EQ(rendered, expected);
  EXPECT_EQ(client.shown[21], 10);
  EXPECT_EQ(client.shown[22], 11);
  EXPECT_EQ(client.previewStopped, 1);
  EXPECT_FALSE(player.InPreview());
  EXPECT_FALSE(client.mPreviewing);
  EXPECT_EQ(host.GetPart(), 10);
}

TEST_F(PlayerTest, TheReplayRestsUntilTheNextFrameIsDue) {
  // The clock read every 30 ms at 10 frames per second: after each reading
  // the replay rests until the next tenth of a second, then reads again.
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitPart(0);
  player.stepMs = 30;
  player.interrupt = [&] { return client.shown.size() >= 31 + 4; };
  client.PreviewToRam();
  ASSERT_GE(gWaits.size(), 8u);
  EXPECT_EQ(std::vector<uint32_t>(gWaits.begin(), gWaits.begin() + 8),
            (std::vector<uint32_t>{100, 70, 40, 10, 80, 50, 20, 90}));
  // The same frames at the same times: 0 until 100 ms, 1 read at 120, 2 at
  // 210, 3 at 300, the eleventh reading, after which the replay ended.
  EXPECT_EQ(std::vector<int32_t>(client.shown.begin() + 31, client.shown.end()),
            (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(gWaits.size(), size_t(11)) << "one rest for each reading of the clock";
}

TEST_F(PlayerTest, TheMemoryBudgetLimitsTheRun) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitPart(10);
  // 80 % of the available memory is 5 frames and a little.
  gMemory = PlayerMemoryStatus{FrameBytes() * 25 / 4 + 10, 0};
  player.stepMs = 100;
  player.interrupt = [&] { return client.shown.size() >= 5; };
  client.PreviewToRam();
  EXPECT_EQ(client.listed, (std::vector<int32_t>{10, 11, 12, 13, 14}));
  // 33 % of the total decides when it is the larger share.
  gMemory = PlayerMemoryStatus{0, FrameBytes() * 10};
  client.shown.clear();
  player.interrupt = [&] { return client.shown.size() >= 2; };
  client.PreviewToRam();
  EXPECT_EQ(client.listed.size(), 3u);
}

TEST_F(PlayerTest, TheBudgetIsComputedAboveFourGigabytes) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitPart(0);
  // 4 GiB and 100 bytes: a 32-bit product would leave a few bytes.
  gMemory = PlayerMemoryStatus{(uint64_t(1) << 32) + 100, 0};
  player.interrupt = [&] { return true; };
  client.PreviewToRam();
  EXPECT_EQ(client.listed.size(), 31u);
}

TEST_F(PlayerTest, NoPreviewAtTheTotalWithoutMemoryOrWithoutRows) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitPart(30);
  client.PreviewToRam();
  EXPECT_TRUE(client.listed.empty());
  EXPECT_EQ(client.previewStopped, 0);

  host.InitPart(0);
  gMemory = PlayerMemoryStatus{FrameBytes() - 1, 0};
  client.PreviewToRam();
  EXPECT_TRUE(client.listed.empty());

  gMemory = PlayerMemoryStatus{uint64_t(1) << 32, 0};
  host.GetDestFrame() = PixWorld();
  client.PreviewToRam();
  EXPECT_TRUE(client.listed.empty());
  EXPECT_FALSE(player.InPreview());
}

TEST_F(PlayerTest, AClientWithoutRoomStopsThePreviewAtOnce) {
  TestPlayer player(&tree);
  RecordingClient client;
  client.room = 0;
  client.PreviewToRam();
  EXPECT_EQ(client.listed.size(), 31u);
  EXPECT_EQ(client.previewStopped, 1);
  EXPECT_TRUE(client.shown.empty());
  EXPECT_EQ(player.questions, 0);
}

TEST_F(PlayerTest, AThrowingRenderKeepsTheFramesBeforeIt) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.GetPrefs().endOfPlayback = kPlayOnce;
  client.throwAt = 3;
  player.stepMs = 100;
  client.PreviewToRam();
  // Rendered 0, 1, 2, then the replay of those three once.
  EXPECT_EQ(client.shown, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(client.previewStopped, 1);
  client.shown.clear();
  client.throwAt = 0;
  client.PreviewToRam();
  EXPECT_TRUE(client.shown.empty());
  EXPECT_EQ(client.previewStopped, 2);
}

TEST_F(PlayerTest, OtherClientsLoseTheirCaches) {
  TestPlayer player(&tree);
  RecordingClient client, other;
  player.interrupt = [] { return true; };
  client.PreviewToRam();
  EXPECT_EQ(other.disposed, 1);
  EXPECT_EQ(client.disposed, 0);
}

TEST_F(PlayerTest, PausedReplayStepsThroughTheCachedFrames) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitPart(0);
  player.stepMs = 100;
  int phase = 0;
  player.interrupt = [&] {
    if (player.GetTimer() == nullptr) return false;
    if (phase == 0 && client.shown.back() == 5) {
      player.PauseResume();
      EXPECT_TRUE(player.Paused());
      gNow += 2000;
      player.NextFrame();
      player.NextFrame();
      player.PrevFrame();
      player.NextFrame();
      EXPECT_EQ(player.GetShownFrame(), 7);
      player.PauseResume();
      phase = 1;
      return false;
    }
    return phase == 1 && client.shown.back() == 9;
  };
  client.PreviewToRam();
  // After the render phase: replay 0..5, steps 6 7 6 7, then on from 7.
  std::vector<int32_t> replay(client.shown.begin() + 31, client.shown.end());
  EXPECT_EQ(replay, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 6, 7, 8, 9}));
}

TEST_F(PlayerTest, RealTimePlayLoopsThroughTheTotal) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitPart(0);
  host.GetPrefs().endOfPlayback = kLoop;
  player.Start();
  for (int i = 0; i < 32; ++i) player.DoPlay();
  std::vector<int32_t> expected;
  for (int32_t f = 1; f <= 30; ++f) expected.push_back(f);
  expected.push_back(0);
  expected.push_back(1);
  EXPECT_EQ(client.played, expected);
  EXPECT_EQ(client.prepared, 1);
  EXPECT_EQ(host.GetPart(), 0);  // put back after every step
  player.Stop();
  EXPECT_EQ(client.stopped, 1);
  EXPECT_EQ(host.GetPart(), 1);
}

TEST_F(PlayerTest, RealTimePlayPingPongsAndStops) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitTotal(3);
  host.InitPart(1);
  host.GetPrefs().endOfPlayback = kPingPong;
  player.Start();
  for (int i = 0; i < 8; ++i) player.DoPlay();
  EXPECT_EQ(client.played, (std::vector<int32_t>{2, 3, 2, 1, 0, 1, 2, 3}));
  host.GetPrefs().endOfPlayback = kPlayOnce;
  player.DoPlay();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(client.stopped, 1);
}

TEST_F(PlayerTest, RealTimePlayWithoutFramesShowsFrameZero) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitTotal(30);
  host.InitPart(0);
  host.ForceTotal(0);
  for (LoopOption loop : {LoopOption(kPingPong), LoopOption(kLoop), LoopOption(5)}) {
    host.GetPrefs().endOfPlayback = loop;
    client.played.clear();
    player.Start();
    for (int i = 0; i < 3; ++i) player.DoPlay();
    EXPECT_EQ(client.played, (std::vector<int32_t>{0, 0, 0}));
    player.Stop();
  }
  host.GetPrefs().endOfPlayback = kPlayOnce;
  player.Start();
  player.DoPlay();
  EXPECT_FALSE(player.IsPlaying());
}

TEST_F(PlayerTest, PreferenceChangesResizeOrEmptyTheCache) {
  TestPlayer player(&tree);
  RecordingClient client;
  player.DoUpdate();
  EXPECT_FALSE(player.NeedsReload());
  const int16_t narrow = host.GetDestFrame().Width();
  host.GetPrefs().frameWidth = 64;
  host.GetPrefs().SetPrefsDirty(1, kPrefFrameWidth);
  EXPECT_EQ(client.disposed, 0);
  EXPECT_TRUE(player.NeedsReload());
  EXPECT_GT(host.GetDestFrame().Width(), narrow);
  const int16_t wide = host.GetDestFrame().Width();
  player.DoUpdate();
  host.GetPrefs().setUpQuality = kQualityDraft;
  host.GetPrefs().SetPrefsDirty(1, kPrefSetUpQuality);
  EXPECT_EQ(client.disposed, 1);
  EXPECT_TRUE(player.NeedsReload());
  EXPECT_EQ(host.GetDestFrame().Width(), wide);
  host.GetPrefs().SetPrefsDirty(1, kPrefFrameRate);
  EXPECT_EQ(client.disposed, 1);
}

TEST_F(PlayerTest, TreeMessagesEmptyTheCacheExceptThePartChange) {
  TestPlayer player(&tree);
  RecordingClient client;
  player.DoUpdate();
  client.updated.clear();
  struct Case {
    int32_t message;
    uint8_t liveUpdate;
    int disposed;
    bool reload;
  };
  // The live-update flag equal to the Alt key's state (up) updates at once
  // after the part or the effect changed.
  for (const Case& c : {Case{0, 0, 1, true}, Case{3, 0, 0, false}, Case{12, 0, 0, false},
                        Case{26, 0, 1, true}, Case{27, 0, 0, false}, Case{15, 1, 0, true},
                        Case{15, 0, 0, false}, Case{4, 1, 1, true}, Case{4, 0, 1, false}}) {
    host.GetPrefs().playbackKeyFlag = c.liveUpdate;
    const int before = client.disposed;
    player.ListenToMessage(c.message, nullptr);
    EXPECT_EQ(client.disposed - before, c.disposed) << c.message;
    EXPECT_EQ(player.NeedsReload(), c.reload) << c.message;
    player.DoUpdate();
  }
}

TEST_F(PlayerTest, UpdatesRenderOnlyWhenAsked) {
  TestPlayer player(&tree);
  RecordingClient client;
  host.InitPart(4);
  player.DoUpdate();
  EXPECT_EQ(client.updated, (std::vector<int32_t>{4}));
  player.DoUpdate();
  EXPECT_EQ(client.updated.size(), 1u);
  // A render while tracking is a forced draft, redone once tracking ends.
  host.GetPrefs().setUpQuality = kQualityFull;
  player.tracking = true;
  player.Render();
  EXPECT_TRUE(player.IsForcedDraft());
  EXPECT_EQ(host.GetPrefs().setUpQuality, kQualityFull);
  player.DoUpdate();
  EXPECT_EQ(client.updated.size(), 1u);
  player.tracking = false;
  player.DoUpdate();
  EXPECT_EQ(client.updated.size(), 2u);
  EXPECT_FALSE(player.IsForcedDraft());
}

// The system's rest ends for a message for the thread, one that came before
// it and was already looked at too (as the replay's loop looks before it
// rests): a replay that rests never keeps the user's input waiting. A rest
// of 20 s that did not end for the message fails the test when it runs out.
TEST(PlayerRest, AMessageThatCameBeforeTheRestEndsIt) {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 7, 0, 0));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  const ULONGLONG before = GetTickCount64();
  PlayerSeams::SystemRest(20000);
  EXPECT_LT(GetTickCount64() - before, 10000u) << "the rest did not end for the message waiting";
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_APP + 7));
}

}  // namespace
