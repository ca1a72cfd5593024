#include "LException.h"

#include <cstdio>
#include <cstring>
#include <string>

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

void PostAPIErrorMessage(uint32_t errorCode, const char* file, int line) {
  if (errorCode == 0) return;
  try {
    char* systemText = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                             errorCode, 0x0400, reinterpret_cast<char*>(&systemText), 0, nullptr);
    std::string sysText;
    if (n != 0 && systemText != nullptr) {
      sysText.assign(systemText, n);
    } else {
      // No system text for this code: the file and line still reach the user.
      char buf[48];
      std::snprintf(buf, sizeof buf, "Error %lu", static_cast<unsigned long>(errorCode));
      sysText = buf;
    }
    const char* fileName = file != nullptr ? file : "";
    std::string text;
    text.resize(sysText.size() + std::strlen(fileName) + 32);
    int len = std::snprintf(&text[0], text.size(), "%s\n%s\n%d", sysText.c_str(), fileName, line);
    text.resize(len > 0 ? size_t(len) : 0);
    ShowMessageBox(UMainWindow::sWindow, text.c_str(), "VKX API Error", MB_OK | MB_ICONINFORMATION);
    if (systemText != nullptr) LocalFree(systemText);
  } catch (...) {
    // Called on failure paths: it must not fail them further.
  }
}
