// The set-up application driven in its own loop: a script of steps runs in
// the application's idle time, acting on the real browser window with
// clicks and keys posted to it (the pointer placed where the click is, as
// the controls read it) and checking what each one did.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Alerts.h"
#include "AllocationHooks.h"
#include "CBrowserAttachments.h"
#include "CBrowserWindow.h"
#include "CCannedEffect.h"
#include "CEffectTable.h"
#include "CInstantPlayer.h"
#include "CInstantVelkoApp.h"
#include "COutlineTable.h"
#include "CPicturePreview.h"
#include "Captured.h"
#include "DisplayKeys.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FileDescriptor.h"
#include "LCheckBox.h"
#include "LPeriodical.h"
#include "LStaticText.h"
#include "LStream.h"
#include "LWindow.h"
#include "MemoryMgr.h"
#include "PortFixtures.h"
#include "PreparedEffects.h"
#include "RealKeys.h"
#include "Regions.h"
#include "RenderTree.h"
#include "RexEditHost.h"
#include "SettingsStream.h"
#include "StRegion.h"
#include "StAboutBoxDialogHandler.h"
#include "TempTree.h"
#include "TestHost.h"
#include "UDrawingState.h"
#include "UMessageBox.h"
#include "URegistrar.h"
#include "UMemoryFaults.h"
#include "UTextTraits.h"
#include "UWindowManager.h"
#include "XPort.h"

namespace {

// ---------------------------------------------------------------------------
// The fixture library: two categories, in the walk's order Blurs then Wipes;
// the effects of each come in the order of their names.

std::vector<PreparedEffects::Recipe> FixtureRecipes() {
  return {
      {"Blurs", "Soft Focus", "A soft focus.", BaseShape::kFlatShape, 2, 10},
      {"Blurs", "Blur Through", "Blurs through.", BaseShape::kCubeShape, 2, 10},
      {"Wipes", "Barn Doors", "Doors open.", BaseShape::kCylinderShape, 2, 10},
      {"Wipes", "Diamond", "A diamond opens.", BaseShape::kPageTurnShape, 2, 10},
      {"Wipes", "Wipe Down", "Wipes down.", BaseShape::kSphereShape, 2, 10},
  };
}

// ---------------------------------------------------------------------------
// The script

CInstantVelkoApp* App() { return dynamic_cast<CInstantVelkoApp*>(LCommander::GetTopCommander()); }
CBrowserWindow* Browser() { return App() != nullptr ? App()->GetBrowserWindow() : nullptr; }
HWND BrowserHwnd() { return Browser() != nullptr ? Browser()->GetWindowPtr() : nullptr; }

template <class T>
T* Pane(const char (&id)[5]) {
  return Browser() != nullptr ? dynamic_cast<T*>(Browser()->FindPaneByID(FourCC(id))) : nullptr;
}

std::string Caption(const char (&id)[5]) {
  LStaticText* text = Pane<LStaticText>(id);
  if (text == nullptr) return "<none>";
  Str255 s;
  text->GetDescriptor(s);
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// A click at the point of the window's client area: the pointer goes there
// first (the controls read where it is when the button goes up).
void Click(HWND window, POINT client) {
  POINT screen = client;
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
  PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
}

POINT Centre(const Rect& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

void ClickPane(const char (&id)[5]) {
  LPane* pane = Browser()->FindPaneByID(FourCC(id));
  Rect r;
  pane->CalcPortFrameRect(r);
  Click(BrowserHwnd(), Centre(r));
}

// The centre of a cell of the effect table, in the window.
POINT EffectCell(TableIndexT row, TableIndexT column) {
  CEffectTable* table = Pane<CEffectTable>("Etab");
  Rect frame;
  table->CalcPortFrameRect(frame);
  return POINT{frame.left + LONG((column - 1) * CEffectTable::kCellWidth) + 40,
               frame.top + LONG((row - 1) * CEffectTable::kCellHeight) + 30};
}

// The name of the category row, in the window: the list's rows are 16 high
// and the names start a little in.
POINT CategoryRow(TableIndexT row) {
  COutlineTable* list = Pane<COutlineTable>("outL");
  Rect frame;
  list->CalcPortFrameRect(frame);
  return POINT{frame.left + 30, frame.top + LONG((row - 1) * 16) + 8};
}

void PostKey(UINT message, WPARAM key) {
  LPARAM l = 1 | (message == WM_KEYUP || message == WM_SYSKEYUP ? (3 << 30) : 0) |
             (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP ? (1 << 29) : 0);
  PostMessageA(BrowserHwnd(), message, key, l);
}

// A key pressed and released in the browser (a release alone is not its).
void PostPressAndRelease(WPARAM key) {
  PostKey(WM_KEYDOWN, key);
  PostKey(WM_KEYUP, key);
}

// Steps run one at a time in the application's idle time; each answers true
// when it is done. After the time limit (30 s unless given) the script gives
// up and ends the loop.
class IdleScript : public LPeriodical {
 public:
  typedef std::function<bool()> Step;

  explicit IdleScript(ULONGLONG limitMs = 30000) : mLimit(limitMs) {}

  // A step that waits until the condition holds.
  IdleScript& Until(Step step) {
    mSteps.push_back(std::move(step));
    return *this;
  }
  // A step done at once.
  IdleScript& Do(std::function<void()> action) {
    mSteps.push_back([action] {
      action();
      return true;
    });
    return *this;
  }
  // Waits this long first.
  IdleScript& Wait(DWORD ms) {
    auto until = std::make_shared<ULONGLONG>(0);
    mSteps.push_back([until, ms] {
      if (*until == 0) *until = GetTickCount64() + ms;
      return GetTickCount64() >= *until;
    });
    return *this;
  }

  void SpendTime(const MSG&) override {
    if (mBusy) return;
    mBusy = true;
    if (mStart == 0) mStart = GetTickCount64();
    if (GetTickCount64() - mStart > mLimit) {
      mTimedOut = true;
      if (CInstantVelkoApp* app = App()) app->SetState(LApplication::programState_Quitting);
    } else if (mNext < mSteps.size() && mSteps[mNext]()) {
      ++mNext;
    }
    mBusy = false;
  }

  bool Finished() const { return mNext == mSteps.size(); }
  size_t StepsDone() const { return mNext; }
  bool TimedOut() const { return mTimedOut; }

 private:
  std::vector<Step> mSteps;
  size_t mNext = 0;
  ULONGLONG mLimit;
  ULONGLONG mStart = 0;
  bool mBusy = false;
  bool mTimedOut = false;
};

// What the window broadcasts, in order.
class Heard : public LListener {
 public:
  // Not the window's own going away.
  void ListenToMessage(int32_t message, void*) override {
    if (message != kMsgBroadcasterGone) messages.push_back(message);
  }
  int Count(int32_t message) const {
    int n = 0;
    for (int32_t m : messages) n += m == message;
    return n;
  }
  std::vector<int32_t> messages;
};

// The ids of the preferences announced.
class PrefsHeard : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override {
    if (message == kMsgPrefsChanged) ids.push_back(*static_cast<int16_t*>(parameter));
  }
  std::vector<int16_t> ids;
};

// Help requests, recorded instead of shown.
struct HelpCall {
  HWND window;
  std::string path;
  UINT command;
};
std::vector<HelpCall>& HelpCalls() {
  static std::vector<HelpCall> calls;
  return calls;
}
BOOL WINAPI RecordHelp(HWND window, LPCSTR path, UINT command, ULONG_PTR) {
  HelpCalls().push_back(HelpCall{window, path != nullptr ? path : "", command});
  return TRUE;
}

// ---------------------------------------------------------------------------
// What the browser window paints: the update region of every WM_PAINT it is
// sent, gathered through its window procedure, while a test watches.

struct PaintWatch {
  static WNDPROC sOriginal;
  static HRGN sPainted;  // every update region, in client coordinates
  static int sPaints;

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && sPainted != nullptr) {
      HRGN update = CreateRectRgn(0, 0, 0, 0);
      if (GetUpdateRgn(window, update, FALSE) > NULLREGION) {
        CombineRgn(sPainted, sPainted, update, RGN_OR);
        ++sPaints;
      }
      DeleteObject(update);
    }
    return CallWindowProcA(sOriginal, window, message, wParam, lParam);
  }
  static void Start(HWND window) {
    sPainted = CreateRectRgn(0, 0, 0, 0);
    sPaints = 0;
    sOriginal = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PaintWatch::Proc)));
  }
  static void Stop(HWND window) {
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sOriginal));
  }
  static void Forget() {
    if (sPainted != nullptr) DeleteObject(sPainted);
    sPainted = nullptr;
  }
};
WNDPROC PaintWatch::sOriginal = nullptr;
HRGN PaintWatch::sPainted = nullptr;
int PaintWatch::sPaints = 0;

// The player's clock ten times as fast as the system's.
ULONGLONG& RealStart() {
  static ULONGLONG start = 0;
  return start;
}
uint64_t TenfoldClock() { return 1000000 + (GetTickCount64() - RealStart()) * 10; }

// A pane's frame in the window's client area.
RECT PaneRect(LPane* pane) {
  Rect r;
  pane->CalcPortFrameRect(r);
  return RECT{r.left, r.top, r.right, r.bottom};
}

// The thumbnail of the table's cell in the window's client area.
RECT ThumbnailInWindow(CEffectTable* table, const STableCell& cell) {
  Rect local;
  table->GetLocalCellRect(cell, local);
  const Rect thumbnail = CEffectTable::ThumbnailRect(local);
  Point topLeft{thumbnail.top, thumbnail.left}, botRight{thumbnail.bottom, thumbnail.right};
  table->LocalToPortPoint(topLeft);
  table->LocalToPortPoint(botRight);
  return RECT{topLeft.h, topLeft.v, botRight.h, botRight.v};
}

uint32_t WindowPixel(HWND window, POINT p) { return ClientPixels(window, p.x, p.y, 1, 1)[0]; }

// Counts the passes of the loop while it counts (a repeater gets time after
// every pass but a paint's), from the pass after the one that started it;
// it wants no time of its own.
class PassCounter : public LPeriodical {
 public:
  void SpendTime(const MSG&) override {
    if (counting) ++passes;
    if (starting) counting = true;
    starting = false;
  }
  uint32_t MillisecondsToNextTime() const override { return kNotUntilAMessage; }
  void Start() {
    passes = 0;
    starting = true;
  }
  bool starting = false, counting = false;
  int passes = 0;
};

// A span of the loop's life with the test's script out of it (a script that
// idles wants time at the loop's pace): the counter counts from its start,
// and a timer of its own ends it, puts the script back and stops the count.
struct QuietSpan {
  static PassCounter* sCounter;
  static LPeriodical* sScript;
  static bool sEnded;
  static void Begin(PassCounter& counter, LPeriodical& script, UINT milliseconds) {
    sCounter = &counter;
    sScript = &script;
    sEnded = false;
    counter.Start();
    script.StopIdling();
    SetTimer(nullptr, 0, milliseconds, &End);
  }
  static void CALLBACK End(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    sCounter->counting = sCounter->starting = false;
    sEnded = true;
    sScript->StartIdling();
  }
};
PassCounter* QuietSpan::sCounter = nullptr;
LPeriodical* QuietSpan::sScript = nullptr;
bool QuietSpan::sEnded = false;

class SetupBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sLibrary = new TempTree("setup_library");
    ASSERT_TRUE(PreparedEffects::WriteLibrary(sLibrary->Path(), FixtureRecipes()));
  }
  static void TearDownTestSuite() {
    delete sLibrary;
    sLibrary = nullptr;
  }

  SetupBrowser() : SetupBrowser(sLibrary->Path().c_str()) {}
  // Over the library in the folder (none when null).
  explicit SetupBrowser(const char* library) : key(library) {
    Captured::Clear();
    host.SetRequest(TestHost::kSetUp);
    host.SetFrameSize(240, 180);
    host.InitTotal(10);
    host.InitPart(0);
    HelpCalls().clear();
    CInstantVelkoApp::sWinHelp = &RecordHelp;
    EditorHost::sHostNeedsUpdate = false;
  }
  ~SetupBrowser() override {
    CInstantVelkoApp::sWinHelp = &WinHelpA;
    LApplication::sWindow = nullptr;
  }

  // Runs the set-up call over the host's context with the script.
  int16_t RunSetup(IdleScript& script) {
    context = std::make_unique<EffectContext>(&host, false);
    tree = std::make_unique<RenderTree>(context.get());
    script.StartIdling();
    int16_t result = NewDoSetup(tree.get());
    EXPECT_FALSE(script.TimedOut()) << "stopped at step " << script.StepsDone();
    return result;
  }

  std::string EffectPath(const char* category, const char* name) const {
    return sLibrary->Path() + "\\" + category + "\\" + name + ".vkx";
  }
  std::string ContextFile() const {
    FileDescriptor file;
    if (!context->GetFileDescriptor(file)) return "";
    std::string path;
    file.GetFullPathNameA(path);
    return path;
  }

  static TempTree* sLibrary;
  StLibraryKey key;
  TestHost host;
  std::unique_ptr<EffectContext> context;
  std::unique_ptr<RenderTree> tree;
};
TempTree* SetupBrowser::sLibrary = nullptr;

}  // namespace

