// Message boxes and beeps captured during tests instead of shown: every test
// executable installs the capture before the first test and clears it before
// each test.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

struct CapturedBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT style;
};

namespace Captured {
std::vector<CapturedBox> Boxes();
std::vector<UINT> Beeps();
void Clear();
// The answer the next captured boxes give (IDOK by default).
void SetBoxAnswer(int answer);
void Install();
}  // namespace Captured
