// Basic types of the Mac-style platform layer: result codes, four-character
// codes, handles, rectangles and points, length-prefixed strings.
#pragma once

#include <cstdint>
#include <windows.h>

typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint32_t ResType;
typedef int32_t Fixed;     // 16.16
typedef int32_t Fract;
typedef char* Ptr;
typedef Ptr* Handle;       // *h is the block's current data address
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStringPtr;
typedef const unsigned char* ConstStr255Param;
typedef HRGN RgnHandle;

// Four-character code: the first character in the most significant byte.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// The result codes the layers share.
enum : OSErr {
  noErr = 0,
  unimpErr = -4,        // operation not implemented
  readErr = -19,        // read past the end of a byte stream
  writErr = -20,        // write refused by a byte stream
  notOpenErr = -23,     // no file open
  ioErr = -36,          // input/output error
  eofErr = -39,         // end of the settings data
  paramErr = -50,       // nothing to take, or no object given
  memFullErr = -108,    // out of memory
  resNotFound = -192,   // resource not found
};

// Rectangle of 16-bit edges; right and bottom are exclusive.
struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

struct Point {
  int16_t v;
  int16_t h;
};

struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

inline int16_t RectWidth(const Rect& r) { return int16_t(r.right - r.left); }
inline int16_t RectHeight(const Rect& r) { return int16_t(r.bottom - r.top); }
