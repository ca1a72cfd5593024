// Records and pixel tables of the push and popup button tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "LookFixtures.h"

// The record of a push button: pane, control (value message, value, 0, max),
// kind, text traits ID, title, default flag.
inline Record PushRecord(PaneIDT id, int16_t width, int16_t height, int32_t left, int32_t top, int32_t message,
                         const char* title, bool isDefault = false, int16_t kind = 368, int32_t maxValue = 0,
                         int32_t value = 0, int16_t textTraits = 0) {
  Record r = ControlRecord(id, width, height, left, top, message, value, 0, maxValue, kind, textTraits, title);
  return r.I8(isDefault ? 1 : 0);
}

// The record of a popup button: value = label style << 8 | justification,
// min = menu ID, max = label width; then kind, text traits, label, resource
// type and initial item.
inline Record PopupRecord(PaneIDT id, int16_t width, int16_t height, int32_t left, int32_t top, int32_t message,
                          int32_t styleAndJust, int32_t menuID, int32_t labelWidth, const char* label,
                          int16_t initialItem, int16_t kind = 0, int16_t textTraits = 0,
                          uint32_t resourceType = 0) {
  Record r = ControlRecord(id, width, height, left, top, message, styleAndJust, menuID, labelWidth, kind,
                           textTraits, label);
  return r.I32(int32_t(resourceType)).I16(initialItem);
}

// The ramp's greys as the screen shows them.
constexpr uint32_t Ramp(int n) {
  constexpr uint32_t greys[] = {0xFFFFFF, 0xEEEEEE, 0xDDDDDD, 0xCCCCCC, 0xBBBBBB, 0xAAAAAA, 0x999999,
                                0x888888, 0x777777, 0x666666, 0x555555, 0x444444, 0x222222};
  return greys[n];
}
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// A pixel the drawing must leave, at an offset from an edge of a rectangle:
// from the left (or right) edge and the top (or bottom) edge.
struct PixelAt {
  bool fromRight;
  int dx;
  bool fromBottom;
  int dy;
  uint32_t colour;
};

// Button tests in the probe window, with pixel tables checked against the
// screen.
class ButtonWindowTest : public LookWindowTest {
 protected:
  // The pixels of the table that differ, written out as "(x, y) 0x.. not
  // 0x..", for a rectangle of client coordinates (right and bottom
  // exclusive).
  std::string Mismatches(int left, int top, int right, int bottom, const std::vector<PixelAt>& table) const {
    std::string out;
    for (const PixelAt& p : table) {
      int x = (p.fromRight ? right : left) + p.dx;
      int y = (p.fromBottom ? bottom : top) + p.dy;
      uint32_t shown = Pixel(x, y);
      if (shown != p.colour) {
        char line[96];
        std::snprintf(line, sizeof line, "(%d, %d) 0x%06X not 0x%06X; ", x, y, unsigned(shown),
                      unsigned(p.colour));
        out += line;
      }
    }
    return out;
  }
};
