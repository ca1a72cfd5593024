// Text traits: the font, size, style, justification, transfer mode and
// colour of a piece of text, kept in 'Txtr' resources named by a 16-bit ID
// and applied to the current port.
#pragma once

#include <cstdint>

#include "FrameworkTypes.h"
#include "MacTypes.h"

// Justifications.
enum : int16_t {
  teFlushDefault = 0,  // the system direction: flush left
  teCenter = 1,
  teFlushRight = -1,
  teFlushLeft = -2,
};

// The record in memory. A 'Txtr' resource holds the first eight fields
// big-endian and the name as a length byte and its characters.
struct TextTraitsRecord {
  int16_t size;    // points; 0 is the port's default size
  int16_t style;   // 1 bold, 2 italic, 4 underline
  int16_t justification;
  int16_t mode;    // transfer mode, passed to the port
  RGBColor color;
  int16_t fontNumber;  // -1: found by the name; 0 system font; 1 application font
  Str255 fontName;
};
typedef TextTraitsRecord* TextTraitsPtr;
typedef TextTraitsRecord** TextTraitsH;

class UTextTraits {
 public:
  // Size 0, plain, flush left, mode 1, black, the system font, no name.
  static void LoadSystemTraits(TextTraitsRecord& traits);
  // Resolves the font number in place (-1 by the name, 0 the system font, 1
  // the application font). Null does nothing.
  static void LoadTextTraits(TextTraitsPtr traits);
  // The 'Txtr' resource as a record with its numbers in the program's byte
  // order and its font number resolved; null for ID 0 or a missing resource.
  // The caller releases the handle (ReleaseResource). A resource too short
  // for the eight numbers throws -19.
  static TextTraitsH LoadTextTraits(ResIDT id);
  // Sets the port's font, size, face, mode and foreground colour from the
  // record, the background to white, and answers the justification. Null
  // sets the defaults (system font, default size, plain, mode 1, black on
  // white) and answers 0.
  static int16_t SetPortTextTraits(TextTraitsPtr traits);
  // The traits of the resource, or the defaults for ID 0 and a missing one.
  static int16_t SetPortTextTraits(ResIDT id);
};
