#include "UMessageBox.h"

#include <atomic>
#include <cstring>

#include "XCallLock.h"

thread_local HWND UMainWindow::sWindow = nullptr;

namespace {
std::atomic<MessageBoxHook> gBoxHook{nullptr};
std::atomic<BeepHook> gBeepHook{nullptr};

// The notices of the program lock's holder (HeldNotices).
HeldNotices gHeld;

int ShowNow(HWND owner, const char* text, const char* caption, UINT style) {
  MessageBoxHook hook = gBoxHook.load();
  if (hook != nullptr) return hook(owner, text, caption, style);
  return MessageBoxA(owner, text, caption, style);
}

void CopyText(char* to, size_t size, const char* from) {
  if (from == nullptr) from = "";
  std::strncpy(to, from, size - 1);
  to[size - 1] = '\0';
}
}  // namespace

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  if ((style & MB_TYPEMASK) == MB_OK && XCallLock::Program().HeldHere()) {
    HeldNotices::Hold(owner, text, caption, style);
    return IDOK;
  }
  StCallUnlocked unlocked;
  return ShowNow(owner, text, caption, style);
}

void PlayBeep(UINT type) {
  BeepHook hook = gBeepHook.load();
  if (hook != nullptr) {
    hook(type);
    return;
  }
  MessageBeep(type);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) { return gBoxHook.exchange(hook); }
BeepHook SetBeepHook(BeepHook hook) { return gBeepHook.exchange(hook); }

void HeldNotices::Hold(HWND owner, const char* text, const char* caption, UINT style) {
  Notice asked{};
  asked.owner = owner;
  asked.style = style;
  CopyText(asked.caption, sizeof asked.caption, caption);
  CopyText(asked.text, sizeof asked.text, text);
  for (int i = 0; i < gHeld.count; ++i) {
    const Notice& n = gHeld.notices[i];
    if (n.owner == owner && n.style == style && std::strcmp(n.caption, asked.caption) == 0 &&
        std::strcmp(n.text, asked.text) == 0)
      return;
  }
  if (gHeld.count < kMost) gHeld.notices[gHeld.count++] = asked;
}

bool HeldNotices::Waiting() { return gHeld.count > 0; }

void HeldNotices::Take() {
  count = gHeld.count;
  for (int i = 0; i < count; ++i) notices[i] = gHeld.notices[i];
  gHeld.count = 0;
}

void HeldNotices::Show() const {
  for (int i = 0; i < count; ++i) {
    const Notice& n = notices[i];
    // Shown through the box function, which holds it back again should the
    // thread hold the lock by now (a caller that shows them holds none).
    ShowMessageBox(n.owner != nullptr && IsWindow(n.owner) ? n.owner : nullptr, n.text, n.caption, n.style);
  }
}
