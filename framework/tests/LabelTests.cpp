// Pictures, static text, captions, group boxes and separator lines in a real
// window, their looks read back from the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ControlProbes.h"
#include "IconsAndPictures.h"
#include "LGroupBox.h"
#include "LPicture.h"
#include "LSeparatorLine.h"
#include "LStaticText.h"
#include "LString.h"
#include "LookFixtures.h"
#include "Regions.h"
#include "Thrown.h"
#include "UReanimator.h"
#include "URegistrar.h"
#include "UTextTraits.h"

namespace {
// Colours are written 0xRRGGBB, the order in which the pixel helpers answer them.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// Builds the bytes of a picture pane in reading order: pane, view, then the bitmap's ID. The
// view's image size of 100 x 100 differs from the test bitmap's on purpose, so a test can tell
// which of the two was used.
Record PictureRecord(PaneIDT id, int16_t width, int16_t height, int32_t left, int32_t top, ResIDT picture) {
  Record r;
  r.Pane(id, width, height, true, true, SBooleanRect{}, left, top, 0, -1);
  r.View(100, 100, 0, 0, 1, 1, 0);
  return r.I16(picture);
}

// Builds a pane followed by a title and its text traits. Captions and group boxes are both read
// from this layout.
Record CaptionRecord(PaneIDT id, int16_t width, int16_t height, int32_t left, int32_t top, const char* title,
                     int16_t textTraits) {
  Record r;
  r.Pane(id, width, height, true, true, SBooleanRect{}, left, top, 0, -1);
  // The length goes first in a single byte, so a title may have at most 255 characters.
  r.I8(uint8_t(std::strlen(title)));
  for (const char* c = title; *c != 0; ++c) r.I8(uint8_t(*c));
  return r.I16(textTraits);
}

// A picture drawn with a foreground colour of the test's choosing.
class ColouredPicture : public LPicture {
 public:
  using LPicture::LPicture;
  void DrawSelf() override {
    // Set at each draw and before the base class draws, so that the fill for a missing bitmap
    // picks it up.
    RGBForeColor(&fore);
    LPicture::DrawSelf();
  }
  // Channels have 16 bits, and the screen shows the high byte of each: 0x1111, 0xAAAA, 0x3333
  // reads back as 0x11AA33.
  RGBColor fore{0x1111, 0xAAAA, 0x3333};
};

// Adds the static text and separator looks to the window fixture, with builders for both controls.
class Labels : public LookWindowTest {
 protected:
  void SetUp() override {
    LookWindowTest::SetUp();
    // Registered before any control is built, since Build is given the look only by its ID.
    TRegistrar<LGAStaticTextImp>::Register(LStaticText::kStandardLookID);
    TRegistrar<LGASeparatorImp>::Register(LSeparatorLine::kStandardLookID);
  }
  LStaticText* Text(PaneIDT id, int16_t width, int16_t height, int32_t left, int32_t top, int16_t traits,
                    const char* title) {
    Record r = ControlRecord(id, width, height, left, top, 0, 0, 0, 0, 288, traits, title);
    return Build<LStaticText>(r, LStaticText::kStandardLookID);
  }
  LSeparatorLine* Separator(int16_t width, int16_t height, int32_t left, int32_t top) {
    // A separator is read from the same record as other controls, so it has a title too, which its
    // look does not draw.
    Record r = ControlRecord(FourCC("sep1"), width, height, left, top, 0, 0, 0, 0, 0, 0, "ignored");
    return Build<LSeparatorLine>(r, LSeparatorLine::kStandardLookID);
  }
};

// A group box whose title box can be asked for.
class OpenGroupBox : public LGroupBox {
 public:
  using LGroupBox::LGroupBox;
  Rect TitleBox() {
    // The box depends on text measured in the current port, so the pane is focused first. The port
    // stays focused on this pane, and a caller that measures for the window must focus that again.
    FocusDraw();
    Rect box;
    CalcTextBoxFrame(box);
    return box;
  }
};
}  // namespace

// ---------------------------------------------------------------------------
// Pictures

