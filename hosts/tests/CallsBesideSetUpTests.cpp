// Calls that other host threads make while a set-up is open go in between
// the browser's steps: what they leave behind changes nothing the set-up
// sees, and the set-up changes nothing they see. The boxes of a call are
// owned by the calling host's window (or none) and shown once the program's
// lock is let go. The browser is stood in for by the tests' own runners,
// which let go of the lock where the browser's loop waits.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AllocationHooks.h"
#include "Captured.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "ExportedSettings.h"
#include "MemoryMgr.h"
#include "RenderCalls.h"
#include "RenderTree.h"
#include "RexEditHost.h"
#include "UMemoryFaults.h"
#include "UMessageBox.h"
#include "XCallLock.h"

namespace {

// The settings as they were, and the process-wide set-up state, for one test.
class StSetUpState {
 public:
  explicit StSetUpState(EditorHost::SetupRunner runner)
      : mRunner(EditorHost::sDoSetup), mFlag(EditorHost::sHostNeedsUpdate) {
    RexEditHost::sSettings.DisposeSpecs();
    EditorHost::sDoSetup = runner;
    Captured::Clear();
  }
  ~StSetUpState() {
    RexEditHost::sSettings.DisposeSpecs();
    EditorHost::sDoSetup = mRunner;
    EditorHost::sHostNeedsUpdate = mFlag;
  }
  StSetUpState(const StSetUpState&) = delete;
  StSetUpState& operator=(const StSetUpState&) = delete;

