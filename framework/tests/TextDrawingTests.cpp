/*
 * Compares the text that UTextDrawing draws, and the bounds that UNewTextDrawing measures, with
 * lines laid out by hand. The fixture holds two bitmaps with the same font: the code under test
 * draws on one, Reference puts the expected lines on the other, and ExpectSame compares them pixel
 * by pixel. The text calls act on the current port, so after SetUp drawn stays current except
 * inside Reference. Expected places are computed from the font's own widths and heights, and
 * assertions first check that those widths suit the case. The last two tests check colour
 * arithmetic and need no port.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "PortFixtures.h"
#include "LString.h"
#include "Regions.h"
#include "SystemInfo.h"
#include "UAppearance.h"
#include "UDrawingState.h"
#include "UTextDrawing.h"
#include "UTextTraits.h"

namespace {
constexpr int kWidth = 200;
constexpr int kHeight = 120;

// Two bitmaps with the same text settings: one for the code under test, one
// for the reference drawn piece by piece with the port's own text calls.
class TextPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    Prepare(reference);
    Prepare(drawn);  // current from here on
    GetFontInfo(&info);
    lineHeight = info.ascent + info.descent + info.leading;
  }
  static void Prepare(BitmapPort& b) {
    MacSetPort(&b.port);
    UTextTraits::SetPortTextTraits(ResIDT(133));  // 10 points, black
  }
  // Draws text on the reference bitmap at (h, baseline v).
  void Reference(const char* text, int h, int v) {
    // The reference port is current only for this one line of text. Without the switch back, the
    // next call under test would draw on the reference and the next Width would measure there.
    MacSetPort(&reference.port);
    MoveTo(int16_t(h), int16_t(v));
    MacDrawText(text, 0, int16_t(std::strlen(text)));
    MacSetPort(&drawn.port);
  }
  // Erases the reference outside the rectangle, as the clip does.
  void ClipReference(const Rect& r) {
    // The right and bottom edges count as outside, as they do for a clip. This has to follow the
    // last Reference call, since text drawn later would not be cut.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) reference.Fill1(x, y);
  }
  int Width(const char* text) { return TextWidth(text, 0, int16_t(std::strlen(text))); }
  void ExpectSame() {
    // Differences are counted and checked once, so a failing picture gives one message with the
    // number of wrong pixels instead of thousands.
    int differences = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) differences += drawn.Pixel(x, y) != reference.Pixel(x, y);
    EXPECT_EQ(differences, 0);
  }
  // Dark pixels in rows [top, bottom).
  int Ink(int top, int bottom) { return kWidth * (bottom - top) - drawn.Count(0xFFFFFF, 0, top, kWidth, bottom); }

  // Fixes the size in a default constructor, so that the fixture can hold the bitmaps as plain
  // members.
  struct Plain : BitmapPort {
    Plain() : BitmapPort(kWidth, kHeight) {}
    void Fill1(int x, int y) { SetPixelV(port.GetDeviceContext(), x, y, RGB(255, 255, 255)); }
  };
  Plain reference;
  Plain drawn;
  FontInfo info{};
  int lineHeight = 0;
};

TEST_F(TextPorts, TextThatFitsIsOneLineFromTheTopLeft) {
  const char text[] = "Hello there";
  // A Rect lists top, left, bottom, right: this one starts at (20, 10) and is 170 wide.
  Rect r{10, 20, 100, 190};
  UTextDrawing::DrawWithJustification(text, int32_t(std::strlen(text)), r, teFlushDefault, true);
  Reference(text, 20, 10 + info.ascent + info.leading);
  ExpectSame();
  // Two blank bitmaps would be equal as well, so some ink has to be there.
  EXPECT_GT(Ink(10, 10 + lineHeight), 0);
}

TEST_F(TextPorts, AWordWithNoSpaceBreaksAfterTheLastCharacterThatFits) {
  const char text[] = "ABCDEFGHIJ";
  // "ABCD" fits, "ABCDE" does not.
  const int16_t width = int16_t(Width("ABCD") + 1);
  // The case depends on the font: if "ABCDE" fitted too, the first line would not break where the
  // test expects it.
  ASSERT_GT(Width("ABCDE"), width);
  Rect r{0, 10, kHeight, int16_t(10 + width)};
  UTextDrawing::DrawWithJustification(text, 10, r, teFlushDefault, false);
  // Each later line, too, takes the longest start of what is left that fits.
  std::string rest = text;
  // The loop repeats the breaking rule on its own. It keeps at least one character a line, so rest
  // gets shorter each time and the loop ends even if a single character is too wide.
  for (int v = info.ascent; !rest.empty(); v += lineHeight) {
    size_t n = rest.size();
    while (n > 1 && Width(rest.substr(0, n).c_str()) > width) --n;
    // The first break is also compared with a fixed string, so the result does not rest on the
    // loop's rule alone.
    if (v == info.ascent) {
      EXPECT_EQ(rest.substr(0, n), "ABCD");
    }
    Reference(rest.substr(0, n).c_str(), 10, v);
    rest = rest.substr(n);
  }
  ClipReference(r);
  ExpectSame();
}

TEST_F(TextPorts, WordsWrapAfterTheLastSpaceThatFits) {
  const char text[] = "one two three";
  // Measured without the space after "two". That space still belongs to the first line, so the
  // second one starts with "three" at the left edge.
  const int16_t width = int16_t(Width("one two") + 2);
  ASSERT_GT(Width("one two t"), width);
  Rect r{5, 5, kHeight, int16_t(5 + width)};
  UTextDrawing::DrawWithJustification(text, 13, r, teFlushDefault, false);
  Reference("one two ", 5, 5 + info.ascent);
  Reference("three", 5, 5 + info.ascent + lineHeight);
  ClipReference(r);
  ExpectSame();
}

TEST_F(TextPorts, LinesAreJustifiedByTheirOwnWidth) {
  const char text[] = "one two three";
  const int16_t width = int16_t(Width("one two ") + 2);
  ASSERT_GT(Width("one two t"), width);
  // Leaves at least two spare pixels beside "three", so centring moves it by one or more and its
  // centred and left positions differ.
  ASSERT_LT(Width("three"), width - 1);
  Rect r{0, 10, kHeight, int16_t(10 + width)};
  UTextDrawing::DrawWithJustification(text, 13, r, teCenter, false);
  // The trailing space counts in the line's width. The rectangle is two pixels wider than "one two
  // ", so this line starts at 10 + 2 / 2 = 11.
  Reference("one two ", 10 + (width - Width("one two ")) / 2, info.ascent);
  Reference("three", 10 + (width - Width("three")) / 2, info.ascent + lineHeight);
  ClipReference(r);
  ExpectSame();

  // Both bitmaps are whitened, or the centred lines would still show under the next ones.
  drawn.Fill(0xFFFFFF);
  reference.Fill(0xFFFFFF);
  UTextDrawing::DrawWithJustification(text, 13, r, teFlushRight, false);
  Reference("one two ", r.right - Width("one two "), info.ascent);
  Reference("three", r.right - Width("three"), info.ascent + lineHeight);
  ClipReference(r);
  ExpectSame();

  drawn.Fill(0xFFFFFF);
  reference.Fill(0xFFFFFF);
  UTextDrawing::DrawWithJustification(text, 13, r, teFlushLeft, false);
  Reference("one two ", 10, info.ascent);
  Reference("three", 10, info.ascent + lineHeight);
  ClipReference(r);
  ExpectSame();
}

TEST_F(TextPorts, AParagraphStopsAtTheFirstLineWhoseBaselineIsBelowTheBottom) {
  const char text[] = "HHH HHH";
  const int16_t width = int16_t(Width("HHH") + 2);  // one word a line
  const int baseline2 = info.ascent + lineHeight;
  // The second line's baseline on the bottom edge: it is drawn, its glyphs
  // above the baseline showing.
  Rect r{0, 0, int16_t(baseline2), width};
  UTextDrawing::DrawWithJustification(text, 7, r, teFlushDefault, false);
  // These rows begin at lineHeight, below the first line's descent, so ink in them can only come
  // from the second line.
  EXPECT_GT(Ink(baseline2 - info.ascent, baseline2), 0);
  // One pixel higher, its baseline lies below the bottom: not drawn, though
  // the rows above the bottom would show it.
  drawn.Fill(0xFFFFFF);
  r.bottom = int16_t(baseline2 - 1);
  UTextDrawing::DrawWithJustification(text, 7, r, teFlushDefault, false);
  EXPECT_EQ(Ink(baseline2 - info.ascent, baseline2 - 1), 0);
  EXPECT_GT(Ink(0, info.ascent), 0);
}

TEST_F(TextPorts, DrawingIsClippedToTheRectangleAndTheClipIsRestored) {
  // StRegion takes left, top, right, bottom, unlike Rect. This clip contains the whole text
  // rectangle, so it does not cut the text itself, and its edges differ from the rectangle's,
  // which shows whether it came back.
  StRegion before(2, 2, 150, 100);
  SetClip(before);
  const char text[] = "WWWWWWWWWWWWWWWWWWWW";
  Rect r{10, 10, 30, 40};
  UTextDrawing::DrawWithJustification(text, 20, r, teFlushDefault, false);
  int outside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if ((x < 10 || x >= 40 || y < 10 || y >= 30) && drawn.Pixel(x, y) != 0xFFFFFF) ++outside;
  EXPECT_EQ(outside, 0);
  EXPECT_GT(Ink(10, 30), 0);
  StRegion after;
  ASSERT_TRUE(GetClip(after));
  Rect box;
  MacGetRgnBox(after, &box);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.bottom, 100);
  SetClip(nullptr);
}

TEST_F(TextPorts, MeasuringCoversTheWrappedLines) {
  const char text[] = "one two three";
  const int16_t width = int16_t(Width("one two ") + 2);
  ASSERT_GT(Width("one two t"), width);
  ASSERT_LT(Width("three"), Width("one two "));
  Rect r{4, 10, kHeight, int16_t(10 + width)};
  Rect out;
  UNewTextDrawing::MeasureWithJustification(text, 13, r, teCenter, out, true);
  const int w1 = Width("one two "), w2 = Width("three");
  EXPECT_EQ(out.top, 4);
  // The bounds are those of the widest line where it would be drawn, not of the rectangle: with
  // two spare pixels they run from 11 to 11 + w1.
  EXPECT_EQ(out.left, 10 + (width - w1) / 2);
  EXPECT_EQ(out.right, 10 + (width - w1) / 2 + w1);
  // The first baseline is at 4 + ascent + leading, the second one lineHeight lower, and the
  // descent below that is included.
  EXPECT_EQ(out.bottom, 4 + info.ascent + info.leading + lineHeight + info.descent);
  // Without the trailing space the first line is narrower.
  UNewTextDrawing::MeasureWithJustification(text, 13, r, teFlushLeft, out, false);
  EXPECT_EQ(out.right, 10 + std::max(Width("one two "), w2));
  UNewTextDrawing::MeasureWithJustification(text, 13, r, teFlushRight, out, true);
  EXPECT_EQ(out.left, r.right - w1);
  EXPECT_EQ(out.right, r.right);
  UNewTextDrawing::MeasureWithJustification(text, 13, r, teFlushLeft, out, true);
  EXPECT_EQ(out.left, 10);
  EXPECT_EQ(out.right, 10 + w1);
  EXPECT_EQ(drawn.CountAll(0xFFFFFF), kWidth * kHeight);  // nothing drawn
}

TEST_F(TextPorts, MeasuringStopsWithTheBaselineBelowTheBottom) {
  const char text[] = "HHH HHH";
  const int16_t width = int16_t(Width("HHH") + 2);
  // The leading is part of the first baseline here although the last argument is false, unlike in
  // the drawing tests.
  const int baseline2 = info.ascent + info.leading + lineHeight;
  Rect r{0, 0, int16_t(baseline2), width};
  Rect out;
  UNewTextDrawing::MeasureWithJustification(text, 7, r, teFlushDefault, out, false);
  // A line whose baseline is just on the bottom edge counts in full, so the measured bottom lies
  // below the rectangle's by the descent.
  EXPECT_EQ(out.bottom, baseline2 + info.descent);
  r.bottom = int16_t(baseline2 - 1);
  UNewTextDrawing::MeasureWithJustification(text, 7, r, teFlushDefault, out, false);
  EXPECT_EQ(out.bottom, baseline2 - lineHeight + info.descent);
}

TEST_F(TextPorts, MeasuringNothingLeavesTheRectangleInsideOut) {
  Rect r{5, 10, 80, 90};
  // Starts with other values, so the test sees that all four sides are written even when there is
  // no text.
  Rect out{1, 1, 1, 1};
  UNewTextDrawing::MeasureWithJustification("", 0, r, teCenter, out, false);
  EXPECT_EQ(out.top, 5);
  EXPECT_EQ(out.bottom, 5);
  EXPECT_EQ(out.left, 90);
  EXPECT_EQ(out.right, 10);
  // A rectangle too low for even the first baseline.
  Rect low{5, 10, int16_t(5 + info.ascent + info.leading - 1), 90};
  // The first baseline would be one pixel below the bottom, so no line counts and the result is
  // the same as for empty text: left is the right edge and right is the left edge.
  UNewTextDrawing::MeasureWithJustification("abc", 3, low, teCenter, out, false);
  EXPECT_EQ(out.top, 5);
  EXPECT_EQ(out.bottom, 5);
  EXPECT_EQ(out.left, 90);
  EXPECT_EQ(out.right, 10);
}

TEST_F(TextPorts, OneLineWiderThanItsRectangleStartsAtTheLeftEdgeWhateverTheJustification) {
  // A Pascal string: the first byte, 0x14, is the length of the 20 characters after it.
  const unsigned char text[] = "\x14Much too wide a text";
  Rect r{10, 30, 40, 60};
  ASSERT_GT(StringWidth(text), 30);
  for (int16_t j : {int16_t(0), int16_t(1), int16_t(-1), int16_t(-2)}) {
    SCOPED_TRACE(j);
    drawn.Fill(0xFFFFFF);
    reference.Fill(0xFFFFFF);
    UTextDrawing::DrawTruncatedWithJust(text, r, j, false, false);
    Reference("Much too wide a text", 30, 10 + info.ascent);
    ExpectSame();  // not clipped either
  }
}

TEST_F(TextPorts, OneLineTruncatedEndsInPeriods) {
  const unsigned char text[] = "\x14Much too wide a text";
  Rect r{10, 30, 40, 90};
  UTextDrawing::DrawTruncatedWithJust(text, r, teCenter, true, false);
  Str255 cut;
  LString::CopyPStr(text, cut);
  // The expected text is made by cutting a copy to the rectangle's width, 90 - 30 = 60.
  TruncString(60, cut, 0);
  std::string expected(reinterpret_cast<char*>(cut + 1), cut[0]);
  ASSERT_EQ(expected.substr(expected.size() - 3), "...");
  const int w = Width(expected.c_str());
  // The cut text can be narrower than 60 and is then centred: a width of 56 would start at 30 + 2
  // = 32.
  const int start = w < 60 ? 30 + (60 - w) / 2 : 30;
  Reference(expected.c_str(), start, 10 + info.ascent);
  ExpectSame();
}

TEST_F(TextPorts, OneLineNarrowerThanItsRectangleIsPlacedByTheJustification) {
  const unsigned char text[] = "\x02Hi";
  Rect r{0, 20, 30, 120};
  const int w = Width("Hi");
  // The rectangle runs from 20 to 120. If "Hi" were 10 wide, it would start at 65 when centred and
  // at 110 when flush right; an unknown value such as 7 is treated as flush left.
  struct Case {
    int16_t justification;
    int start;
  } cases[] = {{1, 20 + (100 - w) / 2}, {-1, 120 - w}, {0, 20}, {-2, 20}, {7, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.justification);
    drawn.Fill(0xFFFFFF);
    reference.Fill(0xFFFFFF);
    UTextDrawing::DrawTruncatedWithJust(text, r, c.justification, true, true);
    Reference("Hi", c.start, info.ascent);
    ExpectSame();
  }
}
}  // namespace

TEST(TextColours, DimmedHalfwayTowardWhite) {
  RGBColor black{0, 0, 0};
  UTextDrawing::DimTextColor(black);
  EXPECT_EQ(black.red, 0x7FFF);
  EXPECT_EQ(black.green, 0x7FFF);
  EXPECT_EQ(black.blue, 0x7FFF);
  RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  UTextDrawing::DimTextColor(white);
  EXPECT_EQ(white.red, 0xFFFF);
  EXPECT_EQ(white.blue, 0xFFFF);
  // Each component becomes (c + 0xFFFF) / 2, rounded down: 0x1000 gives 0x10FFF / 2 = 0x87FF. The
  // sum does not fit in sixteen bits.
  RGBColor mixed{0x1000, 0x8001, 0xFFFE};
  UTextDrawing::DimTextColor(mixed);
  EXPECT_EQ(mixed.red, 0x87FF);
  EXPECT_EQ(mixed.green, 0xC000);
  EXPECT_EQ(mixed.blue, 0xFFFE);
}

TEST(TextColours, ThemeTextIsBlackButInactiveTextOnColourScreens) {
  struct Case {
    int16_t depth;
    bool colour, active;
    uint16_t expected;
  } cases[] = {{8, true, false, 0x7373}, {4, true, false, 0x7373}, {32, true, false, 0x7373},
               {8, true, true, 0},        {2, true, false, 0},     {3, true, false, 0},
               {8, false, false, 0}};
  for (const Case& c : cases) {
    // Starts with values that are not black, so the cases expecting 0 show that black is really
    // written. Grey needs an inactive state, a colour screen and a depth of 4 or more; depth 3
    // still gives black.
    RGBColor out{1, 2, 3};
    EXPECT_EQ(UAppearance::GetThemeTextColor(int16_t(c.depth * 7), c.depth, c.colour, c.active, &out), 0);
    EXPECT_EQ(out.red, c.expected);
    EXPECT_EQ(out.green, c.expected);
    EXPECT_EQ(out.blue, c.expected);
  }
}