TEST_F(Labels, APictureTakesTheBitmapsSizeAndDrawsItAtTheImagesOrigin) {
  Record r = PictureRecord(FourCC("pic1"), 40, 30, 20, 20, 7100);  // 6 x 4
  LPicture* picture = Build<LPicture>(r);
  SDimension32 image;
  // The bitmap's 6 x 4 has replaced the 100 x 100 of the record.
  picture->GetImageSize(image);
  EXPECT_EQ(image.width, 6);
  EXPECT_EQ(image.height, 4);
  int32_t loaded = LoadedPictureCount();
  Repaint();
  EXPECT_EQ(LoadedPictureCount(), loaded);  // loaded for the draw, not kept
  // The pane starts at (20, 20), so that pixel is image (0, 0), (25, 20) is image (5, 0) and (22,
  // 23) is image (2, 3).
  EXPECT_EQ(Pixel(20, 20), 0xFF0000u);
  EXPECT_EQ(Pixel(25, 20), 0xFFFF00u);
  EXPECT_EQ(Pixel(20, 21), 0x808080u);
  EXPECT_EQ(Pixel(25, 22), kWhite);
  EXPECT_EQ(Pixel(22, 23), kBlack);
  // Nothing beyond the image, not stretched to the frame.
  EXPECT_EQ(Pixel(26, 20), kBackground);
  EXPECT_EQ(Pixel(20, 24), kBackground);
  // Right and bottom bounds are exclusive. This covers the frame below the four image rows,
  // columns 20 to 59 and rows 24 to 49.
  EXPECT_EQ(CountOther(20, 24, 60, 50, kBackground), 0);

  // Scrolled by (2, 1), the image moves with it.
  picture->ScrollImageTo(2, 1, false);
  Repaint();
  EXPECT_EQ(Pixel(20, 20), 0x808080u);  // image (2, 1)
  EXPECT_EQ(Pixel(23, 21), kWhite);      // image (5, 2)
  EXPECT_EQ(Pixel(20, 22), kBlack);      // image (2, 3)
  EXPECT_EQ(Pixel(24, 20), kBackground);
  EXPECT_EQ(Pixel(20, 23), kBackground);
}

TEST_F(Labels, AMissingBitmapFillsTheFrameInTheForegroundColourAndFramesItOnEveryUpdate) {
  Record r = PictureRecord(FourCC("pic2"), 40, 30, 100, 20, 7199);
  LPicture* picture = Build<LPicture>(r);
  SDimension32 image;
  picture->GetImageSize(image);
  // With no bitmap to measure, the image size from the record stands.
  EXPECT_EQ(image.width, 100);  // the record's
  EXPECT_EQ(image.height, 100);
  // Painted twice, so the second pass shows that a failed load does not change later updates.
  for (int paint = 0; paint < 2; ++paint) {
    Repaint();
    // Sampled rather than fixed, because this part only asks for one even colour that differs from
    // the background.
    uint32_t fill = Pixel(120, 35);
    EXPECT_NE(fill, kBackground);
    // The interior without the one-pixel frame: columns 101 to 138 and rows 21 to 48.
    EXPECT_EQ(CountOther(101, 21, 139, 49, fill), 0) << paint;
    // The frame in the normal pen.
    EXPECT_EQ(CountOther(100, 20, 140, 21, kBlack), 0) << paint;
    EXPECT_EQ(CountOther(100, 49, 140, 50, kBlack), 0) << paint;
    EXPECT_EQ(CountOther(100, 20, 101, 50, kBlack), 0) << paint;
    EXPECT_EQ(CountOther(139, 20, 140, 50, kBlack), 0) << paint;
    EXPECT_EQ(CountOther(140, 20, 160, 50, kBackground), 0) << paint;
  }

  // The fill is the port's foreground colour.
  Record coloured = PictureRecord(FourCC("pic3"), 40, 30, 100, 100, 7199);
  Build<ColouredPicture>(coloured);
  Repaint();
  // The fill takes the chosen colour, but the frame checked next stays black, so the foreground
  // colour does not reach it.
  EXPECT_EQ(CountOther(101, 101, 139, 129, 0x11AA33), 0);
  EXPECT_EQ(Pixel(100, 100), kBlack);
}