TEST_F(SetupBrowser, TheWindowIsFixedAtItsSizeAndOpensOnTheFirstCategoryAndEffect) {
  IdleScript script;
  Heard heard;
  RECT client{}, outer{}, grown{};
  MINMAXINFO limits{};
  std::string category, effect;
  bool quality = true;
  LONG style = 0;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do([&] {
        HWND w = BrowserHwnd();
        style = GetWindowLongA(w, GWL_STYLE);
        GetClientRect(w, &client);
        GetWindowRect(w, &outer);
        SendMessageA(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        // A resize asked of Windows is held to the limits.
        SetWindowPos(w, nullptr, 0, 0, outer.right - outer.left + 100, outer.bottom - outer.top + 80,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetWindowRect(w, &grown);
        category = Caption("catN");
        effect = Caption("FXnm");
        quality = Pane<LCheckBox>("Qual")->GetValue() != 0;
        Browser()->AddListener(&heard);
        PostMessageA(w, WM_CLOSE, 0, 0);
      });
  EXPECT_EQ(RunSetup(script), 1);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(client.right - client.left, 610);
  EXPECT_EQ(client.bottom - client.top, 458);
  EXPECT_EQ(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x);
  EXPECT_EQ(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
  EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);
  EXPECT_EQ(grown.right - grown.left, outer.right - outer.left);
  EXPECT_EQ(grown.bottom - grown.top, outer.bottom - outer.top);
  // Nothing to maximise: no box for it (a maximise would only move the
  // window into the screen's corner).
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
  EXPECT_EQ(style & WS_MINIMIZEBOX, WS_MINIMIZEBOX) << "the stand-alone browser may be minimised";
  EXPECT_EQ(category, "Available Effects in the Blurs Category");
  EXPECT_EQ(effect, "Blur Through");
  EXPECT_FALSE(quality) << "the box stored checked shows unchecked at the start";
  // The draft preferences were applied while the window was bound.
  EXPECT_EQ(host.GetPrefs().setUpQuality, 1);
  EXPECT_EQ(host.GetPrefs().previewResolution, 2);
  EXPECT_EQ(host.GetPrefs().sourceImageMode, 1);
  EXPECT_EQ(heard.messages, std::vector<int32_t>{901}) << "the close is Cancel";
  EXPECT_EQ(ContextFile(), EffectPath("Blurs", "Blur Through"));
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(SetupBrowser, ACategoryCaptionsTheTableAndAnEffectLoadsSetsPartZeroAndPreviews) {
  IdleScript script;
  std::string category, effect;
  int32_t partAfterLoad = -1;
  bool previewingBefore = false, previewingAfter = false;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      // A preview of the first effect runs in idle time.
      .Until([] { return App()->GetPlayer().IsPreviewing(); })
      .Do([&] {
        previewingBefore = true;
        Click(BrowserHwnd(), CategoryRow(2));
      })
      .Until([&] { return Caption("catN") == "Available Effects in the Wipes Category"; })
      .Do([&] {
        category = Caption("catN");
        host.SetPart(7, false);
        Click(BrowserHwnd(), EffectCell(1, 2));
      })
      .Until([&] {
        if (ContextFile() != EffectPath("Wipes", "Diamond")) return false;
        partAfterLoad = host.GetPart();
        effect = Caption("FXnm");
        return true;
      })
      .Until([] { return App()->GetPlayer().IsPreviewing(); })
      .Do([&] {
        previewingAfter = true;
        ClickPane("cncl");
      });
  EXPECT_EQ(RunSetup(script), 1);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(previewingBefore);
  EXPECT_EQ(category, "Available Effects in the Wipes Category");
  EXPECT_EQ(effect, "Diamond");
  EXPECT_EQ(partAfterLoad, 0);
  EXPECT_TRUE(previewingAfter) << "the new effect previews";
}

TEST_F(SetupBrowser, QualityOnSetsFullPreferencesInOrderAndTheBrowserEndsOnKeysAndButtons) {
  IdleScript script;
  PrefsHeard prefs;
  Heard heard;
  int16_t quality = 0, resolution = 0, sourceMode = 0;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do([&] {
        host.GetPrefs().AddListener(&prefs);
        Browser()->AddListener(&heard);
        ClickPane("Qual");
      })
      .Until([&] { return Pane<LCheckBox>("Qual")->GetValue() == 1; })
      .Do([&] {
        quality = host.GetPrefs().setUpQuality;
        resolution = host.GetPrefs().previewResolution;
        sourceMode = host.GetPrefs().sourceImageMode;
        // Alt+F4 is taken by the application: the window stays.
        PostKey(WM_SYSKEYDOWN, VK_F4);
        PostKey(WM_SYSKEYUP, VK_F4);
      })
      .Wait(300)
      .Do([&] { PostPressAndRelease(VK_ESCAPE); });
  EXPECT_EQ(RunSetup(script), 1);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(quality, 2);
  EXPECT_EQ(resolution, 1);
  EXPECT_EQ(sourceMode, 2);
  std::vector<int16_t> ids = prefs.ids;
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(std::vector<int16_t>(ids.begin(), ids.begin() + 3), (std::vector<int16_t>{0x12, 0x13, 0x14}));
  // 'Qual' relayed once, then the released Escape's Cancel and nothing from
  // Alt+F4.
  EXPECT_EQ(heard.messages, (std::vector<int32_t>{int32_t(FourCC("Qual"))}));
}

TEST_F(SetupBrowser, AltSpacePressedForRealPausesAndResumesWithoutTheWindowMenu) {
  // Keys pressed on the keyboard, through the application's own loop: Alt
  // with Space acts as Space (the replay pauses, then resumes) and opens no
  // window menu; the preview goes on.
  IdleScript script;
  std::unique_ptr<MenuWatch> watch;
  bool pausedAfterFirst = false, pausedAfterSecond = true;
  int menus = -1;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Until([] { return App()->GetPlayer().IsPreviewing(); })
      .Do([&] {
        HWND w = BrowserHwnd();
        SetForegroundWindow(w);
        SetFocus(w);
        watch = std::make_unique<MenuWatch>(w);
        SendAltSpace();
      })
      .Until([] { return App()->GetPlayer().Paused(); })
      .Wait(300)
      .Do([&] {
        pausedAfterFirst = App()->GetPlayer().Paused();
        SendAltSpace();
      })
      .Until([] { return !App()->GetPlayer().Paused(); })
      .Wait(300)
      .Do([&] {
        pausedAfterSecond = App()->GetPlayer().Paused();
        PostPressAndRelease(VK_ESCAPE);
      });
  EXPECT_EQ(RunSetup(script), 1);
  // (A window menu that opened was closed by Escape, which also cancels.)
  if (watch != nullptr) menus = watch->MenusSeen();
  watch.reset();
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(pausedAfterFirst);
  EXPECT_FALSE(pausedAfterSecond);
  EXPECT_EQ(menus, 0) << "the window menu opened";
}

// Five seconds of replay with animated thumbnails (on a clock ten times as
// fast as the system's) paint the preview and the thumbnails and nothing
// else: every update region lies in them, and marks put on the window
// everywhere else (the lists, the headings, the description, the boxes, the
// buttons, the names, the background) are still there at the end.
TEST_F(SetupBrowser, ReplayWithAnimatedThumbnailsPaintsOnlyThePreviewAndTheThumbnails) {
  RealStart() = GetTickCount64();
  PlayerSeams::SetClock(&TenfoldClock);
  struct ClockBack {
    ~ClockBack() { PlayerSeams::SetClock(nullptr); }
  } clockBack;
  constexpr COLORREF kMark = RGB(0x12, 0x34, 0x56);
  constexpr uint32_t kMarkPixel = 0x123456;
  IdleScript script;
  uint64_t watchedFrom = 0;
  std::vector<RECT> thumbnails;
  RECT preview{};
  std::vector<std::pair<std::string, POINT>> kept, covered;
  std::vector<std::string> overpainted, unpainted;
  int paints = 0, framesShown = 0, lastShown = -1;
  bool animated = false;
  StRegion painted;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      // The replay of the cached frames runs.
      .Until([] { return App()->GetPlayer().InPreview() && App()->GetPlayer().GetTimer() != nullptr; })
      .Do([&] {
        HWND w = BrowserHwnd();
        SetCursorPos(1270, 1010);  // the pointer hovers over nothing of the window
        CEffectTable* table = Pane<CEffectTable>("Etab");
        animated = table->GetAnimation();
        for (TableIndexT column = 1; column <= 6; ++column) {
          CCannedEffect* effect = table->GetCellEffect(STableCell(1, column));
          if (effect != nullptr && effect != table->GetPlaceholder())
            thumbnails.push_back(ThumbnailInWindow(table, STableCell(1, column)));
        }
        preview = PaneRect(Pane<LPane>("prvU"));
        auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
        const std::pair<const char*, PaneIDT> panes[] = {
            {"the categories", FourCC("outL")},  {"the effects' heading", FourCC("catN")},
            {"the effect's name", FourCC("FXnm")}, {"the description", FourCC("efTx")},
            {"Full quality", FourCC("Qual")},      {"Animate thumbnails", FourCC("anMt")},
            {"Cancel", FourCC("cncl")},            {"OK", FourCC("ok  ")}};
        for (const auto& pane : panes)
          kept.push_back({pane.first, centre(PaneRect(Browser()->FindPaneByID(pane.second)))});
        Rect cell;
        table->GetLocalCellRect(STableCell(1, 1), cell);
        Point name{int16_t(cell.top + 80), int16_t(cell.left + 8)};
        table->LocalToPortPoint(name);
        kept.push_back({"the first effect's name", POINT{name.h, name.v}});
        kept.push_back({"the table past its effects", POINT{PaneRect(table).right - 20, PaneRect(table).bottom - 20}});
        kept.push_back({"the heading of the categories", POINT{20, 15}});
        kept.push_back({"the background", POINT{300, 4}});
        covered.push_back({"the preview", centre(preview)});
        for (size_t i = 0; i < thumbnails.size(); ++i)
          covered.push_back({"thumbnail " + std::to_string(i + 1), centre(thumbnails[i])});
        HDC dc = GetDC(w);
        for (const auto& k : kept) SetPixel(dc, k.second.x, k.second.y, kMark);
        for (const auto& c : covered) SetPixel(dc, c.second.x, c.second.y, kMark);
        ReleaseDC(w, dc);
        PaintWatch::Start(w);
        watchedFrom = PlayerSeams::Now();
      })
      .Until([&] {
        const int shown = App()->GetPlayer().GetShownFrame();
        if (shown != lastShown) ++framesShown;
        lastShown = shown;
        return PlayerSeams::Now() - watchedFrom >= 5000;
      })
      .Do([&] {
        HWND w = BrowserHwnd();
        PaintWatch::Stop(w);
        paints = PaintWatch::sPaints;
        CombineRgn(painted, PaintWatch::sPainted, nullptr, RGN_COPY);
        PaintWatch::Forget();
        for (const auto& k : kept)
          if (WindowPixel(w, k.second) != kMarkPixel) overpainted.push_back(k.first);
        for (const auto& c : covered)
          if (WindowPixel(w, c.second) == kMarkPixel) unpainted.push_back(c.first);
        PostMessageA(w, WM_CLOSE, 0, 0);
      });
  EXPECT_EQ(RunSetup(script), 1);
  ASSERT_TRUE(script.Finished());
  EXPECT_TRUE(animated);
  ASSERT_EQ(thumbnails.size(), 2u) << "the first category holds two effects";
  EXPECT_GT(framesShown, 1) << "the replay moved on";
  EXPECT_GT(paints, 1) << "the thumbnails stepped";
  EXPECT_EQ(overpainted, std::vector<std::string>{}) << "painted where nothing changed";
  EXPECT_EQ(unpainted, std::vector<std::string>{});
  // Every update region lies in the preview and the thumbnails; the
  // thumbnails were painted whole.
  StRegion allowed(preview.left, preview.top, preview.right, preview.bottom);
  for (const RECT& t : thumbnails) {
    StRegion one(t.left, t.top, t.right, t.bottom);
    CombineRgn(allowed, allowed, one, RGN_OR);
    StRegion missed;
    CombineRgn(missed, one, painted, RGN_DIFF);
    EXPECT_TRUE(EmptyRgn(missed)) << "a thumbnail was not painted whole";
  }
  StRegion outside;
  CombineRgn(outside, painted, allowed, RGN_DIFF);
  RECT box{};
  GetRgnBox(outside, &box);
  EXPECT_TRUE(EmptyRgn(outside)) << "painted outside the preview and the thumbnails, within (" << box.left << ", "
                                 << box.top << ", " << box.right << ", " << box.bottom << ")";
}

// The browser rests when nothing it shows moves: paused with "Animate
// thumbnails" off, and minimised (where nothing is seen, so nothing is
// replayed or animated until the window is shown again), the loop makes no
// pass at all over a span of a second and a half, where it made one every
// 96 ms; shown again, the replay and the thumbnails go on.
TEST_F(SetupBrowser, PausedWithoutAnimationOrMinimisedTheLoopRests) {
  IdleScript script;
  PassCounter counter;
  int pausedPasses = -1, minimisedPasses = -1;
  int32_t frameMinimised = -1, frameAfterSpan = -2;
  PixWorld* thumbnailMinimised = nullptr;
  PixWorld* thumbnailAfterSpan = nullptr;
  auto thumbnail = [] { return Pane<CEffectTable>("Etab")->GetCellEffect(STableCell(1, 1))->GetCurEffectSmallFrame(); };
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Until([] { return App()->GetPlayer().InPreview() && App()->GetPlayer().GetTimer() != nullptr; })
      .Do([&] {
        SetCursorPos(1270, 1010);  // the pointer over nothing of the window
        counter.StartRepeating();
        PostKey(WM_KEYDOWN, VK_SPACE);
        ClickPane("anMt");
      })
      .Until([] { return App()->GetPlayer().Paused() && !Pane<CEffectTable>("Etab")->GetAnimation(); })
      .Wait(200)
      .Do([&] { QuietSpan::Begin(counter, script, 1500); })
      .Until([] { return QuietSpan::sEnded; })
      .Do([&] {
        pausedPasses = counter.passes;
        PostKey(WM_KEYDOWN, VK_SPACE);
        ClickPane("anMt");
      })
      .Until([] { return !App()->GetPlayer().Paused() && Pane<CEffectTable>("Etab")->GetAnimation(); })
      .Do([] { PostMessageA(BrowserHwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0); })
      .Until([] { return IsIconic(BrowserHwnd()) != FALSE; })
      .Wait(200)
      .Do([&] {
        frameMinimised = App()->GetPlayer().GetShownFrame();
        thumbnailMinimised = thumbnail();
        QuietSpan::Begin(counter, script, 1500);
      })
      .Until([] { return QuietSpan::sEnded; })
      .Do([&] {
        minimisedPasses = counter.passes;
        frameAfterSpan = App()->GetPlayer().GetShownFrame();
        thumbnailAfterSpan = thumbnail();
        PostMessageA(BrowserHwnd(), WM_SYSCOMMAND, SC_RESTORE, 0);
      })
      // Shown again: the replay and the thumbnails move on.
      .Until([&] { return App()->GetPlayer().GetShownFrame() != frameMinimised && thumbnail() != thumbnailMinimised; })
      .Do([] { PostMessageA(BrowserHwnd(), WM_CLOSE, 0, 0); });
  EXPECT_EQ(RunSetup(script), 1);
  EXPECT_TRUE(script.Finished()) << "stopped at step " << script.StepsDone();
  EXPECT_EQ(pausedPasses, 0) << "passes while paused with animation off";
  EXPECT_EQ(minimisedPasses, 0) << "passes while minimised";
  EXPECT_EQ(frameAfterSpan, frameMinimised) << "replayed while minimised";
  EXPECT_EQ(thumbnailAfterSpan, thumbnailMinimised) << "animated while minimised";
}

TEST_F(SetupBrowser, EachWayOfEndingAppliesOrCancels) {
  // The buttons and the close reach the application through the window's
  // broadcast; the released keys go to the application itself.
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<int32_t> broadcast;
    bool apply;
  };
  const std::vector<Case> cases = {
      {"WM_CLOSE", [] { PostMessageA(BrowserHwnd(), WM_CLOSE, 0, 0); }, {901}, false},
      {"Escape pressed and released", [] { PostPressAndRelease(VK_ESCAPE); }, {}, false},
      {"Cancel button", [] { ClickPane("cncl"); }, {901}, false},
      {"Return pressed and released", [] { PostPressAndRelease(VK_RETURN); }, {}, true},
      {"Execute pressed and released", [] { PostPressAndRelease(VK_EXECUTE); }, {}, true},
      {"OK button", [] { ClickPane("ok  "); }, {900}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdleScript script;
    Heard heard;
    script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
        .Do([&] {
          Browser()->AddListener(&heard);
          c.act();
        });
    int16_t result = RunSetup(script);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(heard.messages, c.broadcast);
    Handle written = host.TakeWriteHandle();
    if (c.apply) {
      // The chosen effect went back to the host.
      EXPECT_EQ(result, 0);
      EXPECT_NE(written, nullptr);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(written, nullptr);
    }
    if (written != nullptr) DisposeHandle(written);
    EditorHost::sHostNeedsUpdate = false;
  }
}

namespace {
// An idler that runs its act once, in the loop's idle time: what a handler
// of the browser's does that throws out of it.
class ActOnce : public LPeriodical {
 public:
  explicit ActOnce(std::function<void()> act) : mAct(std::move(act)) {}
  void SpendTime(const MSG&) override {
    if (done) return;
    done = true;
    StopIdling();
    mAct();
  }
  bool done = false;

 private:
  std::function<void()> mAct;
};
}  // namespace

// Memory refused while the browser handles something (the allocator's or the
// memory manager's), and thrown out of the handler, is told with the memory
// alert, once: not again when the handler showed it already. Another failure
// shows nothing. The browser goes on either way.
TEST_F(SetupBrowser, MemoryRefusedInAHandlerIsToldWithTheMemoryAlertOnce) {
  struct Case {
    const char* what;
    std::function<void(TestHost&)> act;
    std::vector<int16_t> alerts;
  };
  const Case cases[] = {
      {"the allocator", [](TestHost&) { throw std::bad_alloc(); }, {3}},
      {"the memory manager", [](TestHost&) { throw LException(memFullErr); }, {3}},
      {"told by the handler",
       [](TestHost& h) {
         h.PostMemoryAlert();
         throw std::bad_alloc();
       },
       {3}},
      {"another failure", [](TestHost&) { throw LException(err_NilPointer); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.ClearAlerts();
    ActOnce thrower([&] { c.act(host); });
    IdleScript script;
    bool wentOn = false;
    script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
        .Do([&] { thrower.StartIdling(); })
        .Until([&] { return thrower.done; })
        .Until([] { return App()->GetPlayer().IsPreviewing(); })
        .Do([&] {
          wentOn = App()->GetState() != LApplication::programState_Quitting;
          PostPressAndRelease(VK_ESCAPE);
        });
    EXPECT_EQ(RunSetup(script), 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(wentOn);
    EXPECT_EQ(host.GetAlerts(), c.alerts);
  }
}

TEST_F(SetupBrowser, AHostWithASettingsFileOpensOnItsCategoryAndEffectAndIsUpToDate) {
  IdleScript script;
  std::string category, effect;
  STableCell cell{0, 0};
  // The host's settings came from a file of the library.
  {
    EffectContext loader(&host, false);
    ASSERT_TRUE(loader.LoadFile(FileDescriptor(EffectPath("Wipes", "Wipe Down").c_str())));
  }
  context = std::make_unique<EffectContext>(&host, false);
  context->SetFileDescriptor(FileDescriptor(EffectPath("Wipes", "Wipe Down").c_str()));
  tree = std::make_unique<RenderTree>(context.get());
  EditorHost::sHostNeedsUpdate = true;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do([&] {
        category = Caption("catN");
        effect = Caption("FXnm");
        cell = Pane<CEffectTable>("Etab")->GetFirstSelectedCell();
        PostPressAndRelease(VK_ESCAPE);
      });
  script.StartIdling();
  EXPECT_EQ(NewDoSetup(tree.get()), 1);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(category, "Available Effects in the Wipes Category");
  EXPECT_EQ(effect, "Wipe Down");
  EXPECT_EQ(cell.row, 1u);
  EXPECT_EQ(cell.col, 3u);
  EXPECT_FALSE(EditorHost::sHostNeedsUpdate);
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(SetupBrowser, TheCurrentDirectoryComesBackAfterTheCallWhereverTheBrowserLeftIt) {
  TempTree start("setup_start");
  ASSERT_TRUE(SetCurrentDirectoryA(start.Path().c_str()));
  std::string stored;
  IdleScript script;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do([&] {
        stored = App()->GetStartFolder();
        // Somewhere else, as the folder walker leaves it.
        SetCurrentDirectoryA(sLibrary->Path().c_str());
        PostPressAndRelease(VK_ESCAPE);
      });
  EXPECT_EQ(RunSetup(script), 1);
  char now[MAX_PATH] = {0};
  GetCurrentDirectoryA(sizeof now, now);
  EXPECT_EQ(stored, start.Path());
  EXPECT_EQ(std::string(now), start.Path());
}

namespace {
// A current folder of 1500 bytes, longer than this system lets a program
// have: answered as GetCurrentDirectoryA answers a buffer too small for it,
// with the size needed (terminator included); what the buffer then holds
// is not promised, and this reader leaves the folder's first bytes there
// without a terminator. The sizes asked with are kept.
std::vector<DWORD> gFolderAsks;
DWORD WINAPI LongFolder(DWORD size, LPSTR buffer) {
  gFolderAsks.push_back(size);
  const std::string folder = "C:\\" + std::string(1500 - 3, 'v');
  if (size > folder.size()) {
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return DWORD(folder.size());
  }
  std::memcpy(buffer, folder.data(), size);
  return DWORD(folder.size() + 1);
}
}  // namespace

// A start folder that does not fit in its 1024 bytes is neither stored nor
// put back: the current directory stays where the browser left it.
TEST_F(SetupBrowser, AStartFolderLongerThan1024BytesIsNeitherStoredNorPutBack) {
  char before[MAX_PATH] = {0};
  GetCurrentDirectoryA(sizeof before, before);
  TempTree start("setup_long_start");
  ASSERT_TRUE(SetCurrentDirectoryA(start.Path().c_str()));
  gFolderAsks.clear();
  CInstantVelkoApp::sGetCurrentDirectory = &LongFolder;
  std::string stored = "unread";
  IdleScript script;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do([&] {
        stored = App()->GetStartFolder();
        SetCurrentDirectoryA(sLibrary->Path().c_str());
        PostPressAndRelease(VK_ESCAPE);
      });
  const int16_t result = RunSetup(script);
  CInstantVelkoApp::sGetCurrentDirectory = &GetCurrentDirectoryA;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(gFolderAsks, std::vector<DWORD>{1024});
  EXPECT_EQ(stored, "");
  char now[MAX_PATH] = {0};
  GetCurrentDirectoryA(sizeof now, now);
  EXPECT_EQ(std::string(now), sLibrary->Path());
  SetCurrentDirectoryA(before);
}

namespace {
// The help file beside this program (where the program looks for it) for
// the span of a test.
struct StHelpFile {
  StHelpFile() {
    char path[1024] = {0};
    CInstantVelkoApp::HelpFilePath(path, sizeof path);
    mPath = path;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    mMade = file != INVALID_HANDLE_VALUE;
    if (mMade) CloseHandle(file);
  }
  ~StHelpFile() {
    if (mMade) DeleteFileA(mPath.c_str());
  }
  StHelpFile(const StHelpFile&) = delete;
  StHelpFile& operator=(const StHelpFile&) = delete;
  bool Made() const { return mMade; }

 private:
  std::string mPath;
  bool mMade = false;
};

// travine.hlp in the folder of this program.
std::string HelpBesideTheModule() {
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof module);
  std::string path(module);
  return path.substr(0, path.find_last_of('\\') + 1) + "travine.hlp";
}
}  // namespace

// With the help file in its place, F1 and the window menu's Help... ask the
// system's help for it; the help is told to close as the browser ends.
TEST_F(SetupBrowser, HelpFromF1AndTheSystemMenuOpensTheHelpFileBesideTheModule) {
  StHelpFile file;
  ASSERT_TRUE(file.Made());
  IdleScript script;
  HWND browser = nullptr;
  size_t callsOpen = 0;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do([&] {
        browser = BrowserHwnd();
        PostKey(WM_KEYDOWN, VK_F1);
        PostMessageA(browser, WM_SYSCOMMAND, CBrowserWindow::kSysHelp, 0);
      })
      .Until([] { return HelpCalls().size() == 2; })
      .Do([&] {
        callsOpen = HelpCalls().size();
        PostPressAndRelease(VK_ESCAPE);
      });
  EXPECT_EQ(RunSetup(script), 1);
  const std::string expected = HelpBesideTheModule();
  EXPECT_EQ(callsOpen, 2u);
  ASSERT_EQ(HelpCalls().size(), 3u);
  for (size_t i = 0; i < HelpCalls().size(); ++i) {
    const HelpCall& call = HelpCalls()[i];
    EXPECT_EQ(call.path, expected);
    EXPECT_EQ(call.command, i < 2 ? 0x000Bu : 0x0002u) << "help asked for, then told to close";
    EXPECT_EQ(call.window, browser) << "the stand-alone browser owns help";
  }
  EXPECT_TRUE(Captured::Boxes().empty());
}

// Without the help file, F1 and the window menu's Help... say so in a box of
// the program's, owned by the browser, and ask no viewer for it; the
// browser goes on.
TEST_F(SetupBrowser, HelpWithoutItsFileIsToldInTheProgramsOwnBoxAndAsksNoViewer) {
  const std::string expected = HelpBesideTheModule();
  ASSERT_EQ(GetFileAttributesA(expected.c_str()), INVALID_FILE_ATTRIBUTES) << expected;
  IdleScript script;
  HWND browser = nullptr;
  bool previewing = false;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do([&] {
        browser = BrowserHwnd();
        PostKey(WM_KEYDOWN, VK_F1);
      })
      .Until([] { return Captured::Boxes().size() == 1; })
      .Do([&] { PostMessageA(browser, WM_SYSCOMMAND, CBrowserWindow::kSysHelp, 0); })
      .Until([] { return Captured::Boxes().size() == 2; })
      .Until([&] { return previewing = App()->GetPlayer().IsPreviewing(); })
      .Do([] { PostPressAndRelease(VK_ESCAPE); });
  EXPECT_EQ(RunSetup(script), 1);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(previewing);
  EXPECT_TRUE(HelpCalls().empty()) << "a help viewer was asked for a file that is not there";
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const CapturedBox& box : boxes) {
    EXPECT_EQ(box.text, "The help file could not be found:\n" + expected);
    EXPECT_EQ(box.caption, "Velko Travine Help");
    EXPECT_EQ(box.style, UINT(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(box.owner, browser);
  }
}

// The messages the host's thread posted itself before it asked for the
// set-up stay in its queue, in order, as the browser opens and takes the
// keyboard: a quit posted first is the loop's first message, so that the
// browser ends as its loop starts and the quit is posted again for the
// host's loop, and the message after it is still there (what comes before
// a quit, a modal loop takes, as the system's own do). No message of the
// program's own is left behind.
TEST_F(SetupBrowser, MessagesTheHostsThreadPostedBeforeTheBrowserOpensStayInOrder) {
  MSG msg;
  while (PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
  }
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 5, 5, 0));
  IdleScript script(10000);
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do([] { PostPressAndRelease(VK_ESCAPE); });
  EXPECT_EQ(RunSetup(script), 1);
  EXPECT_EQ(script.StepsDone(), 0u) << "the browser's loop went on past the quit";
  std::vector<std::pair<UINT, WPARAM>> after;
  while (PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) after.emplace_back(msg.message, msg.wParam);
  const std::vector<std::pair<UINT, WPARAM>> expected = {{WM_APP + 5, 5}, {WM_QUIT, 7}};
  EXPECT_EQ(after, expected);
}

// An alert the browser shows while the host's window owns it, disabled as
// the browser opened: shown for real, the box is titled as the program's
// alerts are and modal to the browser, the host's window staying disabled
// while it is up and after it; once it is answered, the browser is in front
// with the keyboard again.
TEST_F(SetupBrowser, AnAlertShownFromTheBrowserLeavesTheHostsWindowDisabledAndTheBrowserInFront) {
  const HWND owner = CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  host.SetParent(owner);
  // Disabled as the export's set-up disables it.
  host.EnterModal();
  ASSERT_FALSE(IsWindowEnabled(owner));
  struct Seen {
    std::atomic<HWND> box{nullptr}, boxOwner{nullptr};
    std::atomic<bool> ownerEnabled{true}, answered{false};
    char title[64] = {0};
  };
  auto seen = std::make_shared<Seen>();
  const DWORD self = GetCurrentThreadId();
  // Answers the thread's box once it is up (OK), saying what it saw.
  std::thread answerer([seen, self, owner] {
    const ULONGLONG until = GetTickCount64() + 30000;
    while (GetTickCount64() < until && seen->box.load() == nullptr) {
      EnumThreadWindows(
          self,
          [](HWND window, LPARAM data) -> BOOL {
            char name[16] = {0};
            GetClassNameA(window, name, sizeof name);
            if (std::strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
            reinterpret_cast<Seen*>(data)->box = window;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(seen.get()));
      Sleep(20);
    }
    const HWND box = seen->box.load();
    if (box == nullptr) return;
    GetWindowTextA(box, seen->title, sizeof seen->title);
    seen->boxOwner = GetWindow(box, GW_OWNER);
    seen->ownerEnabled = IsWindowEnabled(owner) != FALSE;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    seen->answered = true;
  });
  MessageBoxHook capture = nullptr;
  HWND browser = nullptr, front = nullptr, focus = nullptr;
  bool ownerEnabledAfter = true;
  IdleScript script;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Until([&] {
        browser = BrowserHwnd();
        return GetForegroundWindow() == browser && GetFocus() == browser;
      })
      .Do([&] {
        // The box for real, not captured.
        capture = SetMessageBoxHook(nullptr);
        DoPostMemoryAlert();
      })
      .Until([&] { return seen->answered.load() && !IsWindow(seen->box.load()); })
      .Do([&] { SetMessageBoxHook(capture); })
      .Until([&] {
        front = GetForegroundWindow();
        focus = GetFocus();
        ownerEnabledAfter = IsWindowEnabled(owner) != FALSE;
        return front == browser && focus == browser;
      })
      .Do([] { PostPressAndRelease(VK_ESCAPE); });
  EXPECT_EQ(RunSetup(script), 1);
  if (capture != nullptr) SetMessageBoxHook(capture);
  answerer.join();
  EXPECT_TRUE(script.Finished());
  EXPECT_NE(seen->box.load(), nullptr) << "no box came up";
  EXPECT_STREQ(seen->title, "Velko Travine Error");
  EXPECT_EQ(seen->boxOwner.load(), browser) << "the box is not modal to the browser";
  EXPECT_FALSE(seen->ownerEnabled.load()) << "the host's window takes input while the box is up";
  EXPECT_FALSE(ownerEnabledAfter) << "the box enabled the host's window the browser disabled";
  EXPECT_EQ(front, browser) << "the browser is not in front after the box";
  EXPECT_EQ(focus, browser) << "the browser does not have the keyboard after the box";
  EXPECT_TRUE(IsWindowEnabled(owner)) << "the set-up gives its owner back as it ends";
  host.SetParent(nullptr);
  DestroyWindow(owner);
}

TEST_F(SetupBrowser, TheSystemMenuHoldsAboutAndHelpAndTheAboutBoxDrawsTwoCentredLinesAndClosesOnARelease) {
  IdleScript script;
  std::vector<std::string> items;
  std::string closeItem;
  std::vector<uint32_t> shot;
  int16_t width1 = 0, width2 = 0;
  RECT aboutClient{};
  bool closed = false;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do([&] {
        HMENU menu = GetSystemMenu(BrowserHwnd(), FALSE);
        char close[64] = {0};
        GetMenuStringA(menu, SC_CLOSE, close, sizeof close, MF_BYCOMMAND);
        closeItem = close;
        int n = GetMenuItemCount(menu);
        for (int i = n - 3; i < n; ++i) {
          char text[64] = {0};
          GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
          items.push_back(std::to_string(GetMenuItemID(menu, i)) + ":" + text);
        }
        PostMessageA(BrowserHwnd(), WM_SYSCOMMAND, CBrowserWindow::kSysAbout, 0);
      })
      // The box's own loop gives the idlers time through the sleep timer.
      .Until([] { return StDialogHandler::GetCurrentHandler() != nullptr; })
      .Wait(300)
      .Do([&] {
        LWindow* dialog = StDialogHandler::GetCurrentHandler()->GetDialog();
        HWND w = dialog->GetWindowPtr();
        GetClientRect(w, &aboutClient);
        XPort* saved = UQDGlobals::GetCurrentPort();
        MacSetPort(dialog->GetMacPort());
        UTextTraits::SetPortTextTraits(StAboutBoxDialogHandler::kTextTraits);
        Str255 line;
        StAboutBoxDialogHandler::Line1(line);
        width1 = StringWidth(line);
        StAboutBoxDialogHandler::Line2(line);
        width2 = StringWidth(line);
        MacSetPort(saved);
        shot = ClientPixels(w, 0, 0, 400, 266);
        PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
      })
      .Until([&] { return StDialogHandler::GetCurrentHandler() == nullptr; })
      .Do([&] {
        closed = true;
        PostPressAndRelease(VK_ESCAPE);
      });
  EXPECT_EQ(RunSetup(script), 1);
  EXPECT_TRUE(closed);
  EXPECT_EQ(items, (std::vector<std::string>{"0:", "1:&About...", "47:&Help..."}));
  // The close item names the key that cancels, not Alt+F4, which the
  // application takes and does nothing with.
  ASSERT_NE(closeItem.find('\t'), std::string::npos) << closeItem;
  EXPECT_EQ(closeItem.substr(closeItem.find('\t')), "\tEsc");
  EXPECT_GT(closeItem.find('\t'), 0u);
  EXPECT_EQ(aboutClient.right, 400);
  EXPECT_EQ(aboutClient.bottom, 266);
  Str255 line;
  StAboutBoxDialogHandler::Line1(line);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line + 1), line[0]), "Velko Travine(tm) version 1.0.0.2 ");
  ASSERT_EQ(shot.size(), 400u * 266u);
  // The dark pixels of each line's band: line 1 above its baseline 240,
  // line 2 above 256.
  auto extent = [&](int top, int bottom, int& left, int& right) {
    left = 400;
    right = -1;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < 400; ++x) {
        uint32_t p = shot[size_t(y) * 400 + size_t(x)];
        if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x60) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
  };
  int left1, right1, left2, right2;
  extent(230, 240, left1, right1);
  extent(246, 256, left2, right2);
  const int start1 = (350 - width1) / 2, start2 = (350 - width2) / 2;
  ASSERT_GT(width1, 0);
  EXPECT_GE(left1, start1);
  EXPECT_LE(left1, start1 + 2);
  EXPECT_LT(right1, start1 + width1);
  EXPECT_GE(left2, start2);
  EXPECT_LE(left2, start2 + 2);
  EXPECT_LT(right2, start2 + width2);
  // Centred on 350, not on the 400-pixel window.
  EXPECT_LT((left2 + right2) / 2, 180);
  // Nothing of the text lies below line 2's band's descenders.
  int leftBelow, rightBelow;
  extent(222 + 38, 262, leftBelow, rightBelow);
  EXPECT_EQ(rightBelow, -1);
}

namespace {
POINT ClientCentreOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT centre{client.right / 2, client.bottom / 2};
  ClientToScreen(window, &centre);
  return centre;
}

// The dialog handler whose box is up, if any.
StDialogHandler* ShownDialog() {
  StDialogHandler* handler = StDialogHandler::GetCurrentHandler();
  if (handler == nullptr || handler->GetDialog() == nullptr) return nullptr;
  HWND w = handler->GetDialog()->GetWindowPtr();
  return w != nullptr && IsWindowVisible(w) ? handler : nullptr;
}

// The visible top-level window of the class with the title.
HWND ShownWindow(const char* className, const char* title) {
  HWND w = FindWindowA(className, title);
  return w != nullptr && IsWindowVisible(w) ? w : nullptr;
}

// A step that waits until the condition holds; should it not hold within
// 20 s of the step's first turn (what it waits for was lost), the step
// undoes what was left hanging, so that the test ends, and goes on. `held`
// tells which.
IdleScript::Step UntilOrUndo(std::function<bool()> condition, bool& held, std::function<void()> undo) {
  auto first = std::make_shared<ULONGLONG>(0);
  return [condition, &held, undo, first] {
    if (*first == 0) *first = GetTickCount64();
    if (condition()) {
      held = true;
      return true;
    }
    if (GetTickCount64() - *first < 20000) return false;
    undo();
    return true;
  };
}

// Previews of thirty frames at thirty a second, the replay played as the
// option says.
void ShortPreviews(TestHost& host, LoopOption endOfPlayback) {
  host.InitTotal(30);
  host.SetFrameRate(30.0f);
  host.GetPrefs().endOfPlayback = endOfPlayback;
}

// The last step: once a preview runs again, it says so and releases Escape,
// which ends the browser.
IdleScript::Step EndOnceAPreviewRuns(bool& previewed) {
  return [&previewed] {
    if (!App()->GetPlayer().InPreview()) return false;
    previewed = true;
    PostPressAndRelease(VK_ESCAPE);
    return true;
  };
}

// The steps that act in the pass of the application's loop in which its
// first preview ended (a replay played once), with no preview running: the
// script goes behind the application in the idlers' queue, so that it has
// its turn in that pass, after the application's.
void ActBetweenTwoPreviews(IdleScript& script, std::function<void()> act) {
  auto seen = std::make_shared<bool>(false);
  script
      .Do([&script] {
        script.StopIdling();
        script.StartIdling();
      })
      .Until([seen, act] {
        const CInstantPlayer& player = App()->GetPlayer();
        *seen = *seen || player.InPreview();
        if (!*seen || player.IsPreviewing()) return false;
        act();
        return true;
      });
}
// A step that waits until the box is the foreground window, asking for it
// again every quarter of a second: under Wine with no window manager, a
// focus change the display reports late (a loaded machine) can give the
// foreground back to the window that had it. With `orGone`, it also ends
// once the box has gone: a key held down as the box comes up can answer it
// with a repeat before this step has seen it in front.
IdleScript::Step TheBoxInFront(const HWND& box, bool orGone = false) {
  auto asked = std::make_shared<ULONGLONG>(GetTickCount64());
  return [&box, asked, orGone] {
    if (GetForegroundWindow() == box || (orGone && !IsWindow(box))) return true;
    if (GetTickCount64() - *asked >= 250) {
      *asked = GetTickCount64();
      SetForegroundWindow(box);
    }
    return false;
  };
}

}  // namespace

// The about box asked for while the preview runs to RAM closes on a real
// click, whether it came up in the middle of the frames' render (the
// preview waits under it) or between two previews (the replay played once):
// no preview starts inside the box's own loop, where it would take the
// box's click for the application's loop. Once the box is gone, the preview
// goes on.
TEST_F(SetupBrowser, TheAboutBoxAskedForDuringThePreviewClosesOnARealClick) {
  struct Case {
    const char* what;
    LoopOption endOfPlayback;
    bool betweenPreviews;
    bool previewUnderTheBox;  // a preview ran, rendering, when the box was clicked
  };
  const Case cases[] = {
      {"in the middle of the render", kLoop, false, true},
      {"between two previews", kPlayOnce, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShortPreviews(host, c.endOfPlayback);
    IdleScript script(120000);
    bool shown = false, closedByTheClick = false, previewUnder = !c.previewUnderTheBox, renderingUnder = false;
    bool previewAfter = false;
    auto askForTheBox = [] { PostMessageA(BrowserHwnd(), WM_SYSCOMMAND, CBrowserWindow::kSysAbout, 0); };
    script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); });
    if (c.betweenPreviews) {
      ActBetweenTwoPreviews(script, askForTheBox);
    } else {
      // Handled at once by the preview's loop, before the next frame.
      script.Until([&] {
        if (!App()->GetPlayer().InPreview() || App()->GetPlayer().GetTimer() != nullptr) return false;
        askForTheBox();
        return true;
      });
    }
    // The script's first turn with the box up: a preview started inside
    // the box's loop runs by then (the application has its turn first).
    script
        .Until([&] {
          StDialogHandler* handler = ShownDialog();
          if (handler == nullptr) return false;
          shown = true;
          previewUnder = App()->GetPlayer().InPreview();
          renderingUnder = previewUnder && App()->GetPlayer().GetTimer() == nullptr;
          RealClick(ClientCentreOnScreen(handler->GetDialog()->GetWindowPtr()));
          return true;
        })
        .Until(UntilOrUndo([] { return StDialogHandler::GetCurrentHandler() == nullptr; }, closedByTheClick,
                           [] { StDialogHandler::GetCurrentHandler()->ListenToMessage(kMsgCancel, nullptr); }))
        .Until([] { return StDialogHandler::GetCurrentHandler() == nullptr; })
        .Until(EndOnceAPreviewRuns(previewAfter));
    EXPECT_EQ(RunSetup(script), 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(shown);
    EXPECT_EQ(previewUnder, c.previewUnderTheBox);
    EXPECT_EQ(renderingUnder, c.previewUnderTheBox);
    EXPECT_TRUE(closedByTheClick) << "the click on the box was lost";
    EXPECT_TRUE(previewAfter);
  }
}

// The about box closes on Escape and on Return pressed and released on the
// keyboard while it is up, as it does on a click, and the release goes no
// further (released in the browser, Escape cancels and Return applies). The
// release of a key pressed before the box came up (the Return that chose the
// window menu's "&About...") leaves it up.
TEST_F(SetupBrowser, TheAboutBoxClosesOnEscapeAndOnReturnPressedOnTheKeyboard) {
  struct Case {
    const char* what;
    WORD key;
    bool pressedBefore;
  };
  const Case cases[] = {
      {"Escape", VK_ESCAPE, false},
      {"Return", VK_RETURN, false},
      {"Return pressed before the box came up", VK_RETURN, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdleScript script;
    bool shown = false, closedByTheKey = false, upAfterTheRelease = false, browserAfter = false;
    const auto closed = [] { return StDialogHandler::GetCurrentHandler() == nullptr; };
    const auto undo = [] { StDialogHandler::GetCurrentHandler()->ListenToMessage(kMsgCancel, nullptr); };
    HWND box = nullptr;
    script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
        .Do([&] {
          // A press the browser takes before the box is asked for.
          if (c.pressedBefore) PostKey(WM_KEYDOWN, c.key);
          PostMessageA(BrowserHwnd(), WM_SYSCOMMAND, CBrowserWindow::kSysAbout, 0);
        })
        .Until([&] {
          StDialogHandler* handler = ShownDialog();
          if (handler == nullptr) return false;
          shown = true;
          box = handler->GetDialog()->GetWindowPtr();
          SetForegroundWindow(box);
          return true;
        })
        // The keyboard's keys go to the box once it is in front.
        .Until(TheBoxInFront(box))
        .Do([&] {
          if (c.pressedBefore) {
            PostMessageA(box, WM_KEYUP, c.key, LPARAM(1 | (3u << 30)));
          } else {
            SendKey(c.key, true);
            SendKey(c.key, false);
          }
        });
    if (c.pressedBefore) {
      script.Wait(300).Do([&] {
        upAfterTheRelease = ShownDialog() != nullptr;
        SendKey(VK_ESCAPE, true);
        SendKey(VK_ESCAPE, false);
      });
    }
    script.Until(UntilOrUndo(closed, closedByTheKey, undo))
        .Until(closed)
        .Wait(300)
        .Do([&] {
          browserAfter = Browser() != nullptr && IsWindowVisible(BrowserHwnd()) &&
                         App()->GetState() != LApplication::programState_Quitting;
          PostPressAndRelease(VK_ESCAPE);
        });
    EXPECT_EQ(RunSetup(script), 1);
    EXPECT_TRUE(script.Finished()) << "the browser ended on the key that closed the box";
    EXPECT_TRUE(shown);
    EXPECT_TRUE(closedByTheKey) << "the key did not close the box";
    EXPECT_TRUE(browserAfter);
    EXPECT_TRUE(!c.pressedBefore || upAfterTheRelease) << "the release of a key pressed before closed the box";
  }
}

namespace {
// A window of the test's whose message runs what the test put in sShow
// (showing a real box, as the program shows one from a message it
// handles), with the boxes shown for real meanwhile, not captured.
struct BoxWindow {
  static constexpr UINT kShow = WM_APP + 7;
  static std::function<void()> sShow;
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kShow) return DefWindowProcA(window, message, wParam, lParam);
    const MessageBoxHook captured = SetMessageBoxHook(nullptr);
    if (sShow) sShow();
    SetMessageBoxHook(captured);
    return 0;
  }
  explicit BoxWindow(std::function<void()> show) {
    sShow = std::move(show);
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VkxBoxWindow";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "VkxBoxWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  ~BoxWindow() {
    DestroyWindow(window);
    sShow = nullptr;
  }
  void Show() const { PostMessageA(window, kShow, 0, 0); }
  HWND window;
};
std::function<void()> BoxWindow::sShow;

// A box owned by the browser, as an alert of the program would be shown,
// that asks a question; its answer is kept.
struct BoxAsker : BoxWindow {
  static constexpr char kCaption[] = "Velko Travine Notice";
  static int sAnswer;
  BoxAsker() : BoxWindow([] { sAnswer = ShowMessageBox(BrowserHwnd(), "Keep the changes?", kCaption, MB_YESNO); }) {
    sAnswer = 0;
  }
};
int BoxAsker::sAnswer = 0;
}  // namespace

// A message box shown between two previews answers a real key, its No
// button's letter: no preview starts inside the box's loop, where the key
// would not reach the box as a dialog's key. (The letter's release, which
// reaches the browser once the box is gone, means nothing to it.)
TEST_F(SetupBrowser, AMessageBoxShownBetweenTwoPreviewsAnswersARealKey) {
  ShortPreviews(host, kPlayOnce);
  BoxAsker asker;
  IdleScript script(120000);
  bool shown = false, previewUnder = true, answeredByTheKey = false, previewAfter = false;
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); });
  ActBetweenTwoPreviews(script, [&] { asker.Show(); });
  script
      .Until([&] {
        HWND box = ShownWindow("#32770", BoxAsker::kCaption);
        if (box == nullptr) return false;
        shown = true;
        previewUnder = App()->GetPlayer().InPreview();
        SetForegroundWindow(box);
        SendKey('N', true);
        SendKey('N', false);
        return true;
      })
      .Until(UntilOrUndo([] { return BoxAsker::sAnswer != 0; }, answeredByTheKey, [] {
        if (HWND box = ShownWindow("#32770", BoxAsker::kCaption)) PostMessageA(box, WM_COMMAND, IDYES, 0);
      }))
      .Until([] { return BoxAsker::sAnswer != 0; })
      .Until(EndOnceAPreviewRuns(previewAfter));
  EXPECT_EQ(RunSetup(script), 1);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(shown);
  EXPECT_FALSE(previewUnder);
  EXPECT_TRUE(answeredByTheKey) << "the key was lost";
  EXPECT_EQ(BoxAsker::sAnswer, IDNO);
  EXPECT_TRUE(previewAfter);
}

