#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "BankQueue.h"
#include "Captured.h"
#include "Distort.h"
#include "KeyFrame.h"
#include "Lights.h"
#include "Matrix4.h"
#include "PixWorld.h"
#include "PixWorldMP.h"
#include "SeededNumbers.h"
#include "ShapeTestSupport.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "Vector2.h"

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

uint32_t gSeed = 12345;
uint8_t NextByte() { return uint8_t(NextLcg(gSeed) >> 24); }

// Alphas drawn mostly from 0, 255 and the values between, so that every
// branch of the "over" is met.
uint8_t SomeAlpha() {
  uint8_t r = NextByte();
  return r < 64 ? 0 : r < 128 ? 255 : NextByte();
}

void Scatter(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32(SomeAlpha(), NextByte(), NextByte(), NextByte());
}

std::vector<Pix32> Pixels(const PixWorld& w) {
  std::vector<Pix32> v;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) v.push_back(Get(w, y, x));
  return v;
}

// The composite written out pixel by pixel, for comparison.
// A light, when given, lights each source pixel at its destination first.
void ReferenceComposite(const PixWorld& src, const PixWorld& dst, const PixWorld* matte,
                        ShortRect srcRect, ShortRect dstRect, uint32_t opacity,
                        const FlatLight* light = nullptr) {
  for (int32_t y = std::max<int32_t>(0, dstRect.top); y < std::min<int32_t>(dstRect.bottom, dst.Height()); ++y) {
    for (int32_t x = std::max<int32_t>(0, dstRect.left); x < std::min<int32_t>(dstRect.right, dst.Width()); ++x) {
      Pix32 p = Get(src, srcRect.top + y - dstRect.top, srcRect.left + x - dstRect.left);
      if (light != nullptr) light->ProcessComposite(p, float(y), float(x));
      uint32_t w = opacity;
      if (matte != nullptr && Get(*matte, y, x).alpha != 255) w = Get(*matte, y, x).alpha * opacity >> 8;
      if (w != 255) p.alpha = uint8_t(p.alpha * w >> 8);
      CompositePixels(dst.RowAddress(y)[x], p);
    }
  }
}

// The 9 x 70 frame with src (9 x 71) laid over it at every opacity, with
// and without the matte, at every column offset, against the composite
// written out pixel by pixel.
void ExpectEveryOpacityMatchesTheReference(const PixWorld& src, const PixWorld& matte, const PixWorld& frame) {
  for (uint16_t opacity : {255, 254, 128, 1, 0, 300}) {
    for (const PixWorld* m : {static_cast<const PixWorld*>(nullptr), &matte}) {
      for (int16_t shift : {0, 1, 3}) {
        const ShortRect srcRect{0, shift, 9, 71};
        const ShortRect dstRect{0, int16_t(shift - 1), 9, 70};
        PixWorld want(ShortRect{0, 0, 9, 70}), got(ShortRect{0, 0, 9, 70});
        frame.CopyTo(want);
        frame.CopyTo(got);
        ReferenceComposite(src, want, m, srcRect, dstRect, opacity);
        src.Composite(got, m, srcRect, dstRect, opacity, nullptr);
        ASSERT_EQ(Pixels(got), Pixels(want))
            << "opacity " << opacity << (m ? ", matte" : "") << ", shift " << shift;
      }
    }
  }
}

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

// On a pool the copy goes in bands of rows: the same overlap, the rows past
// it untouched, for frames cut into many bands (both storage orders), a
// frame too small to cut and one of one pixel a row.
TEST(PixWorldCopy, CopyOnAPoolCopiesTheSameOverlap) {
  struct Case {
    int16_t srcWidth, srcHeight, dstWidth, dstHeight;
  } cases[] = {{720, 480, 640, 486}, {1920, 1081, 1920, 1080}, {9, 5, 9, 7}, {1, 700, 1, 701}};
  const Pix32 untouched = Pix32(1, 2, 3, 4);
  for (int32_t workers : {1, 2, 4}) {
    BankQueue pool(workers);
    for (const Case& c : cases) {
      PixWorld src(ShortRect{0, 0, c.srcHeight, c.srcWidth});  // bottom-up
      Paint(src);
      TopDown dst(c.dstWidth, c.dstHeight, untouched);
      src.CopyTo(dst.world, &pool);
      for (int32_t y = 0; y < c.dstHeight; ++y)
        for (int32_t x = 0; x < c.dstWidth; ++x)
          ASSERT_EQ(Get(dst.world, y, x), y < c.srcHeight && x < c.srcWidth ? Tag(y, x) : untouched)
              << workers << " workers, " << c.srcWidth << " x " << c.srcHeight << ", row " << y << " column " << x;
      // And back into a bottom-up world through Duplicate.
      PixWorld back(ShortRect{0, 0, c.dstHeight, c.dstWidth});
      back.Duplicate(dst.world, &pool);
      for (int32_t y = 0; y < c.dstHeight; ++y)
        for (int32_t x = 0; x < c.dstWidth; ++x)
          ASSERT_EQ(Get(back, y, x), Get(dst.world, y, x)) << workers << " workers, row " << y << " column " << x;
    }
  }
}