TEST_F(Labels, ResizingAPictureInvalidatesOnlyTheStripsAddedOrRemoved) {
  Record r = PictureRecord(FourCC("pic1"), 40, 30, 20, 20, 7100);
  LPicture* picture = Build<LPicture>(r);
  Pump();
  ValidateRect(hwnd, nullptr);
  // Both records are emptied: the system's update region and the one the test window keeps. The
  // box read later then holds only what the resize added.
  SetEmptyRgn(window->invalidated);
  picture->ResizeFrameBy(10, 0, true);  // a strip 10 wide at the right
  Rect box;
  MacGetRgnBox(window->invalidated, &box);
  // SameRect takes top, left, bottom, right. The old right edge is 20 + 40 = 60, so the new strip
  // runs from 60 to 70 over the full height.
  EXPECT_TRUE(SameRect(box, 20, 60, 50, 70)) << box.left << "," << box.top << "," << box.right << ","
                                             << box.bottom;

  // Emptied again, or the first strip would widen the box of the second.
  SetEmptyRgn(window->invalidated);
  picture->ResizeFrameBy(0, -10, true);  // a strip 10 high off the bottom
  MacGetRgnBox(window->invalidated, &box);
  // The height falls from 30 to 20, so rows 40 to 49 are uncovered, across the width of 50 that
  // the first resize left.
  EXPECT_TRUE(SameRect(box, 40, 20, 50, 70)) << box.left << "," << box.top << "," << box.right << ","
                                             << box.bottom;
}

// ---------------------------------------------------------------------------
// Static text and captions

TEST_F(Labels, StaticTextKeeps255CharactersAndAnswersTheWholeLengthOfACutCopy) {
  LStaticText* text = Text(FourCC("stx1"), 150, 20, 20, 60, 130, "");
  std::string long300(300, 'x');
  // A running alphabet instead of equal letters, so that a wrong start or a shifted copy would
  // show.
  for (size_t i = 0; i < long300.size(); ++i) long300[i] = char('a' + i % 26);
  text->SetText(long300.data(), int32_t(long300.size()));
  char buffer[300] = {};
  int32_t size = 0;
  text->GetText(buffer, sizeof buffer, &size);
  EXPECT_EQ(size, 255);
  EXPECT_EQ(std::string(buffer, 255), long300.substr(0, 255));
  // The buffer began as zeros, so no 256th character was written into it.
  EXPECT_EQ(buffer[255], 0);

  const char* twenty = "Twenty characters!!!";
  ASSERT_EQ(std::strlen(twenty), 20u);
  text->SetText(twenty, 20);
  char small[12];
  std::memset(small, '#', sizeof small);
  text->GetText(small, 10, &size);
  // The size tells the length of the whole text, not of the 10 characters copied, so a caller can
  // see that its buffer was too small.
  EXPECT_EQ(size, 20);
  EXPECT_EQ(std::string(small, 10), "Twenty cha");
  // The byte after the limit keeps its mark: the copy is neither overrun nor closed with a zero.
  EXPECT_EQ(small[10], '#');

  // Through the descriptor and the value.
  Str255 descriptor;
  text->GetDescriptor(descriptor);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(descriptor + 1), descriptor[0]), twenty);
  text->SetValue(-42);
  text->GetDescriptor(descriptor);
  // A number set as the value becomes the text, and GetValue below reads it back, sign included.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(descriptor + 1), descriptor[0]), "-42");
  EXPECT_EQ(text->GetValue(), -42);
  LStr255 into;
  text->GetText(into);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(into.ConstTextPtr() + 1), into.Length()), "-42");
}

