/*
 * Replacement handlers append each message box and beep to lists behind one lock, and tests read
 * the lists back as copies. Nothing is recorded until Install sets the hooks.
 */
#include "Captured.h"

#include <mutex>

#include "AllocationHooks.h"
#include "UMessageBox.h"

namespace {
std::mutex gLock;
std::vector<CapturedBox> gBoxes;
std::vector<UINT> gBeeps;
int gAnswer = IDOK;

// The records stand for the system's boxes and beeps: their room is never
// refused.
int CaptureBox(HWND owner, const char* text, const char* caption, UINT style) {
  StTestAllocations records;
  std::lock_guard<std::mutex> g(gLock);
  // A null text or caption is kept as an empty string, since std::string can't be built from null.
  gBoxes.push_back(CapturedBox{owner, text ? text : "", caption ? caption : "", style});
  return gAnswer;
}

void CaptureBeep(UINT type) {
  StTestAllocations records;
  std::lock_guard<std::mutex> g(gLock);
  gBeeps.push_back(type);
}
}  // namespace

namespace Captured {
std::vector<CapturedBox> Boxes() {
  std::lock_guard<std::mutex> g(gLock);
  return gBoxes;
}

std::vector<UINT> Beeps() {
  std::lock_guard<std::mutex> g(gLock);
  return gBeeps;
}

void Clear() {
  std::lock_guard<std::mutex> g(gLock);
  gBoxes.clear();
  gBeeps.clear();
  // The answer is reset too, so SetBoxAnswer must come after Clear; the hooks stay installed.
  gAnswer = IDOK;
}

void SetBoxAnswer(int answer) {
  std::lock_guard<std::mutex> g(gLock);
  gAnswer = answer;
}

void Install() {
  SetMessageBoxHook(&CaptureBox);
  SetBeepHook(&CaptureBeep);
}
}  // namespace Captured
