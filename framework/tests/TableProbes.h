// Tables for the tests: a table that logs its selection changes and cell
// clicks, a window holding one in a scroller, and real input sent from a
// second thread while the test thread is held in a loop that reads the mouse
// itself (drag selection, the disclosure triangle).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "CScrollBarImp.h"
#include "LScrollBar.h"
#include "LScrollerView.h"
#include "LTableGeometry.h"
#include "LTableSelector.h"
#include "LTableStorage.h"
#include "LTableView.h"
#include "TestDispatch.h"
#include "URegistrar.h"
#include "WindowFixtures.h"

// Writes "S(r,c)" for every selection change (the selection after it) and
// "C(r,c)" for every ClickCell.
class ProbeTable : public LTableView {
 public:
  using LTableView::LTableView;

  void SelectionChanged() override {
    STableCell s = GetFirstSelectedCell();
    log += "S(" + std::to_string(s.row) + "," + std::to_string(s.col) + ")";
    ++selectionChanges;
  }
  void ClickCell(const STableCell& cell, const SMouseDownEvent&) override {
    log += "C(" + std::to_string(cell.row) + "," + std::to_string(cell.col) + ")";
  }
  void DrawCell(const STableCell& cell, const Rect&) override { drawn.push_back(cell); }

  std::string log;
  int selectionChanges = 0;
  std::vector<STableCell> drawn;
};

// A table that selects by dragging.
class DragTable : public ProbeTable {
 public:
  using ProbeTable::ProbeTable;
  void FinishCreateSelf() override { SetUseDragSelect(true); }
};

// The window of PPob 2330: a table of 'tabv' in a scroller, 202 x 180.
class TableWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    RegisterScrollerClasses();
  }

  template <class T>
  T* MakeTableWindow(uint16_t colWidth, uint16_t rowHeight, uint32_t dataSize = 4) {
    TRegistrar<T>::Register(FourCC("tabv"));
    window = dynamic_cast<ProbeWindow*>(LWindow::CreateLWindow(2330, nullptr));
    auto* table = dynamic_cast<T*>(window->FindPaneByID(FourCC("tabl")));
    table->SetTableGeometry(new LTableMonoGeometry(table, colWidth, rowHeight));
    table->SetTableSelector(new LTableSingleSelector(table));
    table->SetTableStorage(new LTableArrayStorage(table, dataSize));
    LCommander::SwitchTarget(window);
    Pump();
    return table;
  }

  ProbeWindow* window = nullptr;
};

// The centre of a cell in the window's client (port) coordinates.
inline POINT CellCentre(const LTableView* table, const STableCell& cell) {
  Rect r;
  table->GetLocalCellRect(cell, r);
  Point p{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
  table->LocalToPortPoint(p);
  return POINT{p.h, p.v};
}

inline POINT ToScreen(HWND window, POINT client) {
  ClientToScreen(window, &client);
  return client;
}

// Sends a key press or release as input and waits until the key state shows
// it.
inline void HoldKey(WORD key, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = key;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
  PumpFor([&] { return ((GetAsyncKeyState(key) & 0x8000) != 0) == down; });
}

// Holds the key down until it stays held through the window's pending
// events: under Wine the X server's events of an earlier pointer move, which
// may come late on a busy machine, take the modifier keys from the X server,
// which knows of no key sent as input, and let the key go. Answers whether
// it stayed held.
inline bool HoldSettled(WORD key) {
  for (int tries = 0; tries < 20; ++tries) {
    HoldKey(key, true);
    bool held = true;
    for (int i = 0; i < 4 && held; ++i) {
      Pump(25);
      held = (GetAsyncKeyState(key) & 0x8000) != 0;
    }
    if (held) return true;
  }
  return false;
}

// A posted click at a client point, handled.
inline void PostedClick(HWND window, POINT client) {
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
  PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
  Pump();
}

// Steps of real input, each after a pause, sent from a thread of their own.
class InputScript {
 public:
  // Moves the pointer and waits until the system reports it there, so the
  // next step never overtakes a move still on its way.
  void Move(POINT screen) {
    mSteps.push_back([screen] {
      SendPointerTo(screen);
      for (DWORD start = GetTickCount(); GetTickCount() - start < 2000; Sleep(2)) {
        POINT now{};
        GetCursorPos(&now);
        if (now.x == screen.x && now.y == screen.y) break;
      }
    });
  }
  void Button(bool down) {
    mSteps.push_back([down] { SendButton(down); });
  }
  void Key(WORD key, bool down) {
    mSteps.push_back([key, down] {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = key;
      in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
      SendInput(1, &in, sizeof in);
    });
  }
  // Presses the button here and runs the steps from their thread; the
  // press is then handled (the handler reading the mouse until the release)
  // and the messages pumped until the steps are done.
  void PressAndRun() {
    SendButton(true);
    std::thread runner([this] {
      for (auto& step : mSteps) {
        Sleep(120);
        step();
      }
      Sleep(60);
      mDone = true;
    });
    PumpFor([this] { return mDone.load(); }, 5000);
    runner.join();
    Pump(30);
  }

 private:
  std::vector<std::function<void()>> mSteps;
  std::atomic<bool> mDone{false};
};