TEST_F(Labels, StaticTextLookAnswersTheTextHeightAndItsBestRectangle) {
  LStaticText* text = Text(FourCC("stx1"), 150, 20, 20, 60, 130, "");
  int16_t height = 0;
  int32_t size = 0;
  // The answer is a 16-bit height, so a size of 2 means that the tag was known and the buffer was
  // filled.
  text->GetDataTag(0, FourCC("thei"), 2, &height, &size);
  EXPECT_EQ(size, 2);
  window->FocusDraw();
  // Measured here with the same traits as the label, so the expected figures follow whatever font
  // the machine supplies.
  UTextTraits::SetPortTextTraits(130);
  FontInfo info;
  GetFontInfo(&info);
  EXPECT_EQ(height, info.ascent + info.descent);
  EXPECT_GT(height, 0);
  text->GetDataTag(0, FourCC("zzzz"), 2, &height, &size);
  // An unknown tag is answered with size 0 and does not throw.
  EXPECT_EQ(size, 0);

  int16_t w = 0, h = 0, baseline = 0;
  ASSERT_TRUE(text->SupportsCalcBestRect());
  text->CalcBestControlRect(w, h, baseline);
  EXPECT_EQ(w, 1);  // an empty title
  // The best height includes the leading, while the text height above leaves it out.
  EXPECT_EQ(h, info.ascent + info.descent + info.leading);
  EXPECT_EQ(baseline, info.ascent);
}

TEST_F(Labels, SettingTheSameTextTraitsAgainRefreshesNothing) {
  LStaticText* text = Text(FourCC("stx1"), 150, 20, 20, 60, 130, "Label");
  Pump();
  ValidateRect(hwnd, nullptr);
  RECT update;
  text->SetTextTraitsID(130);
  // The update region was emptied before the call, so the same ID again has invalidated nothing.
  EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
  text->SetTextTraitsID(134);
  ASSERT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
  // A real change refreshes exactly the frame: 20 + 150 = 170 across and 60 + 20 = 80 down.
  EXPECT_EQ(update.left, 20);
  EXPECT_EQ(update.top, 60);
  EXPECT_EQ(update.right, 170);
  EXPECT_EQ(update.bottom, 80);
  EXPECT_EQ(text->GetTextTraitsID(), 134);
}

TEST_F(Labels, InAnInactiveWindowTextIsDimmedHalfwayToWhiteAndWhiteStaysWhite) {
  // Text is smoothed into the background at its edges: the pixels of the
  // text's own colour are counted.
  constexpr uint32_t kDimmedBlack = 0x7F7F7F;
  Text(FourCC("stx1"), 200, 20, 20, 60, 130, "Available Effects in");   // black
  Text(FourCC("stx2"), 200, 20, 20, 100, 137, "Available Categories");  // white, bold
  Repaint();
  int blackText = Count(20, 60, 220, 80, kBlack);
  int whiteText = Count(20, 100, 220, 120, kWhite);
  EXPECT_GT(blackText, 20);
  EXPECT_GT(whiteText, 20);
  // No dimmed pixels to begin with, so those counted later can only come from the inactive state.
  EXPECT_EQ(Count(20, 60, 220, 80, kDimmedBlack), 0);

  window->Deactivate();
  Repaint();
  // The same number of pixels shows that the same glyphs were drawn in another colour. Halfway
  // from 0 to 255 is 127, which is 0x7F, while white stays at 255.
  EXPECT_EQ(Count(20, 60, 220, 80, kDimmedBlack), blackText);
  EXPECT_EQ(Count(20, 60, 220, 80, kBlack), 0);
  EXPECT_EQ(Count(20, 100, 220, 120, kWhite), whiteText);

  // Below depth 4 nothing is dimmed.
  LPane::sBitDepth = 2;
  Repaint();
  EXPECT_EQ(Count(20, 60, 220, 80, kBlack), blackText);

  // Active again, black again.
  LPane::sBitDepth = 32;
  window->Activate();
  Repaint();
  EXPECT_EQ(Count(20, 60, 220, 80, kBlack), blackText);
}

