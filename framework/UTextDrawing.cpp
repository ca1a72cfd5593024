/*
 * Lays text out with the current port's font, which must be set beforehand. ForEachLine breaks the
 * text and hands each line with its baseline to a lambda, which draws it or widens a rectangle
 * around it, so drawing and measuring break lines alike in the same frame. Truncated text takes a
 * single line and skips the breaking.
 */
#include "UTextDrawing.h"

#include <algorithm>

#include "LString.h"
#include "SystemInfo.h"
#include "UDrawingState.h"
#include "UTextTraits.h"
#include "XPort.h"

namespace {
// Line counts are passed on as int16_t, whose largest value this is; longer text goes through in
// pieces.
constexpr int32_t kMaxLineLength = 32767;

// Calls line(characters, count, baseline) for each wrapped line of the text,
// from the first baseline down, while the baseline is not below the frame's
// bottom.
template <class LineFunc>
void ForEachLine(const char* text, int32_t length, const Rect& frame, int32_t baseline,
                 LineFunc line) {
  FontInfo info;
  GetFontInfo(&info);
  const int32_t lineHeight = int32_t(info.ascent) + info.descent + info.leading;
  // StyledLineBreak takes the width as 16.16 fixed point: a frame 100 wide gives 0x640000.
  const Fixed width = Fixed(uint32_t(int32_t(frame.right) - frame.left) << 16);
  while (length > 0 && baseline <= frame.bottom) {
    const int32_t lineLength = std::min(length, kMaxLineLength);
    // Everything fits, or not even the first character does: the offset
    // stays the whole line.
    int32_t offset = lineLength;
    Fixed available = width;
    StyledLineBreak(const_cast<char*>(text), lineLength, 0, lineLength, 0, &available, &offset);
    // An offset of 0 would loop forever and one past lineLength would run off the text, so either
    // takes the whole piece.
    if (offset <= 0 || offset > lineLength) offset = lineLength;
    line(text, offset, baseline);
    text += offset;
    length -= offset;
    baseline += lineHeight;
  }
}

int16_t WidthOf(const char* text, int32_t count) { return TextWidth(text, 0, int16_t(count)); }
}  // namespace

void UTextDrawing::DrawWithJustification(const char* text, int32_t length, const Rect& frame,
                                         int16_t justification, bool firstLineLeading) {
  FontInfo info;
  GetFontInfo(&info);
  int32_t baseline = int32_t(frame.top) + info.ascent + (firstLineLeading ? info.leading : 0);
  if (justification == teFlushDefault) justification = GetSysDirection();
  const int32_t width = int32_t(frame.right) - frame.left;

  StClipRgnState clip;
  clip.ClipToIntersection(frame);
  ForEachLine(text, length, frame, baseline, [&](const char* line, int32_t count, int32_t at) {
    int32_t start = frame.left;
    if (justification != teFlushDefault && justification != teFlushLeft) {
      // The width leaves out what VisibleLength drops, though all count characters are drawn. With
      // left 20, right 120 and w 41, flush right starts at 79 and centred at 20 + 59 / 2 = 49.
      const int32_t w = WidthOf(line, VisibleLength(line, count));
      start = justification == teFlushRight ? frame.right - w : frame.left + (width - w) / 2;
    }
    MoveTo(int16_t(start), int16_t(at));
    MacDrawText(line, 0, int16_t(count));
  });
}

void UNewTextDrawing::MeasureWithJustification(const char* text, int32_t length,
                                               const Rect& frame, int16_t justification,
                                               Rect& outTextRect, bool keepTrailingSpaces) {
  FontInfo info;
  GetFontInfo(&info);
  // Turned inside out, so that the first line sets both sides and later lines can only widen them.
  outTextRect = Rect{frame.top, frame.right, frame.top, frame.left};
  const int32_t baseline = int32_t(frame.top) + info.ascent + info.leading;
  const int32_t width = int32_t(frame.right) - frame.left;
  ForEachLine(text, length, frame, baseline, [&](const char* line, int32_t count, int32_t at) {
    const int32_t w = WidthOf(line, keepTrailingSpaces ? count : VisibleLength(line, count));
    int32_t start = frame.left;
    if (justification == teFlushRight) start = frame.right - w;
    else if (justification == teCenter) start = frame.left + (width - w) / 2;
    if (start < outTextRect.left) outTextRect.left = int16_t(start);
    if (start + w > outTextRect.right) outTextRect.right = int16_t(start + w);
    // The last line decides the bottom, which may pass the frame's: baseline 30 and descent 4 give
    // 34 in a frame that ends at 30.
    outTextRect.bottom = int16_t(at + info.descent);
  });
}

void UTextDrawing::DrawTruncatedWithJust(ConstStringPtr string, const Rect& frame,
                                         int16_t justification, bool truncate,
                                         bool preferOutline) {
  Str255 copy;
  LString::CopyPStr(string, copy);
  // Set before measuring, since outline and bitmap fonts can differ in width.
  SetOutlinePreferred(preferOutline);
  int16_t w = StringWidth(copy);
  const int32_t width = int32_t(frame.right) - frame.left;
  if (truncate && w > width) {
    TruncString(int16_t(width), copy, 0);
    w = StringWidth(copy);
  }
  int32_t start = frame.left;
  if (w < width) {
    if (justification == teCenter) start += (width - w) / 2;
    else if (justification == teFlushRight) start += width - w;
  }
  FontInfo info;
  GetFontInfo(&info);
  MoveTo(int16_t(start), int16_t(frame.top + info.ascent));
  DrawString(copy);
}

// A component of 0 becomes 32767 and 65535 stays as it is; the sum needs 17 bits, hence the 32-bit
// arithmetic.
void UTextDrawing::DimTextColor(RGBColor& color) {
  color.red = uint16_t((uint32_t(color.red) + 65535) / 2);
  color.green = uint16_t((uint32_t(color.green) + 65535) / 2);
  color.blue = uint16_t((uint32_t(color.blue) + 65535) / 2);
}