// Copying a run of rows: rows first .. end - 1 of the overlap, held to the
// rows both worlds have, every other row untouched; inline and in bands on a
// pool, both storage orders.
TEST(PixWorldCopy, CopyRowsToCopiesOnlyItsRowsOfTheOverlap) {
  struct Case {
    int32_t first, end;
  } cases[] = {{0, 486}, {10, 11}, {-5, 3}, {470, 600}, {200, 200}, {300, 100}, {0, 480}};
  const Pix32 untouched = Pix32(1, 2, 3, 4);
  PixWorld src(ShortRect{0, 0, 480, 720});  // bottom-up
  Paint(src);
  for (int32_t workers : {0, 4}) {
    std::unique_ptr<BankQueue> pool(workers > 0 ? new BankQueue(workers) : nullptr);
    for (const Case& c : cases) {
      TopDown dst(640, 486, untouched);
      src.CopyRowsTo(dst.world, c.first, c.end, pool.get());
      for (int32_t y = 0; y < 486; ++y)
        for (int32_t x = 0; x < 640; ++x)
          ASSERT_EQ(Get(dst.world, y, x), y >= c.first && y < c.end && y < 480 ? Tag(y, x) : untouched)
              << workers << " workers, rows " << c.first << " .. " << c.end << ", row " << y << " column " << x;
    }
  }
}

