#include <gtest/gtest.h>

#include <vector>

#include "Captured.h"
#include "PixWorld.h"
#include "PixWorldMP.h"
#include "UMemoryFaults.h"

namespace {

// A pixel that names its position (rows and columns up to 4095).
Pix32 Tag(int32_t row, int32_t col) {
  return Pix32(uint8_t(0x80 | (row >> 8) | ((col >> 8) << 4)), uint8_t(row), uint8_t(col), 0x5A);
}

void Paint(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = Tag(y, x);
}

Pix32 Get(const PixWorld& w, int32_t row, int32_t col) { return w.RowAddress(row)[col]; }

// A world over a caller's buffer, stored top-down.
struct TopDown {
  TopDown(int16_t width, int16_t height, Pix32 fill)
      : mem(size_t(width) * height, fill), world(width, height, int16_t(width * 4), mem.data()) {}
  std::vector<Pix32> mem;
  PixWorld world;
};

}  // namespace

TEST(PixWorldCopy, CopyToCopiesTheOverlapFromTheTopLeft) {
  PixWorld src(ShortRect{0, 0, 480, 720});  // bottom-up
  Paint(src);
  const Pix32 untouched = Pix32(1, 2, 3, 4);
  TopDown dst(640, 486, untouched);
  src.CopyTo(dst.world);
  for (int32_t y = 0; y < 486; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      Pix32 want = y < 480 ? Tag(y, x) : untouched;
      ASSERT_EQ(Get(dst.world, y, x), want) << "row " << y << " column " << x;
    }
  }
}

TEST(PixWorldCopy, DuplicateCopiesIntoThisWorldButNotFromItsOwnMemory) {
  PixWorld big(ShortRect{0, 0, 12, 9});
  Paint(big);
  TopDown small(5, 4, Pix32::Black);
  small.world.Duplicate(big);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Get(small.world, y, x), Tag(y, x));

  // The same memory read top-down is the picture upside down: copying it
  // would turn the image over, so nothing must happen.
  PixWorld up(ShortRect{0, 0, 6, 5});
  Paint(up);
  PixWorld flipped(5, 6, 20, up.GetBaseAddr());
  up.Duplicate(flipped);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Get(up, y, x), Tag(y, x));
}

TEST(PixWorldCopy, CopyFieldToTakesEveryOtherRow) {
  PixWorld frame(ShortRect{0, 0, 480, 720});
  Paint(frame);
  for (uint8_t second : {0, 1}) {
    TopDown field(720, 241, Pix32::Blue);
    frame.CopyFieldTo(field.world, second);
    for (int32_t y = 0; y < 240; ++y) {
      ASSERT_EQ(Get(field.world, y, 0), Tag(2 * y + second, 0)) << int(second) << " row " << y;
      ASSERT_EQ(Get(field.world, y, 719), Tag(2 * y + second, 719)) << int(second) << " row " << y;
    }
    EXPECT_EQ(Get(field.world, 240, 0), Pix32::Blue);
  }
}

TEST(PixWorldCopy, PlacementClipsTheDestinationAndMovesTheSourceStart) {
  PixWorld dest(ShortRect{0, 0, 10, 20});
  struct Case {
    ShortRect src, dst;
    CompositePlacement want;
  } cases[] = {
      {{0, 0, 5, 5}, {2, 3, 7, 8}, {2, 3, 7, 8, 0, 0}},
      {{1, 2, 9, 9}, {-2, -3, 4, 5}, {0, 0, 4, 5, 3, 5}},
      {{0, 0, 30, 30}, {8, 18, 30, 40}, {8, 18, 10, 20, 0, 0}},
  };
  for (const Case& c : cases) {
    CompositePlacement at = PlaceComposite(dest, c.src, c.dst);
    EXPECT_EQ(at.top, c.want.top);
    EXPECT_EQ(at.left, c.want.left);
    EXPECT_EQ(at.bottom, c.want.bottom);
    EXPECT_EQ(at.right, c.want.right);
    EXPECT_EQ(at.srcTop, c.want.srcTop);
    EXPECT_EQ(at.srcLeft, c.want.srcLeft);
    EXPECT_FALSE(at.IsEmpty());
  }
  EXPECT_TRUE(PlaceComposite(dest, {0, 0, 5, 5}, {10, 0, 15, 5}).IsEmpty());
  EXPECT_TRUE(PlaceComposite(dest, {0, 0, 5, 5}, {0, -8, 5, 0}).IsEmpty());
  EXPECT_TRUE(PlaceComposite(dest, {0, 0, 5, 5}, {4, 4, 4, 9}).IsEmpty());
  EXPECT_TRUE(PlaceComposite(PixWorld(), {0, 0, 5, 5}, {0, 0, 5, 5}).IsEmpty());
}

