// Text drawn into a rectangle of the current port: word-wrapped and
// justified, or on one line, cut at the end with periods; the rectangle that
// wrapped text covers; the colour of dimmed text.
#pragma once

#include <cstdint>

#include "MacTypes.h"

class UTextDrawing {
 public:
  // Draws the text wrapped at the last space that fits (inside a word when a
  // line has none) and justified, clipped to the rectangle. The first
  // baseline lies the font's ascent below the top, and its leading lower
  // with firstLineLeading; lines stop with the first one whose baseline is
  // below the bottom.
  static void DrawWithJustification(const char* text, int32_t length, const Rect& frame,
                                    int16_t justification, bool firstLineLeading);
  // Draws the string on one line from the top of the rectangle, not clipped.
  // With truncate a string wider than the rectangle is cut at its end with
  // periods. A string narrower than the rectangle is centred (1) or flush
  // right (-1); any other justification, or a string as wide as the
  // rectangle or wider, starts at the left edge.
  static void DrawTruncatedWithJust(ConstStringPtr string, const Rect& frame,
                                    int16_t justification, bool truncate,
                                    bool preferOutline);
  // Each component halfway toward white, rounded down.
  static void DimTextColor(RGBColor& color);
};

class UNewTextDrawing {
 public:
  // The rectangle that the wrapped lines of DrawWithJustification cover, the
  // first baseline always with the leading. Without lines: top = bottom =
  // the frame's top, left = the frame's right, right = the frame's left.
  static void MeasureWithJustification(const char* text, int32_t length, const Rect& frame,
                                       int16_t justification, Rect& outTextRect,
                                       bool keepTrailingSpaces);
};