// Filling a rectangle and setting the alpha on a pool: the same pixels as
// here, in bands of rows, the pixels outside the rectangle untouched (both
// storage orders, a frame of many bands and one too small to cut).
TEST(PixWorldCopy, FillAndSetAlphaOnAPoolTouchWhatTheyDoHere) {
  const ShortRect inside{3, 5, 1077, 1910};
  for (int32_t workers : {1, 4}) {
    BankQueue pool(workers);
    for (int16_t height : {int16_t(1080), int16_t(6)}) {
      PixWorld bottomUp(ShortRect{0, 0, height, 1920});
      TopDown topDown(1920, height, Pix32(9, 9, 9, 9));
      for (PixWorld* w : {&bottomUp, &topDown.world}) {
        Paint(*w);
        w->Fill(inside, Pix32(1, 2, 3, 4), &pool);
        for (int32_t y = 0; y < height; ++y)
          for (int32_t x = 0; x < 1920; ++x) {
            const bool in = y >= inside.top && y < inside.bottom && x >= inside.left && x < inside.right;
            ASSERT_EQ(Get(*w, y, x), in ? Pix32(1, 2, 3, 4) : Tag(y, x))
                << workers << " workers, height " << height << ", row " << y << " column " << x;
          }
        Paint(*w);
        w->SetAlpha(0x33, &pool);
        for (int32_t y = 0; y < height; ++y)
          for (int32_t x = 0; x < 1920; ++x) {
            Pix32 want = Tag(y, x);
            want.alpha = 0x33;
            ASSERT_EQ(Get(*w, y, x), want) << workers << " workers, row " << y << " column " << x;
          }
      }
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

// The copy made opaque on the way: each pixel of the overlap is the source's
// with alpha 255, the rest untouched; rows of every length around the
// eight-pixel steps, frames of many bands on pools and of one, both
// storage orders on both sides. Over its own memory only the alphas change.
TEST(PixWorldCopy, DuplicateOpaqueCopiesWithEveryAlphaWhole) {
  struct Case {
    int16_t srcWidth, srcHeight, dstWidth, dstHeight;
  } cases[] = {{1920, 1080, 1920, 1080}, {17, 9, 15, 11}, {7, 3, 9, 3}, {8, 700, 9, 701}, {1, 5, 1, 5}};
  const Pix32 untouched = Pix32(1, 2, 3, 4);
  for (int32_t workers : {0, 1, 4}) {
    std::unique_ptr<BankQueue> pool(workers > 0 ? new BankQueue(workers) : nullptr);
    for (const Case& c : cases) {
      for (bool sourceTopDown : {false, true}) {
        PixWorld bottomUpSource(ShortRect{0, 0, c.srcHeight, c.srcWidth});
        TopDown topDownSource(c.srcWidth, c.srcHeight, untouched);
        const PixWorld& src = sourceTopDown ? topDownSource.world : bottomUpSource;
        Paint(src);
        PixWorld bottomUp(ShortRect{0, 0, c.dstHeight, c.dstWidth});
        bottomUp.Fill(bottomUp.Box(), untouched);
        TopDown topDown(c.dstWidth, c.dstHeight, untouched);
        for (const PixWorld* dst : {&bottomUp, &topDown.world}) {
          dst->DuplicateOpaque(src, pool.get());
          for (int32_t y = 0; y < c.dstHeight; ++y)
            for (int32_t x = 0; x < c.dstWidth; ++x) {
              Pix32 want = untouched;
              if (y < c.srcHeight && x < c.srcWidth) {
                want = Tag(y, x);
                want.alpha = 255;
              }
              ASSERT_EQ(Get(*dst, y, x), want) << workers << " workers, " << c.srcWidth << " x " << c.srcHeight
                                               << ", row " << y << " column " << x;
            }
          // The source is read, never written.
          ASSERT_EQ(Get(src, c.srcHeight - 1, c.srcWidth - 1), Tag(c.srcHeight - 1, c.srcWidth - 1));
        }
      }
    }
  }
  PixWorld up(ShortRect{0, 0, 6, 5});
  Paint(up);
  PixWorld flipped(5, 6, 20, up.GetBaseAddr());
  up.DuplicateOpaque(flipped);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      Pix32 want = Tag(y, x);
      want.alpha = 255;
      EXPECT_EQ(Get(up, y, x), want);
    }
}

// A world is opaque when every alpha is 255: one alpha short of it anywhere
// (the first pixel, inside the eight-pixel steps, in a row's last pixels
// past them, the last row) answers false, here and on pools, in both
// storage orders.
TEST(PixWorldCopy, IsOpaqueFindsAnyAlphaShortOf255) {
  struct Case {
    int16_t width, height;
  } sizes[] = {{1920, 1080}, {13, 5}, {1, 3}};
  for (int32_t workers : {0, 1, 4}) {
    std::unique_ptr<BankQueue> pool(workers > 0 ? new BankQueue(workers) : nullptr);
    for (const Case& c : sizes) {
      PixWorld bottomUp(ShortRect{0, 0, c.height, c.width});
      TopDown topDown(c.width, c.height, Pix32::Black);
      for (const PixWorld* w : {&bottomUp, &topDown.world}) {
        w->Fill(w->Box(), Pix32(255, 9, 8, 7));
        EXPECT_TRUE(w->IsOpaque(pool.get())) << workers << " workers, " << c.width;
        const int32_t places[][2] = {{0, 0}, {c.height / 2, c.width / 2}, {0, c.width - 1}, {c.height - 1, c.width - 1}};
        for (const auto& at : places)
          for (uint8_t alpha : {0, 254, 127}) {
            Pix32& p = w->RowAddress(at[0])[at[1]];
            p.alpha = alpha;
            EXPECT_FALSE(w->IsOpaque(pool.get()))
                << workers << " workers, " << c.width << " x " << c.height << ", row " << at[0] << " column " << at[1];
            p.alpha = 255;
          }
        EXPECT_TRUE(w->IsOpaque(pool.get()));
      }
    }
  }
  EXPECT_TRUE(PixWorld().IsOpaque());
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

TEST(PixWorldComposite, RedOverBlueAtHalfOpacity) {
  PixWorld red(ShortRect{0, 0, 3, 4});
  red.Fill(ShortRect{0, 0, 3, 4}, Pix32::Red);
  const ShortRect all{0, 0, 3, 4};
  PixWorld blue(all);
  blue.Fill(all, Pix32::Blue);
  red.Composite(blue, nullptr, all, all, 128, nullptr);
  EXPECT_EQ(Get(blue, 2, 3), Pix32(255, 126, 0, 128));

  TestHost host;
  host.SetWorkers(2);
  PixWorld pooled(all);
  pooled.Fill(all, Pix32::Blue);
  PixWorldCompositor(&host).Composite(red, pooled, nullptr, all, all, 128, nullptr);
  EXPECT_EQ(Pixels(pooled), Pixels(blue));

  // Full strength copies an opaque source exactly.
  red.Composite(blue, nullptr, all, all, 255, nullptr);
  EXPECT_EQ(Get(blue, 0, 0), Pix32::Red);
}

TEST(PixWorldComposite, TransparentPixelsOnEitherSide) {
  const ShortRect all{0, 0, 1, 2};
  PixWorld src(all), dst(all);
  src.RowAddress(0)[0] = Pix32(0, 200, 100, 50);    // leaves the destination
  src.RowAddress(0)[1] = Pix32(200, 200, 100, 50);  // lands on a clear pixel
  dst.RowAddress(0)[0] = Pix32(90, 1, 2, 3);
  dst.RowAddress(0)[1] = Pix32(0, 1, 2, 3);
  src.Composite(dst, nullptr, all, all, 100, nullptr);
  EXPECT_EQ(Get(dst, 0, 0), Pix32(90, 1, 2, 3));
  EXPECT_EQ(Get(dst, 0, 1), Pix32(uint8_t(200 * 100 >> 8), 200, 100, 50));
}

// Composite, the compositor without a pool and with one, over both storage
// orders, with and without a matte, clipped on every side, against the
// composite written out pixel by pixel.
TEST(PixWorldComposite, AllPathsMatchTheReference) {
  struct Case {
    ShortRect srcRect, dstRect;
    uint16_t opacity;
    bool matte;
  } cases[] = {
      {{0, 0, 30, 40}, {0, 0, 30, 40}, 255, false},
      {{0, 0, 30, 40}, {0, 0, 30, 40}, 128, true},
      {{5, 7, 0, 0}, {-3, -5, 20, 30}, 200, true},
      {{0, 0, 0, 0}, {11, 21, 60, 60}, 255, true},
      {{2, 1, 0, 0}, {3, 2, 6, 9}, 77, false},
      {{0, 0, 0, 0}, {13, 4, 14, 40}, 255, false},
  };
  PixWorld src(ShortRect{0, 0, 40, 50});
  Scatter(src);
  PixWorld matte(ShortRect{0, 0, 29, 37});
  Scatter(matte);
  std::vector<Pix32> under(29 * 37);
  for (Pix32& p : under) p = Pix32(SomeAlpha(), NextByte(), NextByte(), NextByte());

  std::vector<std::vector<Pix32>> wanted;
  for (const Case& c : cases) {
    PixWorld want(ShortRect{0, 0, 29, 37});
    PixWorld plain(ShortRect{0, 0, 29, 37});
    for (const PixWorld* w : {&want, &plain})
      for (int32_t i = 0; i < 29 * 37; ++i) w->RowAddress(i / 37)[i % 37] = under[size_t(i)];
    const PixWorld* m = c.matte ? &matte : nullptr;
    ReferenceComposite(src, want, m, c.srcRect, c.dstRect, c.opacity);
    src.Composite(plain, m, c.srcRect, c.dstRect, c.opacity, nullptr);
    ASSERT_EQ(Pixels(plain), Pixels(want)) << "case " << (&c - cases);
    wanted.push_back(Pixels(want));
  }

  TestHost host;
  for (int32_t workers : {0, 1, 4}) {
    host.SetWorkers(workers);
    USystemInfo::OverrideProcessorCount(workers == 0 ? 1 : 3);  // 9 bands at most
    for (const Case& c : cases) {
      TopDown dst(37, 29, Pix32::Black);  // the other storage order
      for (int32_t i = 0; i < 29 * 37; ++i) dst.mem[size_t(i)] = under[size_t(i)];
      PixWorldCompositor(&host).Composite(src, dst.world, c.matte ? &matte : nullptr, c.srcRect,
                                          c.dstRect, c.opacity, nullptr);
      ASSERT_EQ(Pixels(dst.world), wanted[size_t(&c - cases)])
          << "case " << (&c - cases) << ", " << workers << " workers";
    }
  }
  USystemInfo::ClearOverrides();
}

// Over an opaque destination (a layer on a frame) four pixels go at once:
// every opacity, with and without a matte, at every column offset, against
// the composite written out pixel by pixel; one clear pixel in a group of
// four sends that group the slow way.
TEST(PixWorldComposite, OpaqueDestinationsMatchTheReference) {
  PixWorld src(ShortRect{0, 0, 9, 71});
  Scatter(src);
  PixWorld matte(ShortRect{0, 0, 9, 70});
  Scatter(matte);
  PixWorld frame(ShortRect{0, 0, 9, 70});
  Scatter(frame);
  frame.SetAlpha(255);
  frame.RowAddress(3)[17].alpha = 0;
  frame.RowAddress(5)[40].alpha = 90;
  ExpectEveryOpacityMatchesTheReference(src, matte, frame);
}

// Into a clear destination (a fresh scratch image) four pixels go at once
// too, with the same bytes: every opacity, with and without a matte, at
// every column offset, with clear source pixels among them; a pixel that is
// not clear sends its group of four the slow way.
TEST(PixWorldComposite, ClearDestinationsMatchTheReference) {
  PixWorld src(ShortRect{0, 0, 9, 71});
  Scatter(src);
  for (int32_t x = 0; x < 71; x += 5) src.RowAddress(2)[x].alpha = 0;
  for (int32_t x = 1; x < 71; x += 3) src.RowAddress(4)[x].alpha = 255;
  for (int32_t x = 0; x < 71; x += 7) src.RowAddress(6)[x].alpha = 1;
  PixWorld matte(ShortRect{0, 0, 9, 70});
  Scatter(matte);
  for (int32_t x = 0; x < 70; x += 2) matte.RowAddress(1)[x].alpha = 255;
  PixWorld frame(ShortRect{0, 0, 9, 70});
  Scatter(frame);
  frame.SetAlpha(0);
  frame.RowAddress(3)[17].alpha = 255;
  frame.RowAddress(5)[40].alpha = 90;
  ExpectEveryOpacityMatchesTheReference(src, matte, frame);
}

TEST(PixWorldComposite, NothingOutsideTheDestination) {
  PixWorld src(ShortRect{0, 0, 4, 4});
  Scatter(src);
  PixWorld dst(ShortRect{0, 0, 4, 4});
  dst.Fill(ShortRect{0, 0, 4, 4}, Pix32::Green);
  TestHost host;
  host.SetWorkers(2);
  for (ShortRect r : {ShortRect{4, 0, 8, 4}, ShortRect{-4, 0, 0, 4}, ShortRect{0, 9, 4, 12},
                      ShortRect{2, 2, 2, 4}, ShortRect{3, 3, 1, 1}}) {
    src.Composite(dst, nullptr, ShortRect{0, 0, 4, 4}, r, 255, nullptr);
    PixWorldCompositor(&host).Composite(src, dst, nullptr, ShortRect{0, 0, 4, 4}, r, 255, nullptr);
  }
  for (Pix32 p : Pixels(dst)) EXPECT_EQ(p, Pix32::Green);
}

TEST(PixWorldComposite, BandsFollowTheProcessorCount) {
  struct Case {
    int32_t rows, processors, count, bandRows, lastRows;
  } cases[] = {
      {480, 2, 6, 80, 80}, {30, 4, 7, 4, 6}, {9, 1, 2, 4, 5}, {3, 4, 1, 3, 3},
      {1, 8, 1, 1, 1},     {7, 2, 1, 7, 7},  {480, 0, 3, 160, 160}, {1000, 64, 192, 5, 45},
  };
  for (const Case& c : cases) {
    PixWorldCompositor::Bands b = PixWorldCompositor::CutBands(c.rows, c.processors);
    EXPECT_EQ(b.count, c.count) << c.rows << " rows, " << c.processors << " processors";
    EXPECT_EQ(b.rows, c.bandRows) << c.rows << " rows, " << c.processors << " processors";
    EXPECT_EQ(c.rows - (b.count - 1) * b.rows, c.lastRows);
  }
  EXPECT_EQ(PixWorldCompositor::CutBands(0, 4).count, 0);
  EXPECT_EQ(PixWorldCompositor::CutBands(-5, 4).count, 0);
}

// In large bands (about 64 KB of pixels a band at least): a small frame's
// composite is one band, on the calling thread; a large one still spreads.
TEST(PixWorldComposite, LargeBandsKeepSmallCompositesOnTheCallingThread) {
  struct Case {
    int32_t rows, width, processors, count;
  } cases[] = {{20, 64, 5, 1},  {40, 64, 5, 1},   {511, 64, 5, 1},  {512, 64, 5, 2},
               {240, 720, 5, 10}, {480, 720, 5, 15}, {43, 720, 5, 1}, {44, 720, 5, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(PixWorldCompositor::Cut(0, c.rows, c.processors, RowsPerBand(size_t(c.width) * 4)).Count(), c.count)
        << c.rows << " rows of " << c.width;
  // The bytes of the plain composite, spread or not.
  for (int16_t height : {int16_t(20), int16_t(240)}) {
    const ShortRect all{0, 0, height, 720};
    PixWorld src(all), plain(all), pooled(all);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < 720; ++x) {
        src.RowAddress(y)[x] = Pix32(uint8_t(x * 7 + y), uint8_t(x), uint8_t(y * 3), uint8_t(x ^ y));
        plain.RowAddress(y)[x] = pooled.RowAddress(y)[x] = Pix32(uint8_t(y * 5 + x), uint8_t(y), uint8_t(x * 3), 9);
      }
    src.Composite(plain, nullptr, all, all, 200, nullptr);
    TestHost host;
    host.SetWorkers(4);
    PixWorldCompositor(&host).InLargeBands().Composite(src, pooled, nullptr, all, all, 200, nullptr);
    EXPECT_EQ(Pixels(pooled), Pixels(plain)) << height << " rows";
    EXPECT_EQ(host.GetBankQueue()->JobsHandedOver() > 0, height == 240) << height << " rows";
  }
}

TEST(PixWorldMask, CompositeMaskCentresTheMask) {
  // A 10-wide mask on an 8-wide destination starts one column in: mask
  // column c lands on destination column c - 1.
  PixWorld mask(ShortRect{0, 0, 2, 10});
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 10; ++x) mask.RowAddress(y)[x] = Pix32(uint8_t(x == 1 ? 255 : 25 * x), 0, 0, 0);
  TopDown dest(8, 4, Pix32::Blue);  // the mask's two rows land on rows 1 and 2
  mask.CompositeMask(dest.world, nullptr, Pix32::Red);
  for (int32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(Get(dest.world, 0, x), Pix32::Blue);
    EXPECT_EQ(Get(dest.world, 3, x), Pix32::Blue);
    Pix32 want = Pix32::Blue;
    CompositePixels(want, Pix32(x == 0 ? 255 : uint8_t(255 * (25 * (x + 1)) >> 8), 255, 0, 0));
    EXPECT_EQ(Get(dest.world, 1, x), want) << x;
  }
  EXPECT_EQ(Get(dest.world, 1, 0), Pix32::Red);

  // The matte weighs the mask, and its 255 still scales: 255 x 255 >> 8 is
  // 254, and the colour's alpha becomes 255 x 254 >> 8 = 253.
  PixWorld matte(ShortRect{0, 0, 4, 8});
  matte.SetAlpha(255);
  TopDown matted(8, 4, Pix32::Blue);
  mask.CompositeMask(matted.world, &matte, Pix32::Red);
  Pix32 want = Pix32::Blue;
  CompositePixels(want, Pix32(253, 255, 0, 0));
  EXPECT_EQ(Get(matted.world, 2, 0), want);

  // A mask smaller than dest sits in its middle.
  PixWorld dot(ShortRect{0, 0, 1, 1});
  dot.RowAddress(0)[0] = Pix32::White;
  TopDown small(5, 3, Pix32::Blue);
  dot.CompositeMask(small.world, nullptr, Pix32::Green);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(Get(small.world, y, x), y == 1 && x == 2 ? Pix32::Green : Pix32::Blue);
}

TEST(PixWorldMask, InputMaskRoundTripKeepsColours) {
  const int16_t w = 16, h = 9;
  PixWorld image(ShortRect{0, 0, h, w});
  Scatter(image);
  const std::vector<Pix32> before = Pixels(image);
  std::vector<uint8_t> bytes(size_t(w) * h);
  for (uint8_t& b : bytes) b = SomeAlpha();
  PixData mask{w, h, w, bytes.data()};
  PixWorld maskWorld;
  ASSERT_TRUE(image.MakeInputMaskWorlds(&mask, maskWorld));
  ASSERT_TRUE(image.CompositeInputMask(maskWorld));
  for (int32_t i = 0; i < w * h; ++i) {
    const Pix32 was = before[size_t(i)];
    const Pix32 now = Get(image, i / w, i % w);
    const uint32_t m = bytes[size_t(i)];
    // What the split leaves in the image and moves into the mask world.
    const uint32_t kept = m == 255 ? was.alpha : m == 0 ? 0 : m * was.alpha >> 8;
    const uint32_t moved = m == 255 ? 0 : m == 0 ? was.alpha : (255 - m) * was.alpha >> 8;
    const uint32_t alpha = std::min<uint32_t>(255, kept + moved);
    EXPECT_EQ(now.alpha, alpha) << i;
    if (alpha != 0) {
      EXPECT_EQ(now.red, was.red) << i;
      EXPECT_EQ(now.green, was.green) << i;
      EXPECT_EQ(now.blue, was.blue) << i;
    }
  }
  PixWorld other(ShortRect{0, 0, h, w - 1});
  EXPECT_FALSE(image.CompositeInputMask(other));
  EXPECT_FALSE(image.CompositeInputMask(PixWorld()));
}

// A lit layer: each source pixel is lit at its destination row and column
// before the opacity weighs it; the pool gives the same bytes; a light with
// every part off is no light.
TEST(PixWorldComposite, LightsEachPixelAtItsDestination) {
  TestHost host;
  host.SetFrameSize(40, 30);
  const ShortRect frame{0, 0, 30, 40};
  TestLight litFace(&host, frame, 40.0f, 100.0f, 60.0f);
  FlatLight& light = litFace.light;
  ASSERT_TRUE(light.IsOn());

  PixWorld src(ShortRect{0, 0, 30, 40});
  Scatter(src);
  PixWorld under(frame);
  Scatter(under);
  const ShortRect dstRect{4, 6, 30, 40};  // source (0, 0) lands on (4, 6)
  PixWorld want(frame), lit(frame), pooled(frame), dark(frame), plain(frame);
  for (const PixWorld* w : {&want, &lit, &pooled, &dark, &plain}) under.CopyTo(*w);
  int32_t changed = 0;
  for (int32_t y = 4; y < 30; ++y) {
    for (int32_t x = 6; x < 40; ++x) {
      Pix32 p = Get(src, y - 4, x - 6);
      const Pix32 unlit = p;
      light.ProcessComposite(p, float(y), float(x));
      changed += p != unlit;
      p.alpha = uint8_t(p.alpha * 200 >> 8);
      CompositePixels(want.RowAddress(y)[x], p);
    }
  }
  EXPECT_GT(changed, 26 * 34 / 2);
  src.Composite(lit, nullptr, frame, dstRect, 200, &light);
  EXPECT_EQ(Pixels(lit), Pixels(want));
  host.SetWorkers(2);
  PixWorldCompositor(&host).Composite(src, pooled, nullptr, frame, dstRect, 200, &light);
  EXPECT_EQ(Pixels(pooled), Pixels(want));

  TestLight unlit(&host, frame);
  FlatLight& off = unlit.light;
  ASSERT_FALSE(off.IsOn());
  src.Composite(dark, nullptr, frame, dstRect, 200, &off);
  src.Composite(plain, nullptr, frame, dstRect, 200, nullptr);
  EXPECT_EQ(Pixels(dark), Pixels(plain));
}

// Lit rows go through the light a piece at a time and are then laid four
// pixels at a time where they can be: the same bytes as lighting and laying
// each pixel in turn, for ambient-only, diffuse and diffuse-plus-specular
// lights, every opacity, with and without a matte, over opaque, clear and
// mixed destinations, rows longer than a piece and odd offsets.
TEST(PixWorldComposite, LitRowsMatchTheOnePixelReference) {
  TestHost host;
  host.SetFrameSize(150, 7);
  const ShortRect frame{0, 0, 7, 150};
  TestLight halfAmbient(&host, frame, 50.0f), doubleAmbient(&host, frame, 200.0f),
      diffuse(&host, frame, 80.0f, 150.0f), shiny(&host, frame, 100.0f, 60.0f, 120.0f);
  PixWorld src(ShortRect{0, 0, 7, 151});
  Scatter(src);
  PixWorld matte(frame);
  Scatter(matte);
  PixWorld under(frame);
  Scatter(under);
  for (int32_t destination = 0; destination < 3; ++destination) {
    if (destination == 1) under.SetAlpha(255);
    if (destination == 2) under.SetAlpha(0);
    for (const FlatLight* light : {&halfAmbient.light, &doubleAmbient.light, &diffuse.light, &shiny.light}) {
      ASSERT_TRUE(light->IsOn());
      for (uint16_t opacity : {255, 254, 128, 1, 0, 300}) {
        for (const PixWorld* m : {static_cast<const PixWorld*>(nullptr), static_cast<const PixWorld*>(&matte)}) {
          for (int16_t shift : {0, 1, 3}) {
            const ShortRect srcRect{0, shift, 7, 151};
            const ShortRect dstRect{1, int16_t(shift - 1), 7, 150};
            PixWorld want(frame), got(frame);
            under.CopyTo(want);
            under.CopyTo(got);
            ReferenceComposite(src, want, m, srcRect, dstRect, opacity, light);
            src.Composite(got, m, srcRect, dstRect, opacity, const_cast<FlatLight*>(light));
            ASSERT_EQ(Pixels(got), Pixels(want))
                << "destination " << destination << ", light " << light->AmbientLevel() << "/"
                << light->DiffuseLevel() << "/" << light->SpecularLevel() << ", opacity " << opacity
                << (m ? ", matte" : "") << ", shift " << shift;
          }
        }
      }
    }
  }
}

TEST(PixWorldFrame, CopyFrameScalesTheWholeFrameAtAnyQuality) {
  // 2 x 2 blocks of one colour each, with alphas of every kind.
  PixWorld src(ShortRect{0, 0, 8, 12});
  PixWorld blocks(ShortRect{0, 0, 4, 6});
  Scatter(blocks);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x) src.RowAddress(y)[x] = Get(blocks, y / 2, x / 2);
  TestHost host;
  for (RenderQuality q : {kQualityOutline, kQualityFull}) {
    host.SetQuality(q);
    TopDown half(6, 4, Pix32::Green);
    half.world.CopyFrame(&host, src);
    EXPECT_EQ(Pixels(half.world), Pixels(blocks)) << "quality " << q;
    PixWorld same(ShortRect{0, 0, 8, 12});
    same.Fill(ShortRect{0, 0, 8, 12}, Pix32::Green);
    same.CopyFrame(&host, src);
    EXPECT_EQ(Pixels(same), Pixels(src)) << "quality " << q;
  }
}

TEST(PixWorldFrame, PolyBlobIsTheColourThroughTheCoverage) {
  TestHost host;
  const ShortRect all{0, 0, 12, 12};
  const Vector2 square[4] = {{2, 3}, {2, 9}, {8, 9}, {8, 3}};
  PixWorld dest(all);
  dest.Fill(all, Pix32::Blue);
  dest.DrawPolyBlob(&host, square, 4, Pix32::Red, 255, 0.0f, nullptr);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x)
      ASSERT_EQ(Get(dest, y, x), y >= 2 && y < 8 && x >= 3 && x < 9 ? Pix32::Red : Pix32::Blue)
          << y << "," << x;

  // The matte weighs the painting and the composite both.
  PixWorld matte(all);
  matte.SetAlpha(128);
  PixWorld coverage(all);
  coverage.SetAlpha(0);
  coverage.PaintPolygon(&host, square, 4, Pix32::Red, 200, &matte, 0);
  const uint32_t painted = Get(coverage, 4, 4).alpha;
  EXPECT_LT(painted, 200u);
  PixWorld matted(all);
  matted.Fill(all, Pix32::Blue);
  matted.DrawPolyBlob(&host, square, 4, Pix32::Red, 200, 0.0f, &matte);
  Pix32 want = Pix32::Blue;
  CompositePixels(want, Pix32(uint8_t(255 * (128 * painted >> 8) >> 8), 255, 0, 0));
  EXPECT_EQ(Get(matted, 4, 4), want);
  EXPECT_EQ(Get(matted, 0, 0), Pix32::Blue);

  // Softness blurs the edge by that many pixels; the middle stays solid.
  PixWorld soft(all);
  soft.Fill(all, Pix32::Blue);
  soft.DrawPolyBlob(&host, square, 4, Pix32::Red, 255, 1.0f, nullptr);
  EXPECT_EQ(Get(soft, 5, 6), Pix32::Red);
  EXPECT_NE(Get(soft, 1, 6), Pix32::Blue);  // one row outside
  EXPECT_NE(Get(soft, 2, 6), Pix32::Red);   // the edge row inside
  EXPECT_EQ(Get(soft, 0, 6), Pix32::Blue);  // two rows outside
  // Softness that no radius can hold blurs nothing, or as much as fits.
  for (float odd : {std::numeric_limits<float>::quiet_NaN(), -1e30f, 1e30f,
                    std::numeric_limits<float>::infinity()}) {
    PixWorld w(all);
    w.Fill(all, Pix32::Blue);
    w.DrawPolyBlob(&host, square, 4, Pix32::Red, 255, odd, nullptr);
    EXPECT_NE(Get(w, 5, 6), Pix32::Blue) << odd;
  }
}

TEST(PixWorldFrame, AlphaBlobTakesItsShapeFromTheMappedAlpha) {
  TestHost host;
  PixWorld shape(ShortRect{0, 0, 4, 4});
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) shape.RowAddress(y)[x] = Pix32(x < 2 ? 255 : 0, 9, 9, 9);
  const Vector2 from[4] = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};
  const Vector2 to[4] = {{2, 3}, {2, 7}, {6, 7}, {6, 3}};  // moved
  TopDown dest(12, 12, Pix32::Blue);
  dest.world.DrawAlphaBlob(&host, shape, from, to, Pix32::Green, 255, 0.0f, nullptr, 2);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x)
      ASSERT_EQ(Get(dest.world, y, x),
                y >= 2 && y < 6 && x >= 3 && x < 5 ? Pix32::Green : Pix32::Blue)
          << y << "," << x;
}

