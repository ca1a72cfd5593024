#include "UMessageBox.h"

#include <atomic>

HWND UMainWindow::sWindow = nullptr;

namespace {
std::atomic<MessageBoxHook> gBoxHook{nullptr};
std::atomic<BeepHook> gBeepHook{nullptr};
}  // namespace

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  MessageBoxHook hook = gBoxHook.load();
  if (hook != nullptr) return hook(owner, text, caption, style);
  return MessageBoxA(owner, text, caption, style);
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
