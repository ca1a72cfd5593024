#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Captured.h"
#include "LException.h"
#include "Thrown.h"
#include "MemoryMgr.h"
#include "UMemoryFaults.h"
#include "XGWorld.h"

TEST(XGWorld, AllocatedIsBottomUpAndOwning) {
  Rect r{0, 0, 10, 20};
  XGWorld w(&r);
  EXPECT_EQ(w.GetRowBytes(), 80);
  EXPECT_TRUE(w.IsBottomUp());
  EXPECT_TRUE(w.OwnsPixels());
  EXPECT_EQ(w.Width(), 20);
  EXPECT_EQ(w.Height(), 10);
  ASSERT_NE(w.GetBaseAddr(), nullptr);
  std::memset(w.GetBaseAddr(), 0x5A, 800);  // all 800 bytes are there
  BitMap bm;
  EXPECT_TRUE(w.GetContent(&bm));
  EXPECT_EQ(bm.rowBytes, 80);
}

TEST(XGWorld, ReversedRectIsTopDownAndNormalised) {
  Rect r{10, 0, 0, 20};
  XGWorld w(&r);
  EXPECT_FALSE(w.IsBottomUp());
  const Rect& b = w.GetBounds();
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.bottom, 10);
  EXPECT_EQ(w.GetRowBytes(), 80);
}

TEST(XGWorld, SetContentWrapsWithoutOwning) {
  std::vector<char> mem(1440 * 480);
  {
    XGWorld w;
    w.SetContent(720, -480, 1440, mem.data());
    const Rect& b = w.GetBounds();
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.bottom, 480);
    EXPECT_EQ(b.right, 720);
    EXPECT_TRUE(w.IsBottomUp());
    EXPECT_EQ(w.GetRowBytes(), 1440);
    EXPECT_FALSE(w.OwnsPixels());
  }
  mem[0] = 1;  // still ours
  XGWorld t(4, 3, 16, mem.data());
  EXPECT_FALSE(t.IsBottomUp());
}

TEST(XGWorld, ResizeSameSizeKeepsMemory) {
  Rect r{0, 0, 10, 20};
  XGWorld w(&r);
  char* base = w.GetBaseAddr();
  Rect moved{5, 5, 15, 25};
  EXPECT_TRUE(w.ReSize(&moved));
  EXPECT_EQ(w.GetBaseAddr(), base);
  EXPECT_EQ(w.GetBounds().top, 5);
}

TEST(XGWorld, ResizeSharedWorldAllocatesFresh) {
  std::vector<char> mem(64, 7);
  XGWorld w(4, 4, 16, mem.data());
  Rect r{0, 0, 8, 8};
  EXPECT_TRUE(w.ReSize(&r));
  EXPECT_NE(w.GetBaseAddr(), mem.data());
  EXPECT_TRUE(w.OwnsPixels());
  for (char c : mem) EXPECT_EQ(c, 7);
}

TEST(XGWorld, CopySharesAndDoesNotFree) {
  Rect r{0, 0, 4, 4};
  XGWorld a(&r);
  std::memset(a.GetBaseAddr(), 3, 64);
  {
    XGWorld b(a);
    EXPECT_EQ(b.GetBaseAddr(), a.GetBaseAddr());
    EXPECT_FALSE(b.OwnsPixels());
    XGWorld c;
    c = a;
    EXPECT_EQ(c.GetBaseAddr(), a.GetBaseAddr());
  }
  EXPECT_EQ(a.GetBaseAddr()[63], 3);
  a = a;
  EXPECT_TRUE(a.OwnsPixels());
}

// A frame-sized world's block is kept when the world goes and serves the
// next world of its size, which starts cleared like a fresh one.
TEST(XGWorld, AFrameSizedBlockIsKeptAndComesBackCleared) {
  PurgeFreeBlocks();
  Rect r{0, 0, 480, 720};
  char* base = nullptr;
  {
    XGWorld w(&r);
    base = w.GetBaseAddr();
    std::memset(base, 0x5A, size_t(720) * 480 * 4);
  }
  EXPECT_EQ(CachedFreeBlocks(), 1);
  XGWorld again(&r);
  EXPECT_EQ(again.GetBaseAddr(), base);
  EXPECT_EQ(CachedFreeBlocks(), 0);
  const char* p = again.GetBaseAddr();
  for (size_t i = 0; i < size_t(720) * 480 * 4; ++i) ASSERT_EQ(p[i], 0) << i;
  // A resize keeps the bytes both sizes share.
  std::memset(again.GetBaseAddr(), 0x33, 64);
  Rect smaller{0, 0, 10, 10};
  ASSERT_TRUE(again.ReSize(&smaller));
  EXPECT_EQ(again.GetBaseAddr()[63], 0x33);
  EXPECT_EQ(again.GetBaseAddr()[64], 0);
  PurgeFreeBlocks();
}

