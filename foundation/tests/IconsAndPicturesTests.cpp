/*
 * Loads pictures and icons by resource number, plots them into a bitmap port and reads pixels back
 * to check size, place and colour. The loaded picture count is shared state: two picture tests
 * need it to be zero at their start, so a picture left loaded by another test can make them fail.
 * Points are written as (v, h) and rectangles as top, left, bottom, right, while pixels are read
 * as (x, y).
 */
#include <gtest/gtest.h>

#include <string>

#include "Captured.h"
#include "IconsAndPictures.h"
#include "LException.h"
#include "PortFixtures.h"
#include "Regions.h"
#include "StRegion.h"
#include "Thrown.h"

namespace {
// Pictures of Pictures.rdef.
constexpr int16_t kPicture = 700;  // 4 x 3
constexpr int16_t kIcon = 701;     // 32 x 32, solid orange
constexpr int16_t kMissing = 799;
constexpr uint32_t kOrange = 0xFF8000;

// Top left corner of the pixels of the colour, as (v, h); (-1, -1) for none.
Point FirstOf(const BitmapPort& b, uint32_t rgb, int width, int height) {
  // Rows go first, so the result is the leftmost pixel of the topmost row with the colour. It is
  // the corner of the whole shape only if that row reaches the left edge, as in the solid icon.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (b.Pixel(x, y) == rgb) return Point{int16_t(y), int16_t(x)};
  return Point{-1, -1};
}
}  // namespace

TEST(Pictures, LoadCountAndKill) {
  int32_t before = LoadedPictureCount();
  EXPECT_EQ(GetPicture(kMissing), nullptr);
  EXPECT_EQ(LoadedPictureCount(), before);
  HBITMAP pic = GetPicture(kPicture);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(LoadedPictureCount(), before + 1);
  Rect r{9, 9, 9, 9};
  EXPECT_EQ(GetPictureRect(pic, &r), noErr);
  EXPECT_EQ(r.bottom, 3);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.top, 0);
  KillPicture(pic);
  EXPECT_EQ(LoadedPictureCount(), before);
  Rect unchanged{1, 2, 3, 4};
  EXPECT_EQ(GetPictureRect(nullptr, &unchanged), paramErr);
  EXPECT_EQ(unchanged.right, 4);
}

TEST(Pictures, KillingMoreThanLoadedThrowsAndDeletesNothing) {
  ASSERT_EQ(LoadedPictureCount(), 0);
  HBITMAP bm = CreateBitmap(2, 2, 1, 32, nullptr);
  try {
    // The bitmap came from CreateBitmap, so the count is still zero and this kill exceeds it. The
    // count must be checked before the deletion, or the bitmap would be gone below.
    KillPicture(bm);
    ADD_FAILURE() << "no throw";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), err_AssertFailed);
  }
  EXPECT_EQ(GetObjectType(bm), DWORD(OBJ_BITMAP));
  EXPECT_EQ(LoadedPictureCount(), 0);
  DeleteObject(bm);
}

TEST(Pictures, ScopedPictureIsFreedAndNeverThrows) {
  {
    StResPicture pic(kPicture);
    ASSERT_NE(pic.Get(), nullptr);
    EXPECT_EQ(LoadedPictureCount(), 1);
  }
  EXPECT_EQ(LoadedPictureCount(), 0);
  { StResPicture none(kMissing); }
  EXPECT_EQ(LoadedPictureCount(), 0);
  // Somebody kills the scope's picture early: the scope reports, no throw.
  {
    StResPicture pic(kPicture);
    HBITMAP other = GetPicture(kPicture);
    KillPicture(other);
    // Two loads and two kills leave a count of zero, so the kill at the end of the scope is one
    // too many.
    KillPicture(pic);
  }
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Pictures"), std::string::npos);
  EXPECT_EQ(LoadedPictureCount(), 0);
}

TEST(Pictures, DrawPictureStretchesOntoTheCurrentPort) {
  BitmapPort b(20, 20);
  StResPicture pic(kPicture);
  Rect dest{2, 2, 8, 10};  // the 4 x 3 picture doubled
  DrawPicture(pic, &dest);
  EXPECT_EQ(WinGetPort(), &b.port);  // current again afterwards
  // Doubling maps port pixel (x, y) to picture pixel ((x - 2) / 2, (y - 2) / 2): (4, 3) shows
  // column 1 of row 0, and (9, 7) column 3 of row 2.
  struct Case {
    int x, y;
    uint32_t rgb;
  } cases[] = {{2, 2, 0xFF0000}, {4, 3, 0x00FF00}, {9, 2, 0x000000}, {2, 4, 0xFFFFFF},
               {9, 7, 0x00FF00}, {3, 6, 0x000000}, {1, 1, 0xFFFFFF}, {10, 8, 0xFFFFFF}};
  b.Fill(0x123456);
  DrawPicture(pic, &dest);
  for (const Case& c : cases) {
    // Right and bottom edges are exclusive, so (10, 8) is outside and must keep the fill colour.
    uint32_t expected = (c.x < 2 || c.x >= 10 || c.y < 2 || c.y >= 8) ? 0x123456 : c.rgb;
    EXPECT_EQ(b.Pixel(c.x, c.y), expected) << c.x << "," << c.y;
  }
  MacSetPort(nullptr);
  EXPECT_EQ(ThrownCode([&] { DrawPicture(pic, &dest); }), int32_t(FourCC("nilP")));  // no port
}