TEST_F(Labels, AListNamingAStaticTextLinksTheListenerToIt) {
  LStaticText* text = Text(FourCC("stx1"), 150, 20, 20, 60, 130, "Label");
  MessageLog listener;
  UReanimator::LinkListenerToControls(&listener, window, 2330);
  // The text is found through list 2330 and never given the listener directly.
  EXPECT_TRUE(text->HasListener(&listener));
}

TEST_F(Labels, ACaptionReadsItsTitleAndTraitsAndDrawsThemUndimmed) {
  Record r = CaptionRecord(FourCC("cap1"), 150, 20, 20, 60, "Caption", 130);
  LCaption* caption = Build<LCaption>(r);
  Str255 title;
  caption->GetDescriptor(title);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Caption");
  EXPECT_EQ(caption->GetTextTraitsID(), 130);
  caption->SetValue(1234);
  EXPECT_EQ(caption->GetValue(), 1234);
  Repaint();
  int ink = Count(20, 60, 170, 80, kBlack);
  EXPECT_GT(ink, 5);
  window->Deactivate();
  Repaint();
  // Unlike static text, a caption keeps all its black pixels in an inactive window.
  EXPECT_EQ(Count(20, 60, 170, 80, kBlack), ink);

  // Every cut of the record throws -19.
  for (int32_t cut = 0; cut < r.Size(); ++cut) {
    // The data stay whole and only the length given to the stream shrinks, from nothing at all up
    // to one byte short of the record.
    LDataStream stream(r.Bytes().data(), cut);
    EXPECT_EQ(ThrownCode([&] { LCaption c(&stream); }), -19) << cut;
  }
}

// ---------------------------------------------------------------------------
// Group boxes

TEST_F(Labels, AGroupBoxWithAnEmptyTitleDrawsTheWholeRectangle) {
  Record r = CaptionRecord(FourCC("grp1"), 100, 60, 20, 20, "", 130);
  Build<OpenGroupBox>(r);
  Repaint();
  constexpr uint32_t kGrey = 0x808080;
  EXPECT_EQ(CountOther(20, 20, 120, 21, kGrey), 0);  // the top, not moved down
  EXPECT_EQ(CountOther(20, 79, 120, 80, kGrey), 0);
  EXPECT_EQ(CountOther(20, 20, 21, 80, kGrey), 0);
  EXPECT_EQ(CountOther(119, 20, 120, 80, kGrey), 0);
  // Inside the border nothing is painted, so the box would not hide what lies behind it.
  EXPECT_EQ(CountOther(21, 21, 119, 79, kBackground), 0);
}

TEST_F(Labels, AGroupBoxSetsItsTitleIntoTheTopEdge) {
  Record r = CaptionRecord(FourCC("grp1"), 150, 60, 20, 20, "Group", 130);
  auto* box = Build<OpenGroupBox>(r);
  Rect title = box->TitleBox();  // local coordinates: the window's, here
  // TitleBox left the port focused on the group box, so the window is focused again before
  // measuring.
  window->FocusDraw();
  UTextTraits::SetPortTextTraits(130);
  FontInfo info;
  GetFontInfo(&info);
  // StringWidth takes a length byte first, here 5 for the five letters.
  int16_t width = StringWidth(reinterpret_cast<const unsigned char*>("\x05Group"));
  int16_t lineHeight = int16_t(info.ascent + info.descent + info.leading);
  // The box starts 6 in from the frame's left edge, 20 + 6 = 26, and is 6 wider than the text,
  // which gives 3 pixels of room on each side.
  EXPECT_TRUE(SameRect(title, 20, 26, int16_t(20 + lineHeight), int16_t(26 + width + 6)));
  Repaint();
  constexpr uint32_t kGrey = 0x808080;
  int lineRow = 20 + lineHeight / 2;
  EXPECT_EQ(Count(20, 20, 170, 21, kGrey), 0);  // no line along the frame's top
  // The top line runs through the title's middle up to its box and on after it.
  EXPECT_EQ(CountOther(20, lineRow, title.left, lineRow + 1, kGrey), 0);
  EXPECT_EQ(CountOther(title.right, lineRow, 170, lineRow + 1, kGrey), 0);
  // The line is broken over the whole width of the title box, not just behind the letters.
  EXPECT_EQ(Count(title.left, lineRow, title.right, lineRow + 1, kGrey), 0);
  // The sides start at the lowered top line and not at the frame's top, and the check of the rows
  // above it confirms that.
  EXPECT_EQ(CountOther(20, lineRow, 21, 80, kGrey), 0);  // the left side from there down
  EXPECT_EQ(CountOther(169, lineRow, 170, 80, kGrey), 0);
  EXPECT_EQ(CountOther(20, 79, 170, 80, kGrey), 0);
  EXPECT_EQ(Count(20, 20, 170, lineRow, kGrey), 0);
  // The title in the traits' black, 3 pixels inside its box, on the window's
  // background.
  int ink = Count(title.left, title.top, title.right, title.bottom, kBlack);
  EXPECT_GT(ink, 5);
  EXPECT_EQ(CountOther(title.left, title.top, title.left + 3, title.bottom, kBackground), 0);
}

