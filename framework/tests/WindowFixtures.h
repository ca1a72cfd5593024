// Framework windows for the tests: a window that counts what it is asked and
// how, records of the 'wind' object, a fixture that registers the window
// class and the classes of the test resources and deletes whatever windows
// a test leaves, and real input and pixels read back from windows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <windows.h>

#include "LException.h"
#include "LStream.h"
#include "LWindow.h"
#include "PaneProbes.h"
#include "StRegion.h"

// A window that counts its activations, clicks and commands; which of them
// came from the window's own messages (inside DispatchEvent) and which were
// called directly. It may throw while it handles a message.
class ProbeWindow : public LWindow {
 public:
  using LWindow::LWindow;
  ~ProbeWindow() override;

  LRESULT DispatchEvent(const XEventRecord& event) override;
  void Activate() override;
  void Deactivate() override;
  void Click(SMouseDownEvent& event) override;
  bool ObeyCommand(CommandT command, void* parameter) override;
  void FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                         unsigned char* name) override;
  bool HandleKeyPress(const XEventRecord& event) override;
  void EventKeyUp(const XEventRecord& event) override;
  void InvalPortRgn(HRGN region) override;

  // Counts of calls that did not come through the window's own messages.
  int directActivates = 0, directDeactivates = 0;
  int activates = 0, deactivates = 0, clicks = 0;
  std::vector<UINT> messages;        // every message the window was given
  std::vector<CommandT> obeyed;      // commands, with the parameter null
  std::vector<CommandT> statusAsked;
  std::vector<WPARAM> keysPressed, keysReleased;
  // Commands this window enables (others go up the chain); a name given
  // here replaces the item's text.
  std::vector<CommandT> enabledCommands;
  CommandT renamedCommand = 0;
  const char* newName = nullptr;
  bool markRenamed = false;
  bool takeKeys = true;
  UINT throwOnMessage = 0;  // a message the window throws on (0: none)
  int32_t throwCode = 0;
  bool* deleted = nullptr;  // set when the window goes
  StRegion invalidated;      // what InvalPortRgn was given, in port coordinates
  LPARAM lastMove = -1;      // the client point of the last WM_MOUSEMOVE

  // How deep the calls of any probe window's DispatchEvent are nested (a
  // window may be deleted while it handles a message).
  static int sDispatchDepth;
};

// The 24 bytes of a 'wind' object.
inline Record WindowRecord(ResIDT windID, int16_t layer, uint32_t attributes, int16_t minWidth = 0,
                           int16_t minHeight = 0, int16_t maxWidth = -1, int16_t maxHeight = -1,
                           int16_t standardWidth = -1, int16_t standardHeight = -1, int32_t userCon = 0) {
  Record r;
  r.I16(windID).I16(layer).I32(int32_t(attributes));
  r.I16(minWidth).I16(minHeight).I16(maxWidth).I16(maxHeight).I16(standardWidth).I16(standardHeight);
  return r.I32(userCon);
}

// Window IDs of the test resources.
constexpr ResIDT kProbeWIND = 2300;   // 300 x 200, kind 4, close box
constexpr ResIDT kPlainWIND = 2301;   // 200 x 120, kind 1
constexpr ResIDT kMenuWIND = 2302;    // "Menu Test Window"
constexpr ResIDT kCentredWIND = 2303; // 151 x 101, centred on its owner
constexpr ResIDT kToolWIND = 2304;
constexpr ResIDT kEightWIND = 2305;
constexpr ResIDT kNoColoursWIND = 2306;
constexpr ResIDT kShortWIND = 2307;
constexpr ResIDT kAnywhereWIND = 2308;

constexpr uint32_t kShownEnabled = windAttr_ShowNew | windAttr_Enabled | windAttr_Targetable;

class WindowTest : public ::testing::Test {
 protected:
  // Registers "VKX:LWindow" and the classes 'wind' (a probe window), 'view'
  // and 'pane' (a probe pane).
  void SetUp() override;
  // Deletes the windows the test left, lets go of the button, clears the
  // framework's statics.
  void TearDown() override;

  // A window built from its record under the super commander, finished,
  // and shown when asked.
  static ProbeWindow* Make(ResIDT windID, int16_t layer, uint32_t attributes, bool show = false,
                           LCommander* super = nullptr);
  static ProbeWindow* Make(const Record& record, bool show = false, LCommander* super = nullptr);
};

// Registers the scroller, the scroll bar and its look under 'sclv', 'sbar'
// and 'isba'.
void RegisterScrollerClasses();

// The system double-click time for a scope.
class StDoubleClickTime {
 public:
  explicit StDoubleClickTime(UINT ms) : mSaved(GetDoubleClickTime()) {
    SystemParametersInfoA(SPI_SETDOUBLECLICKTIME, ms, nullptr, 0);
  }
  ~StDoubleClickTime() { SystemParametersInfoA(SPI_SETDOUBLECLICKTIME, mSaved, nullptr, 0); }
  StDoubleClickTime(const StDoubleClickTime&) = delete;
  StDoubleClickTime& operator=(const StDoubleClickTime&) = delete;

 private:
  UINT mSaved;
};

// Handles every waiting message, then for the time given.
void Pump(int milliseconds = 0);
// Dispatches messages until done answers true or the time is up.
bool PumpFor(const std::function<bool()>& done, int milliseconds = 1000);
// 0xRRGGBB of a client pixel as the window shows it.
uint32_t ClientPixel(HWND window, int x, int y);
// The pointer to a client point of the window (real input), pumped.
void PointerTo(HWND window, int x, int y);
// A real press and release of the left button at a client point, each
// handled before the next: the window under the pointer gets them.
void RealClick(HWND window, int x, int y);
// Real pointer moves and button changes over a probe window, each waited
// for until the window handled it; false when it did not arrive.
bool MoveOver(ProbeWindow* window, int x, int y);
bool Button(ProbeWindow* window, bool down);
// A message to the window as though the user made it at the client point.
LPARAM ClientPoint(int x, int y);
