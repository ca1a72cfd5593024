#include "LException.h"

#include <cstdio>
#include <cstring>

#include "UMessageBox.h"

LException::LException(int32_t code, const unsigned char* message) : mCode(code) {
  std::memset(mMessage, 0, sizeof mMessage);
  if (message != nullptr) {
    std::memcpy(mMessage, message, size_t(message[0]) + 1);
  }
}

const char* LException::what() const noexcept {
  mMessage[size_t(mMessage[0]) + 1] = 0;
  return reinterpret_cast<const char*>(mMessage + 1);
}

void PostAPIErrorMessage(uint32_t errorCode, const char* file, int line, bool systemCode) {
  if (errorCode == 0) return;
  // Called on failure paths, memory exhausted among them: the text is put
  // together without the heap, so that the box still shows.
  char* systemText = nullptr;
  const DWORD n = systemCode ? FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                              errorCode, 0x0400, reinterpret_cast<char*>(&systemText), 0, nullptr)
                             : 0;
  char code[48];
  const char* sysText = systemText;
  int sysLength = int(n);
  if (n == 0 || systemText == nullptr) {
    // No system text for this code: the file and line still reach the user.
    std::snprintf(code, sizeof code, "Error %lu", static_cast<unsigned long>(errorCode));
    sysText = code;
    sysLength = int(std::strlen(code));
  }
  char text[2048];
  std::snprintf(text, sizeof text, "%.*s\n%s\n%d", sysLength, sysText, file != nullptr ? file : "", line);
  try {
    ShowMessageBox(UMainWindow::sWindow, text, "VKX API Error", MB_OK | MB_ICONINFORMATION);
  } catch (...) {
    // It must not fail the failure path further.
  }
  if (systemText != nullptr) LocalFree(systemText);
}