 private:
  EditorHost::SetupRunner mRunner;
  bool mFlag;
};

// The settings a confirmed set-up wrote, for the test to compare.
std::vector<uint8_t> gWritten;

// The user confirms a change: the effect goes back to the host.
int16_t ConfirmChange(RenderTree& tree) {
  EffectContext* context = tree.GetContext();
  EditorHost* host = context->GetEditorHost();
  EditorHost::sHostNeedsUpdate = true;
  EXPECT_TRUE(host->CanApply(context, nullptr));
  Handle written = host->GetWriteHandle();
  gWritten.assign(*written, *written + GetHandleSize(written));
  return host->GetEditResult();
}

// A set-up confirmed on a thread that imported no settings of its own
// writes its effect where that thread's settings are taken from, never
// into the settings another thread imported for its own renders, even when
// those are the last imported: that thread renders its own effect after it.
TEST(CallsBesideSetUp, ASetUpWritesItsEffectWhereItsOwnThreadKeepsSettings) {
  StSetUpState state(&ConfirmChange);
  const std::vector<uint8_t> renderers = {1, 2, 3};
  std::promise<void> imported, confirmed;
  std::vector<uint8_t> renderersAfter;
  std::thread renderThread([&] {
    std::vector<uint8_t> block = UserDataBlock(renderers);
    EXPECT_EQ(RexEditFunctionControl(0, 12, block.data()), 1);
    imported.set_value();
    confirmed.get_future().wait();
    renderersAfter = Exported();
  });
  imported.get_future().wait();
  RexTransition record = SetUpRecord(nullptr);
  EXPECT_EQ(RexEditFunctionControl(0, 21, &record), 1);
  confirmed.set_value();
  renderThread.join();
  ASSERT_FALSE(gWritten.empty());
  EXPECT_EQ(renderersAfter, renderers) << "the set-up wrote into another thread's own settings";
  // The set-up's thread, and a thread that never imported, have its effect.
  EXPECT_EQ(Exported(), gWritten);
  std::vector<uint8_t> another;
  std::thread([&] { another = Exported(); }).join();
  EXPECT_EQ(another, gWritten);
}

// A thread that imported its own settings and sets up writes them back
// there, and they become no other thread's.
TEST(CallsBesideSetUp, ASetUpOnAThreadWithItsOwnSettingsWritesThemBack) {
  StSetUpState state(&ConfirmChange);
  std::vector<uint8_t> lastOnes;
  std::thread([&] {
    std::vector<uint8_t> block = UserDataBlock({4, 5});
    EXPECT_EQ(RexEditFunctionControl(0, 12, block.data()), 1);
  }).join();
  std::vector<uint8_t> block = UserDataBlock({6, 7});
  ASSERT_EQ(RexEditFunctionControl(0, 12, block.data()), 1);
  RexTransition record = SetUpRecord(nullptr);
  EXPECT_EQ(RexEditFunctionControl(0, 21, &record), 1);
  EXPECT_EQ(Exported(), gWritten);
  // This thread's were the last imported: a thread with none has the set-up's.
  std::thread([&] { lastOnes = Exported(); }).join();
  EXPECT_EQ(lastOnes, gWritten);
}

// A runner that names a track, lets a render of another thread in (the
// default effect, no settings), names another track and confirms. The
// names the set-up gives, which go back to the host with the effect, are
// those it gives with no render in between.
bool gRenderBetween = false;
int16_t NameRenderNameConfirm(RenderTree& tree) {
  EffectTrackList* list = tree.GetContext()->GetFilterList();
  list->AddTrack(kShapeTrackFlavor, 0, 1);
  if (gRenderBetween) {
    // Where the browser's loop waits, it lets go of the lock.
    StCallUnlocked unlocked;
    std::thread([] {
      SmallRenderCall call(9);
      EXPECT_EQ(call.RenderThrough(&RexEditExportCall), 1);
    }).join();
  }
  list->AddTrack(kShapeTrackFlavor, 0, 1);
  return ConfirmChange(tree);
}

TEST(CallsBesideSetUp, ARenderBetweenASetUpsStepsChangesNoNameTheSetUpGives) {
  StSetUpState state(&NameRenderNameConfirm);
  std::vector<uint8_t> alone, withRender;
  for (bool render : {false, true}) {
    gRenderBetween = render;
    RexEditHost::sSettings.DisposeSpecs();
    RexTransition record = SetUpRecord(nullptr);
    EXPECT_EQ(RexEditExportCall(0, 21, &record), 1);
    (render ? withRender : alone) = gWritten;
  }
  gRenderBetween = false;
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(withRender, alone);
}

// What each box looked like as it was shown.
struct ShownBox {
  HWND owner;
  std::string text;
  bool lockHeld;
};
std::vector<ShownBox> gShown;
int RecordBox(HWND owner, const char* text, const char*, UINT) {
  StTestAllocations record;  // the test's own, never refused
  gShown.push_back(ShownBox{owner, text, XCallLock::Program().HeldHere()});
  return IDOK;
}

// A render whose allocations are refused from the N-th on, for the first N
// that shows a box: the boxes shown.
std::vector<ShownBox> RefusedRenderBoxes(HWND window) {
  for (int32_t skip = 0; skip < 400; ++skip) {
    gShown.clear();
    SmallRenderCall call(15);
    call.record.window = window;
    {
      StMemoryFaults faults(skip, 1);
      call.RenderThrough(&RexEditExportCall);
    }
    if (!gShown.empty()) return gShown;
  }
  return {};
}

// A set-up that made its host's window the owner of the thread's boxes (as
// the browser does) and ended: a render's memory alert afterwards is owned
// by the render's own window, or by none, and is shown once the program's
// lock is let go.
int16_t OwnTheBoxes(RenderTree& tree) {
  UMainWindow::sWindow = tree.GetContext()->GetEditorHost()->Parent();
  return 1;
}

TEST(CallsBesideSetUp, ABoxIsOwnedByTheCallingHostsWindowAndShownOnceTheLockIsLetGo) {
  StSetUpState state(&OwnTheBoxes);
  HWND setUpWindow =
      CreateWindowA("STATIC", "set-up", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND renderWindow =
      CreateWindowA("STATIC", "render", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(setUpWindow, nullptr);
  ASSERT_NE(renderWindow, nullptr);
  const HWND before = UMainWindow::sWindow;
  RexTransition record = SetUpRecord(setUpWindow);
  EXPECT_EQ(RexEditExportCall(0, 21, &record), 0);
  EXPECT_EQ(UMainWindow::sWindow, before) << "the set-up left its window as the owner of later boxes";

  const MessageBoxHook saved = SetMessageBoxHook(&RecordBox);
  const std::vector<ShownBox> none = RefusedRenderBoxes(nullptr);
  const std::vector<ShownBox> own = RefusedRenderBoxes(renderWindow);
  SetMessageBoxHook(saved);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].text, "Memory Allocation Failed!!!");
  EXPECT_EQ(none[0].owner, nullptr);
  EXPECT_FALSE(none[0].lockHeld);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].owner, renderWindow);
  EXPECT_FALSE(own[0].lockHeld);
  DestroyWindow(setUpWindow);
  DestroyWindow(renderWindow);
}

}  // namespace