namespace {
// Counts the repeated presses of a key held down (WM_KEYDOWN whose key was
// down already) that the browser window takes from the thread's queue while
// it lives.
struct BrowserRepeats {
  static int sCount;
  static LRESULT CALLBACK Hook(int code, WPARAM removed, LPARAM lParam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && removed == PM_REMOVE && msg->message == WM_KEYDOWN && (msg->lParam & (1 << 30)) != 0 &&
        msg->hwnd != nullptr && msg->hwnd == BrowserHwnd()) {
      ++sCount;
    }
    return CallNextHookEx(nullptr, code, removed, lParam);
  }
  BrowserRepeats() : hook(SetWindowsHookExA(WH_GETMESSAGE, &Hook, nullptr, GetCurrentThreadId())) { sCount = 0; }
  ~BrowserRepeats() { UnhookWindowsHookEx(hook); }
  BrowserRepeats(const BrowserRepeats&) = delete;
  BrowserRepeats& operator=(const BrowserRepeats&) = delete;
  HHOOK hook;
};
int BrowserRepeats::sCount = 0;

// The boxes shown for real, not captured, while it lives.
struct StRealBoxes {
  MessageBoxHook captured = SetMessageBoxHook(nullptr);
  ~StRealBoxes() { SetMessageBoxHook(captured); }
};