TEST(Icons, LoadAndPlotInTheirOwnSize) {
  HICON icon = nullptr;
  EXPECT_EQ(GetIconSuite(&icon, kIcon, 0), noErr);
  ASSERT_NE(icon, nullptr);
  HICON missing = reinterpret_cast<HICON>(1);
  EXPECT_NE(GetIconSuite(&missing, kMissing, 0), noErr);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(GetCIcon(kMissing), nullptr);

  HICON cicon = GetCIcon(kIcon);
  ASSERT_NE(cicon, nullptr);
  BitmapPort b(100, 100);
  Rect r{10, 20, 90, 90};
  PlotCIcon(&r, cicon);
  Point at = FirstOf(b, kOrange, 100, 100);
  EXPECT_EQ(at.v, 10);
  EXPECT_EQ(at.h, 20);
  EXPECT_EQ(b.CountAll(kOrange), 32 * 32);
  DisposeCIcon(cicon);
  DisposeCIcon(icon);
}

TEST(Icons, PlotIconSuiteAlignments) {
  ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
  HICON icon = nullptr;
  ASSERT_EQ(GetIconSuite(&icon, kIcon, 0), noErr);
  BitmapPort b(100, 100);
  Rect r{0, 0, 100, 100};
  struct Case {
    // The low two bits place the icon vertically (1 middle, 3 bottom, 0 and 2 top), the next two
    // horizontally (4 middle, 12 right, 0 and 8 left). With 100 - 32 = 68 pixels spare, the middle
    // is 34: 13 = 12 + 1 gives v 34, h 68.
    int16_t alignment, v, h;
  } cases[] = {{0, 0, 0},   {5, 34, 34}, {15, 68, 68}, {1, 34, 0}, {3, 68, 0},
               {2, 0, 0},   {4, 0, 34},  {12, 0, 68},  {8, 0, 0},  {13, 34, 68}};
  for (const Case& c : cases) {
    b.Fill(0xFFFFFF);
    PlotIconSuite(&r, c.alignment, 0, icon);
    Point at = FirstOf(b, kOrange, 100, 100);
    EXPECT_EQ(at.v, c.v) << c.alignment;
    EXPECT_EQ(at.h, c.h) << c.alignment;
    EXPECT_EQ(b.CountAll(kOrange), 32 * 32) << c.alignment;
  }
  // Halves truncate toward zero.
  Rect odd{-3, -3, 0, 0};
  // The middle of -3 and 0 is -1.5, taken as -1, and half an icon less gives -17; rounding down
  // would give -18.
  Rect place = IconSuitePlace(&odd, 5);
  EXPECT_EQ(place.top, -1 - 16);
  EXPECT_EQ(place.left, -1 - 16);
  DisposeCIcon(icon);
}

TEST(Icons, RectanglesRegionsAndHitsFollowTheAlignment) {
  Rect size{9, 9, 9, 9};
  EXPECT_TRUE(GetCIconRect(nullptr, &size));
  EXPECT_EQ(size.bottom, GetSystemMetrics(SM_CYICON));
  EXPECT_EQ(size.right, GetSystemMetrics(SM_CXICON));
  EXPECT_TRUE(GetIconSuiteRect(nullptr, &size));
  Rect r{100, 200, 200, 300};
  StRegion rgn;
  // No icon is needed, as the place follows from the rectangle and the alignment: 15 means bottom
  // right, so 200 - 32 = 168 and 300 - 32 = 268.
  EXPECT_EQ(IconSuiteToRgn(rgn, &r, 15, nullptr), noErr);
  Rect box;
  MacGetRgnBox(rgn, &box);
  EXPECT_EQ(box.top, 168);
  EXPECT_EQ(box.left, 268);
  EXPECT_EQ(box.bottom, 200);
  EXPECT_EQ(box.right, 300);
  EXPECT_TRUE(PtInIconSuite(Point{170, 270}, &r, 15, nullptr));
  EXPECT_FALSE(PtInIconSuite(Point{110, 210}, &r, 15, nullptr));
  EXPECT_TRUE(PtInIconSuite(Point{110, 210}, &r, 0, nullptr));
}
