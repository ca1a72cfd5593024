// Controls and labels in a real framework window: panes built from their
// records into a shown probe window (WIND 2300: client 300 x 200 on the
// background 0x204080 of wctb 2300), painted through the window's own
// update, with pixels read back from the screen.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "LStream.h"
#include "WindowFixtures.h"

class LookWindowTest : public WindowTest {
 protected:
  static constexpr uint32_t kBackground = 0x204080;

  void SetUp() override {
    WindowTest::SetUp();
    window = Make(kProbeWIND, 2, kShownEnabled | windAttr_EraseOnUpdate, true);
    ASSERT_NE(window, nullptr);
    hwnd = window->GetWindowPtr();
    Pump();
  }
  void TearDown() override {
    LPane::sBitDepth = 32;
    WindowTest::TearDown();
  }

  // A pane of class T read from the record into the window, finished.
  template <class T, class... Extra>
  T* Build(Record& record, Extra&&... extra) {
    LPane::sDefaultView = window;
    LDataStream stream(record.Bytes().data(), record.Size());
    T* pane = new T(&stream, std::forward<Extra>(extra)...);
    pane->FinishCreate();
    LPane::sDefaultView = nullptr;
    return pane;
  }
  // The whole window painted again, now.
  void Repaint() {
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
  }
  uint32_t Pixel(int x, int y) const { return ClientPixel(hwnd, x, y); }
  // Pixels of the rectangle (client coordinates, right and bottom
  // exclusive) that are not the colour, read in one copy of the screen.
  int CountOther(int left, int top, int right, int bottom, uint32_t colour) const {
    std::vector<uint32_t> pixels = Grab(left, top, right, bottom);
    int n = 0;
    for (uint32_t p : pixels) n += (p & 0xFFFFFF) != colour;
    return n;
  }
  // The pixels of the rectangle as 0xRRGGBB, row by row.
  std::vector<uint32_t> Grab(int left, int top, int right, int bottom) const {
    return ClientPixels(hwnd, left, top, right - left, bottom - top);
  }
  int Count(int left, int top, int right, int bottom, uint32_t colour) const {
    return (right - left) * (bottom - top) - CountOther(left, top, right, bottom, colour);
  }

  ProbeWindow* window = nullptr;
  HWND hwnd = nullptr;
};

// The record of a control pane with a look: pane, control and look records.
inline Record ControlRecord(PaneIDT id, int16_t width, int16_t height, int32_t left, int32_t top,
                            int32_t valueMessage, int32_t value, int32_t minValue, int32_t maxValue,
                            int16_t kind, int16_t textTraits, const char* title) {
  Record r;
  r.Pane(id, width, height, true, true, SBooleanRect{}, left, top, 0, -1);
  r.Control(valueMessage, value, minValue, maxValue);
  return r.Look(kind, textTraits, title);
}