bool HasKeyboard(HWND w) { return GetForegroundWindow() == w && GetFocus() == w; }
void TakeKeyboard() {
  SetForegroundWindow(BrowserHwnd());
  SetFocus(BrowserHwnd());
}

// The steps from the browser's first turn until it has the keyboard.
void BrowserWithTheKeyboard(IdleScript& script) {
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
      .Do(TakeKeyboard)
      .Until([] { return HasKeyboard(BrowserHwnd()); });
}

// A step that waits for a box to come up, notes whether the browser owns it
// and brings it in front.
IdleScript::Step ABoxComesUp(HWND& box, bool& ownedByTheBrowser) {
  return [&box, &ownedByTheBrowser] {
    box = ShownWindow("#32770", nullptr);
    if (box == nullptr) return false;
    ownedByTheBrowser = GetWindow(box, GW_OWNER) == BrowserHwnd();
    SetForegroundWindow(box);
    return true;
  };
}

// The steps that follow a key's last release: once the desktop and the
// thread's loop have taken it, whether the browser is still open is noted,
// and the key is pressed and released in the browser.
void TapInTheBrowserOnceReleased(IdleScript& script, TestKeys& keys, WORD key, bool& openAfterTheRelease) {
  script.Until([key] { return !KeyDownOnTheDesktop(key) && (GetKeyState(key) & 0x8000) == 0; })
      .Do([&openAfterTheRelease] {
        openAfterTheRelease =
            IsWindowVisible(BrowserHwnd()) && App()->GetState() != LApplication::programState_Quitting;
        TakeKeyboard();
      })
      .Until([] { return HasKeyboard(BrowserHwnd()); })
      .Do([&keys, key] { keys.Tap(key); });
}

