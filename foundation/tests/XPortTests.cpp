/*
 * Draws through a port and reads back what arrived: pixels, the GDI objects selected in its
 * context, and regions. The free functions act on one current port, held outside the port objects.
 * A BitmapPort attaches its port to a bitmap and makes it current, while the window tests attach
 * with BeginDraw or BeginPaint and call MacSetPort themselves where they use the free functions.
 * Each begin needs its matching end, and the port counts how deep it is. Failures come out as
 * LException codes, or as captured message boxes where the port reports instead of throwing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Captured.h"
#include "LException.h"
#include "PortFixtures.h"
#include "Regions.h"
#include "StRegion.h"
#include "UMemoryFaults.h"
#include "XGWorld.h"
#include "XPort.h"

namespace {
// Answers 0 when nothing was thrown, so a call that wrongly succeeds shows up as 0 against the
// expected code. An exception of another type passes through and fails the test.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const LException& e) {
    return e.GetErrorCode();
  }
  return 0;
}

// Asks the device context for its font instead of trusting the port's own record, so it shows what
// text would really be drawn with. The port must be attached to a context.
LOGFONTA SelectedFont(const XPort& port) {
  LOGFONTA lf{};
  GetObjectA(GetCurrentObject(port.GetDeviceContext(), OBJ_FONT), sizeof lf, &lf);
  return lf;
}

// The order is top, left, bottom, right, unlike a Win32 RECT, which starts with left. R(0, 10, 20,
// 20) covers x 10 to 19 and y 0 to 19.
Rect R(int16_t top, int16_t left, int16_t bottom, int16_t right) { return Rect{top, left, bottom, right}; }

bool SameRegion(HRGN a, HRGN b) { return EqualRgn(a, b) != FALSE; }

// Pixels are compared as 0xRRGGBB, so red is 0xFF0000. A Win32 COLORREF holds red in the low byte
// instead.
const uint32_t kWhite = 0xFFFFFF;
const uint32_t kBlack = 0x000000;
}  // namespace

TEST(XPort, EveryProceduralCallNeedsACurrentPort) {
  MacSetPort(nullptr);
  // Starts as a non-null value so that a GetPort that wrote nothing would fail the check below.
  XPort* port = reinterpret_cast<XPort*>(1);
  GetPort(&port);
  EXPECT_EQ(port, nullptr);
  Rect r = R(0, 0, 10, 10);
  RGBColor c{};
  LOGPEN pen{};
  Pattern pat{};
  FontInfo fi{};
  StRegion rgn;
  // The first byte is the length, 2, and the characters follow. The calls that take an offset and
  // a count therefore pass 1 and 2 to step over it.
  const unsigned char s[] = "\x02hi";
  std::vector<std::function<void()>> calls = {
      [&] { RGBForeColor(&c); }, [&] { RGBBackColor(&c); }, [&] { GetForeColor(&c); },
      [&] { GetBackColor(&c); }, [&] { PaintRect(&r); }, [&] { EraseRect(&r); },
      [&] { MacFrameRect(&r); }, [&] { MacFillRect(&r, &pat); }, [&] { MacInvertRect(&r); },
      [&] { PaintRoundRect(&r, 4, 4); }, [&] { EraseRoundRect(&r, 4, 4); },
      [&] { FrameRoundRect(&r, 4, 4); }, [&] { MacFrameRgn(rgn); }, [&] { GetPenState(&pen); },
      [&] { SetPenState(&pen); }, [&] { PenSize(2, 2); }, [&] { PenMode(8); },
      [&] { PenPat(&pat); }, [&] { PenNormal(); }, [&] { MoveTo(1, 1); },
      [&] { MacLineTo(2, 2); }, [&] { Line(1, 1); }, [&] { SetClip(rgn); },
      [&] { GetClip(rgn); }, [&] { ClipRect(&r); }, [&] { SetOrigin(1, 1); },
      [&] { StringWidth(s); }, [&] { TextWidth(s, 1, 2); }, [&] { DrawString(s); },
      [&] { GetFontInfo(&fi); }, [&] { MacDrawText(s, 1, 2); }, [&] { TextFont(0); },
      [&] { TextFace(1); }, [&] { TextMode(0); }, [&] { TextSize(12); },
      [&] { BeginUpdate(nullptr); }, [&] { EndUpdate(nullptr); }, [&] { InvalRect(&r); },
      [&] { ValidRect(&r); }, [&] { InvalRgn(rgn); }, [&] { ValidRgn(rgn); },
      [&] { ScrollRect(&r, 1, 1, nullptr); }, [&] { WinGetPort(); }};
  for (size_t i = 0; i < calls.size(); ++i) {
    // The index in the message is the position in the list above, the only clue to which lambda
    // failed.
    EXPECT_EQ(CodeOf(calls[i]), err_NilPointer) << "call " << i;
  }
}

TEST(XPort, ColoursConvertByHighByteAndRepeat) {
  BitmapPort b(20, 20);
  // Only the high byte of each channel survives, and reading back doubles it: 0x1234 is kept as
  // 0x12 and answered as 0x1212. The painted pixel is then 0x12569A.
  RGBColor fore{0x1234, 0x5678, 0x9ABC};
  RGBForeColor(&fore);
  RGBColor got{};
  GetForeColor(&got);
  EXPECT_EQ(got.red, 0x1212);
  EXPECT_EQ(got.green, 0x5656);
  EXPECT_EQ(got.blue, 0x9A9A);
  RGBColor back{0xFEDC, 0xBA98, 0x7654};
  RGBBackColor(&back);
  GetBackColor(&got);
  EXPECT_EQ(got.red, 0xFEFE);
  EXPECT_EQ(got.green, 0xBABA);
  EXPECT_EQ(got.blue, 0x7676);

  // Two halves, each 10 wide and 20 high, so 200 pixels each. Paint must use the fore colour and
  // erase the back colour, or the counts change places.
  Rect left = R(0, 0, 20, 10), right = R(0, 10, 20, 20);
  PaintRect(&left);
  EraseRect(&right);
  EXPECT_EQ(b.Count(0x12569A, 0, 0, 10, 20), 200);
  EXPECT_EQ(b.Count(0xFEBA76, 10, 0, 20, 20), 200);
}

TEST(XPort, FramesLinesAndInversion) {
  BitmapPort b(40, 40);
  RGBColor red = Rgb8(255, 0, 0);
  RGBForeColor(&red);
  Rect r = R(5, 5, 15, 25);  // 20 wide, 10 high
  MacFrameRect(&r);
  // The outline lies inside the rectangle, right and bottom exclusive.
  EXPECT_EQ(b.Count(0xFF0000, 0, 0, 40, 40), 2 * 20 + 2 * 8);
  EXPECT_EQ(b.Pixel(5, 5), 0xFF0000u);
  // The last pixel inside: right is 25 and bottom is 15, both exclusive, so the outline's far
  // corner is (24, 14).
  EXPECT_EQ(b.Pixel(24, 14), 0xFF0000u);
  EXPECT_EQ(b.Pixel(10, 10), kWhite);  // not filled

  b.Fill(kWhite);
  MoveTo(0, 30);
  MacLineTo(10, 30);  // the end point is left out
  // Relative to the pen, which stands at (10, 30) although that pixel was not drawn. This line
  // covers rows 30 to 34 of column 10, which gives row 30 its eleventh pixel and leaves (10, 35)
  // white.
  Line(0, 5);
  EXPECT_EQ(b.Count(0xFF0000, 0, 30, 40, 31), 11);  // 0 to 9, then the start of the next line
  EXPECT_EQ(b.Count(0xFF0000, 10, 30, 11, 36), 5);

  b.Fill(kWhite);
  Rect inv = R(0, 0, 4, 4);
  MacInvertRect(&inv);
  EXPECT_EQ(b.Count(kBlack, 0, 0, 40, 40), 16);
}

TEST(XPort, RoundRectsFillWithoutOutlineAndFrameWithoutFill) {
  BitmapPort b(40, 40);
  RGBColor blue = Rgb8(0, 0, 255), green = Rgb8(0, 255, 0);
  RGBForeColor(&blue);
  RGBBackColor(&green);
  Rect r = R(0, 0, 20, 20);
  PaintRoundRect(&r, 6, 6);
  EXPECT_EQ(b.Pixel(10, 10), 0x0000FFu);
  EXPECT_EQ(b.Pixel(0, 0), kWhite);  // the corner is round
  EraseRoundRect(&r, 6, 6);
  EXPECT_EQ(b.Pixel(10, 10), 0x00FF00u);
  EXPECT_EQ(b.CountAll(0x0000FF), 0);  // no outline in the pen colour
  // Back to white, so that a frame which also filled its inside would be seen at (10, 10).
  b.Fill(kWhite);
  FrameRoundRect(&r, 6, 6);
  EXPECT_EQ(b.Pixel(10, 10), kWhite);
  EXPECT_EQ(b.Pixel(10, 0), 0x0000FFu);
}

TEST(XPort, PatternsUseTextColourForClearBitsAndBackColourForSetBits) {
  BitmapPort b(16, 8);
  RGBColor red = Rgb8(255, 0, 0), blue = Rgb8(0, 0, 255);
  RGBForeColor(&red);
  RGBBackColor(&blue);
  // The high bit of each byte is the leftmost pixel, so 0xF0 sets x 0 to 3 and clears x 4 to 7,
  // and the pattern repeats from x 8. Set bits come out in the back colour, blue, and clear bits
  // in the fore colour, red.
  Pattern half{{0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}};
  Rect r = R(0, 0, 8, 16);
  MacFillRect(&r, &half);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(b.Pixel(x, 3), (x % 8) < 4 ? 0x0000FFu : 0xFF0000u) << x;
  }
}

TEST(XPort, PenPatternLeavesLinesAndFramesUnmarked) {
  BitmapPort b(20, 20);
  // A pen pattern turns the pen into a null pen. The frame, the line and the region frame below
  // must then all leave the 20 by 20 bitmap white, 400 pixels.
  PenPat(&qd.gray);
  LOGPEN pen{};
  GetPenState(&pen);
  EXPECT_EQ(pen.lopnStyle, UINT(PS_NULL));
  Rect r = R(2, 2, 18, 18);
  MacFrameRect(&r);
  MoveTo(0, 0);
  MacLineTo(19, 19);
  StRegion rgn(r);
  MacFrameRgn(rgn);
  EXPECT_EQ(b.CountAll(kWhite), 400);
  PenNormal();
  GetPenState(&pen);
  EXPECT_EQ(pen.lopnStyle, UINT(PS_SOLID));
  EXPECT_EQ(pen.lopnColor, 0u);
  MacFrameRect(&r);
  // The square is 16 on a side. Counting each corner once, its outline is 4 times 15, or 60
  // pixels.
  EXPECT_EQ(b.CountAll(kBlack), 4 * 15);
}

TEST(XPort, PenNormalLeavesTheTextColourButAnswersBlack) {
  BitmapPort b(10, 10);
  RGBColor red = Rgb8(255, 0, 0);
  RGBForeColor(&red);
  // Resets the pen to black but not the text colour. GetForeColor answers for the pen while
  // PaintRect fills with the text colour, so the two disagree from here until the next
  // RGBForeColor.
  PenNormal();
  RGBColor got{};
  GetForeColor(&got);
  EXPECT_EQ(got.red, 0);
  Rect r = R(0, 0, 10, 10);
  PaintRect(&r);  // still paints with the text colour
  EXPECT_EQ(b.Pixel(5, 5), 0xFF0000u);
}

TEST(XPort, PenSizeTakesEitherDimension) {
  BitmapPort b(10, 10);
  PenSize(1, 1);
  // Only the height changes here, and only the width in the next call. A port that kept its pen
  // whenever one dimension matched would miss one of the two.
  PenSize(1, 4);
  LOGPEN pen{};
  GetPenState(&pen);
  EXPECT_EQ(pen.lopnWidth.x, 1);
  EXPECT_EQ(pen.lopnWidth.y, 4);
  PenSize(3, 4);
  GetPenState(&pen);
  EXPECT_EQ(pen.lopnWidth.x, 3);
}

TEST(XPort, FrameRgnDrawsAsWideAndHighAsThePen) {
  BitmapPort b(40, 40);
  RGBColor red = Rgb8(255, 0, 0);
  RGBForeColor(&red);
  // The pen is 3 wide and 2 high, so the 20 by 20 square keeps an unpainted inside of 14 by 16:
  // 400 less 224 leaves 176 red pixels. Unequal sides show up a swap of width and height.
  PenSize(3, 2);
  StRegion rgn(R(10, 10, 30, 30));
  MacFrameRgn(rgn);
  // Left and right edges 3 wide, top and bottom 2 high, all inside.
  EXPECT_EQ(b.Count(0xFF0000, 10, 15, 13, 16), 3);
  EXPECT_EQ(b.Pixel(13, 15), kWhite);
  EXPECT_EQ(b.Count(0xFF0000, 15, 10, 16, 12), 2);
  EXPECT_EQ(b.Pixel(15, 12), kWhite);
  EXPECT_EQ(b.Count(0xFF0000, 0, 0, 40, 40), 20 * 20 - 14 * 16);
  EXPECT_EQ(b.Pixel(9, 15), kWhite);
}

TEST(XPort, TextSizeSetsHeightAndFourFifthsWidth) {
  BitmapPort b(10, 10);
  // The width is four fifths of the height, rounded down: 12 gives 48 / 5, or 9, and 9 gives 36 /
  // 5, or 7. Size 0 gives the same font as size 9.
  struct Case {
    int16_t size, height, width;
  } cases[] = {{0, 9, 7}, {12, 12, 9}, {9, 9, 7}, {20, 20, 16}};
  for (const Case& c : cases) {
    TextSize(c.size);
    LOGFONTA lf = SelectedFont(b.port);
    EXPECT_EQ(lf.lfHeight, c.height) << c.size;
    EXPECT_EQ(lf.lfWidth, c.width) << c.size;
    EXPECT_EQ(b.port.GetLogFont().lfHeight, c.height);
  }
}

TEST(XPort, AStandInFaceTakesTheSizeAsItsEmAndTheSystemFontComesBack) {
  BitmapPort b(10, 10);
  LOGFONTA stock;
  GetObjectA(GetStockObject(ANSI_VAR_FONT), sizeof stock, &stock);
  // Asks for the face GDI really chose. The name in the LOGFONT is only the one requested, and GDI
  // may substitute another without an error.
  auto selectedFace = [&] {
    char face[LF_FACESIZE] = {0};
    GetTextFaceA(b.port.GetDeviceContext(), sizeof face, face);
    return std::string(face);
  };
  // Size and style are set before any face is chosen, so the loop also checks that changing the
  // font number carries both over.
  TextSize(10);
  TextFace(1);
  struct Case {
    int16_t number;
    const char* face;
    LONG height, width;
  } cases[] = {
      {3, "MS Sans Serif", -12, 0},  // Geneva's stand-in: 10 + 2 pixels to the em
      {4, "Courier", -12, 0},        // Monaco's
      {0, stock.lfFaceName, 10, 8},  // the system font: 10 high, 4/5 as wide
      {3, "MS Sans Serif", -12, 0},
      {77, stock.lfFaceName, 10, 8},  // a number without a stand-in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    TextFont(c.number);
    LOGFONTA lf = SelectedFont(b.port);
    EXPECT_STREQ(lf.lfFaceName, c.face);
    EXPECT_EQ(lf.lfHeight, c.height);
    EXPECT_EQ(lf.lfWidth, c.width);
    EXPECT_EQ(lf.lfWeight, FW_BOLD) << "the face's style stays";
    EXPECT_EQ(selectedFace(), c.face) << "the system has the face";
  }
  // The size moves the stand-in's em.
  TextFont(3);
  // The same two pixels are added to the new size: 12 gives -14. Size 0 counts as 9 here too and
  // gives -11.
  TextSize(12);
  EXPECT_EQ(SelectedFont(b.port).lfHeight, -14);
  TextSize(0);
  EXPECT_EQ(SelectedFont(b.port).lfHeight, -11);
  // A fresh port starts in the system font again.
  b.port.EndBitmap();
  // Attaching again must drop font number 3. Had it stayed, TextSize(12) would give width 0
  // instead of 9.
  b.port.BeginBitmap(b.Bitmap());
  TextSize(12);
  EXPECT_STREQ(SelectedFont(b.port).lfFaceName, stock.lfFaceName);
  EXPECT_EQ(SelectedFont(b.port).lfWidth, 9);
}

TEST(XPort, TextFaceRecreatesOnlyOnChangeAndRefusesOutlineStyles) {
  BitmapPort b(10, 10);
  TextFace(1);
  // Kept to compare handles: asking for the same style again, or for a refused one, must leave
  // this very font selected.
  HGDIOBJ bold = GetCurrentObject(b.port.GetDeviceContext(), OBJ_FONT);
  EXPECT_EQ(SelectedFont(b.port).lfWeight, 700);
  TextFace(1);
  EXPECT_EQ(GetCurrentObject(b.port.GetDeviceContext(), OBJ_FONT), bold);
  // The last value, 0x09, is bold together with a refused bit. The whole request is turned down,
  // and the bold part is not applied on its own.
  for (int16_t style : {0x08, 0x10, 0x20, 0x40, 0x09}) {
    EXPECT_EQ(CodeOf([&] { TextFace(style); }), err_AssertFailed) << style;
    EXPECT_EQ(GetCurrentObject(b.port.GetDeviceContext(), OBJ_FONT), bold);
  }
  // Italic and underline without bold. The weight falls back to 400 because a style replaces the
  // one before it and is not added to it.
  TextFace(2 | 4);
  LOGFONTA lf = SelectedFont(b.port);
  EXPECT_EQ(lf.lfWeight, 400);
  EXPECT_NE(lf.lfItalic, 0);
  EXPECT_NE(lf.lfUnderline, 0);
}

TEST(XPort, FontThatCannotBeMadeThrows) {
  BitmapPort b(10, 10);
  // Armed after the fixture has its port and bitmap, so the refusal falls on the font that
  // TextSize needs.
  StMemoryFaults fail(0, 1);
  EXPECT_EQ(CodeOf([] { TextSize(14); }), err_AssertFailed);
}

TEST(XPort, TextDrawsOnTheBaselineAndAdvancesThePen) {
  BitmapPort b(200, 40);
  const unsigned char text[] = "\x05Hello";
  int16_t width = StringWidth(text);
  EXPECT_GT(width, 10);
  // Starts at offset 2 and takes 5 characters, so only "Hello" is measured and the x's on either
  // side must not count.
  EXPECT_EQ(TextWidth("xxHelloxx", 2, 5), width);
  EXPECT_EQ(TextWidth("Hello", 0, 0), 0);
  FontInfo fi{};
  GetFontInfo(&fi);
  EXPECT_GT(fi.ascent, 0);
  // The widest character cannot be narrower than the average of the five, so width / 5 is a lower
  // bound in whatever font the system supplies.
  EXPECT_GE(fi.widMax, width / 5);
  // A null result pointer is accepted and must not fault.
  GetFontInfo(nullptr);

  MoveTo(10, 30);
  DrawString(text);
  // Drawn above the baseline, transparently, starting at the pen.
  EXPECT_GT(b.Count(kBlack, 10, 30 - fi.ascent, 10 + width, 30), 10);
  EXPECT_EQ(b.Count(kBlack, 0, 0, 10, 40), 0);
  EXPECT_EQ(b.Count(kBlack, 10, 31, 200, 40) <= 10 * fi.descent, true);
  // The pen moved on by the text's width.
  MacDrawText("xHellox", 1, 5);
  EXPECT_GT(b.Count(kBlack, 10 + width, 30 - fi.ascent, 10 + 2 * width, 30), 10);
  // Marks where the pen ended up. The line covers rows 30 to 34 at x = 10 + 2 * width, and the
  // count starts at row 31, which leaves 4 pixels. A pen off by one column would give none.
  Line(0, 5);
  EXPECT_EQ(b.Count(kBlack, 10 + 2 * width, 31, 11 + 2 * width, 35), 4);
}

TEST(XPort, ClipRegionsAreInLogicalCoordinates) {
  BitmapPort b(40, 40);
  StRegion none;
  EXPECT_FALSE(GetClip(none));  // no clip region yet
  // Logical (10, 10) now falls on the bitmap's top left pixel. The clip set next is therefore the
  // device square from 0 to 9, and painting far beyond it marks just 10 * 10 pixels.
  SetOrigin(10, 10);
  Rect clip = R(10, 10, 20, 20);  // device (0, 0, 10, 10)
  ClipRect(&clip);
  Rect all = R(0, 0, 60, 60);
  PaintRect(&all);
  EXPECT_EQ(b.CountAll(kBlack), 100);
  EXPECT_EQ(b.Pixel(9, 9), kBlack);
  StRegion got;
  EXPECT_TRUE(GetClip(got));
  StRegion expected(clip);
  EXPECT_TRUE(SameRegion(got, expected));
  // The caller's region is not moved by SetClip.
  StRegion mine(R(30, 30, 35, 35));
  SetClip(mine);
  EXPECT_TRUE(SameRegion(mine, StRegion(R(30, 30, 35, 35))));
  // Null takes the clip away altogether, so the next paint reaches all 1600 pixels and GetClip
  // answers false again.
  SetClip(nullptr);
  EXPECT_FALSE(GetClip(got));
  EXPECT_TRUE(SameRegion(got, expected));  // left as it was
  b.Fill(kWhite);
  PaintRect(&all);
  EXPECT_EQ(b.CountAll(kBlack), 40 * 40);
}

TEST(XPort, PixelsAndPortSwitching) {
  BitmapPort b(10, 10);
  b.port.PaintColorPixel(3, 4, Rgb8(1, 2, 3));
  // The low byte is dropped, not rounded: 0x10FF paints as 0x10.
  b.port.PaintColorPixel(5, 6, RGBColor{0x10FF, 0x20FF, 0x30FF});
  EXPECT_EQ(b.Pixel(3, 4), 0x010203u);
  EXPECT_EQ(b.Pixel(5, 6), 0x102030u);
  XPort other;
  MacSetPort(&other);
  EXPECT_EQ(WinGetPort(), &other);
  // The other port is destroyed before the fixture when the test ends, so the fixture's port is
  // made current again first.
  MacSetPort(&b.port);
}

TEST(XPort, BitmapDrawingMakesThePortCurrentMeanwhile) {
  XPort outer;
  MacSetPort(&outer);
  {
    BitmapPort b(4, 4);
    EXPECT_EQ(WinGetPort(), &b.port);
    EXPECT_EQ(b.port.GetNesting(), 1);
    // A second BeginBitmap is refused while the first is open. BeginDraw differs: it nests.
    EXPECT_EQ(CodeOf([&] { b.port.BeginBitmap(b.Bitmap()); }), err_AssertFailed);
  }
  EXPECT_EQ(WinGetPort(), &outer);
  XPort idle;
  EXPECT_EQ(CodeOf([&] { idle.EndBitmap(); }), err_AssertFailed);
  // An unmatched end must not take the count below zero.
  EXPECT_EQ(idle.GetNesting(), 0);
  // Cleared while outer still exists, so that no later test finds it as the current port.
  MacSetPort(nullptr);
}

TEST(XPort, RegionsThatCannotBeMadeThrowNil) {
  {
    StMemoryFaults fail(0, 1);
    EXPECT_EQ(CodeOf([] { XPort port; }), err_NilPointer);
  }
  BitmapPort b(10, 10);
  Rect r = R(0, 0, 5, 5);
  // Made before the faults are armed, so that making it cannot use up a refusal meant for the
  // port.
  StRegion rgn;
  StMemoryFaults fail(0, 2);
  EXPECT_EQ(CodeOf([&] { ClipRect(&r); }), err_NilPointer);
  EXPECT_EQ(CodeOf([&] { GetClip(rgn); }), err_NilPointer);
}

TEST(XPort, BitmapContextThatCannotBeMadeThrowsNil) {
  HBITMAP bm = CreateBitmap(4, 4, 1, 32, nullptr);
  XPort port;
  {
    StMemoryFaults fail(0, 1);
    EXPECT_EQ(CodeOf([&] { port.BeginBitmap(bm); }), err_NilPointer);
  }
  // A failed begin leaves the port as it was, with nothing to end and no context held, so it can
  // be destroyed quietly and the bitmap deleted.
  EXPECT_EQ(port.GetNesting(), 0);
  EXPECT_EQ(port.GetDeviceContext(), nullptr);
  DeleteObject(bm);
}

TEST(XPort, DestroyingABusyPortReportsAndCleansUp) {
  HBITMAP bm = CreateBitmap(4, 4, 1, 32, nullptr);
  {
    XPort port;
    port.BeginBitmap(bm);
  }  // must not throw
  // The destructor finds the bitmap still attached and reports that in a box, because an exception
  // leaving a destructor would end the program.
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "VKX API Error");
  EXPECT_NE(boxes[0].text.find("XPort"), std::string::npos);
  XPort* current = reinterpret_cast<XPort*>(1);
  GetPort(&current);
  EXPECT_EQ(current, nullptr);  // no dangling current port
  // The bitmap was given back: another context can select it.
  HDC dc = CreateCompatibleDC(nullptr);
  // GDI lets a bitmap be selected into only one context at a time, so this would answer null if
  // the port's context still held it.
  EXPECT_NE(SelectObject(dc, bm), nullptr);
  // The context goes first, since GDI does not delete a bitmap that is still selected into one.
  DeleteDC(dc);
  DeleteObject(bm);
}

TEST(XPort, CopyBitsDrawsAWorldOntoAPort) {
  BitmapPort b(8, 8);
  Rect wr = R(0, 0, 2, 2);
  XGWorld world(&wr);  // bottom-up: the first row in memory is the bottom row
  uint32_t* px = reinterpret_cast<uint32_t*>(world.GetBaseAddr());
  px[0] = 0x00FF0000;  // bottom left red
  px[1] = 0x0000FF00;
  px[2] = 0x000000FF;  // top left blue
  px[3] = 0x00000000;
  // The 2 by 2 world is stretched to 4 by 4, so each source pixel covers a 2 by 2 block. px[0], in
  // the bottom row, lands on x 2 to 3 and y 4 to 5, which is why (3, 5) is red.
  Rect dest = R(2, 2, 6, 6);
  world.CopyBits(&b.port, &dest);
  EXPECT_EQ(b.Pixel(2, 2), 0x0000FFu);
  EXPECT_EQ(b.Pixel(3, 5), 0xFF0000u);
  EXPECT_EQ(b.Pixel(5, 5), 0x00FF00u);
  EXPECT_EQ(b.Pixel(5, 2), 0x000000u);
  EXPECT_EQ(b.Pixel(1, 1), kWhite);
  XPort detached;
  EXPECT_EQ(CodeOf([&] { world.CopyBits(&detached, &dest); }), err_NilPointer);
  // The cast picks the overload that takes a port. CopyBits also takes a device context, and a
  // bare nullptr would fit both.
  EXPECT_EQ(CodeOf([&] { world.CopyBits(static_cast<XPort*>(nullptr), &dest); }), err_NilPointer);
}

// --- Windows ---------------------------------------------------------------

TEST(XPortWindow, NestedDrawsAttachOnceAndReleaseOnce) {
  TestWindow w(100, 80);
  XPort port;
  port.BeginDraw(w.Handle());
  HDC dc = port.GetDeviceContext();
  ASSERT_NE(dc, nullptr);
  // The same window again: the count goes up and the context stays. The first EndDraw only undoes
  // this step, and the second gives the context back.
  port.BeginDraw(w.Handle());
  EXPECT_EQ(port.GetDeviceContext(), dc);
  port.EndDraw();
  EXPECT_EQ(port.GetDeviceContext(), dc);
  MacSetPort(&port);
  RGBColor red = Rgb8(255, 0, 0);
  RGBForeColor(&red);
  Rect r = R(10, 10, 20, 20);
  PaintRect(&r);
  port.EndDraw();
  EXPECT_EQ(port.GetDeviceContext(), nullptr);
  EXPECT_EQ(w.Pixel(15, 15), 0xFF0000u);
  EXPECT_EQ(CodeOf([&] { port.EndDraw(); }), err_AssertFailed);
  EXPECT_EQ(port.GetNesting(), 0);
  MacSetPort(nullptr);
}

TEST(XPortWindow, PaintsGoThroughAKeptBackBuffer) {
  TestWindow w(100, 80);
  XPort port;
  MacSetPort(&port);
  // Windows clips a paint to the window's update region, so without this nothing drawn would reach
  // the window.
  InvalidateRect(w.Handle(), nullptr, FALSE);
  port.BeginPaint(w.Handle());
  HBITMAP first = port.GetBackBuffer();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WindowFromDC(port.GetDeviceContext()), nullptr);  // a memory context
  RGBColor green = Rgb8(0, 255, 0);
  RGBBackColor(&green);
  Rect all = R(0, 0, 80, 100);
  EraseRect(&all);
  // Left moved on purpose when the paint ends. The next paint must start at the origin again: with
  // (5, 5) still in force, its corner square would stop short of client pixel (5, 5), which is
  // checked for blue.
  SetOrigin(5, 5);
  port.EndPaint();
  EXPECT_EQ(port.GetDeviceContext(), nullptr);
  EXPECT_EQ(w.Pixel(50, 40), 0x00FF00u);

  // The next paint of the same size reuses the buffer and its contents.
  InvalidateRect(w.Handle(), nullptr, FALSE);
  port.BeginPaint(w.Handle());
  EXPECT_EQ(port.GetBackBuffer(), first);
  RGBColor blue = Rgb8(0, 0, 255);
  RGBForeColor(&blue);
  Rect corner = R(0, 0, 10, 10);
  PaintRect(&corner);
  port.EndPaint();
  EXPECT_EQ(w.Pixel(5, 5), 0x0000FFu);
  // Only the corner was drawn in this paint, so the green here can only come from what the kept
  // buffer still held.
  EXPECT_EQ(w.Pixel(50, 40), 0x00FF00u);

  w.Resize(120, 90);
  InvalidateRect(w.Handle(), nullptr, FALSE);
  port.BeginPaint(w.Handle());
  EXPECT_NE(port.GetBackBuffer(), nullptr);
  EXPECT_NE(port.GetBackBuffer(), first);
  port.EndPaint();
  MacSetPort(nullptr);
}

TEST(XPortWindow, WithoutABackBufferPaintsStraightToTheWindow) {
  TestWindow w(60, 60);
  XPort port;
  InvalidateRect(w.Handle(), nullptr, FALSE);
  {
    StMemoryFaults fail(0, 1);  // the back buffer
    port.BeginPaint(w.Handle());
  }
  EXPECT_EQ(port.GetBackBuffer(), nullptr);
  EXPECT_EQ(WindowFromDC(port.GetDeviceContext()), w.Handle());
  RGBColor red = Rgb8(255, 0, 0);
  port.RGBForeColor(&red);
  Rect r = R(0, 0, 60, 60);
  port.PaintRect(&r);
  port.EndPaint();
  EXPECT_EQ(w.Pixel(30, 30), 0xFF0000u);
  EXPECT_EQ(CodeOf([&] { port.EndPaint(); }), err_AssertFailed);
}

TEST(XPortWindow, UpdateRegionFollowsTheWindowAndTheOrigin) {
  TestWindow w(100, 80);
  XPort port;
  port.BeginDraw(w.Handle());
  // Clears the update area left from the window's creation, so that only the rectangle below is
  // pending.
  ValidateRect(w.Handle(), nullptr);
  RECT pending{10, 10, 30, 30};
  InvalidateRect(w.Handle(), &pending, FALSE);
  port.BeginUpdate(w.Handle());
  StRegion expected(R(10, 10, 30, 30));
  EXPECT_TRUE(SameRegion(port.GetUpdateRgn(), expected));

  // Horizontal 10, vertical 20. The region keeps its place in the window, so its logical numbers
  // grow: top 10 becomes 30 and left 10 becomes 20.
  port.SetOrigin(10, 20);
  StRegion moved(R(30, 20, 50, 40));
  EXPECT_TRUE(SameRegion(port.GetUpdateRgn(), moved));
  port.SetOrigin(0, 0);
  EXPECT_TRUE(SameRegion(port.GetUpdateRgn(), expected));

  port.SetOrigin(10, 20);
  // Ending the update widens the region to the whole client area, answered at the origin in force:
  // 80 high from 20 and 100 wide from 10.
  port.EndUpdate(w.Handle());
  StRegion client(R(20, 10, 100, 110));  // the client area in logical coordinates
  EXPECT_TRUE(SameRegion(port.GetUpdateRgn(), client));
  port.EndDraw();
}

// A window's port draws on its window for the window's whole life; a paint
// sets that context aside, draws into the back buffer what its own update
// region holds, and hands the context back.
TEST(XPortWindow, APaintOverADrawUsesTheBackBufferAndItsOwnUpdateRegion) {
  TestWindow w(100, 80);
  XPort port;
  port.BeginDraw(w.Handle());
  HDC drawing = port.GetDeviceContext();
  ValidateRect(w.Handle(), nullptr);
  // A RECT runs left, top, right, bottom, so this is x 10 to 39 and y 20 to 29, the same area as
  // R(20, 10, 30, 40) below.
  RECT pending{10, 20, 40, 30};
  InvalidateRect(w.Handle(), &pending, FALSE);
  port.BeginPaint(w.Handle());
  EXPECT_EQ(port.GetNesting(), 2);
  ASSERT_NE(port.GetBackBuffer(), nullptr);
  EXPECT_EQ(WindowFromDC(port.GetDeviceContext()), nullptr);  // the back buffer's memory context
  port.BeginUpdate(w.Handle());
  StRegion painted(R(20, 10, 30, 40));
  EXPECT_TRUE(SameRegion(port.GetUpdateRgn(), painted));
  MacSetPort(&port);
  RGBColor red = Rgb8(255, 0, 0);
  RGBForeColor(&red);
  // Fills the whole buffer, far more than the pending area, so that the check at (60, 60) can tell
  // whether the copy to the window is limited to the update region.
  Rect all = R(0, 0, 80, 100);
  PaintRect(&all);
  EXPECT_NE(w.Pixel(15, 25), 0xFF0000u) << "nothing shows before the paint ends";
  port.EndUpdate(w.Handle());
  port.EndPaint();
  EXPECT_EQ(w.Pixel(15, 25), 0xFF0000u);
  EXPECT_NE(w.Pixel(60, 60), 0xFF0000u) << "only the paint's update region shows the buffer";
  EXPECT_EQ(port.GetNesting(), 1);
  EXPECT_EQ(port.GetDeviceContext(), drawing);
  RGBColor blue = Rgb8(0, 0, 255);
  RGBForeColor(&blue);
  Rect corner = R(60, 60, 70, 70);
  PaintRect(&corner);
  EXPECT_EQ(w.Pixel(65, 65), 0x0000FFu) << "the draw goes on on the window";
  port.EndDraw();
  EXPECT_EQ(port.GetDeviceContext(), nullptr);
  MacSetPort(nullptr);
}

TEST(XPortWindow, InvalidationAgreesForRectanglesAndRegionsAtAnyOrigin) {
  TestWindow w(100, 80);
  XPort port;
  port.BeginDraw(w.Handle());
  port.SetOrigin(10, 20);
  // Less the origin, 20 down and 10 across, this is the client rectangle noted here. The Win32
  // GetUpdateRgn below answers in client coordinates, so the results compare directly with it.
  Rect r = R(30, 20, 40, 40);  // client (10, 10, 20, 30)
  StRegion expected(R(10, 10, 20, 30));
  StRegion pending;

  ValidateRect(w.Handle(), nullptr);
  port.InvalRect(&r);
  GetUpdateRgn(w.Handle(), pending, FALSE);
  EXPECT_TRUE(SameRegion(pending, expected));

  ValidateRect(w.Handle(), nullptr);
  StRegion rgn(r);
  port.InvalRgn(rgn);
  GetUpdateRgn(w.Handle(), pending, FALSE);
  EXPECT_TRUE(SameRegion(pending, expected));
  EXPECT_TRUE(SameRegion(rgn, StRegion(r)));  // the caller's region is unchanged

  // ValidRgn and ValidRect take the area off the pending update.
  InvalidateRect(w.Handle(), nullptr, FALSE);
  port.ValidRgn(rgn);
  GetUpdateRgn(w.Handle(), pending, FALSE);
  // The validated area is client x 10 to 29 and y 10 to 19. (15, 15) lies inside it, while (5, 5)
  // and (35, 15) lie outside and must stay pending.
  EXPECT_FALSE(PtInRegion(pending, 15, 15));
  EXPECT_TRUE(PtInRegion(pending, 5, 5));
  EXPECT_TRUE(PtInRegion(pending, 35, 15));
  Rect other = R(30, 40, 40, 60);  // client (10, 30, 20, 50)
  port.ValidRect(&other);
  GetUpdateRgn(w.Handle(), pending, FALSE);
  EXPECT_FALSE(PtInRegion(pending, 35, 15));
  port.EndDraw();
}

TEST(XPortWindow, PointsConvertBetweenClientAndScreen) {
  TestWindow w(100, 80);
  XPort port;
  // A Point holds v before h, so this is 5 down and 7 across. Different values show up a swap of
  // the axes.
  Point p{5, 7};
  port.LocalToGlobal(&p);  // detached: nothing
  EXPECT_EQ(p.v, 5);
  port.BeginDraw(w.Handle());
  POINT origin{0, 0};
  ClientToScreen(w.Handle(), &origin);
  port.LocalToGlobal(&p);
  EXPECT_EQ(p.h, 7 + origin.x);
  EXPECT_EQ(p.v, 5 + origin.y);
  port.GlobalToLocal(&p);
  EXPECT_EQ(p.h, 7);
  EXPECT_EQ(p.v, 5);
  port.EndDraw();
}

TEST(XPortWindow, ScrollRectMovesPixelsAndAnswersTheUncoveredArea) {
  TestWindow w(100, 80);
  XPort port;
  MacSetPort(&port);
  port.BeginDraw(w.Handle());
  RGBColor white = Rgb8(255, 255, 255), red = Rgb8(255, 0, 0);
  RGBForeColor(&white);
  Rect all = R(0, 0, 80, 100);
  PaintRect(&all);
  RGBForeColor(&red);
  Rect spot = R(10, 10, 20, 20);
  PaintRect(&spot);
  ValidateRect(w.Handle(), nullptr);
  SetOrigin(0, 5);  // logical (5, 0) is client (0, 0)
  StRegion uncovered;
  Rect area = R(5, 0, 85, 50);  // client (0, 0, 80, 50)
  // Moves the pixels 10 to the right. The red spot goes from client x 10 to 19 to x 20 to 29, and
  // white from x 0 to 9 takes its place. The uncovered strip is the left 10 columns, answered in
  // logical coordinates, so it starts at top 5.
  ScrollRect(&area, 10, 0, uncovered);
  EXPECT_TRUE(SameRegion(uncovered, StRegion(R(5, 0, 85, 10))));
  port.EndDraw();
  EXPECT_EQ(w.Pixel(25, 15), 0xFF0000u);
  EXPECT_EQ(w.Pixel(15, 15), 0xFFFFFFu);
  EXPECT_TRUE(Captured::Boxes().empty());

  // A bitmap's context has no window to scroll: the error is shown, and the
  // program goes on.
  BitmapPort b(10, 10);
  ScrollRect(&area, 1, 1, nullptr);
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("XPort\n1308"), std::string::npos) << boxes[0].text;
  MacSetPort(nullptr);
}

TEST(XPortWindow, DestroyingAPortWhileDrawingOrPaintingGivesTheContextsBack) {
  TestWindow w(50, 50);
  {
    XPort port;
    port.BeginDraw(w.Handle());
    // Two draws are open when this port goes, yet it reports once: the two boxes counted below are
    // one for each port, not one for each open begin.
    port.BeginDraw(w.Handle());
  }
  {
    XPort port;
    MacSetPort(&port);
    InvalidateRect(w.Handle(), nullptr, FALSE);
    port.BeginPaint(w.Handle());
    EXPECT_NE(port.GetBackBuffer(), nullptr);
  }
  XPort* current = reinterpret_cast<XPort*>(1);
  GetPort(&current);
  EXPECT_EQ(current, nullptr);
  // The paint was ended: nothing is left to update.
  EXPECT_FALSE(GetUpdateRect(w.Handle(), nullptr, FALSE));
  EXPECT_EQ(Captured::Boxes().size(), 2u);
  // The window still draws through a new port.
  XPort port;
  // Drawing through a new port shows that the abandoned ones left the window usable.
  port.BeginDraw(w.Handle());
  RGBColor blue = Rgb8(0, 0, 255);
  port.RGBForeColor(&blue);
  Rect r = R(0, 0, 50, 50);
  port.PaintRect(&r);
  port.EndDraw();
  EXPECT_EQ(w.Pixel(25, 25), 0x0000FFu);
}
