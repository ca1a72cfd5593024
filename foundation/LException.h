// The one exception type of the engine and the framework, and the error box
// for failed Win32 calls.
#pragma once

#include <cstdint>
#include <exception>

#include "MacTypes.h"

class LException : public std::exception {
 public:
  explicit LException(int32_t code, const unsigned char* message = nullptr);
  LException(const LException&) = default;
  LException& operator=(const LException&) = default;
  ~LException() override = default;

  const char* what() const noexcept override;
  int32_t GetErrorCode() const { return mCode; }
  const unsigned char* GetErrorMessage() const { return mMessage; }

 private:
  int32_t mCode;
  // Length byte, up to 255 characters and room for the terminator that
  // what() writes after the last character.
  mutable unsigned char mMessage[257];
};

// Error codes that are four-character codes.
enum : int32_t {
  err_NilPointer = int32_t(FourCC("nilP")),
  err_AssertFailed = int32_t(FourCC("asrt")),
};

// Shows "<system text>\n<file>\n<line>" in a box titled "VKX API Error".
// An error code of 0 shows nothing. Never throws. A figure that is not the
// system's error code (a library's own, such as the file dialogs') is shown
// as "Error N" with `systemCode` false: the system's text for the same
// number would tell of something else.
void PostAPIErrorMessage(uint32_t errorCode, const char* file, int line, bool systemCode = true);

// Throws 'nilP' when the pointer is null.
template <typename T>
inline T* ThrowIfNil(T* p) {
  if (p == nullptr) throw LException(err_NilPointer);
  return p;
}