// Pressed and released in the browser, Return applies (the host is written
// to) and Escape cancels.
void ExpectTheBrowsersAnswerTo(WORD key, int16_t result, TestHost& host) {
  Handle written = host.TakeWriteHandle();
  EXPECT_EQ(result, key == VK_RETURN ? 0 : 1);
  EXPECT_EQ(written != nullptr, key == VK_RETURN);
  if (written != nullptr) DisposeHandle(written);
  EditorHost::sHostNeedsUpdate = false;
}
}  // namespace

// Return or Escape pressed on the keyboard to answer a box the browser
// shows (the help box F1 brings up where the help file is not, the memory
// alert, the system's error box, a file's message) closes the box, and its
// release, which reaches the browser once the box is gone, neither applies
// nor cancels: the browser is still open after it. So does the key held down
// for a second through the display, as a person holds it: its press answers
// the box, and the display's repeats that follow come to the browser, which
// takes them for no press of its own. The same key pressed and released in
// the browser then applies or cancels.
TEST_F(SetupBrowser, AKeyThatAnswersABoxNeitherAppliesNorCancelsAsItIsReleased) {
  ASSERT_EQ(GetFileAttributesA(HelpBesideTheModule().c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_FALSE(DisplayKeysTool().empty()) << "xdotool is not installed (scripts/setup.sh installs it)";
  struct Case {
    const char* what;
    std::function<void()> show;  // null: F1 pressed in the browser
    WORD key;
    bool held;  // through the display, a second
  };
  const Str255 fileName = {11, 'D', 'i', 'a', 'm', 'o', 'n', 'd', '.', 'v', 'k', 'x'};
  const std::function<void()> memory = [] { DoPostMemoryAlert(); };
  const std::function<void()> systemError = [] { PostAPIErrorMessage(ERROR_ACCESS_DENIED, "CInstantVelkoApp", 1); };
  const std::function<void()> file = [&fileName] { DoPostFileAlert(kCantOpenFileAlert, fileName); };
  // (Cancelled first: the host keeps the result of an apply.)
  const Case cases[] = {
      {"the help box, Escape", nullptr, VK_ESCAPE, false},
      {"the memory alert, Escape", memory, VK_ESCAPE, false},
      {"the error box, Escape", systemError, VK_ESCAPE, false},
      {"a file's message, Escape", file, VK_ESCAPE, false},
      {"the help box, Escape held", nullptr, VK_ESCAPE, true},
      {"the error box, Escape held", systemError, VK_ESCAPE, true},
      {"the help box, Return", nullptr, VK_RETURN, false},
      {"the memory alert, Return", memory, VK_RETURN, false},
      {"the error box, Return", systemError, VK_RETURN, false},
      {"a file's message, Return", file, VK_RETURN, false},
      {"the help box, Return held", nullptr, VK_RETURN, true},
      {"the memory alert, Return held", memory, VK_RETURN, true},
      {"a file's message, Return held", file, VK_RETURN, true},
  };
  const StRealBoxes realBoxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxWindow shower(c.show);
    const BrowserRepeats repeats;
    TestKeys keys{c.held};
    IdleScript script;
    HWND box = nullptr;
    bool shown = false, closedByTheKey = false, openAfterTheRelease = false;
    const auto boxGone = [&] { return !IsWindow(box); };
    BrowserWithTheKeyboard(script);
    script
        .Do([&] {
          if (c.show) {
            shower.Show();
          } else {
            keys.Tap(VK_F1);
          }
        })
        .Until(ABoxComesUp(box, shown))
        .Until(TheBoxInFront(box))
        // The press closes the box; the release comes once it is gone.
        .Do([&] {
          if (c.held) {
            keys.HoldASecond(c.key);
          } else {
            keys.Down(c.key);
          }
        })
        .Until(UntilOrUndo(boxGone, closedByTheKey, [&] { PostMessageA(box, WM_COMMAND, IDOK, 0); }))
        .Until(boxGone)
        .Do([&] {
          if (!c.held) keys.Up(c.key);
        });
    TapInTheBrowserOnceReleased(script, keys, c.key, openAfterTheRelease);
    const int16_t result = RunSetup(script);
    EXPECT_TRUE(keys.started) << "xdotool did not start";
    EXPECT_TRUE(script.Finished()) << "the release of the key that answered the box ended the browser";
    EXPECT_TRUE(shown);
    EXPECT_TRUE(closedByTheKey) << "the key did not close the box";
    EXPECT_TRUE(openAfterTheRelease);
    // Held a second, past a repeat delay of 0.6 s at 25 a second.
    if (c.held) {
      EXPECT_GE(BrowserRepeats::sCount, 5) << "the display's repeats did not come to the browser";
    } else {
      EXPECT_EQ(BrowserRepeats::sCount, 0);
    }
    ExpectTheBrowsersAnswerTo(c.key, result, host);
  }
}

// A key's press the browser took is forgotten once a box takes the
// keyboard: pressed in the browser, the key is still down as a box comes up
// and is released in the box; pressed again, it answers the box, and its
// release, which reaches the browser once the box is gone, neither applies
// nor cancels. Keys from inside and through the display.
TEST_F(SetupBrowser, APressTheBrowserTookIsForgottenOnceABoxHasTheKeyboard) {
  ASSERT_FALSE(DisplayKeysTool().empty()) << "xdotool is not installed (scripts/setup.sh installs it)";
  struct Case {
    const char* what;
    WORD key;
    bool display;
  };
  // (Cancelled first: the host keeps the result of an apply.)
  const Case cases[] = {{"Escape", VK_ESCAPE, false},
                        {"Escape through the display", VK_ESCAPE, true},
                        {"Return", VK_RETURN, false},
                        {"Return through the display", VK_RETURN, true}};
  const StRealBoxes realBoxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Through the display, a loaded machine may keep the first press down
    // past the repeat delay: a repeat then answers the box before the key is
    // released in it, and the case's order never happened. It is tried again
    // (the browser answers the tap at its end as always).
    for (int attempt = 1;; ++attempt) {
      BoxWindow shower([] { DoPostMemoryAlert(); });
      TestKeys keys{c.display};
      IdleScript script;
      HWND box = nullptr;
      bool shown = false, closedByTheKey = false, openAfterTheRelease = false, answeredEarly = false;
      const auto boxGone = [&] { return !IsWindow(box); };
      // As the desktop and the thread's loop have taken it.
      const auto keyDown = [&] { return (GetKeyState(c.key) & 0x8000) != 0; };
      const auto keyUp = [&] { return !KeyDownOnTheDesktop(c.key) && !keyDown(); };
      BrowserWithTheKeyboard(script);
      script
          // The browser takes the press.
          .Do([&] { keys.Down(c.key); })
          .Until(keyDown)
          .Do([&] { shower.Show(); })
          .Until(ABoxComesUp(box, shown))
          // (A repeat of the press may answer the box before it is seen in
          // front: the attempt is then tried again, below.)
          .Until(TheBoxInFront(box, true))
          // Released in the box, which stays up.
          .Do([&] { keys.Up(c.key); })
          .Until(keyUp)
          .Do([&] {
            answeredEarly = boxGone();
            if (!answeredEarly) keys.Down(c.key);
          })
          .Until(UntilOrUndo(boxGone, closedByTheKey, [&] { PostMessageA(box, WM_COMMAND, IDOK, 0); }))
          .Until(boxGone)
          .Do([&] {
            if (!answeredEarly) keys.Up(c.key);
          });
      TapInTheBrowserOnceReleased(script, keys, c.key, openAfterTheRelease);
      const int16_t result = RunSetup(script);
      EXPECT_TRUE(keys.started) << "xdotool did not start";
      EXPECT_TRUE(script.Finished()) << "the release of the key that answered the box ended the browser";
      EXPECT_TRUE(shown);
      EXPECT_TRUE(openAfterTheRelease);
      ExpectTheBrowsersAnswerTo(c.key, result, host);
      if (answeredEarly && c.display && attempt < 5) {
        std::printf("[ keys ] %s: a repeat of the first press answered the box (attempt %d)\n", c.what, attempt);
        continue;
      }
      EXPECT_FALSE(answeredEarly) << "a repeat of the first press answered the box in every attempt";
      EXPECT_TRUE(closedByTheKey) << "the second press did not close the box";
      break;
    }
  }
}