TEST(PixWorldCopy, CopyAlphaWritesOnlyAlpha) {
  PixWorld src(ShortRect{0, 0, 6, 6});
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) src.RowAddress(y)[x] = Pix32(uint8_t(40 * x + y), 9, 9, 9);
  struct Case {
    uint16_t opacity;
    uint8_t invert;
    ShortRect dstRect;
  } cases[] = {{255, 0, {0, 0, 6, 6}}, {255, 1, {0, 0, 6, 6}}, {100, 0, {1, 2, 4, 5}},
               {128, 1, {-2, -1, 3, 3}}};
  for (const Case& c : cases) {
    TopDown dest(5, 5, Pix32(77, 10, 20, 30));
    src.CopyAlpha(dest.world, ShortRect{1, 0, 6, 6}, c.dstRect, c.opacity, c.invert);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        Pix32 want = Pix32(77, 10, 20, 30);
        if (y >= c.dstRect.top && y < c.dstRect.bottom && x >= c.dstRect.left && x < c.dstRect.right) {
          uint32_t a = Get(src, 1 + y - c.dstRect.top, x - c.dstRect.left).alpha;
          if (c.invert) a = 255 - a;
          if (c.opacity != 255) a = a * c.opacity >> 8;
          want.alpha = uint8_t(a);
        }
        ASSERT_EQ(Get(dest.world, y, x), want) << "opacity " << c.opacity << " at " << y << "," << x;
      }
    }
  }
  // An opaque source inverted is transparent in dest.
  PixWorld opaque(ShortRect{0, 0, 2, 2});
  opaque.Fill(ShortRect{0, 0, 2, 2}, Pix32::Red);
  TopDown dest(2, 2, Pix32::Blue);
  opaque.CopyAlpha(dest.world, ShortRect{0, 0, 2, 2}, ShortRect{0, 0, 2, 2}, 255, 1);
  EXPECT_EQ(Get(dest.world, 1, 1), Pix32(0, 0, 0, 255));
}

TEST(PixWorldMask, MakeInputMaskWorldsSplitsByTheMask) {
  const int16_t w = 4, h = 3;
  PixWorld image(ShortRect{0, 0, h, w});
  Paint(image);
  image.RowAddress(1)[2].alpha = 200;
  // Stored last row first: the first image row is the last stored row.
  std::vector<uint8_t> bytes = {
      10, 10, 10, 10, 99,   // image row 2 (stride 5)
      0, 255, 128, 1, 99,   // image row 1
      255, 0, 255, 0, 99};  // image row 0
  PixData mask{w, -h, 5, bytes.data()};
  PixWorld maskWorld;
  ASSERT_TRUE(image.MakeInputMaskWorlds(&mask, maskWorld));
  ASSERT_EQ(maskWorld.Width(), w);
  ASSERT_EQ(maskWorld.Height(), h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t m = bytes[size_t(h - 1 - y) * 5 + x];
      Pix32 p = Tag(y, x);
      if (y == 1 && x == 2) p.alpha = 200;
      Pix32 kept = p, moved = p;
      if (m == 255) {
        moved = Pix32::Transparent;
      } else if (m == 0) {
        kept.alpha = 0;
      } else {
        kept.alpha = uint8_t(m * p.alpha >> 8);
        moved.alpha = uint8_t((255 - m) * p.alpha >> 8);
      }
      EXPECT_EQ(Get(image, y, x), kept) << y << "," << x;
      EXPECT_EQ(Get(maskWorld, y, x), moved) << y << "," << x;
    }
  }
  EXPECT_EQ(Get(image, 1, 2).alpha, 128 * 200 >> 8);
  EXPECT_EQ(Get(maskWorld, 1, 2).alpha, 127 * 200 >> 8);
}

TEST(PixWorldMask, MakeInputMaskWorldsRefusesOtherSizesAndChangesNothing) {
  PixWorld image(ShortRect{0, 0, 3, 4});
  Paint(image);
  std::vector<uint8_t> bytes(64, 0);
  PixData wrongWidth{5, 3, 5, bytes.data()};
  PixData wrongHeight{4, -2, 4, bytes.data()};
  PixData fits{4, 3, 4, bytes.data()};
  PixWorld maskWorld;
  EXPECT_FALSE(image.MakeInputMaskWorlds(&wrongWidth, maskWorld));
  EXPECT_FALSE(image.MakeInputMaskWorlds(&wrongHeight, maskWorld));
  EXPECT_FALSE(image.MakeInputMaskWorlds(nullptr, maskWorld));
  PixWorld otherSize(ShortRect{0, 0, 3, 5});
  EXPECT_FALSE(image.MakeInputMaskWorlds(&fits, otherSize));
  {
    // No memory for the mask world.
    StMemoryFaults faults(0, 1);
    EXPECT_FALSE(image.MakeInputMaskWorlds(&fits, maskWorld));
  }
  Captured::Clear();
  EXPECT_FALSE(maskWorld.HasPixels());
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Get(image, y, x), Tag(y, x));
  EXPECT_FALSE(PixWorld().MakeInputMaskWorlds(&fits, maskWorld));
}
