/*
 * Checks the editor host's default answers, render quality, preferences, alert filtering and modal
 * window handling. BareEditorHost answers from public fields, so a test sets the fields and sees
 * what the inherited logic makes of them, with alerts ending in the captured boxes. TestHost
 * records alerts ahead of the filter and serves where the choice of alert matters, not whether it
 * is shown. The captured boxes, the quiet counter, the process error and the cancel counter
 * outlive a single host, so tests clear or restore them around their cases. ModalTest supplies a
 * real window for the enable and capture checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Alerts.h"
#include "Captured.h"
#include "EditorHost.h"
#include "LBroadcaster.h"
#include "MemoryMgr.h"
#include "TestHost.h"

namespace {

// An editor host that adds to the editor host's own behaviour only what an
// adapter must give, each answer settable: its alerts go through the editor
// host's filter to the captured message boxes.
class BareEditorHost : public EditorHost {
 public:
  void GetSource(int16_t, PixWorld&) override {}
  PixWorld GetDestination() override { return PixWorld(mDestination); }
  bool GetFieldRendering() const override { return false; }
  void GetName(StringPtr name) override { name[0] = 0; }
  void LoadImage(int32_t, int16_t, PixWorld&) override {}
  bool CanLoadImage() override { return loadsImages; }
  bool CanTellDraftMode() override { return tellsDraft; }
  bool IsDraftMode() override { return draft; }
  // A width of 0, the initial value, means a host that reports no video; setting specWidth is what
  // switches the report on.
  bool CanGetVideoSpecs() override { return specWidth != 0; }
  bool GetVideoSpecs(int32_t* width, int32_t* height, float* fps) override {
    *width = specWidth;
    *height = specHeight;
    *fps = specFps;
    return true;
  }
  // Returned by reference, so code that stores a handle through it changes the field itself.
  Handle& GetWriteHandle() override { return writeHandle; }
  Handle GetReadHandle() override { return nullptr; }
  // The three mode answers come from the one request field, so a test changes mode with a single
  // assignment.
  bool IsSetUp() const override { return request == TestHost::kSetUp; }
  bool IsExecute() const override { return request == TestHost::kExecute; }
  bool IsAbout() const override { return request == TestHost::kAbout; }
  bool RenderOpaque() const override { return false; }
  HWND Parent() const override { return parent; }

  TestHost::Request request = TestHost::kSetUp;
  bool loadsImages = true;
  bool tellsDraft = false;
  bool draft = false;
  int32_t specWidth = 0, specHeight = 0;
  float specFps = 0;
  Handle writeHandle = nullptr;
  HWND parent = nullptr;
};

// Collects the ids of changed preferences in the order they are announced, which lets a test check
// both the set and the sequence.
class PrefsIds : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override {
    // The parameter is read as an int16_t only after the message has matched, because other
    // messages may carry something else or nothing.
    if (message == int32_t(FourCC("Prfs"))) ids.push_back(*static_cast<int16_t*>(parameter));
  }
  std::vector<int16_t> ids;
};

// Keeps the process-wide counter of silenced file alerts for one test.
class StQuietFileAlerts {
 public:
  // The old count is saved in the initializer list, before the body overwrites it.
  explicit StQuietFileAlerts(int16_t count) : mSaved(EatFileAlerts::sQuietFileAlerts) {
    EatFileAlerts::sQuietFileAlerts = count;
  }
  // Runs also when a failed ASSERT returns from the test early, so later tests do not inherit the
  // count.
  ~StQuietFileAlerts() { EatFileAlerts::sQuietFileAlerts = mSaved; }

 private:
  int16_t mSaved;
};

std::vector<std::string> BoxTexts() {
  std::vector<std::string> texts;
  for (const CapturedBox& box : Captured::Boxes()) texts.push_back(box.text);
  return texts;
}

TEST(EditorHost, OperationsAnswerTheirDefaults) {
  BareEditorHost host;
  EXPECT_EQ(host.GetEditResult(), 1);
  EXPECT_FALSE(host.CanSetCTI());
  EXPECT_FALSE(host.CanGetCTI());
  EXPECT_FALSE(host.CanDisplay());
  EXPECT_FALSE(host.CanGetStartTime());
  EXPECT_TRUE(host.SupportDragAndDrop());
  EXPECT_FALSE(host.SetCTI(12));
  // The odd start value proves that a refused GetCTI does not write to its output.
  int32_t cti = -7;
  EXPECT_FALSE(host.GetCTI(&cti));
  EXPECT_EQ(cti, -7);
  PixWorld world;
  EXPECT_FALSE(host.Display(world));
  EXPECT_TRUE(host.IsBottomUp());
  EXPECT_EQ(host.GetStartTime(), 0);
  // These two calls have no result to compare; the test asks only that they return.
  host.UpdateWindows();
  host.SavePrefs();
  EXPECT_EQ(host.GetPrefs().frameWidth, 640);
  EXPECT_EQ(host.GetPixelAspect(), 1.0f);
}

TEST(EditorHost, TimeViewIsTheLowByteOfTheTimeDisplayPreference) {
  BareEditorHost host;
  EXPECT_EQ(host.GetTimeView(), 0);
  // 0x0203 has 2 in its high byte and 3 in its low byte, and only the 3 may come through.
  host.GetPrefs().timeDisplay = 0x0203;
  EXPECT_EQ(host.GetTimeView(), 3);
}

TEST(EditorHost, TimeCodeTypeIsZeroOnlyForTwentyFiveFramesPerSecond) {
  const struct {
    float fps;
    TimeCodeType type;
  } cases[] = {{25.0f, 0}, {29.97f, 1}, {24.0f, 1}, {25.9f, 0}, {26.0f, 1}, {0.0f, 1}, {-25.0f, 1}};
  // The fraction is dropped before the comparison: 25.9 counts as 25 and gives type 0, while 26.0
  // and 24.0 give 1. The sign counts, so -25 gives 1.
  for (const auto& c : cases) {
    TestHost host;
    host.SetFrameRate(c.fps);
    EXPECT_EQ(host.GetTimeCodeType(), c.type) << c.fps;
  }
  // The host's own rate counts when it reports one; a rate that is not a
  // number is not 25.
  TestHost host;
  host.SetVideoSpecs(720, 576, 25.0f);
  EXPECT_EQ(host.GetTimeCodeType(), 0);
  // Converting a NaN to an integer is undefined in C++, so this case needs an answer that does not
  // depend on such a conversion.
  host.SetVideoSpecs(720, 480, std::nanf(""));
  EXPECT_EQ(host.GetTimeCodeType(), 1);
}

TEST(EditorHost, QualityDuringSetUpFollowsTheSetUpPreference) {
  BareEditorHost host;
  host.request = TestHost::kSetUp;
  EXPECT_EQ(host.GetQuality(), 1);
  host.GetPrefs().setUpQuality = 2;
  EXPECT_EQ(host.GetQuality(), 2);
  // 0x0100 is 256 as a whole but 0 in its low byte, so the expected quality is 0.
  host.GetPrefs().setUpQuality = 0x0100;  // its low byte
  EXPECT_EQ(host.GetQuality(), 0);
  // Set-up asks neither the host nor the draft preference.
  host.tellsDraft = true;
  host.draft = true;
  host.GetPrefs().setUpQuality = 2;
  EXPECT_EQ(host.GetQuality(), 2);
}

TEST(EditorHost, QualityAtRenderTime) {
  const struct {
    bool tellsDraft, draft;
    uint8_t askHost, draftPref;
    RenderQuality quality;
  } cases[] = {
      {false, false, 1, 0, 2},  // the defaults, a host that cannot tell: full
      {false, true, 1, 0, 2},   // not asked when it cannot tell
      {false, false, 1, 1, 1},  // the draft preference
      {true, true, 1, 0, 1},    // the host renders a draft
      {true, false, 1, 1, 2},   // the host's answer wins over the preference
      {true, true, 0, 0, 2},    // not asked: the preference decides
      {true, false, 0, 1, 1},
  };
  // Both requests other than set-up must follow the same table.
  for (TestHost::Request request : {TestHost::kExecute, TestHost::kAbout}) {
    for (const auto& c : cases) {
      BareEditorHost host;
      host.request = request;
      host.tellsDraft = c.tellsDraft;
      host.draft = c.draft;
      host.GetPrefs().askHostForDraft = c.askHost;
      host.GetPrefs().draftRendering = c.draftPref;
      // No row expects 0, so a render that wrongly consulted the set-up preference would fail in
      // every row.
      host.GetPrefs().setUpQuality = 0;
      EXPECT_EQ(host.GetQuality(), c.quality)
          << c.tellsDraft << c.draft << int(c.askHost) << int(c.draftPref);
    }
  }
  BareEditorHost defaults;
  defaults.request = TestHost::kExecute;
  EXPECT_EQ(defaults.GetPrefs().askHostForDraft, 1);
  EXPECT_EQ(defaults.GetPrefs().draftRendering, 0);
  // The qualified call bypasses the override in BareEditorHost and reads the base class's own
  // answer.
  EXPECT_FALSE(defaults.Host::CanTellDraftMode());
  EXPECT_EQ(defaults.GetQuality(), kQualityFull);
}

TEST(EditorHost, AlertsAreShownOnlyDuringSetUpWhileNoErrorIsRecorded) {
  const struct {
    TestHost::Request request;
    int16_t error;
    bool shown;
  } cases[] = {{TestHost::kSetUp, 0, true},       {TestHost::kSetUp, -39, false},
               {TestHost::kSetUp, 5, false},      {TestHost::kExecute, 0, false},
               {TestHost::kExecute, -108, false}, {TestHost::kAbout, 0, false}};
  for (const auto& c : cases) {
    // Captured boxes and beeps pile up across hosts, so each case starts by emptying them.
    Captured::Clear();
    BareEditorHost host;
    host.request = c.request;
    // Both a negative and a positive error hold the alert back; only 0 lets it through.
    host.SetError(c.error);
    host.PostAlert(5);
    if (c.shown) {
      auto boxes = Captured::Boxes();
      // Must be an ASSERT: with an empty list, boxes[0] below would read out of bounds.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "These settings are not compatible with this version of Velko Travine.");
      EXPECT_EQ(boxes[0].caption, "Velko Travine Error");
      EXPECT_EQ(boxes[0].style, UINT(MB_OK | MB_ICONHAND));
      EXPECT_EQ(Captured::Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
    } else {
      EXPECT_TRUE(Captured::Boxes().empty()) << c.request << " " << c.error;
      EXPECT_TRUE(Captured::Beeps().empty());
    }
    // The host counts what it showed, not what it was asked.
    EXPECT_EQ(host.AlertsShown(), c.shown ? 1 : 0);
    // The memory alert is shown in every mode, whatever the error field.
    Captured::Clear();
    host.PostMemoryAlert();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Memory Allocation Failed!!!"});
    // The count carries on from the first alert: 1 + 1 when that was shown, 0 + 1 when it was held
    // back.
    EXPECT_EQ(host.AlertsShown(), c.shown ? 2 : 1);
  }
}

TEST(EditorHost, FileAlertsAreShownOnlyDuringSetUpWhileNotSilenced) {
  // A Pascal string: the first byte is the length, 12. The literal is split because the c of
  // "clip" is a hex digit and would otherwise be read as part of the escape.
  const unsigned char name[] = "\x0c" "clip one.avi";
  const struct {
    TestHost::Request request;
    int16_t quiet;
    int16_t error;
    bool shown;
  } cases[] = {{TestHost::kSetUp, 0, 0, true},    {TestHost::kSetUp, -2, 0, true},
               {TestHost::kSetUp, 1, 0, false},   {TestHost::kSetUp, 3, 0, false},
               {TestHost::kExecute, 0, 0, false}, {TestHost::kAbout, 0, 0, false},
               // The error field does not hold file alerts back.
               {TestHost::kSetUp, 0, -39, true}};
  // Only a count above zero silences: -2 still shows the box, 1 and 3 do not.
  for (const auto& c : cases) {
    Captured::Clear();
    // Declared inside the loop, so the old count is back before the next case sets its own.
    StQuietFileAlerts quiet(c.quiet);
    BareEditorHost host;
    host.request = c.request;
    host.SetError(c.error);
    host.PostFileAlert(10, name);
    auto boxes = Captured::Boxes();
    EXPECT_EQ(host.AlertsShown(), c.shown ? 1 : 0);
    if (c.shown) {
      ASSERT_EQ(boxes.size(), 1u) << c.quiet;
      EXPECT_EQ(boxes[0].text, "Bad or missing File.");
      // The caption is the file's name here, where an ordinary alert carries the program's error
      // title.
      EXPECT_EQ(boxes[0].caption, "clip one.avi");
      EXPECT_EQ(boxes[0].style, UINT(MB_OK | MB_ICONHAND));
    } else {
      EXPECT_TRUE(boxes.empty()) << c.request << " " << c.quiet;
    }
  }
}

// A corrupt settings handle met during set-up leaves its stream error in the
// error field; reporting it shows nothing (the run sequence tells the user
// itself, once, and clears the field for the browser), nor does any alert
// posted after it.
TEST(EditorHost, AReportedHostErrorIsNeverShown) {
  for (int16_t error : {int16_t(0), int16_t(-108), int16_t(-36), int16_t(-39), int16_t(5)}) {
    Captured::Clear();
    BareEditorHost host;
    host.request = TestHost::kSetUp;
    host.SetError(error);
    EXPECT_EQ(host.ReportError(), error);
    EXPECT_TRUE(Captured::Boxes().empty()) << error;
    // Alert 13 serves as a probe: it appears only for error 0, which shows that ReportError leaves
    // a recorded error in place.
    host.PostAlert(13);
    EXPECT_EQ(Captured::Boxes().size(), error == 0 ? 1u : 0u) << error;
  }
}

TEST(EditorHost, ReportErrorChoosesItsAlertByTheError) {
  // The test host records what is posted before any filter applies.
  const struct {
    int16_t error;
    std::vector<int16_t> alerts;
  } cases[] = {{0, {}}, {-108, {3}}, {-36, {5}}, {-39, {9}}, {5, {9}}, {1, {9}}};
  // Error 0 posts nothing, -108 gives alert 3 and -36 gives alert 5; the remaining errors,
  // positive ones included, share alert 9.
  for (const auto& c : cases) {
    TestHost host;
    host.SetRequest(TestHost::kSetUp);
    host.SetError(c.error);
    EXPECT_EQ(host.ReportError(), c.error);
    EXPECT_EQ(host.GetAlerts(), c.alerts) << c.error;
  }
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(EditorHost, LoadPrefsTakesTheHostsVideoAndSourcesAndAnnouncesEachField) {
  BareEditorHost host;
  host.specWidth = 720;
  host.specHeight = 576;
  host.specFps = 25.0f;
  PrefsIds listener;
  // The listener is added before LoadPrefs, since it can only record announcements made after
  // that.
  host.GetPrefs().AddListener(&listener);
  host.LoadPrefs();
  const UserPrefs& prefs = host.GetPrefs();
  EXPECT_EQ(prefs.sourceImageMode, 2);
  EXPECT_EQ(prefs.frameWidth, 720);
  EXPECT_EQ(prefs.frameHeight, 576);
  EXPECT_EQ(prefs.frameRate, 25.0f);
  // Values taken from the host do not count as a change by the user, so the flag stays 0 although
  // four fields were announced.
  EXPECT_EQ(prefs.dirty, 0);
  // The order is part of the check. Id 20 comes first and is sent without video specs too, as the
  // next test shows; 2, 3 and 5 come only with them.
  EXPECT_EQ(listener.ids, (std::vector<int16_t>{20, 2, 3, 5}));
}

TEST(EditorHost, LoadPrefsWithoutVideoSpecsKeepsTheDefaultFrame) {
  BareEditorHost host;
  host.loadsImages = false;
  PrefsIds listener;
  host.GetPrefs().AddListener(&listener);
  host.LoadPrefs();
  const UserPrefs& prefs = host.GetPrefs();
  EXPECT_EQ(prefs.sourceImageMode, 0);
  EXPECT_EQ(prefs.frameWidth, 640);
  EXPECT_EQ(prefs.frameHeight, 480);
  EXPECT_EQ(prefs.frameRate, 29.97f);
  EXPECT_EQ(prefs.dirty, 0);
  EXPECT_EQ(listener.ids, std::vector<int16_t>{20});
  // With no specs to report, the host's own getters fall back on the preferences' frame.
  EXPECT_EQ(host.GetAspectX(), 640.0f);
  EXPECT_EQ(host.GetFPS(), 29.97f);
}

TEST(EditorHost, LoadPrefsHoldsReportedSizesInsideSixteenBits) {
  BareEditorHost host;
  host.specWidth = 70000;
  host.specHeight = -70000;
  host.specFps = 29.97f;
  host.LoadPrefs();
  // Sizes are held at the limits instead of wrapping: a plain cast to 16 bits would turn 70000
  // into 4464 and -70000 into -4464.
  EXPECT_EQ(host.GetPrefs().frameWidth, 32767);
  EXPECT_EQ(host.GetPrefs().frameHeight, -32768);
}

TEST(EditorHost, ErrorSetterClearsTheProcessErrorForItsScope) {
  // sError is shared by the whole process, so the value found here is put back at the end.
  int16_t saved = sError;
  sError = 7;
  {
    ErrorSetter clear;
    EXPECT_EQ(sError, 0);
    // An error set inside the scope is dropped with it: the 7 from before comes back, not -108.
    sError = -108;
  }
  EXPECT_EQ(sError, 7);
  sError = saved;
}

// A plain top-level window that counts the WM_CANCELMODE it receives.
int32_t gCancelModes = 0;
// The message is counted and then still passed on, because DefWindowProcA is what releases the
// mouse capture on WM_CANCELMODE.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_CANCELMODE) ++gCancelModes;
  return DefWindowProcA(window, message, w, l);
}

// Gives each test a fresh, enabled top-level window as the parent of its host.
class ModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static registers the window class once for the process; a second
    // registration under the same name would fail.
    static ATOM atom = [] {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = &CountingProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "VKX:EditorHostTest";
      return RegisterClassA(&wc);
    }();
    ASSERT_NE(atom, 0);
    window = CreateWindowA("VKX:EditorHostTest", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    host.parent = window;
    // Reset last, so messages received while the window was being created are not counted.
    gCancelModes = 0;
  }
  void TearDown() override {
    // One test destroys the window itself, hence the check before destroying it here.
    if (IsWindow(window)) DestroyWindow(window);
  }
  HWND window = nullptr;
  BareEditorHost host;
};

TEST_F(ModalTest, AnEnabledHostWindowIsDisabledWhileModalAndEnabledAfter) {
  host.EnterModal();
  EXPECT_FALSE(IsWindowEnabled(window));
  // The window is enabled again because EnterModal was the one that disabled it.
  host.ExitModal();
  EXPECT_TRUE(IsWindowEnabled(window));
  // A second exit changes nothing.
  host.ExitModal();
  EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(ModalTest, ADisabledHostWindowStaysDisabled) {
  EnableWindow(window, FALSE);
  host.EnterModal();
  EXPECT_FALSE(IsWindowEnabled(window));
  // CanCancel leaves the modal state as well, yet it must not enable a window that was already
  // disabled before EnterModal.
  EXPECT_TRUE(host.CanCancel(nullptr, nullptr));
  EXPECT_FALSE(IsWindowEnabled(window));
}

TEST_F(ModalTest, CancelLeavesTheModalState) {
  host.EnterModal();
  // Stands in for ExitModal: the window is enabled again without a separate exit call.
  EXPECT_TRUE(host.CanCancel(nullptr, window));
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_EQ(host.GetEditResult(), 1);
}

// A set-up that fails before it entered the modal state leaves the host's
// window as it was.
TEST_F(ModalTest, ExitWithoutEnterLeavesTheWindowAlone) {
  host.ExitModal();
  EXPECT_TRUE(IsWindowEnabled(window));
  // The other half of the rule: with no EnterModal before it, an exit must not enable a window
  // that someone else disabled.
  EnableWindow(window, FALSE);
  host.ExitModal();
  EXPECT_FALSE(IsWindowEnabled(window));
}

TEST_F(ModalTest, AGoneOrMissingWindowIsLeftAlone) {
  // host.parent still holds the old window value after this, whereas the second host has a null
  // parent; entering and leaving must cope with both.
  DestroyWindow(window);
  host.EnterModal();
  host.ExitModal();
  BareEditorHost none;
  none.EnterModal();
  none.ExitModal();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(ModalTest, EnteringTakesTheMouseCapture) {
  // The capture gives EnterModal something to cancel; the count and GetCapture then show both the
  // message and its effect.
  SetCapture(window);
  ASSERT_EQ(GetCapture(), window);
  BareEditorHost none;  // no parent window: the capture is cancelled still
  none.EnterModal();
  EXPECT_EQ(gCancelModes, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  // Nothing holds the capture any more, so the second entry sends no message and the count stays
  // at 1.
  none.EnterModal();
  EXPECT_EQ(gCancelModes, 1);
}

TEST(TestHost, AnswersTheRequestItIsGiven) {
  TestHost host;
  // A new TestHost starts in the execute request, unlike BareEditorHost, which starts in set-up.
  EXPECT_TRUE(host.IsExecute());
  EXPECT_FALSE(host.IsSetUp());
  EXPECT_FALSE(host.IsAbout());
  host.SetRequest(TestHost::kSetUp);
  EXPECT_TRUE(host.IsSetUp());
  EXPECT_FALSE(host.IsExecute());
  host.SetRequest(TestHost::kAbout);
  EXPECT_TRUE(host.IsAbout());
  EXPECT_FALSE(host.IsSetUp());
}

TEST(TestHost, QualityFollowsTheEditorHostUntilSet) {
  TestHost host;
  EXPECT_EQ(host.GetQuality(), kQualityFull);
  host.SetRequest(TestHost::kSetUp);
  // Comes from the set-up preference, whose initial value is 1.
  EXPECT_EQ(host.GetQuality(), kQualityDraft);
  // A quality set by hand wins even during set-up, where the preference would otherwise decide.
  host.SetQuality(kQualityOutline);
  EXPECT_EQ(host.GetQuality(), kQualityOutline);
}

TEST(TestHost, SettingsHandlesSourcesOpaquenessParentAndTotals) {
  TestHost host;
  EXPECT_EQ(host.GetReadHandle(), nullptr);
  EXPECT_EQ(host.GetWriteHandle(), nullptr);
  Handle settings = NewHandle(12);
  host.SetReadHandle(settings);
  EXPECT_EQ(host.GetReadHandle(), settings);
  // The write holder keeps what is stored in it and the host disposes of it.
  host.GetWriteHandle() = NewHandle(40);
  ASSERT_NE(host.GetWriteHandle(), nullptr);
  // Taking the handle empties the holder and passes ownership to the caller, which is why the test
  // disposes of it.
  Handle written = host.TakeWriteHandle();
  EXPECT_EQ(GetHandleSize(written), 40);
  EXPECT_EQ(host.GetWriteHandle(), nullptr);
  DisposeHandle(written);
  // Left in the holder on purpose, for the host to dispose of when it goes.
  host.GetWriteHandle() = NewHandle(8);
  // The read handle is only lent to the host; whoever made it disposes of it.
  DisposeHandle(settings);

  EXPECT_EQ(host.NumSources(), 2);
  host.SetNumSources(1);
  EXPECT_EQ(host.NumSources(), 1);
  EXPECT_FALSE(host.RenderOpaque());
  host.SetRenderOpaque(true);
  EXPECT_TRUE(host.RenderOpaque());
  EXPECT_EQ(host.Parent(), nullptr);
  HWND desktop = GetDesktopWindow();
  host.SetParent(desktop);
  EXPECT_EQ(host.Parent(), desktop);

  host.InitTotal(40);
  // SetTotal refuses but still notes the request: 60 and 0 are both recorded while the total stays
  // 40.
  EXPECT_FALSE(host.SetTotal(60));
  EXPECT_FALSE(host.SetTotal(0));
  EXPECT_EQ(host.GetTotalsSet(), (std::vector<int32_t>{60, 0}));
  EXPECT_EQ(host.GetTotal(), 40);
}

TEST(TestHost, RecordsEveryAlertWhateverTheRequestAndTheError) {
  TestHost host;
  // Neither the execute request nor this error would let an alert through the editor host's
  // filter, yet both alerts below are recorded, the memory alert as 3.
  host.SetError(-39);
  host.PostAlert(5);
  host.PostMemoryAlert();
  EXPECT_EQ(host.GetAlerts(), (std::vector<int16_t>{5, 3}));
  EXPECT_TRUE(Captured::Boxes().empty());
  // File alerts are the editor host's: shown during set-up only.
  const unsigned char name[] = "\x05" "a.bmp";
  host.PostFileAlert(11, name);
  EXPECT_TRUE(Captured::Boxes().empty());
  host.SetRequest(TestHost::kSetUp);
  // The error -39 is still set, and the file alert shows all the same once the request is set-up.
  host.PostFileAlert(11, name);
  ASSERT_EQ(Captured::Boxes().size(), 1u);
  EXPECT_EQ(Captured::Boxes()[0].caption, "a.bmp");
}

}  // namespace
