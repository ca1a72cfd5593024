/*
 * Implements strings whose first byte holds the length, over a buffer supplied by the derived
 * class. Assign and Append clip to that buffer and then update the length byte, and the number
 * forms convert into a temporary Str255 first. The free functions do the same work on bare
 * length-prefixed buffers and on std::string, and both text-to-number routes end in the
 * std::string form of StringToNum, where the clamping is done.
 */
#include "LString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ResourceImp.h"
#include "SystemInfo.h"

// Stores the buffer without writing to it, so each derived constructor must set the length byte
// itself. The capacity counts that byte: 256 leaves room for 255 characters.
LString::LString(int16_t capacity, unsigned char* buffer)
    : mStringPtr(buffer), mCompareFunc(&LString::ToolboxCompareText), mMaxBytes(uint16_t(capacity)) {}

LString& LString::Assign(const void* text, uint8_t length) {
  uint8_t n = length < mMaxBytes - 1 ? length : uint8_t(mMaxBytes - 1);
  // memmove lets the text come from this string's own buffer.
  if (n > 0) std::memmove(mStringPtr + 1, text, n);
  mStringPtr[0] = n;
  return *this;
}

LString& LString::Assign(int32_t number) {
  Str255 text;
  NumToString(number, text);
  return Assign(text + 1, text[0]);
}

LString& LString::Append(unsigned char c) {
  if (mStringPtr[0] < mMaxBytes - 1) {
    // The new length is also the index of the new character: at length 2 it becomes 3 and the
    // character goes to byte 3.
    mStringPtr[0] = uint8_t(mStringPtr[0] + 1);
    mStringPtr[mStringPtr[0]] = c;
  }
  return *this;
}

LString& LString::Append(const void* text, uint8_t length) {
  // Signed arithmetic, so a full string gives 0 and nothing is copied. With 250 characters in a
  // 256-byte buffer the room is 5, and an append of 10 keeps the first 5.
  int32_t room = int32_t(mMaxBytes) - 1 - mStringPtr[0];
  int32_t n = length < room ? length : room;
  if (n > 0) {
    std::memmove(mStringPtr + 1 + mStringPtr[0], text, size_t(n));
    mStringPtr[0] = uint8_t(mStringPtr[0] + n);
  }
  return *this;
}

LString& LString::Append(int32_t number) {
  Str255 text;
  NumToString(number, text);
  return Append(text + 1, text[0]);
}

LString::operator int32_t() const {
  int32_t number = 0;
  StringToNum(mStringPtr, &number);
  return number;
}

int16_t LString::ToolboxCompareText(const void* textA, const void* textB, uint8_t lengthA, uint8_t lengthB) {
  return IUMagPString(textA, textB, lengthA, lengthB);
}

