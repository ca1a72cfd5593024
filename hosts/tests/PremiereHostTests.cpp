/*
 * Checks the hosts that stand between an effect and a video editor's record. Most tests zero an
 * EffectRecord, set the few fields that matter, build a PremiereHost or TweenorHost over its
 * handle and compare what the host answers. Frame loading runs through a callback stored in the
 * record, which reports what it was asked through the global gLog. Some tests also change
 * program-wide state, such as the dirty flag, the captured message boxes and the set-up runner,
 * and put a value back before they end so that later tests do not inherit it.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "BaseMedia.h"
#include "Captured.h"
#include "EffectContext.h"
#include "PixWorld.h"
#include "EffectRecords.h"
#include "PremiereHost.h"
#include "XCallLock.h"

namespace {

// A zero-filled record reached through its handle.
struct RecordFixture {
  // The handle is the address of the member `pointer`, which in turn points at `record`, so the
  // fixture must outlive each host built on it. A copied fixture would still point at the first
  // one's record.
  RecordFixture() {
    std::memset(&record, 0, sizeof record);
    pointer = &record;
  }
  EffectHandle Handle() { return &pointer; }
  EffectRecord record;
  EffectRecord* pointer;
};

// What the frame callback was asked.
struct CallbackLog {
  std::vector<int32_t> times;
  std::vector<int16_t> sources;
  std::vector<int32_t> data;
  std::vector<bool> lockHeld;  // whether the calling thread held the program's lock
  // While this is null the callback leaves the frame it was given alone.
  PPix* answer = nullptr;
};
// The callback is a plain function pointer and can carry no state of its own, so it finds the log
// here. A test must set this before the first call and clear it before its local log goes away.
CallbackLog* gLog = nullptr;

int16_t RecordingCallback(int32_t time, int16_t n, PPixHand* frame, PremiereRect*, int32_t data) {
  gLog->times.push_back(time);
  gLog->sources.push_back(n);
  gLog->data.push_back(data);
  gLog->lockHeld.push_back(XCallLock::Program().HeldHere());
  // Replaces the pointer inside the caller's frame handle, not the pixels, so the caller finds
  // another frame behind the same handle.
  if (gLog->answer != nullptr) **frame = gLog->answer;
  return 0;
}

// Throws a plain int, so a handler that caught only exception classes would miss it.
int16_t ThrowingCallback(int32_t, int16_t, PPixHand*, PremiereRect*, int32_t) { throw 5; }

}  // namespace

TEST(PremiereHost, FieldFlagsRenderFieldsOnlyWithBit0x100Or0x200) {
  const struct {
    int16_t flags;
    bool fields;
  } cases[] = {{0x0100, true}, {0x0200, true}, {0x0300, true}, {0x0000, false}, {0x001E, false}, {0x00FF, false}};
  // 0x00FF sets the whole low byte and still gives no fields, while either of the two higher bits
  // is enough alone.
  for (const auto& c : cases) {
    RecordFixture r;
    r.record.fieldFlags = c.flags;
    PremiereHost host(PremiereHost::kExecute, r.Handle(), false);
    EXPECT_EQ(host.GetFieldRendering(), c.fields) << std::hex << c.flags;
    EXPECT_FALSE(host.IsField2Dominant());
  }
}

TEST(PremiereHost, ADurationOf0GivesTotal30AndThePartIsClampedToTheDuration) {
  RecordFixture r;
  // The record is still all zero here, so the total of 30 comes from the host and not from the
  // record.
  PremiereHost zero(PremiereHost::kSetUp, r.Handle(), false);
  EXPECT_EQ(zero.GetTotal(), 30);
  r.record.total = 20;
  r.record.part = 50;
  PremiereHost beyond(PremiereHost::kExecute, r.Handle(), false);
  EXPECT_EQ(beyond.GetTotal(), 20);
  EXPECT_EQ(beyond.GetPart(), 20);
  EXPECT_TRUE(beyond.IsExecute());
  EXPECT_FALSE(beyond.IsSetUp());
  PremiereHost about(PremiereHost::kAbout, r.Handle(), false);
  EXPECT_TRUE(about.IsAbout());
}

TEST(PremiereHost, RowBytesDropTheirFlagBitsAndANormalRectangleIsStoredBottomUp) {
  FrameFixture destination(16, 8, 0x8A00);
  RecordFixture r;
  r.record.destination = destination.Handle();
  PremiereHost host(PremiereHost::kExecute, r.Handle(), false);
  PixWorld world = host.GetDestination();
  // 0x8A00 loses its top bit and leaves 0x0A00, which is 2560 bytes a row.
  EXPECT_EQ(world.GetRowBytes(), 0x0A00);
  EXPECT_EQ(world.GetBaseAddr(), reinterpret_cast<char*>(destination.pixels.data()));
  EXPECT_TRUE(world.IsBottomUp());
  EXPECT_EQ(world.Width(), 16);
  EXPECT_EQ(world.Height(), 8);
}

TEST(PremiereHost, TheStartUpRecordHasNoFramesAndNoCallback) {
  RecordFixture r;
  r.record.total = 30;
  PremiereHost host(PremiereHost::kSetUp, r.Handle(), false);
  EXPECT_FALSE(host.CanLoadImage());
  EXPECT_TRUE(host.RenderOpaque());
  EXPECT_FALSE(host.GetDestination().HasPixels());
  // ShortRect takes top, left, bottom, right: this world is 4 high and 6 wide, as the width
  // checked below shows.
  PixWorld world(ShortRect{0, 0, 4, 6});
  char* before = world.GetBaseAddr();
  host.GetSource(0, world);
  host.GetSource(1, world);
  host.GetSource(5, world);
  host.LoadImage(3, 0, world);
  EXPECT_EQ(world.GetBaseAddr(), before);
  EXPECT_EQ(world.Width(), 6);
  Str255 name;
  host.GetName(name);
  // A Str255 holds its length in byte 0 and its text from byte 1, with no reliance on a closing
  // zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Premiere");
  EXPECT_EQ(host.NumSources(), 2);
}

TEST(PremiereHost, LoadImageAsksTheCallbackWithExchangedSourcesClampedValuesAndTakesItsAnswer) {
  CallbackLog log;
  gLog = &log;
  FrameFixture answer(8, 4, 32);
  RecordFixture r;
  r.record.total = 10;
  r.record.exchangeSources = 1;
  r.record.callbackData = 77;
  r.record.callback = &RecordingCallback;
  PremiereHost setUp(PremiereHost::kSetUp, r.Handle(), false);
  EXPECT_TRUE(setUp.CanLoadImage());
  PixWorld world(ShortRect{0, 0, 4, 8});
  // With the sources exchanged, 0 is asked for as 1 and 1 as 0. Time 12 of a total of 10 becomes
  // 9, the last frame, and the out-of-range source 7 reaches the callback as 1.
  setUp.LoadImage(3, 0, world);
  setUp.LoadImage(12, 1, world);
  // Set only for the third call, so the address compared below can come from that call alone.
  log.answer = &answer.frame;
  setUp.LoadImage(0, 7, world);
  EXPECT_EQ(log.sources, (std::vector<int16_t>{1, 0, 1}));
  EXPECT_EQ(log.times, (std::vector<int32_t>{3, 9, 0}));
  EXPECT_EQ(log.data, (std::vector<int32_t>{77, 77, 77}));
  EXPECT_EQ(world.GetBaseAddr(), reinterpret_cast<char*>(answer.pixels.data())) << "the host's own buffer";
  // A set-up's callback is made with the program's lock let go, and the
  // lock is held again after it.
  {
    // A fresh log also sets `answer` back to null, so this call records the lock and swaps no
    // frame.
    log = CallbackLog();
    StCallLock held;
    setUp.LoadImage(3, 0, world);
    EXPECT_TRUE(XCallLock::Program().HeldHere());
  }
  EXPECT_EQ(log.lockHeld, (std::vector<bool>{false}));

  // Rendering does not exchange them, and calls back with the lock let go
  // too.
  log = CallbackLog();
  // The record still has exchangeSources at 1, yet source 0 is now asked for as 0: the exchange
  // belongs to set-up.
  PremiereHost execute(PremiereHost::kExecute, r.Handle(), false);
  PixWorld other(ShortRect{0, 0, 4, 8});
  {
    StCallLock held;
    execute.LoadImage(3, 0, other);
    EXPECT_TRUE(XCallLock::Program().HeldHere());
  }
  EXPECT_EQ(log.sources, (std::vector<int16_t>{0}));
  EXPECT_EQ(log.lockHeld, (std::vector<bool>{false}));

  // What the callback throws is dropped and the world keeps what it had.
  r.record.callback = &ThrowingCallback;
  PremiereHost throwing(PremiereHost::kExecute, r.Handle(), false);
  char* before = other.GetBaseAddr();
  throwing.LoadImage(1, 0, other);
  EXPECT_EQ(other.GetBaseAddr(), before);
  // The log is a local of this test, so the global must not keep its address.
  gLog = nullptr;
}

TEST(TweenorHost, TheNumberOfSourcesComesFromTheProfileAndIsHeldTo99) {
  // A null value stands for no entry in the profile. 150 is cut to 99 and 0 falls back to 2, but
  // -3 passes through, as there is no lower limit.
  const struct {
    const char* value;
    int16_t sources;
  } cases[] = {{nullptr, 2}, {"5", 5}, {"150", 99}, {"0", 2}, {"-3", -3}};
  for (const auto& c : cases) {
    // Made before the host, so that the count is in place whenever the host reads it.
    StNumSources profile(c.value);
    RecordFixture r;
    TweenorHost host(PremiereHost::kSetUp, r.Handle());
    EXPECT_EQ(host.NumSources(), c.sources) << (c.value ? c.value : "none");
  }
  // A negative count gives no source at all.
  StNumSources profile("-3");
  RecordFixture r;
  TweenorHost host(PremiereHost::kSetUp, r.Handle());
  PixWorld world(ShortRect{0, 0, 2, 2});
  char* before = world.GetBaseAddr();
  for (int16_t n = 0; n < 4; ++n) host.GetSource(n, world);
  EXPECT_EQ(world.GetBaseAddr(), before);
}

// A third source is drawn by the frame callback into a world the host makes
// for the call. An opaque medium over it keeps its own copy: the world is
// gone once the medium has loaded, and its frame-sized block is handed out
// again to the next world of that size.
TEST(TweenorHost, AnOpaqueMediumOverASourceTheCallbackDrawsKeepsItsOwnCopy) {
  // Three sources make index 2, the one the medium below loads, a valid source.
  StNumSources profile("3");
  FrameFixture destination(720, 480, 720 * 4);
  RecordFixture r;
  r.record.total = 10;
  r.record.destination = destination.Handle();
  // A lambda that captures nothing converts to the plain function pointer the record holds.
  r.record.callback = [](int32_t, int16_t, PPixHand* frame, PremiereRect*, int32_t) -> int16_t {
    const PPix& f = ***frame;
    // These bounds run left, top, right, bottom, unlike ShortRect, so the height is [3] - [1] and
    // the width [2] - [0].
    for (int32_t y = 0; y < f.bounds[3] - f.bounds[1]; ++y)
      for (int32_t x = 0; x < f.bounds[2] - f.bounds[0]; ++x)
        static_cast<Pix32*>(static_cast<void*>(static_cast<char*>(f.pixels) + y * f.rowBytes))[x] =
            Pix32(255, 10, 20, 30);
    return 0;
  };
  TweenorHost host(PremiereHost::kExecute, r.Handle());
  EffectContext context(&host, false);
  HostMedia medium(&context, 2, kMakeOpaque);
  const PixWorld& frame = medium.GetPixMap();
  // Stops the test here on failure, since the pixel reads at the end need a frame of the full
  // size.
  ASSERT_TRUE(frame.HasPixels());
  ASSERT_EQ(frame.Width(), 720);
  // Same size as the callback's world, so it can be given the released block. If the medium still
  // pointed there, the fill would show through as (0, 1, 2, 3) at the first, middle and last
  // pixels checked.
  PixWorld later(ShortRect{0, 0, 480, 720}, UnclearedPixels());
  later.Fill(later.GetBounds(), Pix32(0, 1, 2, 3));
  for (const auto& at : {std::pair<int32_t, int32_t>{0, 0}, {239, 360}, {479, 719}})
    EXPECT_EQ(frame.RowAddress(at.first)[at.second], Pix32(255, 10, 20, 30)) << at.first << ", " << at.second;
}

TEST(TweenorHost, TheStandAloneHostHasNoWindowAndEndsWithoutWritingBack) {
  RecordFixture r;
  TweenorHost host(PremiereHost::kSetUp, r.Handle());
  EXPECT_EQ(host.Parent(), nullptr);
  EXPECT_TRUE(host.CanChangeDuration());
  EXPECT_FALSE(host.CanDisplay());
  EXPECT_TRUE(host.SetTotal(0));
  EXPECT_EQ(host.GetTotal(), 30);
  EXPECT_TRUE(host.SetTotal(45));
  EXPECT_EQ(host.GetTotal(), 45);
  Str255 name;
  host.GetName(name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Velko Travine");
  EXPECT_TRUE(host.CanApply(nullptr, nullptr));
  EXPECT_TRUE(host.CanCancel(nullptr, nullptr));
  EXPECT_EQ(host.GetWriteHandle(), nullptr);
  EXPECT_EQ(host.GetEditResult(), 1);
}

TEST(TweenorHost, CanQuitAsksOnlyWhenTheSettingsChangedAndCancelKeepsTheBrowser) {
  Captured::Clear();
  RecordFixture r;
  TweenorHost host(PremiereHost::kSetUp, r.Handle());
  // The flag is global to the program, so its value is kept and put back at the end.
  uint8_t saved = sSettingsDirty;
  sSettingsDirty = 0;
  EXPECT_TRUE(host.CanQuit(nullptr, nullptr));
  EXPECT_TRUE(Captured::Boxes().empty());
  sSettingsDirty = 1;
  Captured::SetBoxAnswer(IDCANCEL);
  EXPECT_FALSE(host.CanQuit(nullptr, nullptr));
  // Must hold before Boxes()[0] is read.
  ASSERT_EQ(Captured::Boxes().size(), 1u);
  EXPECT_NE(Captured::Boxes()[0].text.find("save effect settings"), std::string::npos) << Captured::Boxes()[0].text;
  Captured::Clear();
  // Answering No lets the browser close although the settings are still marked as changed; only
  // Cancel holds it open.
  Captured::SetBoxAnswer(IDNO);
  EXPECT_TRUE(host.CanQuit(nullptr, nullptr));
  Captured::SetBoxAnswer(IDOK);
  sSettingsDirty = saved;
}

TEST(KeyFrameEffect, AboutAnswers0AndSetUpWithoutTheBrowserAnswersTheEditResult) {
  EditorHost::SetupRunner saved = EditorHost::sDoSetup;
  // With no runner the set-up opens no browser, and the call answers 1, the edit result that an
  // untouched stand-alone host gives.
  EditorHost::sDoSetup = nullptr;
  RecordFixture r;
  r.record.total = 30;
  EXPECT_EQ(KeyFrameEffect(PremiereHost::kAbout, r.Handle()), 0);
  EXPECT_EQ(KeyFrameEffect(PremiereHost::kSetUp, r.Handle()), 1);
  // The whole start-up: the stand-alone record through the same call.
  EXPECT_EQ(StandAloneMain(GetModuleHandleA(nullptr)), 1);
  EditorHost::sDoSetup = saved;
}
