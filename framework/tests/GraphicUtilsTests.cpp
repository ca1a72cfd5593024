/*
 * Paints with the drawing helpers into 40 x 40 bitmaps and checks the pixels they leave; the
 * colour ramp, colour arithmetic, depth loop and cursor are tested as well. The helpers paint into
 * the current port, which a new BitmapPort becomes, so a test needs MacSetPort only to switch
 * between ports. Line and frame tests describe the outcome in an Expected and compare the whole
 * bitmap, so a stray pixel fails too. Picture and icon tests load resources in a fixture and
 * compare with a plain drawing or count colours. A bitmap used for several drawings is filled
 * again in between.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "IconsAndPictures.h"
#include "PortFixtures.h"
#include "Regions.h"
#include "UCursor.h"
#include "UDrawingState.h"
#include "UDrawingUtils.h"
#include "UGAColorRamp.h"
#include "UGraphicUtils.h"

namespace {
constexpr int kSize = 40;
constexpr uint32_t kWhite = 0xFFFFFF;
// Test resources (TestResources.rdef).
constexpr int16_t kPicture = 7100;  // 6 x 4, 8 bits
constexpr int16_t kIcon = 7101;     // 32 x 32, opaque in the top-left 12 x 11
constexpr int16_t kCursor = 7102;   // hot spot (5, 6)
constexpr uint32_t kIconColour = 0xC04010;

const RGBColor kRed{0xFFFF, 0, 0}, kGreen{0, 0xFFFF, 0}, kBlue{0, 0, 0xFFFF}, kYellow{0xFFFF, 0xFFFF, 0};

// Keeps the high byte of each 16-bit component, in the order red, green, blue: {0xCCCC, 0xCCCC,
// 0xFFFF} becomes 0xCCCCFF.
uint32_t Rgb(const RGBColor& c) {
  return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
}

// The expected picture: white but for the pixels set.
class Expected {
 public:
  // A later Set replaces an earlier one at the same point. The frame tests rely on this when they
  // lay corner colours over the ends of the sides.
  void Set(int x, int y, uint32_t rgb) { mPixels[{x, y}] = rgb; }
  // Pixels from (x, y) stepping by (dx, dy), count of them.
  void Run(int x, int y, int dx, int dy, int count, uint32_t rgb) {
    // The start counts as the first pixel: Run(7, 16, 0, -1, 5, ...) sets y 16 down to 12.
    for (int i = 0; i < count; ++i) Set(x + i * dx, y + i * dy, rgb);
  }
  uint32_t At(int x, int y) const {
    auto it = mPixels.find({x, y});
    // A pixel never set is expected to be white, so Check works only on a bitmap that was white
    // before the drawing.
    return it == mPixels.end() ? kWhite : it->second;
  }
  // Every pixel of the bitmap against the expectation.
  void Check(const BitmapPort& b) const {
    // Every mismatch is counted but only the first five are reported, so a drawing that is wrong
    // all over does not flood the log. The final check still shows the full count.
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (b.Pixel(x, y) != At(x, y) && ++wrong <= 5) {
          ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << b.Pixel(x, y) << ", not " << At(x, y);
        }
    EXPECT_EQ(wrong, 0);
  }

 private:
  std::map<std::pair<int, int>, uint32_t> mPixels;
};
}  // namespace

TEST(ColorRamp, TheTwentyColours) {
  // The greys fall by 0x1111 a step only up to index 11. The last four are out of order, 0x2222,
  // 0x0000, 0x3333, 0x1111, so they cannot be worked out from the index.
  const uint16_t greys[16] = {0xFFFF, 0xEEEE, 0xDDDD, 0xCCCC, 0xBBBB, 0xAAAA, 0x9999, 0x8888,
                              0x7777, 0x6666, 0x5555, 0x4444, 0x2222, 0x0000, 0x3333, 0x1111};
  const RGBColor blues[4] = {{0xCCCC, 0xCCCC, 0xFFFF}, {0x9999, 0x9999, 0xFFFF},
                             {0x6666, 0x6666, 0xCCCC}, {0x3333, 0x3333, 0x9999}};
  BitmapPort b(kSize, kSize);
  for (int8_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(int(i));
    RGBColor expected = i < 16 ? RGBColor{greys[i], greys[i], greys[i]} : blues[i - 16];
    RGBColor c = UGAColorRamp::GetColor(i);
    EXPECT_EQ(c.red, expected.red);
    EXPECT_EQ(c.green, expected.green);
    EXPECT_EQ(c.blue, expected.blue);
    // Starts with values that no ramp colour has, so the check on blue shows that this overload
    // wrote its result.
    RGBColor other{1, 2, 3};
    UGAColorRamp::GetColor(i, other);
    EXPECT_EQ(other.blue, expected.blue);
    // On the bitmap, each colour's high bytes.
    UGraphicUtils::PaintColorPixel(i, 0, c);
    EXPECT_EQ(b.Pixel(i, 0), Rgb(expected));
  }
  RGBColor focus;
  UGAColorRamp::GetFocusAccentColor(focus);
  EXPECT_EQ(focus.red, 0x7777);
  EXPECT_EQ(focus.blue, 0x7777);
}

TEST(ColorArithmetic, DarkenAndLighten) {
  RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
  RGBColor d = UGraphicUtils::Darken(white);
  EXPECT_EQ(d.red, 0x7FFF);
  EXPECT_EQ(d.green, 0x7FFF);
  EXPECT_EQ(d.blue, 0x7FFF);
  RGBColor l = UGraphicUtils::Lighten(black);
  EXPECT_EQ(l.red, 0x7FFF);
  EXPECT_EQ(l.green, 0x7FFF);
  EXPECT_EQ(l.blue, 0x7FFF);
  // Darken halves a component and drops the remainder: 0x0003 gives 1 and 0x8001 gives 0x4000.
  // Lighten takes the mean with 0xFFFF: (0x0003 + 0xFFFF) / 2 is 0x8001. For 0xFFFE the sum is
  // 0x1FFFD, so it has to be formed in more than 16 bits to give 0xFFFE.
  RGBColor odd{0x0003, 0x8001, 0xFFFE};
  d = UGraphicUtils::Darken(odd);
  EXPECT_EQ(d.red, 0x0001);
  EXPECT_EQ(d.green, 0x4000);
  l = UGraphicUtils::Lighten(odd);
  EXPECT_EQ(l.red, 0x8001);
  EXPECT_EQ(l.blue, 0xFFFE);
}

// With no current port nothing is painted anywhere, not even in the port
// that was current last; with the port current the same call paints.
TEST(GraphicUtils, PaintColorPixelWithoutAPortDoesNothing) {
  // Read before the bitmap is made, since making it changes the current port. The last line puts
  // this port back.
  XPort* saved = UQDGlobals::GetCurrentPort();
  BitmapPort b(kSize, kSize);
  ASSERT_NE(UQDGlobals::GetCurrentPort(), nullptr);
  MacSetPort(nullptr);
  // The points include the first and last pixel of the bitmap, (0, 0) and (39, 39).
  for (int16_t at : {0, 1, 20, 39}) UGraphicUtils::PaintColorPixel(at, at, kRed);
  Expected untouched;
  untouched.Check(b);

  MacSetPort(&b.port);
  UGraphicUtils::PaintColorPixel(20, 20, kRed);
  Expected painted;
  painted.Set(20, 20, Rgb(kRed));
  painted.Check(b);
  MacSetPort(saved);
}

TEST(GraphicUtils, SidesLeaveOutTheirLastPoint) {
  BitmapPort b(kSize, kSize);
  RGBForeColor(&kRed);
  // The rectangle covers x 5 to 29 and y 10 to 19; right and bottom are exclusive. The frame,
  // bevel and corner tests use the same one.
  const Rect r{10, 5, 20, 30};  // top, left, bottom, right
  // The four insets are top, left, bottom and right. The line therefore runs at x 5 + 2 = 7 and y
  // 10 + 1 = 11, starts at y 19 - 3 = 16 and ends at x 29 - 4 = 25. The corner (7, 11) is left out
  // by the first leg and painted as the start of the second.
  UGraphicUtils::TopLeftSide(r, 1, 2, 3, 4);
  Expected e;
  // Up from (7, 16) to (7, 11), then along to (25, 11), the last left out.
  e.Run(7, 16, 0, -1, 5, 0xFF0000);
  e.Run(7, 11, 1, 0, 18, 0xFF0000);
  e.Check(b);

  b.Fill(kWhite);
  UGraphicUtils::BottomRightSide(r, 1, 2, 3, 4);
  Expected f;
  // Along from (7, 16) to (25, 16), then up to (25, 11), the last left out.
  f.Run(7, 16, 1, 0, 18, 0xFF0000);
  f.Run(25, 16, 0, -1, 5, 0xFF0000);
  f.Check(b);

  b.Fill(kWhite);
  // With no insets, a notch of 2 stops the bottom line at x 29 - 2 = 27, climbs 2 rows to y 17 and
  // goes out to x 29 before the right side begins.
  UGraphicUtils::BottomRightSideWithNotch(r, 0, 0, 0, 0, 2);
  Expected g;
  // (5, 19) -> (27, 19) -> (27, 17) -> (29, 17) -> (29, 10).
  g.Run(5, 19, 1, 0, 22, 0xFF0000);
  g.Run(27, 19, 0, -1, 2, 0xFF0000);
  g.Run(27, 17, 1, 0, 2, 0xFF0000);
  g.Run(29, 17, 0, -1, 7, 0xFF0000);
  g.Check(b);

  b.Fill(kWhite);
  // A Point is given as vertical, then horizontal, so this line runs from x 2 to x 9 on row 3. It
  // leaves out (9, 3), which ContinueLine then paints as its own first pixel on the way to (9, 6).
  UGraphicUtils::DrawLine(Point{3, 2}, Point{3, 9});
  UGraphicUtils::ContinueLine(Point{6, 9});
  Expected h;
  h.Run(2, 3, 1, 0, 7, 0xFF0000);
  h.Run(9, 3, 0, 1, 3, 0xFF0000);
  h.Check(b);
}

TEST(GraphicUtils, AngledCornerFrameWithoutCutPaintsTheCornersInTheSecondColour) {
  BitmapPort b(kSize, kSize);
  const Rect r{10, 5, 20, 30};
  const RGBColor colours[2] = {kRed, kGreen};
  UGraphicUtils::AngledCornerFrame(r, colours, 0);
  Expected e;
  e.Run(5, 10, 1, 0, 25, 0xFF0000);
  e.Run(5, 19, 1, 0, 25, 0xFF0000);
  e.Run(5, 10, 0, 1, 10, 0xFF0000);
  e.Run(29, 10, 0, 1, 10, 0xFF0000);
  // Set after the four runs, because those cover the corners too and the second colour has to win
  // there.
  for (auto [x, y] : {std::pair{5, 10}, {29, 10}, {29, 19}, {5, 19}}) e.Set(x, y, 0x00FF00);
  e.Check(b);
}

TEST(GraphicUtils, AngledCornerFrameCutsEachCornerWithAThreePixelDiagonal) {
  BitmapPort b(kSize, kSize);
  const Rect r{10, 5, 20, 30};
  // The first colour is for the sides and the rest for the diagonal, which has cut + 1 pixels. A
  // cut of 2 therefore reads four colours, and a cut of 0 reads two.
  const RGBColor colours[4] = {kRed, kGreen, kBlue, kYellow};
  UGraphicUtils::AngledCornerFrame(r, colours, 2);
  Expected e;
  // The sides stop two pixels short of each corner.
  e.Run(7, 10, 1, 0, 21, 0xFF0000);  // top: x 7 to 27
  e.Run(7, 19, 1, 0, 21, 0xFF0000);  // bottom
  e.Run(5, 12, 0, 1, 6, 0xFF0000);   // left: y 12 to 17
  e.Run(29, 12, 0, 1, 6, 0xFF0000);  // right
  const uint32_t diagonal[3] = {0x00FF00, 0x0000FF, 0xFFFF00};
  // Each diagonal goes from the left or right side toward the top or bottom: at the top left (5,
  // 12), (6, 11), (7, 10). Its two ends lie on the last pixels of the sides and replace their red.
  for (int i = 0; i <= 2; ++i) {
    e.Set(5 + i, 12 - i, diagonal[i]);   // top left
    e.Set(29 - i, 12 - i, diagonal[i]);  // top right
    e.Set(29 - i, 17 + i, diagonal[i]);  // bottom right
    e.Set(5 + i, 17 + i, diagonal[i]);   // bottom left
  }
  e.Check(b);
  EXPECT_EQ(b.Pixel(5, 10), kWhite);
  EXPECT_EQ(b.Pixel(6, 11), 0x0000FFu);
}

TEST(GraphicUtils, BevelledEdgeOfTwoDrawsTwoNestedSides) {
  BitmapPort b(kSize, kSize);
  const Rect r{10, 5, 20, 30};
  const RGBColor colours[2] = {kRed, kGreen};
  // Each level uses the next colour and a rectangle one pixel further in. The second level works
  // on x 6 to 28 and y 11 to 18, so both its legs are two pixels shorter, 7 and 22 instead of 9
  // and 24.
  UGraphicUtils::BevelledEdge(r, rectEdges_TopLeft, colours, 2);
  Expected e;
  e.Run(5, 19, 0, -1, 9, 0xFF0000);   // up the left, (5, 19) to (5, 11)
  e.Run(5, 10, 1, 0, 24, 0xFF0000);   // along the top to (28, 10)
  e.Run(6, 18, 0, -1, 7, 0x00FF00);   // inset by 1
  e.Run(6, 11, 1, 0, 22, 0x00FF00);
  e.Check(b);

  b.Fill(kWhite);
  // The bottom left corner (5, 19) belongs to the other pair of sides, so this one starts at x 6.
  // It is drawn toward (29, 11) and leaves that point out, ending at (29, 12).
  UGraphicUtils::BevelledEdge(r, rectEdges_BottomRight, colours, 2);
  Expected f;
  f.Run(6, 19, 1, 0, 23, 0xFF0000);   // along the bottom from (6, 19)
  f.Run(29, 19, 0, -1, 8, 0xFF0000);  // up the right to (29, 12)
  f.Run(7, 18, 1, 0, 21, 0x00FF00);
  f.Run(28, 18, 0, -1, 6, 0x00FF00);
  f.Check(b);
}

TEST(GraphicUtils, BevelledEdgeOfOneIsOneSideAndAnotherEdgeIsNothing) {
  BitmapPort b(kSize, kSize);
  const Rect r{10, 5, 20, 30};
  const RGBColor colours[2] = {kRed, kGreen};
  UGraphicUtils::BevelledEdge(r, rectEdges_TopLeft, colours, 1);
  Expected e;
  e.Run(5, 19, 0, -1, 9, 0xFF0000);
  e.Run(5, 10, 1, 0, 24, 0xFF0000);
  e.Check(b);
  b.Fill(kWhite);
  // The value 3 is neither of the two edge pairs, so all 1600 pixels must stay white.
  UGraphicUtils::BevelledEdge(r, ERectEdges(3), colours, 2);
  EXPECT_EQ(b.CountAll(kWhite), kSize * kSize);
}

TEST(GraphicUtils, CornerPixelsStepInward) {
  BitmapPort b(kSize, kSize);
  const Rect r{10, 5, 20, 30};
  const RGBColor colours[3] = {kRed, kGreen, kBlue};
  // Each colour goes one pixel further in on both axes, from (29, 10) to (28, 11) to (27, 12). The
  // count decides how many colours are read: the next call paints one pixel from the same array.
  // Corner 5 paints nothing.
  UGraphicUtils::PaintCornerPixels(r, rectCorners_TopRight, colours, 3);
  UGraphicUtils::PaintCornerPixels(r, rectCorners_BottomLeft, colours, 1);
  UGraphicUtils::PaintCornerPixels(r, ERectCorners(5), colours, 3);
  Expected e;
  e.Set(29, 10, 0xFF0000);
  e.Set(28, 11, 0x00FF00);
  e.Set(27, 12, 0x0000FF);
  e.Set(5, 19, 0xFF0000);
  e.Check(b);
  UGraphicUtils::PaintCornerPixels(r, rectCorners_TopLeft, colours, 2);
  UGraphicUtils::PaintCornerPixels(r, rectCorners_BottomRight, colours, 2);
  EXPECT_EQ(b.Pixel(5, 10), 0xFF0000u);
  EXPECT_EQ(b.Pixel(6, 11), 0x00FF00u);
  EXPECT_EQ(b.Pixel(29, 19), 0xFF0000u);
  EXPECT_EQ(b.Pixel(28, 18), 0x00FF00u);
}

TEST(GraphicUtils, NoCornerPixelFrameIsARoundedFrame) {
  BitmapPort b(kSize, kSize);
  const Rect r{10, 5, 20, 30};
  // No colour is set, so the frame comes out in the new port's black. Only sample points are
  // checked: two corners, a point on each side and one inside.
  UGraphicUtils::NoCornerPixelFrame(r);
  EXPECT_EQ(b.Pixel(5, 10), kWhite);   // the corners left out
  EXPECT_EQ(b.Pixel(29, 19), kWhite);
  EXPECT_EQ(b.Pixel(15, 10), 0u);      // the sides drawn
  EXPECT_EQ(b.Pixel(5, 15), 0u);
  EXPECT_EQ(b.Pixel(29, 15), 0u);
  EXPECT_EQ(b.Pixel(15, 19), 0u);
  EXPECT_EQ(b.Pixel(15, 15), kWhite);
}

namespace {
// The test picture drawn plainly at (2, 3), 6 x 4.
class PictureOnPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ground is a colour the picture does not contain, so an untouched pixel can be told from
    // a painted one. The reference is drawn first; the port is then switched so that the test
    // bodies paint into b and leave plain alone.
    plain.Fill(0x123456);
    MacSetPort(&plain.port);
    DrawPicture(picture, &where);
    b.Fill(0x123456);
    MacSetPort(&b.port);
    ASSERT_NE(picture.Get(), nullptr);
  }
  BitmapPort plain{kSize, kSize};
  BitmapPort b{kSize, kSize};
  StResPicture picture{kPicture};
  // Covers x 2 to 7 and y 3 to 6, the picture's own 6 x 4, so it is drawn without scaling and each
  // pixel can be compared.
  Rect where{3, 2, 7, 8};
};

// Each channel halfway toward m, rounded down.
uint32_t Toward(uint32_t p, int m) {
  uint32_t out = 0;
  // Works on one 8-bit channel at a time so that no carry reaches the next: 0xFF toward 0x33 is
  // (255 + 51) / 2 = 153, or 0x99.
  for (int shift : {16, 8, 0}) out |= uint32_t((((p >> shift) & 0xFF) + m) / 2) << shift;
  return out;
}
}  // namespace

TEST_F(PictureOnPort, ThePictureAsDescribed) {
  // Fixes what the reference drawing holds, since the tests after this one take their expected
  // pixels from it. The two last checks are points just outside the left and right edges.
  const uint32_t top[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFF00FF, 0xFFFF00};
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(plain.Pixel(2 + x, 3), top[x]);
    EXPECT_EQ(plain.Pixel(2 + x, 4), 0x808080u);
    EXPECT_EQ(plain.Pixel(2 + x, 5), 0xFFFFFFu);
    EXPECT_EQ(plain.Pixel(2 + x, 6), 0x000000u);
  }
  EXPECT_EQ(plain.Pixel(1, 3), 0x123456u);
  EXPECT_EQ(plain.Pixel(8, 6), 0x123456u);
}

TEST_F(PictureOnPort, SelectedAtDepthFourIsThePlainPicture) {
  // At depth 4 the selection does not blend. The 10 x 10 area compared also takes in a margin of
  // ground around the picture.
  UGraphicUtils::DrawPictGraphic(picture, where, kTransformSelected, 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b.Pixel(x, y), plain.Pixel(x, y)) << x << "," << y;
}

TEST_F(PictureOnPort, SelectedAtDepthEightMovesHalfwayTowardTheMeanOfRampNineAndBlack) {
  UGraphicUtils::DrawPictGraphic(picture, where, kTransformSelected, 8);
  // The mean is 0x33, or 51. Ground pixels must not be blended, so the loop goes beyond the
  // picture on all sides.
  const int mean = (0x66 + 0x00) / 2;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      bool inside = x >= 2 && x < 8 && y >= 3 && y < 7;
      EXPECT_EQ(b.Pixel(x, y), inside ? Toward(plain.Pixel(x, y), mean) : 0x123456u) << x << "," << y;
    }
  EXPECT_EQ(b.Pixel(2, 3), 0x991919u);  // red: (255 + 51) / 2, 51 / 2, 51 / 2
}

TEST_F(PictureOnPort, DisabledAtDepthEightMovesTowardTheMeanOfRampsSevenAndOne) {
  UGraphicUtils::DrawPictGraphic(picture, where, kTransformDisabled, 8);
  // (136 + 238) / 2 is 187, or 0xBB; a black pixel thus becomes 93, or 0x5D.
  const int mean = (0x88 + 0xEE) / 2;
  for (int y = 3; y < 7; ++y)
    for (int x = 2; x < 8; ++x) EXPECT_EQ(b.Pixel(x, y), Toward(plain.Pixel(x, y), mean)) << x << "," << y;
  EXPECT_EQ(b.Pixel(2, 6), 0x5D5D5Du);  // black: 187 / 2
}

TEST_F(PictureOnPort, DisabledAtDepthFourPaintsTheFrameWithThePenPattern) {
  // Blue differs from the black that the call paints with, so the check below can tell whether the
  // caller's foreground colour came back.
  RGBForeColor(&kBlue);
  LOGPEN before;
  GetPenState(&before);
  UGraphicUtils::DrawPictGraphic(picture, where, kTransformDisabled, 4);
  // The grey pattern slot is all zero, which paints in the foreground colour:
  // black, after the pen was normalised.
  EXPECT_EQ(b.Count(0x000000, 2, 3, 8, 7), 24);
  // The pen and the colours are given back.
  RGBColor fore;
  GetForeColor(&fore);
  EXPECT_EQ(Rgb(fore), 0x0000FFu);
  LOGPEN after;
  GetPenState(&after);
  EXPECT_EQ(after.lopnStyle, before.lopnStyle);
  EXPECT_EQ(after.lopnColor, before.lopnColor);
}

TEST_F(PictureOnPort, OtherTransformsAndNoPictureDrawNothingMore) {
  // The value 7 is neither selected nor disabled: the picture is drawn and nothing is laid over
  // it.
  UGraphicUtils::DrawPictGraphic(picture, where, 7, 8);
  for (int y = 3; y < 7; ++y)
    for (int x = 2; x < 8; ++x) EXPECT_EQ(b.Pixel(x, y), plain.Pixel(x, y));
  b.Fill(0x123456);
  // With no picture even the blend is left out, so the ground stays whole.
  UGraphicUtils::DrawPictGraphic(nullptr, where, kTransformSelected, 8);
  EXPECT_EQ(b.CountAll(0x123456), kSize * kSize);
}

TEST(GraphicUtils, BlendGraphicOnRawPixels) {
  BitmapPort b(kSize, kSize);
  b.Fill(0x204060);
  // The blend target is the mean of the two colours, and each pixel then moves halfway toward it.
  // Green goes from 0x40 toward 0x30 and becomes 0x38. The rectangle covers x 1 to 3 and y 1 to 2,
  // six pixels; (4, 1) and (1, 3) are the first points outside.
  UGraphicUtils::BlendGraphic(Rect{1, 1, 3, 4}, RGBColor{0x1000, 0x2000, 0x30FF}, RGBColor{0x3000, 0x4000, 0x5000});
  // m = (0x20, 0x30, 0x40); each channel (p + m) / 2.
  EXPECT_EQ(b.Pixel(1, 1), 0x203850u);
  EXPECT_EQ(b.Pixel(3, 2), 0x203850u);
  EXPECT_EQ(b.Pixel(4, 1), 0x204060u);
  EXPECT_EQ(b.Pixel(1, 3), 0x204060u);
  EXPECT_EQ(b.Count(0x203850, 0, 0, kSize, kSize), 6);
}

namespace {
class IconOnPort : public ::testing::Test {
 protected:
  void SetUp() override {
    icon = GetCIcon(kIcon);
    ASSERT_NE(icon, nullptr);
  }
  void TearDown() override { DisposeCIcon(icon); }
  BitmapPort b{kSize, kSize};
  HICON icon = nullptr;
  // The icon's full 32 x 32 placed at (2, 4), so its opaque part falls on x 2 to 13 and y 4 to 14,
  // the area the tests count in.
  Rect where{4, 2, 36, 34};
};
}  // namespace

TEST_F(IconOnPort, PlainIconIsOpaqueOnlyInItsTopLeftCorner) {
  UGraphicUtils::DrawCIconGraphic(icon, where, kTransformNone, 8);
  EXPECT_EQ(b.Count(kIconColour, 2, 4, 14, 15), 12 * 11);
  // The same count over the whole bitmap shows that the icon's colour appears nowhere outside the
  // opaque part.
  EXPECT_EQ(b.CountAll(kIconColour), 12 * 11);
  EXPECT_EQ(b.CountAll(kWhite), kSize * kSize - 12 * 11);
}

TEST_F(IconOnPort, SelectedAtDepthEightPaintsTheShapeInRampNine) {
  // At depth 8 a transform replaces the icon's own colours with one flat grey, ramp 9 for selected
  // and ramp 7 for disabled, and leaves the transparent part alone. At depth 4 the selected icon
  // keeps its colours.
  UGraphicUtils::DrawCIconGraphic(icon, where, kTransformSelected, 8);
  EXPECT_EQ(b.Count(0x666666, 2, 4, 14, 15), 12 * 11);
  EXPECT_EQ(b.CountAll(kWhite), kSize * kSize - 12 * 11);
  b.Fill(kWhite);
  UGraphicUtils::DrawCIconGraphic(icon, where, kTransformDisabled, 8);
  EXPECT_EQ(b.Count(0x888888, 2, 4, 14, 15), 12 * 11);
  EXPECT_EQ(b.CountAll(kWhite), kSize * kSize - 12 * 11);
  b.Fill(kWhite);
  UGraphicUtils::DrawCIconGraphic(icon, where, kTransformSelected, 4);
  EXPECT_EQ(b.CountAll(kIconColour), 12 * 11);
  // Nothing is checked afterwards: a null icon only has to be accepted without a crash.
  UGraphicUtils::DrawCIconGraphic(nullptr, where, kTransformSelected, 8);
}

TEST(DrawLoop, RunsOnceWithTheDisplaysDepthAndRestoresTheClip) {
  BitmapPort b(kSize, kSize);
  // The region takes left, top, right, bottom, while the Rect given to the loop starts with top.
  // Both describe the same area.
  StRegion clip(1, 2, 30, 31);
  SetClip(clip);
  HDC screen = GetDC(nullptr);
  // The depth is bits per pixel times colour planes, read from the display and not from the
  // bitmap.
  const int expected = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  int runs = 0;
  {
    StColorDrawLoop loop(Rect{2, 1, 31, 30});
    int16_t depth = 0;
    while (loop.NextDepth(depth)) {
      ++runs;
      EXPECT_EQ(depth, expected);
      // Changes the clip inside the loop on purpose. The clip is read again only after the block
      // has ended and the loop object is gone, so finding the old box shows that it was restored.
      ClipRect(&Rect_0000);
    }
    EXPECT_FALSE(loop.NextDepth(depth));
  }
  EXPECT_EQ(runs, 1);
  StRegion now;
  ASSERT_TRUE(GetClip(now));
  Rect box;
  MacGetRgnBox(now, &box);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.top, 2);
  EXPECT_EQ(box.right, 30);
  EXPECT_EQ(box.bottom, 31);
  EXPECT_TRUE(UDrawingUtils::IsActiveScreenDevice(nullptr));
}

TEST(Cursor, SetFromTheResourceOrTheArrow) {
  UCursor::InitTheCursor();
  // For a shared cursor Windows returns the same handle on each load, so handles can be compared
  // directly and need no destroying.
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  UCursor::SetTheCursor(kCursor);
  EXPECT_EQ(UCursor::sCurrentID, kCursor);
  HCURSOR mine = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kCursor));
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetCursor(), mine);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(mine, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 5u);
  EXPECT_EQ(info.yHotspot, 6u);
  // GetIconInfo makes new bitmaps that the caller has to delete; a cursor without colour has no
  // colour bitmap.
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);

  // No such cursor: the arrow, and the ID 0.
  UCursor::SetTheCursor(7199);
  EXPECT_EQ(UCursor::sCurrentID, 0);
  EXPECT_EQ(GetCursor(), arrow);

  // Goes back to the test cursor first, so that the ID 0 has something to change.
  UCursor::SetTheCursor(kCursor);
  UCursor::SetTheCursor(0);
  EXPECT_EQ(UCursor::sCurrentID, 0);
  EXPECT_EQ(GetCursor(), arrow);

  // Forgetting the ID changes no cursor.
  UCursor::SetTheCursor(kCursor);
  UCursor::InitTheCursor();
  EXPECT_EQ(UCursor::sCurrentID, 0);
  EXPECT_EQ(GetCursor(), mine);
  // The test cursor is still showing here, so the arrow is put back for whatever runs next.
  SetCursor(arrow);
}
