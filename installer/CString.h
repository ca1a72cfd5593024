// A text of the library: loaded from the string table, formatted, compared.
#pragma once

#include <windows.h>

#include <string>

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_text(text ? text : "") {}

  // Loads string `id` of the library's string table; false (and empty) when
  // there is none.
  bool LoadString(UINT id);
  // printf-style formatting of the library's own format strings.
  void Format(const char* format, ...);

  bool IsEmpty() const { return m_text.empty(); }
  int GetLength() const { return int(m_text.size()); }
  operator const char*() const { return m_text.c_str(); }
  bool operator==(const char* other) const { return m_text == (other ? other : ""); }
  bool operator!=(const char* other) const { return !(*this == other); }
  CString& operator+=(const char* more) {
    m_text += more;
    return *this;
  }

 private:
  std::string m_text;
};