TEST(PixWorldFrame, BlobsWithoutMemoryDrawNothing) {
  TestHost host;
  const ShortRect all{0, 0, 6, 6};
  const Vector2 square[4] = {{0, 0}, {0, 6}, {6, 6}, {6, 0}};
  PixWorld dest(all);
  dest.Fill(all, Pix32::Blue);
  {
    StMemoryFaults faults(0, 1);
    dest.DrawPolyBlob(&host, square, 4, Pix32::Red, 255, 2.0f, nullptr);
  }
  {
    StMemoryFaults faults(0, 1);
    dest.DrawAlphaBlob(&host, dest, square, square, Pix32::Red, 255, 2.0f, nullptr, 2);
  }
  Captured::Clear();
  for (Pix32 p : Pixels(dest)) EXPECT_EQ(p, Pix32::Blue);
}

TEST(PixWorldFrame, EmptyWorldsDrawNothing) {
  TestHost host;
  PixWorld empty;
  PixWorld frame(ShortRect{0, 0, 4, 4});
  frame.Fill(ShortRect{0, 0, 4, 4}, Pix32::Blue);
  const Vector2 square[4] = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};
  frame.CopyFrame(&host, empty);
  empty.CopyFrame(&host, frame);
  empty.DrawPolyBlob(&host, square, 4, Pix32::Red, 255, 1.0f, nullptr);
  empty.DrawAlphaBlob(&host, frame, square, square, Pix32::Red, 255, 1.0f, nullptr, 2);
  frame.DrawAlphaBlob(&host, empty, square, square, Pix32::Red, 255, 1.0f, nullptr, 2);
  empty.CompositeMask(frame, nullptr, Pix32::Red);
  frame.CompositeMask(empty, nullptr, Pix32::Red);
  empty.CopyTo(frame);
  frame.CopyTo(empty);
  empty.CopyFieldTo(frame, 1);
  frame.Duplicate(empty);
  Captured::Clear();
  for (Pix32 p : Pixels(frame)) EXPECT_EQ(p, Pix32::Blue);
}