// The tests' fill of uncleared pixels: an uncleared world's pixels start
// as the byte asked for, a resized one's new bytes too (the shared ones
// kept), a cleared world's still at zero; and once it is off they are as
// the memory comes again.
TEST(XGWorld, UnclearedPixelsTakeTheFillTheTestsAskFor) {
  Rect r{0, 0, 6, 5};
  XGWorld::FillUnclearedPixels(0xC3);
  XGWorld uncleared(&r, UnclearedPixels{});
  XGWorld cleared(&r);
  XGWorld::FillUnclearedPixels(-1);
  for (size_t i = 0; i < 6 * 5 * 4; ++i) {
    ASSERT_EQ(uint8_t(uncleared.GetBaseAddr()[i]), 0xC3) << i;
    ASSERT_EQ(cleared.GetBaseAddr()[i], 0) << i;
  }
  std::memset(uncleared.GetBaseAddr(), 0x11, 8);
  Rect taller{0, 0, 12, 5};
  XGWorld::FillUnclearedPixels(0x3C);
  ASSERT_TRUE(uncleared.ReSize(&taller, UnclearedPixels{}));
  XGWorld::FillUnclearedPixels(-1);
  EXPECT_EQ(uncleared.GetBaseAddr()[7], 0x11);
  EXPECT_EQ(uint8_t(uncleared.GetBaseAddr()[8]), 0xC3);
  EXPECT_EQ(uint8_t(uncleared.GetBaseAddr()[6 * 5 * 4]), 0x3C);
  EXPECT_EQ(uint8_t(uncleared.GetBaseAddr()[12 * 5 * 4 - 1]), 0x3C);
}

// Refused pixels are the memory error, told by whoever leaves its step out
// for them: the world itself shows nothing.
TEST(XGWorld, FailedAllocationThrowsTheMemoryErrorAndShowsNothing) {
  Rect r{0, 0, 10, 10};
  UMemoryFaults::FailNext(1);
  try {
    XGWorld w(&r);
    FAIL() << "no exception";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), -108);
  }
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(XGWorld, FailedResizeKeepsDescriptorWithinMemory) {
  Rect r{0, 0, 10, 10};
  XGWorld w(&r);
  std::memset(w.GetBaseAddr(), 9, 400);
  Rect big{0, 0, 100, 100};
  UMemoryFaults::FailNext(1);
  EXPECT_FALSE(w.ReSize(&big));
  EXPECT_EQ(w.Width(), 10);
  EXPECT_EQ(w.Height(), 10);
  ASSERT_NE(w.GetBaseAddr(), nullptr);
  EXPECT_EQ(w.GetBaseAddr()[399], 9);
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(XGWorld, TooWideIsRefused) {
  Rect r{0, 0, 2, 8192};
  EXPECT_EQ(ThrownCode([&] { XGWorld w(&r); }), -50);
  Rect ok{0, 0, 1, 8191};
  XGWorld w(&ok);
  EXPECT_EQ(w.GetRowBytes(), 32764);
}

TEST(XGWorld, TallerThanTheHeightCanSayIsRefused) {
  // 40,000 rows of one pixel: the 16-bit height would wrap negative.
  for (Rect r : {Rect{-20000, 0, 20000, 1}, Rect{0, 0, -32768, 1}, Rect{-1, 0, 32767, 1}}) {
    EXPECT_EQ(ThrownCode([&] { XGWorld w(&r); }), -50) << r.top << ".." << r.bottom;
  }
  EXPECT_TRUE(Captured::Boxes().empty());
  Rect tallest{0, 0, 32767, 1};
  XGWorld w(&tallest);
  EXPECT_EQ(w.Height(), 32767);
  w.GetBaseAddr()[32767 * 4 - 1] = 1;  // every row is there
  // A refused resize leaves the world as it was.
  char* base = w.GetBaseAddr();
  Rect tooTall{-20000, 0, 20000, 1};
  EXPECT_FALSE(w.ReSize(&tooTall));
  EXPECT_EQ(w.GetBaseAddr(), base);
  EXPECT_EQ(w.Height(), 32767);
  EXPECT_TRUE(w.OwnsPixels());
}

TEST(XGWorld, WrappingMoreRowsThanTheHeightCanSayShowsOneFewer) {
  uint32_t pixel = 0;
  XGWorld w(1, -32768, 4, &pixel);
  EXPECT_EQ(w.Height(), 32767);
  EXPECT_TRUE(w.IsBottomUp());
}

TEST(XGWorld, CopyBitsSamePictureEitherRowOrder) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);

  // Top row red, bottom row blue, stored both ways.
  uint32_t topDown[4] = {0x00FF0000, 0x00FF0000, 0x000000FF, 0x000000FF};
  uint32_t bottomUp[4] = {0x000000FF, 0x000000FF, 0x00FF0000, 0x00FF0000};
  Rect dst{0, 0, 2, 2};
  for (int pass = 0; pass < 2; ++pass) {
    XGWorld w(2, int16_t(pass == 0 ? 2 : -2), 8, pass == 0 ? topDown : bottomUp);
    std::memset(bits, 0, 16);
    w.CopyBits(dc, &dst);
    GdiFlush();
    const uint32_t* px = static_cast<const uint32_t*>(bits);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u) << pass;
    EXPECT_EQ(px[3] & 0xFFFFFF, 0x0000FFu) << pass;
  }
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}