// Space, Right, Right and Space pressed through the display while the
// preview replays its 31 frames, looped as the editor's set-up loops them:
// the first Space pauses the replay, each Right shows the frame after the
// one shown (the first after the last), and the second Space sets the same
// replay going again, so that it shows another frame than the one stepped
// to. The steps end before the last frame, on it, and past it (the paused
// replay is brought to the frame they start from by the player's own steps).
TEST_F(SetupBrowser, SpaceRightRightSpaceThroughTheDisplaySetThePausedReplayGoingAgain) {
  ASSERT_FALSE(DisplayKeysTool().empty()) << "xdotool is not installed (scripts/setup.sh installs it)";
  struct Case {
    const char* what;
    int32_t from;
    std::vector<int32_t> stepped;
  };
  const Case cases[] = {{"before the last frame", 12, {13, 14}},
                        {"onto the last frame", 28, {29, 30}},
                        {"past the last frame", 29, {30, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShortPreviews(host, kLoop);
    TestKeys keys{true};
    IdleScript script(60000);
    std::vector<int32_t> stepped;
    bool pausedByTheSpace = false, replayEnded = false;
    int32_t after = -1;
    const auto player = [] { return &App()->GetPlayer(); };
    const auto shown = [player] { return player()->GetShownFrame(); };
    BrowserWithTheKeyboard(script);
    script.Until([player] { return player()->InPreview() && player()->GetTimer() != nullptr; })
        .Do([&] { keys.Tap(VK_SPACE); })
        .Until([player] { return player()->Paused(); })
        .Do([&] {
          pausedByTheSpace = true;
          for (int i = 0; i < 31 && shown() != c.from; ++i) player()->NextFrame();
          keys.Tap(VK_RIGHT);
        })
        .Until([&] { return shown() != c.from; })
        .Do([&] {
          stepped.push_back(shown());
          keys.Tap(VK_RIGHT);
        })
        .Until([&] { return shown() != stepped.back(); })
        .Do([&] {
          stepped.push_back(shown());
          keys.Tap(VK_SPACE);
        })
        .Until([&] {
          replayEnded = replayEnded || player()->GetTimer() == nullptr;
          return !player()->Paused() && shown() != stepped.back();
        })
        .Do([&] {
          after = shown();
          PostPressAndRelease(VK_ESCAPE);
        });
    EXPECT_EQ(RunSetup(script), 1);
    EXPECT_TRUE(script.Finished()) << "stopped at step " << script.StepsDone() << ", frames stepped to "
                                   << testing::PrintToString(stepped);
    EXPECT_TRUE(keys.started) << "xdotool did not start";
    EXPECT_TRUE(pausedByTheSpace);
    EXPECT_EQ(stepped, c.stepped);
    EXPECT_NE(after, -1) << "the replay did not go on";
    EXPECT_FALSE(replayEnded) << "the replay ended, where it was to go on";
  }
}

namespace {

// The set-up application with its browser opened on the default effect, as
// a set-up call opens it, without running the loop; the player idles not.
struct OpenedBrowser {
  explicit OpenedBrowser(RenderTree* tree) : player(tree), app(tree, player) {
    player.StopIdling();
    LApplication::sWindow = nullptr;
    app.ObeyCommand(CInstantVelkoApp::kCmdOpenDefault, nullptr);
  }
  CInstantPlayer player;
  CInstantVelkoApp app;
};

// The window drawn whole (its pending messages handled for a while, no
// application loop running): its client pixels, 610 x 458.
std::vector<uint32_t> DrawnWindow(CBrowserWindow* browser) {
  browser->Refresh();
  HWND w = browser->GetWindowPtr();
  UpdateWindow(w);
  MSG msg;
  for (int i = 0; i < 20; ++i) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  return ClientPixels(w, 0, 0, 610, 458);
}

}  // namespace

// The browser window as the user first sees it, the animation off and the
// first effect drawn at part 0 in the preview (the loop is not run, so no
// preview moves it on; the test host has no sources, so the frame is clear
// and the preview shows the checkerboard), kept as a checksum of its client
// pixels. A change
// of any of its pictures, texts or layout changes it: explain the change and
// take the new value (VKX_DUMP_SHOT=file writes the picture as a PPM file).
TEST_F(SetupBrowser, TheBrowserWindowLooksAsItDid) {
  context = std::make_unique<EffectContext>(&host, false);
  tree = std::make_unique<RenderTree>(context.get());
  std::vector<uint32_t> shot;
  {
    OpenedBrowser opened(tree.get());
    CBrowserWindow* browser = opened.app.GetBrowserWindow();
    ASSERT_NE(browser, nullptr);
    dynamic_cast<LCheckBox*>(browser->FindPaneByID(FourCC("anMt")))->SetValue(0);
    opened.player.Render();
    browser->FindPaneByID(FourCC("prvU"))->Refresh();
    shot = DrawnWindow(browser);
  }
  URegistrar::DisposeClassTable();
  LPeriodical::DeleteIdlerAndRepeaterQueues();
  ASSERT_EQ(shot.size(), 610u * 458u);
  uint64_t h = ShotChecksum(shot, 610, 458);
  // The window's picture in the dialog grey with its wells, titles, name
  // plate and words, its texts in Geneva's stand-in (MS Sans Serif).
  EXPECT_EQ(h, 4739430079374614743ull);
  // A few pixels by hand: the background picture's grey between the panes,
  // and the white top-left square of the preview's checkerboard.
  EXPECT_EQ(shot[size_t(2) * 610 + 300] & 0xFFFFFF, 0xD4D0C8u);
  EXPECT_EQ(shot[size_t(15 + 4) * 610 + 357 + 4] & 0xFFFFFF, 0xFFFFFFu);
}

// The words of the pictures and of the panes, on the screen: a library of
// long names (as long as the shipped library's longest), the longest
// category chosen and its longest effect. Each button carries its word and
// each check box its words beside it, as the pictures' font draws them
// (capitals 8 pixels high: "Cancel" 30 pixels wide, "OK" 11, "Full quality
// preview" 94 with its descenders, "Animate thumbnails" 92), and no caption,
// category or effect name is cut by its pane (VKX_DUMP_SHOT writes the
// picture).
TEST_F(SetupBrowser, TheButtonsAndBoxesCarryTheirWordsAndNoCaptionIsCut) {
  TempTree library("long_names");
  const std::vector<PreparedEffects::Recipe> recipes = {
      {"Colour and Tone", "Sepia Fade", "Fades to sepia.", BaseShape::kFlatShape, 1, 10},
      {"Keys and Mattes", "Luma Key Reveal", "Keys the dark away.", BaseShape::kFlatShape, 1, 10},
      {"Particles and Scatters", "Horizontal Blinds Wipe In", "Blinds close over the first picture and open on "
       "the second, row by row, from the top of the frame to its bottom.", BaseShape::kFlatShape, 1, 10},
      {"Particles and Scatters", "Particles Scatter Outward", "Scatters.", BaseShape::kCubeShape, 1, 10},
  };
  ASSERT_TRUE(PreparedEffects::WriteLibrary(library.Path(), recipes));
  StLibraryKey libraryKey(library.Path().c_str());
  context = std::make_unique<EffectContext>(&host, false);
  tree = std::make_unique<RenderTree>(context.get());
  std::vector<uint32_t> shot;
  struct Caption {
    std::string text;
    Rect frame;
    int16_t width;  // measured in its traits
  };
  std::vector<Caption> captions;
  std::vector<std::string> categories;
  Rect list{}, info{}, description{}, cancel{}, ok{}, quality{}, animate{};
  {
    OpenedBrowser opened(tree.get());
    CBrowserWindow* browser = opened.app.GetBrowserWindow();
    ASSERT_NE(browser, nullptr);
    browser->SelectFileDescriptor(
        FileDescriptor((library.Path() + "\\Particles and Scatters\\Horizontal Blinds Wipe In.vkx").c_str()));
    dynamic_cast<LCheckBox*>(browser->FindPaneByID(FourCC("anMt")))->SetValue(0);
    shot = DrawnWindow(browser);
    ShotChecksum(shot, 610, 458);

    // The captions, each measured in its own traits on the window's port.
    browser->FocusDraw();
    TArrayIterator<LPane*> panes(browser->GetSubPanes());
    LPane* pane;
    while (panes.Next(pane)) {
      LStaticText* text = dynamic_cast<LStaticText*>(pane);
      if (text == nullptr) continue;
      Str255 s;
      text->GetDescriptor(s);
      UTextTraits::SetPortTextTraits(text->GetTextTraitsID());
      Rect frame;
      text->CalcPortFrameRect(frame);
      captions.push_back(Caption{std::string(reinterpret_cast<char*>(s + 1), s[0]), frame, StringWidth(s)});
    }
    // The category names in the list's traits.
    COutlineTable* categoryList = dynamic_cast<COutlineTable*>(browser->FindPaneByID(FourCC("outL")));
    categoryList->CalcPortFrameRect(list);
    UTextTraits::SetPortTextTraits(ResIDT(130));
    for (const auto& r : recipes) {
      if (categories.empty() || categories.back() != r.category) categories.push_back(r.category);
    }
    browser->FindPaneByID(FourCC("Info"))->CalcPortFrameRect(info);
    browser->FindPaneByID(FourCC("efTx"))->CalcPortFrameRect(description);
    browser->FindPaneByID(FourCC("cncl"))->CalcPortFrameRect(cancel);
    browser->FindPaneByID(FourCC("ok  "))->CalcPortFrameRect(ok);
    browser->FindPaneByID(FourCC("Qual"))->CalcPortFrameRect(quality);
    browser->FindPaneByID(FourCC("anMt"))->CalcPortFrameRect(animate);
  }
  URegistrar::DisposeClassTable();
  LPeriodical::DeleteIdlerAndRepeaterQueues();
  ASSERT_EQ(shot.size(), 610u * 458u);
  auto pixel = [&](int x, int y) { return shot[size_t(y) * 610 + size_t(x)] & 0xFFFFFF; };
  // The box around the pixels of the colour inside [left, right) x [top,
  // bottom): left, top, right, bottom (exclusive); right 0 when there are
  // none.
  auto ink = [&](int left, int top, int right, int bottom, uint32_t colour) {
    Rect box{int16_t(bottom), int16_t(right), 0, 0};
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        if (pixel(x, y) != colour) continue;
        box.left = std::min<int16_t>(box.left, int16_t(x));
        box.top = std::min<int16_t>(box.top, int16_t(y));
        box.right = std::max<int16_t>(box.right, int16_t(x + 1));
        box.bottom = std::max<int16_t>(box.bottom, int16_t(y + 1));
      }
    }
    return box;
  };

  // Each button's word, black, centred inside its edges.
  struct Word {
    const char* what;
    Rect within;
    int width, height;
    bool centred;
  };
  const Word words[] = {
      {"Cancel", Rect{int16_t(cancel.top + 3), int16_t(cancel.left + 3), int16_t(cancel.bottom - 3),
                      int16_t(cancel.right - 3)}, 30, 8, true},
      {"OK", Rect{int16_t(ok.top + 3), int16_t(ok.left + 3), int16_t(ok.bottom - 3), int16_t(ok.right - 3)}, 11, 8,
       true},
      // Beside the boxes (each 12 wide, one pixel in), on the window's
      // picture, short of the preview's well.
      {"Full quality preview", Rect{quality.top, int16_t(quality.left + 14), quality.bottom,
                                    int16_t(quality.left + 140)}, 94, 10, false},
      {"Animate thumbnails", Rect{animate.top, int16_t(animate.left + 14), animate.bottom,
                                  int16_t(animate.left + 140)}, 92, 8, false},
  };
  for (const Word& word : words) {
    SCOPED_TRACE(word.what);
    const Rect box = ink(word.within.left, word.within.top, word.within.right, word.within.bottom, 0x000000);
    ASSERT_GT(box.right, 0) << "no word";
    EXPECT_EQ(box.right - box.left, word.width);
    EXPECT_EQ(box.bottom - box.top, word.height);
    if (word.centred) {
      const int middle = (word.within.left + word.within.right) / 2;
      EXPECT_LE(std::abs((box.left + box.right) / 2 - middle), 1);
    }
  }
  // OK and Cancel are told apart by more than their words' widths: their
  // ink differs column by column.
  const Rect cancelInk = ink(cancel.left + 3, cancel.top + 3, cancel.right - 3, cancel.bottom - 3, 0x000000);
  const Rect okInk = ink(ok.left + 3, ok.top + 3, ok.right - 3, ok.bottom - 3, 0x000000);
  EXPECT_NE(cancelInk.right - cancelInk.left, okInk.right - okInk.left);

  // No caption is cut: each measures within its pane, and its ink (white
  // titles, black names) stays clear of the pane's sides.
  ASSERT_EQ(captions.size(), 3u);
  std::vector<std::string> texts;
  for (const Caption& c : captions) {
    SCOPED_TRACE(c.text);
    texts.push_back(c.text);
    EXPECT_LE(c.width, c.frame.right - c.frame.left);
    const bool white = c.text.rfind("Available", 0) == 0;
    const Rect box = ink(c.frame.left, c.frame.top, c.frame.right, c.frame.bottom, white ? 0xFFFFFF : 0x000000);
    ASSERT_GT(box.right, 0) << "no ink";
    EXPECT_GT(box.left, c.frame.left);
    EXPECT_LT(box.right, c.frame.right);
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Available Categories"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Available Effects in the Particles and Scatters Category"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Horizontal Blinds Wipe In"), texts.end());
  // The category names: the list's rows (16 high, the names 18 in) hold
  // every name's ink short of the list's right side.
  ASSERT_EQ(categories.size(), 3u);
  for (size_t row = 0; row < categories.size(); ++row) {
    SCOPED_TRACE(categories[row]);
    const int top = list.top + int(row) * 16;
    // Black names; the chosen row's name is drawn over its highlight.
    Rect box = ink(list.left, top, list.right, top + 16, 0x000000);
    if (box.right == 0) box = ink(list.left, top, list.right, top + 16, 0xFFFFFF);
    ASSERT_GT(box.right, 0);
    EXPECT_LT(box.right, list.right - 2);
  }
  // The description keeps clear of its pane's sides.
  EXPECT_EQ(description.left - info.left, 4);
  EXPECT_EQ(info.right - description.right, 4);
  EXPECT_EQ(description.top - info.top, 4);
  const Rect text = ink(info.left, info.top, info.right, info.bottom, 0x000000);
  ASSERT_GT(text.right, 0);
  EXPECT_GE(text.left, info.left + 4);
  EXPECT_GE(text.top, info.top + 4);
  EXPECT_LE(text.right, info.right - 4);
}

TEST_F(SetupBrowser, AChosenEffectLoadsIntoTheContextAndPutsThePartBackAtZero) {
  context = std::make_unique<EffectContext>(&host, false);
  tree = std::make_unique<RenderTree>(context.get());
  {
    CInstantPlayer player(tree.get());
    player.StopIdling();
    CInstantVelkoApp app(tree.get(), player);
    app.ObeyCommand(CInstantVelkoApp::kCmdOpenDefault, nullptr);
    ASSERT_NE(app.GetBrowserWindow(), nullptr);
    CEffectTable* table = dynamic_cast<CEffectTable*>(app.GetBrowserWindow()->FindPaneByID(FourCC("Etab")));
    ASSERT_NE(table, nullptr);
    CCannedEffect* second = table->GetCellEffect(STableCell(1, 2));
    ASSERT_NE(second, nullptr);
    host.SetPart(7, false);
    ASSERT_EQ(host.GetPart(), 7);
    app.ListenToMessage(FourCC("Eclc"), second);
    EXPECT_EQ(ContextFile(), EffectPath("Blurs", "Soft Focus"));
    EXPECT_EQ(host.GetPart(), 0);
    // A file that does not load leaves the part where it is.
    host.SetPart(5, false);
    TempTree junk("setup_junk");
    std::string path = junk.AddFile("Broken.vkx", std::string("not an effect"));
    FileDescriptor broken(path.c_str());
    CCannedEffect* cut = new CCannedEffect(&broken, context.get());
    Captured::Clear();
    app.ListenToMessage(FourCC("Eclc"), cut);
    EXPECT_EQ(host.GetPart(), 5);
    delete cut;
  }
  URegistrar::DisposeClassTable();
  LPeriodical::DeleteIdlerAndRepeaterQueues();
}

TEST_F(SetupBrowser, TheExportHarnessAppliesTheChosenEffectAndCancelAnswersZero) {
  EditorHost::SetupRunner saved = EditorHost::sDoSetup;
  EditorHost::sDoSetup = &RunSetupBrowser;
  RexEditHost::sSettings.DisposeSpecs();
  RexTransition record{};
  record.aspectA = 4;
  record.aspectB = 3;
  record.duration = 10;

  // Choose the second Blurs effect and confirm.
  {
    IdleScript script;
    script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
        .Do([] { Click(BrowserHwnd(), EffectCell(1, 2)); })
        .Until([] { return Caption("FXnm") == "Soft Focus"; })
        .Do([] { ClickPane("ok  "); });
    script.StartIdling();
    EXPECT_EQ(RexEditFunctionControl(0, 21, &record), 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.TimedOut());
  }
  std::vector<uint8_t> block(65536, 0);
  RexEditFunctionControl(0, 11, block.data());
  int32_t n = int32_t(uint32_t(block[8]) << 24 | uint32_t(block[9]) << 16 | uint32_t(block[10]) << 8 | block[11]);
  ASSERT_GT(n, 0);
  // The block's stream is the effect's: read back, it names the effect.
  {
    TestHost reader;
    Handle settings = NewHandle(n);
    std::memcpy(*settings, block.data() + 12, size_t(n));
    reader.SetReadHandle(settings);
    EffectContext readBack(&reader, true);
    ConstStringPtr name = readBack.GetEffectName();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "Soft Focus");
    DisposeHandle(settings);
  }

  // Cancel answers 0 and keeps the settings.
  {
    IdleScript script;
    script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
        .Do([] { ClickPane("cncl"); });
    script.StartIdling();
    EXPECT_EQ(RexEditFunctionControl(0, 21, &record), 0);
    EXPECT_TRUE(script.Finished());
  }
  RexEditHost::sSettings.DisposeSpecs();
  EditorHost::sDoSetup = saved;
}