TEST_F(Labels, ACentredTitleWiderThanTheFrameStartsLeftOfIt) {
  // Text traits 131 is centred.
  Record r = CaptionRecord(FourCC("grp1"), 20, 40, 20, 20, "A much wider title", 131);
  auto* box = Build<OpenGroupBox>(r);
  Rect title = box->TitleBox();
  // The literal is split because "\x12A" would be read as one longer hex escape. The length is
  // 0x12 = 18. The width is measured in the traits that TitleBox left in the port, so nothing may
  // refocus in between.
  int16_t w = StringWidth(reinterpret_cast<const unsigned char*>("\x12" "A much wider title")) + 6;
  // The shift rounds down for a negative difference, where a division would round towards zero.
  // With w = 101, (20 - 101) >> 1 is -41, but -81 / 2 is -40.
  EXPECT_EQ(title.left, int16_t(20 + ((20 - w) >> 1)));
  EXPECT_LT(title.left, 20);  // left of the frame
  EXPECT_EQ(title.right, title.left + w);

  // The default traits are left-justified: 6 in from the left edge.
  Record left = CaptionRecord(FourCC("grp2"), 200, 40, 20, 20, "Left", 0);
  auto* box2 = Build<OpenGroupBox>(left);
  Rect t2 = box2->TitleBox();
  EXPECT_EQ(t2.left, 26);
  // Measured in the port as box2 left it, so this line must follow its TitleBox call.
  EXPECT_EQ(t2.right, 26 + StringWidth(reinterpret_cast<const unsigned char*>("\x04Left")) + 6);
}

TEST_F(Labels, AtADepthOfTwoOrLessTheGroupBoxBorderDrawsNothing) {
  Record r = CaptionRecord(FourCC("grp1"), 100, 60, 20, 20, "", 130);
  Build<OpenGroupBox>(r);
  LPane::sBitDepth = 2;
  EXPECT_NO_THROW(Repaint());
  // Looks two pixels beyond the frame on each side, so a border drawn slightly outside it would be
  // caught as well.
  EXPECT_EQ(CountOther(18, 18, 122, 82, kBackground), 0);
}

// ---------------------------------------------------------------------------
// Separator lines

