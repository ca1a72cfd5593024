/*
 * Drives an editor host's Run, CanApply, CanCancel and CanQuit with a host whose answers are plain
 * fields, then checks the result, the alerts, the settings handles and the window. StBrowser puts
 * a test's function in place of the set-up runner. Run calls that function with the effect, and
 * the function reaches the host through Browser::host, so this pointer must name the host being
 * run. What it sees is kept in statics and compared after Run returns. The runner, the out-of-date
 * flag and sError are process-wide, so each test has to leave them as it found them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "Alerts.h"
#include "Captured.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FileDescriptor.h"
#include "MemoryMgr.h"
#include "PreparedEffectFile.h"
#include "RenderTree.h"
#include "SettingsStream.h"
#include "TempTree.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

// An editor host whose destination is a frame of the test's own (the host's
// buffer), with a settable request, settings handles and window; its alerts
// are recorded.
class RunHost : public EditorHost {
 public:
  // Bounds are top, left, bottom, right: 8 rows of 16 pixels, the same limits the pixel loops
  // below use.
  RunHost() : target(ShortRect{0, 0, 8, 16}) {}
  void GetSource(int16_t, PixWorld&) override {}
  // The tests read target after Run, so the PixWorld returned here has to reach the same pixels as
  // target and not a private copy of them.
  PixWorld GetDestination() override { return PixWorld(target); }
  bool GetFieldRendering() const override { return false; }
  void GetName(StringPtr name) override { name[0] = 0; }
  void LoadImage(int32_t, int16_t, PixWorld&) override {}
  bool CanGetVideoSpecs() override { return true; }
  bool GetVideoSpecs(int32_t* width, int32_t* height, float* fps) override {
    // Counted so that a test can prove a request never asked for the frame size.
    ++specsAsked;
    *width = 720;
    *height = 576;
    *fps = 25;
    return true;
  }
  // Returned by reference because a write-back may have to put a new handle into an empty slot: a
  // test that starts with null finds its handle here afterwards. RunHost does not dispose of it,
  // so each test does.
  Handle& GetWriteHandle() override { return writeHandle; }
  Handle GetReadHandle() override { return readHandle; }
  bool IsSetUp() const override { return request == TestHost::kSetUp; }
  bool IsExecute() const override { return request == TestHost::kExecute; }
  bool IsAbout() const override { return request == TestHost::kAbout; }
  bool RenderOpaque() const override { return true; }
  HWND Parent() const override { return parent; }
  bool ShowMemoryAlert() const override { return ShowAlert(kMemoryAlert); }
  bool ShowAlert(int16_t n) const override {
    // Alerts can be raised while StMemoryFaults is refusing allocations. Without this guard the
    // push_back could be refused too, and the alert under test would be lost.
    StTestAllocations record;  // the host application's, never refused
    alerts.push_back(n);
    return true;
  }

  PixWorld target;
  TestHost::Request request = TestHost::kSetUp;
  Handle writeHandle = nullptr;
  Handle readHandle = nullptr;
  HWND parent = nullptr;
  int32_t specsAsked = 0;
  mutable std::vector<int16_t> alerts;
};

// The bytes of the effect's settings stream.
std::vector<uint8_t> SettingsOf(EffectContext& context) {
  Handle h = nullptr;
  {
    // The stream has a block of its own so that it is closed and destroyed before the handle is
    // measured, copied and disposed of.
    StreamOutHandle<BigEndian> s(h, 512);
    s << context;
    EXPECT_EQ(s.Close(), noErr);
  }
  std::vector<uint8_t> bytes(size_t(GetHandleSize(h)));
  if (!bytes.empty()) std::memcpy(bytes.data(), *h, bytes.size());
  DisposeHandle(h);
  return bytes;
}

// Takes the length from the handle itself, so bytes left over at its end show up as a difference.
// The handle stays the caller's.
std::vector<uint8_t> BytesOf(Handle h) {
  std::vector<uint8_t> bytes(size_t(GetHandleSize(h)));
  if (!bytes.empty()) std::memcpy(bytes.data(), *h, bytes.size());
  return bytes;
}

// What the browser would do, set by each test; the host and the frame it
// was shown are recorded.
struct Browser {
  static RunHost* host;
  static int16_t (*action)(RenderTree&);
  static PixWorld seen;
  static std::vector<uint8_t> settings;
};
RunHost* Browser::host = nullptr;
int16_t (*Browser::action)(RenderTree&) = nullptr;
PixWorld Browser::seen;
std::vector<uint8_t> Browser::settings;

// Installs the browser's stand-in for one test and keeps the process-wide
// flags as they were.
class StBrowser {
 public:
  // The initializers save the runner and the flag before the body overwrites them. The flag starts
  // false, so a test that finds it true after Run knows that it was raised during the run.
  StBrowser(RunHost* host, int16_t (*action)(RenderTree&))
      : mSavedRunner(EditorHost::sDoSetup), mSavedFlag(EditorHost::sHostNeedsUpdate) {
    Browser::host = host;
    Browser::action = action;
    EditorHost::sDoSetup = action;
    EditorHost::sHostNeedsUpdate = false;
  }
  ~StBrowser() {
    EditorHost::sDoSetup = mSavedRunner;
    EditorHost::sHostNeedsUpdate = mSavedFlag;
    // Lets go of the frame that Confirm kept, so that it does not outlive the test.
    Browser::seen = PixWorld();
  }

 private:
  EditorHost::SetupRunner mSavedRunner;
  bool mSavedFlag;
};

EffectContext* ContextOf(RenderTree& tree) {
  return tree.GetContext();
}

// The frame and settings are taken before CanApply, as the set-up was given them. The edit result
// is read after it, because applying changes it: 0 when the settings were written, 1 when they
// were not.
int16_t Confirm(RenderTree& tree) {
  Browser::seen = Browser::host->GetDestFrame();
  Browser::settings = SettingsOf(*ContextOf(tree));
  EXPECT_TRUE(Browser::host->CanApply(ContextOf(tree), nullptr));
  return Browser::host->GetEditResult();
}

int16_t Cancel(RenderTree& tree) {
  EXPECT_TRUE(Browser::host->CanCancel(ContextOf(tree), nullptr));
  return Browser::host->GetEditResult();
}

int16_t Throw(RenderTree&) { throw std::runtime_error("browser"); }

// Created without WS_VISIBLE, so nothing appears on screen, and without WS_DISABLED, so it starts
// enabled. The caller destroys it.
HWND MakeWindow() {
  return CreateWindowA("STATIC", "host", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                       nullptr);
}

TEST(EditorHostRun, AboutAnswersZeroWithoutReadingAnything) {
  RunHost host;
  host.request = TestHost::kAbout;
  EXPECT_EQ(host.Run(), 0);
  EXPECT_EQ(host.specsAsked, 0);
  // 640 is the width the preferences hold when the host is not asked; a run that had asked would
  // show 720.
  EXPECT_EQ(host.GetPrefs().frameWidth, 640);
  EXPECT_TRUE(host.alerts.empty());
}

TEST(EditorHostRun, SetUpWithoutSettingsWritesTheDefaultEffectIntoANewHandle) {
  RunHost host;
  StBrowser browser(&host, &Confirm);
  HWND window = MakeWindow();
  host.parent = window;
  EXPECT_EQ(host.Run(), 0);
  EXPECT_EQ(host.GetEditResult(), 0);
  EXPECT_FALSE(EditorHost::sHostNeedsUpdate);
  ASSERT_NE(host.writeHandle, nullptr);
  EXPECT_EQ(BytesOf(host.writeHandle), Browser::settings);
  EXPECT_FALSE(Browser::settings.empty());
  // The browser saw a 240 x 180 opaque black frame; the frame is gone after.
  EXPECT_EQ(Browser::seen.Width(), 240);
  EXPECT_EQ(Browser::seen.Height(), 180);
  EXPECT_FALSE(host.GetDestFrame().HasPixels());
  EXPECT_EQ(host.GetPrefs().frameWidth, 720);
  EXPECT_EQ(host.GetPrefs().frameHeight, 576);
  EXPECT_TRUE(IsWindowEnabled(window));
  DisposeHandle(host.writeHandle);
  DestroyWindow(window);
}

TEST(EditorHostRun, SetUpWithSettingsConfirmedUnchangedWritesNothing) {
  RunHost first;
  StBrowser browser(&first, &Confirm);
  ASSERT_EQ(first.Run(), 0);
  RunHost host;
  // Confirm applies through Browser::host, so it must be pointed at the second host; otherwise the
  // first one would be asked again.
  Browser::host = &host;
  host.readHandle = first.writeHandle;
  // The settings came from the host and are unchanged, so there is nothing to write: the answer is
  // 1 and the write handle stays null.
  EXPECT_EQ(host.Run(), 1);
  EXPECT_EQ(host.GetEditResult(), 1);
  EXPECT_EQ(host.writeHandle, nullptr);
  DisposeHandle(first.writeHandle);
}

TEST(EditorHostRun, WriteBackFillsTheHostsOwnHandleToExactlyTheBytesWritten) {
  RunHost host;
  StBrowser browser(&host, &Confirm);
  // Deliberately given a size of its own, so that the write-back has to resize it. BytesOf
  // compares the whole handle, and a size left at 4000 would not match shorter settings.
  host.writeHandle = NewHandle(4000);
  Handle held = host.writeHandle;
  EXPECT_EQ(host.Run(), 0);
  EXPECT_EQ(host.writeHandle, held);
  EXPECT_EQ(BytesOf(held), Browser::settings);
  DisposeHandle(held);
}

TEST(EditorHostRun, ARefusedWriteBackKeepsTheHostsHandleAndTheBrowserOpen) {
  for (int32_t skip = 0; skip < 6; ++skip) {
    RunHost host;
    // No runner is needed, as CanApply is called directly; this only saves and restores the
    // process-wide state.
    StBrowser browser(&host, nullptr);
    EditorHost::sHostNeedsUpdate = true;
    host.writeHandle = NewHandle(3);
    std::memcpy(*host.writeHandle, "abc", 3);
    TestHost contextHost;
    EffectContext context(&contextHost, false);
    contextHost.ClearAlerts();
    bool applied;
    {
      // The first skip allocations pass and the next 1000 are refused: with skip 2 the third one
      // fails, and so do those after it. Each round moves the failure one step later in the
      // write-back.
      StMemoryFaults faults(skip, 1000);
      applied = host.CanApply(&context, nullptr);
    }
    if (applied) {
      EXPECT_EQ(BytesOf(host.writeHandle), SettingsOf(context)) << skip;
      EXPECT_EQ(host.GetEditResult(), 0);
      EXPECT_FALSE(EditorHost::sHostNeedsUpdate);
    } else {
      // A refused write-back must leave the old content whole, neither resized nor partly
      // overwritten.
      EXPECT_EQ(BytesOf(host.writeHandle), (std::vector<uint8_t>{'a', 'b', 'c'})) << skip;
      EXPECT_EQ(host.GetEditResult(), 1);
      EXPECT_TRUE(EditorHost::sHostNeedsUpdate);
      EXPECT_EQ(host.alerts, std::vector<int16_t>{kMemoryAlert});
    }
    // With the very first allocation refused the write-back cannot succeed, so the refused branch
    // is checked at least once.
    if (skip == 0) {
      EXPECT_FALSE(applied);
    }
    DisposeHandle(host.writeHandle);
  }
}

TEST(EditorHostRun, CancellingWritesNothingAndGivesTheWindowItsStateBack) {
  // Both states are tried because a run that simply enabled the window at the end would pass with
  // true alone.
  for (bool enabled : {true, false}) {
    RunHost host;
    StBrowser browser(&host, &Cancel);
    HWND window = MakeWindow();
    EnableWindow(window, enabled);
    host.parent = window;
    EXPECT_EQ(host.Run(), 1);
    EXPECT_EQ(host.writeHandle, nullptr);
    // StBrowser set this to false. There were no settings to read and none were written, so the
    // host is still out of date.
    EXPECT_TRUE(EditorHost::sHostNeedsUpdate);
    EXPECT_EQ(IsWindowEnabled(window) != 0, enabled);
    DestroyWindow(window);
  }
}

TEST(EditorHostRun, ASetUpThatThrowsShowsTheMemoryAlertAndAnswersZero) {
  RunHost host;
  StBrowser browser(&host, &Throw);
  HWND window = MakeWindow();
  host.parent = window;
  // An arbitrary non-zero error, to show that Run puts back the value it found, even when the
  // runner throws. It is cleared below so that later tests do not start with it.
  sError = 7;
  EXPECT_EQ(host.Run(), 0);
  EXPECT_EQ(sError, 7);
  sError = 0;
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_EQ(host.alerts, std::vector<int16_t>{kMemoryAlert});
  EXPECT_FALSE(host.GetDestFrame().HasPixels());
  DestroyWindow(window);
}

TEST(EditorHostRun, WithoutTheBrowserSetUpAnswersOneAndGivesTheWindowBack) {
  RunHost host;
  StBrowser browser(&host, nullptr);
  HWND window = MakeWindow();
  host.parent = window;
  EXPECT_EQ(host.Run(), 1);
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_TRUE(EditorHost::sHostNeedsUpdate);
  DestroyWindow(window);
}

TEST(EditorHostRun, NoPixelsForTheSetUpFrameShowsTheMemoryAlertAndAnswersOne) {
  // Refusals before the frame (the preferences, the pool) answer 0 with the
  // memory alert; the refusal of the frame itself answers 1 with the memory
  // alert and never runs the browser.
  bool frameRefused = false;
  for (int32_t skip = 0; skip < 12 && !frameRefused; ++skip) {
    RunHost host;
    StBrowser browser(&host, &Confirm);
    // Neither of the answers Run gives here, so a run that threw would match neither branch below.
    int16_t result = -1;
    {
      StMemoryFaults faults(skip, 1);
      EXPECT_NO_THROW(result = host.Run()) << skip;
    }
    // A run that met no refusal would also answer 0, but without an alert, and would fail here. So
    // each round before the frame's refusal must be one that was told to the user.
    if (result == 0) {
      EXPECT_EQ(host.alerts, std::vector<int16_t>{kMemoryAlert}) << skip;
    }
    // An answer of 1 with nothing written marks the round in which the frame was refused, and ends
    // the loop.
    if (result == 1 && host.writeHandle == nullptr) {
      frameRefused = true;
      EXPECT_EQ(host.alerts, std::vector<int16_t>{kMemoryAlert}) << skip;
      EXPECT_FALSE(EditorHost::sHostNeedsUpdate) << skip;
    }
    if (host.writeHandle) DisposeHandle(host.writeHandle);
    EXPECT_FALSE(host.GetDestFrame().HasPixels());
  }
  EXPECT_TRUE(frameRefused);
}

// Every allocation of a render refused in turn, or every one from it on:
// the run never throws, and one that did not draw the frame whole tells the
// user with the memory alert.
TEST(EditorHostRun, AnExecuteRefusedMemoryAnswersWithTheFrameOrTheMemoryAlert) {
  for (const int32_t count : {1, UMemoryFaults::kFromThereOn}) {
    bool met = true;
    // Goes on until a run meets no refusal, which means skip has passed its last allocation. The
    // 100000 is only a stop for a loop that would not end.
    for (int32_t skip = 0; met && skip < 100000; ++skip) {
      RunHost host;
      host.request = TestHost::kExecute;
      // A colour other than black, so that black pixels afterwards prove the render drew them.
      host.target.Fill(ShortRect{0, 0, 8, 16}, Pix32::FromValue(0x11223344));
      {
        StMemoryFaults faults(skip, count);
        EXPECT_NO_THROW(host.Run()) << count << " from " << skip;
        met = UMemoryFaults::Refused() > 0;
      }
      bool black = true;
      for (int16_t row = 0; row < 8; ++row)
        for (int16_t col = 0; col < 16; ++col)
          black = black && host.target.RowAddress(row)[col].Value() == Pix32::Black.Value();
      // One pixel that is not black means the frame was not drawn whole, and then exactly one
      // memory alert is required. A whole frame may still come with alerts, but the first must be
      // the memory alert.
      if (!black) {
        EXPECT_EQ(host.alerts, std::vector<int16_t>{kMemoryAlert}) << count << " from " << skip;
      } else if (!host.alerts.empty()) {
        EXPECT_EQ(host.alerts[0], kMemoryAlert) << count << " from " << skip;
      }
      EXPECT_FALSE(host.GetDestFrame().HasPixels());
      // Stops at the first failing round instead of repeating the same failure for each later
      // skip.
      if (HasFailure()) return;
    }
  }
}

TEST(EditorHostRun, ExecuteRendersIntoTheHostsFrameAndLetsItGo) {
  RunHost host;
  host.request = TestHost::kExecute;
  host.target.Fill(ShortRect{0, 0, 8, 16}, Pix32::FromValue(0x11223344));
  sError = 5;
  EXPECT_EQ(host.Run(), 0);
  EXPECT_EQ(sError, 5);
  sError = 0;
  // No sources: the opaque black background is all there is.
  for (int16_t row = 0; row < 8; ++row)
    for (int16_t col = 0; col < 16; ++col)
      ASSERT_EQ(host.target.RowAddress(row)[col].Value(), Pix32::Black.Value()) << row << "," << col;
  // The host has let go of its frame while target still has its pixels: releasing the one must not
  // free the other.
  EXPECT_FALSE(host.GetDestFrame().HasPixels());
  EXPECT_TRUE(host.target.HasPixels());
}

TEST(EditorHostRun, QuitAsksWhetherToSaveOnlyWhenTheHostIsOutOfDate) {
  const struct {
    int answer;
    bool quits;
    bool written;
  } cases[] = {{IDYES, true, true}, {IDNO, true, false}, {IDCANCEL, false, false}};
  TestHost contextHost;
  EffectContext context(&contextHost, false);
  for (const auto& c : cases) {
    // A fresh host for each answer, so that a write handle that is not null can only come from
    // this round.
    RunHost host;
    StBrowser browser(&host, nullptr);
    EditorHost::sHostNeedsUpdate = true;
    Captured::Clear();
    Captured::SetBoxAnswer(c.answer);
    EXPECT_EQ(host.CanQuit(&context, nullptr), c.quits) << c.answer;
    EXPECT_EQ(Captured::Boxes().size(), 1u);
    if (!Captured::Boxes().empty()) {
      EXPECT_EQ(Captured::Boxes()[0].text, "Save effect settings with host?");
    }
    EXPECT_EQ(host.writeHandle != nullptr, c.written);
    // Only a write clears the flag. After No the host may quit, yet the flag stays true because
    // its settings are still the old ones.
    EXPECT_EQ(EditorHost::sHostNeedsUpdate, !c.written);
    if (host.writeHandle) DisposeHandle(host.writeHandle);
  }
  // The answer is kept outside this test, so it is set back to IDOK for those that follow.
  Captured::SetBoxAnswer(IDOK);
  RunHost host;
  // The new StBrowser clears the flag, so this host counts as up to date and quitting must show no
  // box.
  StBrowser browser(&host, nullptr);
  Captured::Clear();
  EXPECT_TRUE(host.CanQuit(&context, nullptr));
  EXPECT_TRUE(Captured::Boxes().empty());
}

// Settings from the host that do not read (cut short, of a newer version,
// holding a track of no type the reader knows) start set-up on the default
// effect, and the user is told once: by the record that refused them, or by
// the host's alert. The browser then starts with no error recorded: the
// effect the user picks loads, and one that does not is told.
struct PickedInBrowser {
  static std::string file;
  static std::string damaged;
  static std::vector<CapturedBox> before;  // the boxes shown before the browser
  static bool loaded;
  static std::string name;
  static int16_t tracks;
  static bool damagedLoaded;
  static std::vector<CapturedBox> damagedShown;

  // The runner is a plain function pointer and can carry no state, so the paths come in and the
  // findings go out through statics. They are checked once Run has returned.
  static int16_t Pick(RenderTree& tree) {
    before = Captured::Boxes();
    Captured::Clear();
    EffectContext* context = tree.GetContext();
    loaded = context->LoadFile(FileDescriptor(file.c_str()));
    Str255 n;
    context->GetNameStr(n);
    // A Str255 keeps its length in byte 0 and its characters from byte 1: 6 followed by the
    // letters gives "Chosen".
    name.assign(reinterpret_cast<const char*>(n + 1), n[0]);
    tracks = context->GetTrackList()->CountTracks();
    // Emptied again so that damagedShown holds only what the damaged file caused.
    Captured::Clear();
    damagedLoaded = context->LoadFile(FileDescriptor(damaged.c_str()));
    damagedShown = Captured::Boxes();
    return 1;
  }
};
std::string PickedInBrowser::file;
std::string PickedInBrowser::damaged;
std::vector<CapturedBox> PickedInBrowser::before;
bool PickedInBrowser::loaded = false;
std::string PickedInBrowser::name;
int16_t PickedInBrowser::tracks = 0;
bool PickedInBrowser::damagedLoaded = false;
std::vector<CapturedBox> PickedInBrowser::damagedShown;

TEST(EditorHostRun, SettingsThatDoNotReadAreToldOnceAndTheBrowserStillLoadsEffects) {
  // The effect picked: one track, named "Chosen"; the set-up's default
  // effect has two.
  TestHost maker;
  EffectContext chosen(&maker, false);
  chosen.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  const unsigned char chosenName[] = {6, 'C', 'h', 'o', 's', 'e', 'n'};
  chosen.SetEffectName(chosenName);
  const std::vector<uint8_t> settings = SettingsOf(chosen);
  TempTree tree("run_settings");
  PickedInBrowser::file = tree.AddFile("Chosen.vkx", PreparedEffectFile::FileBytes("Chosen", 30, {}, settings));
  std::vector<uint8_t> cutFile = PreparedEffectFile::FileBytes("Chosen", 30, {}, settings);
  cutFile.resize(cutFile.size() - 5);
  PickedInBrowser::damaged = tree.AddFile("Damaged.vkx", cutFile);

  // The root record's own fields take 2 + 4 + 4 + 7 bytes, the track list's
  // head 6: the first track's type follows.
  ASSERT_EQ(std::string(settings.begin() + 23, settings.begin() + 27), "shap");
  std::vector<uint8_t> unknownType = settings;
  // Replaces "sh" and leaves "ap", which makes a type the reader does not know while the length
  // stays the same.
  unknownType[23] = 0xFF;
  unknownType[24] = 0xFF;
  std::vector<uint8_t> newer = settings;
  // The stream is big-endian, so byte 1 is the low byte of the two-byte field at its start.
  newer[1] = 17;
  const struct {
    std::vector<uint8_t> bytes;
    std::string told;
  } cases[] = {
      {std::vector<uint8_t>(settings.begin(), settings.begin() + 30), "Host Error. Read from bad handle."},
      {unknownType, "Host Error. Read from bad handle."},
      {newer, "These settings are not compatible with this version of Velko Travine."},
  };
  // No host is given because Pick works only on the tree it is handed.
  StBrowser browser(nullptr, &PickedInBrowser::Pick);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    Handle h = NewHandle(int32_t(c.bytes.size()));
    std::memcpy(*h, c.bytes.data(), c.bytes.size());
    // A TestHost and not a RunHost, as the texts of the boxes are compared and RunHost records
    // only alert numbers.
    TestHost host;
    host.SetRequest(TestHost::kSetUp);
    host.ShowAlerts(true);
    host.SetReadHandle(h);
    Captured::Clear();
    EXPECT_EQ(host.Run(), 1);
    ASSERT_EQ(PickedInBrowser::before.size(), 1u);
    EXPECT_EQ(PickedInBrowser::before[0].text, c.told);
    EXPECT_TRUE(PickedInBrowser::loaded);
    EXPECT_EQ(PickedInBrowser::name, "Chosen");
    // One track shows that the picked effect replaced the default one, which has two.
    EXPECT_EQ(PickedInBrowser::tracks, 1);
    EXPECT_FALSE(PickedInBrowser::damagedLoaded);
    ASSERT_EQ(PickedInBrowser::damagedShown.size(), 1u);
    // \x92 is the curly apostrophe of the Windows-1252 code page; the t after it is no hex digit,
    // so the escape ends there.
    EXPECT_EQ(PickedInBrowser::damagedShown[0].text,
              "Can\x92t read settings file. The file is either corrupted or empty.");
    DisposeHandle(h);
  }
}

}  // namespace