namespace {

// ---------------------------------------------------------------------------
// A set-up through the export whose browser may not come up: allocations of
// the allocator and the memory manager refused from the call's start until
// the browser's loop first idles, when the browser, if it came up, is closed
// (a cancel). The host's window owns it.

struct OpeningRun {
  int32_t answer = -1;
  bool met = false;      // a refusal was reached
  bool opened = false;   // the browser came up
  bool enabled = false;  // the host's window was enabled again
  bool kept = false;     // the export holds no settings, as before the call
  int32_t boxes = 0;
  HWND firstOwner = nullptr;  // the owner of the first box
  int64_t left = 0;      // blocks left behind
  char told[512] = "";   // the boxes, as a failure names them
};

constexpr uint32_t kObjectsAndBlocks = UMemoryFaults::kObjects | UMemoryFaults::kBlocks;

struct OpeningFigures {
  int32_t allocations = 0;  // the last N run: past the opening's allocations
  int32_t runs = 0, opened = 0, toldOnce = 0, silent = 0, twice = 0;
  int64_t left = 0;
};

OpeningRun OpenThroughTheExport(HWND owner, int32_t skip, int32_t count, uint32_t kinds) {
  OpeningRun run;
  Captured::Clear();
  const int64_t live = LiveBlocks();
  {
    IdleScript script;
    script.Do([&run] {
      UMemoryFaults::Reset();
      run.opened = Browser() != nullptr && IsWindowVisible(BrowserHwnd());
      if (run.opened) PostMessageA(BrowserHwnd(), WM_CLOSE, 0, 0);
      else if (CInstantVelkoApp* app = App()) app->SetState(LApplication::programState_Quitting);
    });
    script.StartIdling();
    RexTransition record{};
    record.window = owner;
    record.aspectA = 4;
    record.aspectB = 3;
    record.duration = 10;
    {
      StMemoryFaults faults(skip, skip < 0 ? 0 : count, kinds);
      run.answer = RexEditExportCall(0, 21, &record);
      run.met = UMemoryFaults::Refused() > 0;
    }
    EXPECT_FALSE(script.TimedOut()) << skip;
  }
  run.enabled = IsWindowEnabled(owner) != FALSE;
  run.kept = RexEditHost::sSettings.GetHandle() == nullptr;
  {
    const std::vector<CapturedBox> boxes = Captured::Boxes();
    run.boxes = int32_t(boxes.size());
    if (!boxes.empty()) run.firstOwner = boxes[0].owner;
    size_t used = 0;
    for (const CapturedBox& box : boxes) {
      const int n = std::snprintf(run.told + used, sizeof run.told - used, " \"%s: %.200s\";", box.caption.c_str(),
                                  box.text.c_str());
      if (n > 0) used = std::min(sizeof run.told - 1, used + size_t(n));
    }
  }
  Captured::Clear();
  EditorHost::sHostNeedsUpdate = false;
  run.left = LiveBlocks() - live;
  return run;
}

// Every `stride`-th N from 0 until a run refuses nothing: the refused N-th
// allocation alone (count 1), or every one from the N-th on
// (UMemoryFaults::kFromThereOn). Each run answers 0 and gives the host's
// window back; a browser that came up may have told of a refusal once, and
// one that did not has told exactly once; no run leaves a block.
OpeningFigures SweepOpening(HWND owner, int32_t count, uint32_t kinds, int32_t stride) {
  OpeningFigures figures;
  int failures = 0;
  // A sweep that has failed six runs stops: the first ones tell what is wrong.
  for (int32_t skip = 0; skip < 1000000 && failures < 600; skip += stride) {
    OpeningRun run = OpenThroughTheExport(owner, skip, count, kinds);
    // A refusal may take a path whose tables are made once for the program:
    // the same refusal again must then leave nothing.
    for (int again = 0; run.left != 0 && again < 3; ++again) {
      AllocationHooks::TraceLeft();
      run = OpenThroughTheExport(owner, skip, count, kinds);
      AllocationHooks::PrintLeft(run.left != 0 && again == 2 ? "opening" : nullptr);
    }
    figures.left += run.left;
    if (run.answer != 0 || !run.enabled || !run.kept || run.left != 0) ++failures;
    EXPECT_EQ(run.answer, 0) << "allocation " << skip;
    EXPECT_TRUE(run.enabled) << "allocation " << skip << ": the host's window stayed disabled";
    EXPECT_TRUE(run.kept) << "allocation " << skip;
    EXPECT_EQ(run.left, 0) << "allocation " << skip << " refused left blocks behind";
    if (!run.met) {
      EXPECT_TRUE(run.opened) << "nothing refused";
      EXPECT_EQ(run.boxes, 0) << "nothing refused:" << run.told;
      figures.allocations = skip;
      break;
    }
    ++figures.runs;
    if (run.opened) ++figures.opened;
    if (run.boxes >= 2) {
      ++figures.twice;
      ++failures;
      ADD_FAILURE() << "allocation " << skip << " refused, told " << run.boxes << " times:" << run.told;
    } else if (run.boxes == 1) {
      ++figures.toldOnce;
    } else if (!run.opened) {
      ++figures.silent;
      ++failures;
      ADD_FAILURE() << "allocation " << skip << " refused: no browser and not a word";
    }
  }
  std::printf("opening %s (%s), every %d-th N: %d allocations, %d runs: %d opened, %d told once, %d silent, "
              "%d told twice, %lld blocks left\n",
              count == 1 ? "one refused" : "all refused from N on",
              kinds == kObjectsAndBlocks ? "objects and blocks" : "some kinds", int(stride), int(figures.allocations),
              int(figures.runs), int(figures.opened), int(figures.toldOnce), int(figures.silent), int(figures.twice),
              static_cast<long long>(figures.left));
  return figures;
}

// A window of the test's, standing for the host's.
HWND MakeOwnerWindow() {
  return CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// Refuses the making of the framework's windows on the thread, as the
// system does when it cannot make one.
LRESULT CALLBACK RefuseFrameworkWindows(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_CREATEWND) {
    char name[64] = {0};
    GetClassNameA(reinterpret_cast<HWND>(w), name, sizeof name);
    if (std::strcmp(name, kLWindowClassName) == 0) return 1;
  }
  return CallNextHookEx(nullptr, code, w, l);
}

}  // namespace

// The set-up through the export over the fixture's library, owned by a
// window of the test's; a first run, with nothing refused, settles what the
// program keeps once made, and the captured boxes' list has its room.
class RefusedBrowser : public SetupBrowser {
 protected:
  void SetUp() override {
    EditorHost::sDoSetup = &RunSetupBrowser;
    RexEditHost::sSettings.DisposeSpecs();
    owner = MakeOwnerWindow();
    ASSERT_NE(owner, nullptr);
    DoPostMemoryAlert();
    Captured::Clear();
    const OpeningRun whole = OpenThroughTheExport(owner, -1, 0, UMemoryFaults::kEvery);
    EXPECT_TRUE(whole.opened);
    EXPECT_EQ(whole.answer, 0);
    EXPECT_EQ(whole.boxes, 0) << whole.told;
  }
  void TearDown() override {
    if (owner != nullptr) DestroyWindow(owner);
    RexEditHost::sSettings.DisposeSpecs();
    EditorHost::sDoSetup = mSaved;
  }

  HWND owner = nullptr;

 private:
  EditorHost::SetupRunner mSaved = EditorHost::sDoSetup;
};

// The opening makes some four hundred allocations, each run a real
// window's making and closing: every 7th N is refused, alone and from there
// on, so that the sweeps take a few seconds.
TEST_F(RefusedBrowser, ABrowserThatCannotBeMadeForWantOfMemoryIsToldOnceAndLeavesNothing) {
  const OpeningFigures one = SweepOpening(owner, 1, kObjectsAndBlocks, 7);
  const OpeningFigures on = SweepOpening(owner, UMemoryFaults::kFromThereOn, kObjectsAndBlocks, 7);
  EXPECT_GT(one.allocations, 0);
  EXPECT_GT(on.allocations, 0);
  EXPECT_GT(one.runs - one.opened, 0) << "no refusal kept the browser from coming up";
  EXPECT_GT(on.runs - on.opened, 0) << "no refusal kept the browser from coming up";
}

// The system refuses the browser's window: the set-up answers 0 with the
// error box, once, owned by the host's window, which is enabled again;
// nothing is left behind.
TEST_F(RefusedBrowser, ABrowserWindowTheSystemRefusesIsToldInTheErrorBoxOnce) {
  const HHOOK hook = SetWindowsHookExA(WH_CBT, &RefuseFrameworkWindows, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  const OpeningRun run = OpenThroughTheExport(owner, -1, 0, UMemoryFaults::kEvery);
  UnhookWindowsHookEx(hook);
  EXPECT_FALSE(run.opened);
  EXPECT_EQ(run.answer, 0);
  EXPECT_TRUE(run.enabled);
  EXPECT_TRUE(run.kept);
  EXPECT_EQ(run.left, 0);
  ASSERT_EQ(run.boxes, 1) << run.told;
  EXPECT_EQ(run.firstOwner, owner);
  // The system's text of its last error, else the error's figure; then
  // where it was told from.
  const std::string told = run.told;
  const std::string site = "\nCInstantVelkoApp\n1\";";
  EXPECT_EQ(told.compare(0, 17, " \"VKX API Error: "), 0) << told;
  ASSERT_GT(told.size(), 17 + site.size()) << told;
  EXPECT_EQ(told.substr(told.size() - site.size()), site) << told;
}

namespace {

// The editor's pictures: each source a band of its own colour over the top
// quarter of the frame and another colour below, as the editor hands them
// over: rows written top first, into the set-up's buffers through the image
// hook and as YUY2 buffers to a render.
struct EditorPicture {
  uint32_t top, rest;  // 0xRRGGBB
};
const EditorPicture kEditorPictures[2] = {{0xE01010, 0x1010E0}, {0x10E010, 0xE0E010}};

int32_t __stdcall WriteEditorPicture(int32_t n, int32_t, RexBitmap* b) {
  const EditorPicture& picture = kEditorPictures[n == 0 ? 0 : 1];
  for (int32_t y = 0; y < b->height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<char*>(b->pixels) + ptrdiff_t(y) * b->rowBytes);
    for (int32_t x = 0; x < b->width; ++x) row[x] = 0xFF000000u | (y < b->height / 4 ? picture.top : picture.rest);
  }
  return 0;
}

// The picture as YUY2 (studio range), rows top first.
std::vector<uint8_t> EditorPictureYUY2(const EditorPicture& picture, int32_t width, int32_t height) {
  auto yuv = [](uint32_t rgb, uint8_t& y, uint8_t& u, uint8_t& v) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    y = uint8_t(16 + (66 * r + 129 * g + 25 * b + 128) / 256);
    u = uint8_t(128 + (-38 * r - 74 * g + 112 * b + 128) / 256);
    v = uint8_t(128 + (112 * r - 94 * g - 18 * b + 128) / 256);
  };
  std::vector<uint8_t> bytes(size_t(width) * 2 * size_t(height));
  for (int32_t row = 0; row < height; ++row) {
    uint8_t y, u, v;
    yuv(row < height / 4 ? picture.top : picture.rest, y, u, v);
    for (int32_t x = 0; x < width; x += 2) {
      uint8_t* p = &bytes[(size_t(row) * size_t(width) + size_t(x)) * 2];
      p[0] = y, p[1] = u, p[2] = y, p[3] = v;
    }
  }
  return bytes;
}

// Near enough to the colour for a picture that went through the YUY2
// conversion or the preview's scaling.
bool Near(uint32_t pixel, uint32_t rgb) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(int(pixel >> shift & 0xFF) - int(rgb >> shift & 0xFF)) > 24) return false;
  }
  return true;
}

uint32_t YUY2Pixel(const std::vector<uint8_t>& bytes, int32_t width, int32_t row, int32_t x) {
  const uint8_t* p = &bytes[(size_t(row) * size_t(width) + size_t(x & ~1)) * 2];
  const int c = p[x & 1 ? 2 : 0] - 16, d = p[1] - 128, e = p[3] - 128;
  auto clamp = [](int value) { return uint32_t(value < 0 ? 0 : value > 255 ? 255 : value); };
  return clamp((298 * c + 409 * e + 128) >> 8) << 16 | clamp((298 * c - 100 * d - 208 * e + 128) >> 8) << 8 |
         clamp((298 * c + 516 * d + 128) >> 8);
}

// A library of one effect: a flat shape of the first source at its starting
// place, which covers the frame.
void WriteFirstSourceLibrary(const TempTree& library) {
  TestHost maker;
  maker.InitTotal(10);
  PreparedEffects::Bytes settings;
  {
    StRealShapes real;
    EffectContext context(&maker, false);
    context.GetTrackList()->AddTrack(kShapeTrackFlavor, BaseShape::kFlatShape, 1);
    context.GetTrackList()->EmptyEffect();
    Handle h = nullptr;
    StreamOutHandle<BigEndian> out(h, 512);
    out << context;
    if (out.Close() == noErr && h != nullptr) settings.assign(*h, *h + GetHandleSize(h));
    if (h != nullptr) DisposeHandle(h);
  }
  library.AddFolder("Whole");
  library.AddFile("Whole\\First Source.vkx", PreparedEffects::FileBytes("The first source.", 10, {}, settings));
}

}  // namespace