TEST_F(Labels, SeparatorsDrawADarkAndALightLineAcrossOrDownTheirFrame) {
  constexpr uint32_t kDark = 0x888888;
  // 100 x 4 at (20, 20): dark in row 22 from 20 to 117, light in row 23 from 21 to 118.
  LSeparatorLine* wide = Separator(100, 4, 20, 20);
  // 4 x 100 at (150, 20): dark in column 152, light in column 153.
  LSeparatorLine* tall = Separator(4, 100, 150, 20);
  // 10 x 10 at (200, 20): vertical, dark in column 205 rows 20..27, light in 206 rows 21..28.
  LSeparatorLine* square = Separator(10, 10, 200, 20);
  Repaint();
  EXPECT_EQ(CountOther(20, 22, 118, 23, kDark), 0);
  // The dark line ends two pixels short of the frame's right edge at 120, leaving room for the
  // light line, which is shifted by one.
  EXPECT_EQ(Pixel(118, 22), kBackground);
  EXPECT_EQ(CountOther(21, 23, 119, 24, kWhite), 0);
  // The light line lies one pixel right of and below the dark one, so the first pixel of its row
  // stays background.
  EXPECT_EQ(Pixel(20, 23), kBackground);
  EXPECT_EQ(Pixel(119, 23), kBackground);
  EXPECT_EQ(CountOther(20, 20, 120, 22, kBackground), 0);

  EXPECT_EQ(CountOther(152, 20, 153, 118, kDark), 0);
  EXPECT_EQ(Pixel(152, 118), kBackground);
  EXPECT_EQ(CountOther(153, 21, 154, 119, kWhite), 0);
  EXPECT_EQ(Pixel(153, 20), kBackground);
  EXPECT_EQ(CountOther(150, 20, 152, 120, kBackground), 0);

  EXPECT_EQ(CountOther(205, 20, 206, 28, kDark), 0);
  EXPECT_EQ(CountOther(206, 21, 207, 29, kWhite), 0);
  EXPECT_EQ(CountOther(200, 20, 205, 30, kBackground), 0);
  // Only a frame wider than it is high is horizontal, so the 10 x 10 square counts as vertical.
  // The cast relies on SetUp having registered this look for separators.
  EXPECT_FALSE(static_cast<LGASeparatorImp*>(square->GetControlImp())->IsHorizontal());
  EXPECT_TRUE(static_cast<LGASeparatorImp*>(wide->GetControlImp())->IsHorizontal());
  EXPECT_FALSE(static_cast<LGASeparatorImp*>(tall->GetControlImp())->IsHorizontal());
}

TEST_F(Labels, ADisabledOrInactiveSeparatorUsesRampColoursFourAndTwo) {
  constexpr uint32_t kRamp4 = 0xBBBBBB, kRamp2 = 0xDDDDDD;
  LSeparatorLine* line = Separator(100, 4, 20, 20);
  line->Disable();
  Repaint();
  EXPECT_EQ(CountOther(20, 22, 118, 23, kRamp4), 0);
  EXPECT_EQ(CountOther(21, 23, 119, 24, kRamp2), 0);
  // Enabled again first, and checked to be dark, so the pale colours after Deactivate cannot be
  // left over from the disabled state.
  line->Enable();
  Repaint();
  EXPECT_EQ(CountOther(20, 22, 118, 23, 0x888888), 0);
  window->Deactivate();
  Repaint();
  EXPECT_EQ(CountOther(20, 22, 118, 23, kRamp4), 0);
  EXPECT_EQ(CountOther(21, 23, 119, 24, kRamp2), 0);
}

TEST_F(Labels, BelowDepthFourASeparatorDrawsNothing) {
  Separator(100, 4, 20, 20);
  Separator(4, 100, 150, 20);
  LPane::sBitDepth = 2;
  EXPECT_NO_THROW(Repaint());
  // One area around both separators, with a margin of two pixels or more beyond each frame.
  EXPECT_EQ(CountOther(18, 18, 160, 124, kBackground), 0);
}

TEST_F(Labels, AClickOnASeparatorEndsWithNoChangeAndNoBroadcast) {
  // Ten pixels high, so that the click at (50, 25) falls well inside the frame.
  LSeparatorLine* line = Separator(100, 10, 20, 20);
  MessageLog log;
  line->AddListener(&log);
  // Given a message of its own, so that a broadcast would have something to carry to the log.
  line->SetValueMessage(77);
  Repaint();
  // Taken after a repaint and before the click, so that a pressed look left behind would differ
  // from it.
  std::vector<uint32_t> before = Grab(20, 20, 120, 30);
  ASSERT_TRUE(MoveOver(window, 50, 25));
  ASSERT_TRUE(Button(window, true));
  ASSERT_TRUE(Button(window, false));
  Pump(20);
  EXPECT_TRUE(log.messages.empty());
  EXPECT_EQ(Grab(20, 20, 120, 30), before);
}
