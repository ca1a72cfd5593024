// Length-prefixed strings (a length byte and at most 255 characters), their
// number conversions, and the string utilities: string resources, copying,
// appending and comparing.
#pragma once

#include <cstdint>
#include <string>

#include "MacTypes.h"

class LString {
 public:
  // Orders two texts: negative, 0 or positive.
  typedef int16_t (*CompareFunc)(const void* textA, const void* textB, uint8_t lengthA, uint8_t lengthB);

  virtual ~LString() = default;

  // Each operation cuts what does not fit at capacity - 1 characters.
  LString& Assign(const void* text, uint8_t length);
  LString& Assign(int32_t number);
  LString& Append(unsigned char c);
  LString& Append(char c) { return Append(static_cast<unsigned char>(c)); }
  LString& Append(const void* text, uint8_t length);
  LString& Append(int32_t number);

  // The number at the start of the text (see StringToNum).
  operator int32_t() const;
  operator StringPtr() { return mStringPtr; }
  operator ConstStringPtr() const { return mStringPtr; }
  StringPtr TextPtr() { return mStringPtr; }
  ConstStringPtr ConstTextPtr() const { return mStringPtr; }
  uint8_t Length() const { return mStringPtr[0]; }
  uint16_t GetMaxLength() const { return uint16_t(mMaxBytes - 1); }
  // Orders this string against another with the string's compare function.
  int16_t CompareTo(ConstStringPtr other) const {
    return mCompareFunc(mStringPtr + 1, other + 1, mStringPtr[0], other[0]);
  }

  // IUMagPString of the two texts.
  static int16_t ToolboxCompareText(const void* textA, const void* textB, uint8_t lengthA, uint8_t lengthB);
  // Unsigned byte order; with a common prefix the longer text is greater.
  static int16_t CompareBytes(const void* textA, const void* textB, uint8_t lengthA, uint8_t lengthB);
  // Characters before the NUL, at most 255.
  static uint8_t CStringLength(const char* text);
  // Copies into a buffer of `destSize` bytes, cut to destSize - 1 characters;
  // a null source gives the empty string. Answers the destination.
  static StringPtr CopyPStr(ConstStringPtr source, StringPtr dest, int16_t destSize = sizeof(Str255));

 protected:
  LString(int16_t capacity, unsigned char* buffer);
  LString(const LString&) = delete;
  LString& operator=(const LString&) = delete;

  unsigned char* mStringPtr;
  CompareFunc mCompareFunc;
  uint16_t mMaxBytes;  // buffer size including the length byte
};

class LStr255 : public LString {
 public:
  LStr255();
  LStr255(const LStr255& other);
  explicit LStr255(ConstStringPtr pstr);
  explicit LStr255(const char* cstr);
  explicit LStr255(int32_t number);
  LStr255& operator=(const LStr255& other);

 private:
  Str255 mString;
};

// Item `index` (from 1) of the string list `listId`; true when not empty. The
// last argument is not used: the buffer holds 256 bytes.
bool GetString(int16_t listId, int16_t index, unsigned char* buffer, int16_t unused);
// Entry `stringId` of the Windows string table of the resource module (at most
// 255 characters); true when not empty.
bool GetString(uint32_t stringId, std::string& out);

bool ComparePStr(ConstStringPtr a, ConstStringPtr b);
// Appends what fits in 255 characters.
void PStringConcat(StringPtr dest, ConstStringPtr source);
void PStringCopy(ConstStringPtr source, StringPtr dest);
void C2PString(const std::string& source, Str255 dest);
void P2CString(ConstStringPtr source, std::string& dest);

void NumToString(int32_t number, Str255 out);
void NumToString(int32_t number, std::string& out);
// The number at the start of the text: leading white space, an optional sign
// and decimal digits; 0 when there are none; clamped to the 32-bit range.
void StringToNum(ConstStringPtr text, int32_t* number);
void StringToNum(const std::string& text, int32_t* number);

// For a Windows call to fill in: resizes to `size` characters (new ones NUL)
// and answers the characters; then StringReleaseBuffer cuts at the first NUL.
char* StringGetBuffer(std::string& s, size_t size);
void StringReleaseBuffer(std::string& s);