TEST_F(SetupBrowser, TheEditorsPicturesAreUprightInThePreviewAndInTheRender) {
  TempTree library("upright_library");
  WriteFirstSourceLibrary(library);
  StLibraryKey libraryKey(library.Path().c_str());
  StRealShapes real;
  EditorHost::SetupRunner saved = EditorHost::sDoSetup;
  EditorHost::sDoSetup = &RunSetupBrowser;
  RexEditHost::sSettings.DisposeSpecs();
  RexTransition record{};
  record.loadImage = &WriteEditorPicture;
  record.aspectA = 4;
  record.aspectB = 3;
  record.duration = 10;
  std::vector<uint32_t> display, screen;
  int32_t width = 0, height = 0;
  Rect pane{};
  {
    IdleScript script;
    script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); })
        .Until([] { return Caption("FXnm") == "First Source" && App()->GetPlayer().IsPreviewing(); })
        .Do([&] {
          // The frame the preview shows of part 0, drawn again at once.
          CPicturePreview* preview = Pane<CPicturePreview>("prvU");
          App()->GetPlayer().StopPreviewToRam();
          preview->UpdateFrame(0);
          UpdateWindow(BrowserHwnd());
          const PixWorld& shown = preview->GetDisplayWorld();
          width = shown.Width();
          height = shown.Height();
          for (int32_t y = 0; y < height; ++y) {
            const Pix32* row = shown.RowAddress(y);
            for (int32_t x = 0; x < width; ++x) display.push_back(row[x].Value() & 0xFFFFFF);
          }
          preview->CalcPortFrameRect(pane);
          screen = ClientPixels(BrowserHwnd(), pane.left, pane.top, pane.right - pane.left, pane.bottom - pane.top);
          ClickPane("ok  ");
        });
    script.StartIdling();
    EXPECT_EQ(RexEditFunctionControl(0, 21, &record), 1);
    EXPECT_TRUE(script.Finished());
  }
  ASSERT_GT(height, 8);
  ASSERT_EQ(display.size(), size_t(width) * size_t(height));
  auto at = [](const std::vector<uint32_t>& pixels, int32_t w, int32_t row) {
    return pixels[size_t(row) * size_t(w) + size_t(w) / 2];
  };
  // The preview's frame: the band on top, the rest below.
  EXPECT_PRED2(Near, at(display, width, 0), kEditorPictures[0].top);
  EXPECT_PRED2(Near, at(display, width, height - 1), kEditorPictures[0].rest);
  // And on the screen, stretched into the pane.
  const int32_t paneWidth = pane.right - pane.left, paneHeight = pane.bottom - pane.top;
  ASSERT_EQ(screen.size(), size_t(paneWidth) * size_t(paneHeight));
  EXPECT_PRED2(Near, at(screen, paneWidth, 2), kEditorPictures[0].top);
  EXPECT_PRED2(Near, at(screen, paneWidth, paneHeight - 3), kEditorPictures[0].rest);

  // The render of frame 0 of the effect chosen, from the same pictures.
  const int32_t w = 64, h = 40;
  std::vector<uint8_t> a = EditorPictureYUY2(kEditorPictures[0], w, h);
  std::vector<uint8_t> b = EditorPictureYUY2(kEditorPictures[1], w, h);
  std::vector<uint8_t> out(a.size(), 0);
  RexBitmap first{w, h, w * 2, 16, a.data(), 0, kRexYUY2, 0};
  RexBitmap second{w, h, w * 2, 16, b.data(), 0, kRexYUY2, 0};
  RexBitmap dest{w, h, w * 2, 16, out.data(), 0, kRexYUY2, 0};
  record.frame = 0;
  record.first = &first;
  record.second = &second;
  record.destination = &dest;
  EXPECT_EQ(RexEditFunctionControl(0, 31, &record), 1);
  EXPECT_PRED2(Near, YUY2Pixel(out, w, 0, w / 2), kEditorPictures[0].top);
  EXPECT_PRED2(Near, YUY2Pixel(out, w, h - 1, w / 2), kEditorPictures[0].rest);
  RexEditHost::sSettings.DisposeSpecs();
  EditorHost::sDoSetup = saved;
}

namespace {

// The folder the prefix's library key names: the shipped library, which
// scripts/test.sh writes with the library tool before the tests.
std::string ShippedLibraryFolder() {
  FileDescriptor::ResetFolderCaches();
  const std::string key = FileDescriptor::kPreparedEffectsKey;
  Str255 path;
  FileDescriptor::GetMediaPath(&key, path);
  return std::string(reinterpret_cast<const char*>(path + 1), path[0]);
}

// The set-up application over the shipped library.
class ShippedBrowser : public SetupBrowser {
 protected:
  ShippedBrowser() : SetupBrowser(Folder().empty() ? nullptr : Folder().c_str()) {}
  static const std::string& Folder() {
    static const std::string folder = ShippedLibraryFolder();
    return folder;
  }
};

// What the browser showed of a category once its row was clicked.
struct ShownCategory {
  std::set<std::string> effects;
  int cellsOutOfSight = 0;
  int thumbnailsAmiss = 0;
  std::string last, chosen;
};

// The category of the table's caption.
std::string CaptionedCategory() {
  const std::string caption = Caption("catN"), head = "Available Effects in the ", tail = " Category";
  if (caption.size() < head.size() + tail.size() || caption.compare(0, head.size(), head) != 0) return caption;
  return caption.substr(head.size(), caption.size() - head.size() - tail.size());
}

// Looks at the effect table as drawn: the effects of its cells, whether each
// cell lies in the table's visible part and whether the screen shows the
// effect's current thumbnail there (inside its one-pixel edge, which the
// selection's frame covers). Answers the centre of the last effect's
// thumbnail, in the window.
POINT LookAtTable(ShownCategory& shown) {
  CEffectTable* table = Pane<CEffectTable>("Etab");
  UpdateWindow(BrowserHwnd());
  const Rect sight = table->GetRevealedRect();
  TableIndexT rows = 0, columns = 0;
  table->GetTableSize(rows, columns);
  POINT last{-1, -1};
  for (TableIndexT row = 1; row <= rows; ++row) {
    for (TableIndexT column = 1; column <= columns; ++column) {
      CCannedEffect* effect = table->GetCellEffect(STableCell(row, column));
      if (effect == nullptr || effect->GetEffectName()[0] == 0) continue;
      ConstStringPtr name = effect->GetEffectName();
      shown.last.assign(reinterpret_cast<const char*>(name + 1), name[0]);
      shown.effects.insert(shown.last);
      Rect cell;
      Point topLeft{0, 0};
      if (table->GetLocalCellRect(STableCell(row, column), cell)) {
        topLeft = Point{cell.top, cell.left};
        table->LocalToPortPoint(topLeft);
      }
      if (cell.bottom == cell.top || topLeft.h < sight.left || topLeft.v < sight.top ||
          topLeft.h + CEffectTable::kCellWidth > sight.right || topLeft.v + CEffectTable::kCellHeight > sight.bottom) {
        ++shown.cellsOutOfSight;
        continue;
      }
      const PixWorld* thumbnail = effect->GetCurEffectSmallFrame();
      const int width = PreparedEffects::kThumbWidth - 2, height = PreparedEffects::kThumbHeight - 2;
      const std::vector<uint32_t> screen = ClientPixels(BrowserHwnd(), topLeft.h + 7, topLeft.v + 7, width, height);
      bool same = thumbnail != nullptr;
      for (int y = 0; same && y < height; ++y) {
        for (int x = 0; same && x < width; ++x) {
          same = screen[size_t(y) * size_t(width) + size_t(x)] == (thumbnail->RowAddress(y + 1)[x + 1].Value() & 0xFFFFFF);
        }
      }
      shown.thumbnailsAmiss += !same;
      last = POINT{topLeft.h + 40, topLeft.v + 30};
    }
  }
  return last;
}

}  // namespace

// The list of categories has no scroll bar and no key that moves it, so
// every category of the shipped library must have a row in sight; the
// effect table shows two rows of six. Each category's row clicked (the last
// first) captions the table with it and fills the table with its effects,
// each in a cell in sight that shows its thumbnail; the last of them clicked
// is chosen.
TEST_F(ShippedBrowser, EveryCategoryAndEveryEffectOfTheLibraryCanBePicked) {
  ASSERT_FALSE(Folder().empty()) << "no library key: run the tests through scripts/test.sh";
  std::map<std::string, std::set<std::string>> library;
  for (const EffectScript::Effect& e : PreparedEffects::StandardLibrary()) library[e.category].insert(e.name);
  ASSERT_GT(library.size(), 1u);
  const TableIndexT categories = TableIndexT(library.size());

  std::map<std::string, ShownCategory> shown;
  std::vector<TableIndexT> missed;
  TableIndexT listRows = 0, rowsInSight = 0;
  IdleScript script(120000);
  script.Until([] { return Browser() != nullptr && IsWindowVisible(BrowserHwnd()); }).Do([&] {
    // The thumbnails held still, for the screen to be compared with them.
    Pane<LCheckBox>("anMt")->SetValue(0);
    COutlineTable* list = Pane<COutlineTable>("outL");
    TableIndexT columns = 0;
    list->GetTableSize(listRows, columns);
    const Rect sight = list->GetRevealedRect();
    rowsInSight = TableIndexT((sight.bottom - sight.top) / list->GetRowHeight(1));
  });
  for (TableIndexT row = categories; row >= 1; --row) {
    // Each step waits for what the click does, or 10 s for a click that
    // reaches no row.
    auto before = std::make_shared<std::string>();
    auto deadline = std::make_shared<ULONGLONG>(0);
    auto target = std::make_shared<POINT>();
    auto category = std::make_shared<std::string>();
    script
        .Do([=] {
          *before = Caption("catN");
          *deadline = GetTickCount64() + 10000;
          Click(BrowserHwnd(), CategoryRow(row));
        })
        .Until([=, &shown, &missed] {
          if (Caption("catN") == *before) {
            if (GetTickCount64() < *deadline) return false;
            missed.push_back(row);
            return true;
          }
          *category = CaptionedCategory();
          *target = LookAtTable(shown[*category]);
          *deadline = GetTickCount64() + 10000;
          if (target->x >= 0) Click(BrowserHwnd(), *target);
          return true;
        })
        .Until([=, &shown] {
          if (category->empty() || target->x < 0) return true;
          ShownCategory& s = shown[*category];
          if (Caption("FXnm") != s.last && GetTickCount64() < *deadline) return false;
          s.chosen = Caption("FXnm");
          return true;
        });
  }
  script.Do([] { ClickPane("cncl"); });
  EXPECT_EQ(RunSetup(script), 1);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(listRows, categories);
  EXPECT_LE(categories, rowsInSight) << "the category list shows " << rowsInSight << " rows";
  for (TableIndexT row : missed) ADD_FAILURE() << "a click on row " << row << " chose no category";
  for (const auto& c : library) {
    SCOPED_TRACE(c.first);
    ASSERT_EQ(shown.count(c.first), 1u) << "never chosen";
    const ShownCategory& s = shown[c.first];
    EXPECT_EQ(s.effects, c.second);
    EXPECT_EQ(s.cellsOutOfSight, 0);
    EXPECT_EQ(s.thumbnailsAmiss, 0);
    EXPECT_EQ(s.chosen, s.last);
  }
  EXPECT_EQ(shown.size(), library.size());
}

// An effect picked in the browser whose file does not load leaves the
// effect and the part as they were and tells the user once, whatever refused
// it: Page Turn of the shipped library with the type of its second track
// unknown to the reader (no alert of the reader's own), cut short, of a
// newer version, or another program's; the file whole loads with nothing
// shown.
TEST(ChosenEffect, AFileThatDoesNotLoadIsToldOnceAndChangesNothing) {
  StRealShapes real;
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  const EffectScript::Effect* pageTurn = PreparedEffects::EffectNamed(library, "Page Turn");
  ASSERT_NE(pageTurn, nullptr);
  const PreparedEffects::Bytes settings = PreparedEffects::EffectSettings(*pageTurn);
  ASSERT_FALSE(settings.empty());
  auto fileOf = [&](const PreparedEffects::Bytes& s) {
    return PreparedEffects::FileBytes(pageTurn->description, pageTurn->duration, {}, s);
  };
  const PreparedEffects::Bytes whole = fileOf(settings);
  const PreparedEffects::Bytes unknownType = PreparedEffects::WithSecondTrackUnknown(settings);
  ASSERT_FALSE(unknownType.empty());
  PreparedEffects::Bytes newer = settings, foreign = settings;
  newer[1] = 17;
  foreign[2] = 'X';
  const char kDamaged[] = "Can\x92t read settings file. The file is either corrupted or empty.";
  const struct {
    PreparedEffects::Bytes bytes;
    std::string told;
  } cases[] = {
      {fileOf(unknownType), kDamaged},
      {PreparedEffects::Bytes(whole.begin(), whole.end() - 40), kDamaged},
      {fileOf(newer), "These settings are not compatible with this version of Velko Travine."},
      {fileOf(foreign), "This setting is not compatible with Velko Travine."},
  };
  TempTree files("chosen_effect");
  TestHost host;
  host.SetRequest(TestHost::kSetUp);
  host.ShowAlerts(true);
  host.SetFrameSize(240, 180);
  host.InitTotal(10);
  EffectContext context(&host, false);
  context.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  RenderTree tree(&context);
  {
    CInstantPlayer player(&tree);
    player.StopIdling();
    CInstantVelkoApp app(&tree, player);
    int32_t i = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.told);
      FileDescriptor file(files.AddFile("Page Turn " + std::to_string(i++) + ".vkx", c.bytes).c_str());
      CCannedEffect effect(&file, &context);
      host.SetPart(5, false);
      EditorHost::sHostNeedsUpdate = false;
      Captured::Clear();
      app.ListenToMessage(CBrowserWindow::kMsgEffectChosen, &effect);
      const std::vector<CapturedBox> shown = Captured::Boxes();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.told);
      EXPECT_EQ(host.GetPart(), 5);
      EXPECT_FALSE(EditorHost::sHostNeedsUpdate);
      EXPECT_EQ(context.GetTrackList()->CountTracks(), 1);
    }
    FileDescriptor wholeFile(files.AddFile("Page Turn.vkx", whole).c_str());
    CCannedEffect effect(&wholeFile, &context);
    Captured::Clear();
    app.ListenToMessage(CBrowserWindow::kMsgEffectChosen, &effect);
    EXPECT_TRUE(Captured::Boxes().empty());
    EXPECT_EQ(host.GetPart(), 0);
    EXPECT_EQ(context.GetTrackList()->CountTracks(), 3);
  }
  EditorHost::sHostNeedsUpdate = false;
  URegistrar::DisposeClassTable();
  LPeriodical::DeleteIdlerAndRepeaterQueues();
}

TEST(BrowserAttachments, AHelpRecordAnswers0x4000WhateverItNamesAndClearsTheShownPaneWithBalloonsOff) {
  // The attachment record (message 'xxxx', execute the host, the host owns
  // it), then STR# 500 and string 3.
  std::vector<uint8_t> bytes = {'x', 'x', 'x', 'x', 1, 0, 0x01, 0xF4, 0x00, 0x03};
  LDataStream stream(bytes.data(), int32_t(bytes.size()));
  LAttachable::SetDefaultAttachable(nullptr);
  CHelpAttach help(&stream);
  EXPECT_EQ(help.GetMessage(), 0x4000);
  EXPECT_EQ(help.GetStrListID(), 500);
  EXPECT_EQ(help.GetStringIndex(), 3);
  HMMessageRecord record{};
  help.FillHMRecord(record, nullptr);
  EXPECT_EQ(record.kind, 3);
  EXPECT_EQ(record.strListID, 500);
  EXPECT_EQ(record.index, 3);
  LPane* somePane = reinterpret_cast<LPane*>(&record);
  CHelpAttach::sHelpPane = somePane;
  EXPECT_TRUE(help.Execute(0x4000, nullptr));
  EXPECT_EQ(CHelpAttach::sHelpPane, nullptr);

  CUpdateHostAttachment update(nullptr);
  EXPECT_EQ(update.GetMessage(), 810);
  EXPECT_TRUE(update.GetExecuteHost());
  EXPECT_TRUE(update.Execute(810, nullptr)) << "every event goes on";
}
