/*
 * Fills the text from the string table or from a printf-style format, sizing the buffer to the
 * result.
 */
#include "CString.h"

#include <cstdarg>
#include <cstdio>

#include "CWinApp.h"

bool CString::LoadString(UINT id) {
  m_text.clear();
  HINSTANCE module = CWinApp::ResourceHandle();
  if (!module) return false;
  // A string-table entry holds at most 65535 characters: grow the buffer
  // until the text fits with room to spare.
  std::string buffer;
  int got = 0;
  for (size_t size = 256; size <= 0x40000; size *= 4) {
    buffer.assign(size, '\0');
    got = ::LoadStringA(module, id, &buffer[0], int(size));
    if (got <= 0) return false;
    // LoadStringA cuts a long text silently, so a full buffer proves nothing: with 256 bytes, 254
    // characters are complete, but 255 may be cut and are loaded again with 1024.
    if (size_t(got) < size - 1) break;
  }
  buffer.resize(size_t(got));
  m_text = buffer;
  return true;
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up the first argument list, so writing needs a copy.
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    m_text.clear();
  } else {
    std::string out(size_t(length) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, again);
    out.resize(size_t(length));
    m_text = out;
  }
  va_end(again);
}