int16_t LString::CompareBytes(const void* textA, const void* textB, uint8_t lengthA, uint8_t lengthB) {
  const uint8_t* a = static_cast<const uint8_t*>(textA);
  const uint8_t* b = static_cast<const uint8_t*>(textB);
  uint8_t n = lengthA < lengthB ? lengthA : lengthB;
  // n is at most 255, so the 8-bit counter reaches it without wrapping. "ab" against "abc" passes
  // the loop and is ordered by length, giving -1.
  for (uint8_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  if (lengthA == lengthB) return 0;
  return lengthA > lengthB ? 1 : -1;
}

uint8_t LString::CStringLength(const char* text) { return uint8_t(strnlen(text, 255)); }

StringPtr LString::CopyPStr(ConstStringPtr source, StringPtr dest, int16_t destSize) {
  // With no room even for a length byte the destination stays untouched; a size of 1 gives the
  // empty string.
  if (destSize <= 0) return dest;
  if (source == nullptr) {
    dest[0] = 0;
    return dest;
  }
  uint8_t n = source[0] < destSize - 1 ? source[0] : uint8_t(destSize - 1);
  std::memmove(dest + 1, source + 1, n);
  dest[0] = n;
  return dest;
}

LStr255::LStr255() : LString(sizeof mString, mString) { mString[0] = 0; }

// The base is built on this object's own buffer, so the copy never shares the other's characters.
// Only the length byte and the characters in use are copied.
LStr255::LStr255(const LStr255& other) : LString(sizeof mString, mString) {
  std::memcpy(mString, other.mString, size_t(other.mString[0]) + 1);
}

LStr255::LStr255(ConstStringPtr pstr) : LString(sizeof mString, mString) {
  mString[0] = 0;
  Assign(pstr + 1, pstr[0]);
}

LStr255::LStr255(const char* cstr) : LString(sizeof mString, mString) {
  mString[0] = 0;
  Assign(cstr, CStringLength(cstr));
}

LStr255::LStr255(int32_t number) : LString(sizeof mString, mString) {
  mString[0] = 0;
  LString::Assign(number);
}

// Copies text only; mStringPtr still points at this object's buffer and the compare function stays
// as it was.
LStr255& LStr255::operator=(const LStr255& other) {
  if (this != &other) std::memcpy(mString, other.mString, size_t(other.mString[0]) + 1);
  return *this;
}

bool GetString(int16_t listId, int16_t index, unsigned char* buffer, int16_t) {
  GetIndString(buffer, listId, index);
  return buffer[0] != 0;
}

bool GetString(uint32_t stringId, std::string& out) {
  char buffer[256];
  int n = LoadStringA(GetResourceInstance(), stringId, buffer, sizeof buffer);
  // LoadStringA answers 0 when it finds no string, which leaves out empty and the result false.
  out.assign(buffer, n > 0 ? size_t(n) : 0);
  return !out.empty();
}

// Exact byte equality, with no use of the compare function; differing lengths settle it before any
// character is read.
bool ComparePStr(ConstStringPtr a, ConstStringPtr b) {
  return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

// The destination must be a full 256-byte buffer, since the limit is 255 characters whatever its
// real size.
void PStringConcat(StringPtr dest, ConstStringPtr source) {
  int32_t n = source[0];
  if (n > 255 - dest[0]) n = 255 - dest[0];
  std::memmove(dest + 1 + dest[0], source + 1, size_t(n));
  dest[0] = uint8_t(dest[0] + n);
}

// Nothing is clipped here: the destination needs room for the source's length plus one byte.
void PStringCopy(ConstStringPtr source, StringPtr dest) {
  std::memmove(dest, source, size_t(source[0]) + 1);
}

void C2PString(const std::string& source, Str255 dest) { c2pstrcpy(dest, source.c_str()); }

void P2CString(ConstStringPtr source, std::string& dest) {
  // Holds the longest text, 255 characters, and its NUL.
  char buffer[256];
  p2cstrcpy(buffer, source);
  try {
    // Assigned as a C string, so the result ends at the first NUL inside the text. If memory runs
    // out the caller gets an empty string, not an exception.
    dest = buffer;
  } catch (const std::bad_alloc&) {
    dest.clear();
  }
}

void NumToString(int32_t number, Str255 out) {
  // The longest result, "-2147483648", takes 11 characters and a NUL.
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(number));
  c2pstrcpy(out, text);
}

void NumToString(int32_t number, std::string& out) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(number));
  out = text;
}

void StringToNum(ConstStringPtr text, int32_t* number) {
  std::string s;
  P2CString(text, s);
  StringToNum(s, number);
}

void StringToNum(const std::string& text, int32_t* number) {
  if (number == nullptr) return;
  // strtoll saturates far beyond the 32-bit range; clamp from there.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  // "3000000000" becomes 2147483647 here instead of wrapping to a negative number.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *number = int32_t(value);
}

// The pointer is good only until the string is next resized. The size must include the NUL if the
// call writes one.
char* StringGetBuffer(std::string& s, size_t size) {
  s.resize(size);
  return &s[0];
}

void StringReleaseBuffer(std::string& s) {
  size_t end = s.find('\0');
  if (end != std::string::npos) s.resize(end);
}
