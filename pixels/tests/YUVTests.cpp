#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BankQueue.h"
#include "Captured.h"
#include "LaneFormChecks.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"
#include "UMemoryFaults.h"
#include "YUV.h"
#include "YUVLanes.h"

namespace {

// The conversions written out plainly, one value at a time.
uint8_t RefByte(float x, float lo, float hi) { return uint8_t(int32_t(std::min(std::max(x, lo), hi))); }

Pix32 RefPixel(int Y, int U, int V) {
  float u = float(U - 128), v = float(V - 128);
  float r = 1.596f * v + 0.5f;
  float g = -(0.813f * v) - 0.392f * u + 0.5f;
  float b = 2.017f * u + 0.5f;
  float y = float(Y - 16) * 1.1644f;
  return Pix32(255, RefByte(y + r, 0, 255), RefByte(y + g, 0, 255), RefByte(y + b, 0, 255));
}

void RefGroup(Pix32 p0, Pix32 p1, uint8_t out[4]) {
  auto luma = [](Pix32 p) {
    return RefByte(0.257f * p.red + 0.504f * p.green + 0.098f * p.blue + 16 + 0.5f, 16, 235);
  };
  float R = float(p0.red + p1.red), G = float(p0.green + p1.green), B = float(p0.blue + p1.blue);
  out[0] = luma(p0);
  out[1] = RefByte(0.5f * (0.439f * B - 0.148f * R - 0.291f * G) + 128 + 0.5f, 16, 240);
  out[2] = luma(p1);
  out[3] = RefByte(0.5f * (0.439f * R - 0.368f * G - 0.071f * B) + 128 + 0.5f, 16, 240);
}

// Runs each test under every form of the rows (plain, SSE2, AVX2 where the
// processor has it).
class YUY2Lanes : public LaneFormTest {};
VKX_EVERY_FORM_OF(kYUY2Rows, YUY2Lanes);
class RGBLanes : public LaneFormTest {};
VKX_EVERY_FORM_OF(kRGBRows, RGBLanes);

// A frame of seeded bytes, width x height with rowBytes a row.
std::vector<uint8_t> SeededFrame(int32_t rowBytes, int32_t height, uint32_t seed) {
  std::vector<uint8_t> buffer(size_t(rowBytes) * height);
  SeededLcg lcg{seed};
  for (uint8_t& b : buffer) b = uint8_t(lcg.Next() >> 24);
  return buffer;
}

}  // namespace

TEST(YUY2toRGBQ, KnownPairs) {
  struct Case {
    uint8_t group[4];
    Pix32 first, second;
  } cases[] = {
      {{16, 128, 16, 128}, Pix32::Black, Pix32::Black},
      {{235, 128, 235, 128}, Pix32::White, Pix32::White},
      {{0, 128, 255, 128}, Pix32::Black, Pix32::White},
  };
  for (const Case& c : cases) {
    PixWorld w;
    ASSERT_EQ(YUY2toRGBQ(w, 2, 1, c.group, 4), noErr);
    EXPECT_EQ(w.Width(), 2);
    EXPECT_EQ(w.Height(), 1);
    EXPECT_EQ(w.RowAddress(0)[0], c.first) << std::hex << w.RowAddress(0)[0].Value();
    EXPECT_EQ(w.RowAddress(0)[1], c.second) << std::hex << w.RowAddress(0)[1].Value();
  }
}

TEST_P(YUY2Lanes, EveryValueMatchesTheFormula) {
  // One call per U: rows are V, groups walk Y0 and Y1 through every value.
  // 263 groups, so the eight-group (wide), four-group and single-group code
  // run.
  const int32_t groups = 263, width = 2 * groups, height = 256;
  std::vector<uint8_t> buffer(size_t(width) * 2 * height);
  PixWorld w;
  int32_t mismatches = 0;
  for (int U = 0; U < 256; ++U) {
    for (int V = 0; V < 256; ++V)
      for (int g = 0; g < groups; ++g) {
        uint8_t* q = &buffer[size_t(V) * width * 2 + 4 * g];
        q[0] = uint8_t(g);
        q[1] = uint8_t(U);
        q[2] = uint8_t(255 - g);
        q[3] = uint8_t(V);
      }
    ASSERT_EQ(YUY2toRGBQ(w, width, height, buffer.data(), width * 2), noErr);
    for (int V = 0; V < 256; ++V) {
      const Pix32* row = w.RowAddress(V);
      for (int g = 0; g < groups; ++g) {
        if (row[2 * g] != RefPixel(g & 255, U, V)) ++mismatches;
        if (row[2 * g + 1] != RefPixel((255 - g) & 255, U, V)) ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Seeded frames of every short width (every tail of the eight-pixel steps),
// the buffer starting at an odd address with padded rows, against the
// formula pixel by pixel; an odd width's last column takes the chroma of the
// pair before it (grey when there is none). Widths 1-41 hold every tail of
// the wide sixteen-pixel step too.
TEST_P(YUY2Lanes, SeededRowsOfEveryShortWidthMatchTheFormula) {
  SeededLcg lcg{2024};
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 41; ++w) widths.push_back(w);
  widths.push_back(720);
  widths.push_back(721);
  for (int32_t width : widths) {
    const int32_t height = 5, rowBytes = ((width + 1) & ~1) * 2 + 6;
    std::vector<uint8_t> buffer(size_t(rowBytes) * height + 1);
    for (uint8_t& b : buffer) b = uint8_t(lcg.Next() >> 24);
    const uint8_t* yuy2 = buffer.data() + 1;
    PixWorld w;
    ASSERT_EQ(YUY2toRGBQ(w, width, height, yuy2, rowBytes), noErr);
    ASSERT_EQ(w.Width(), width);
    for (int32_t row = 0; row < height; ++row) {
      const uint8_t* q = yuy2 + ptrdiff_t(row) * rowBytes;
      for (int32_t x = 0; x < width; ++x) {
        const int32_t pair = x / 2 < width / 2 ? x / 2 : x / 2 - 1;
        const int U = pair >= 0 ? q[4 * pair + 1] : 128, V = pair >= 0 ? q[4 * pair + 3] : 128;
        ASSERT_EQ(w.RowAddress(row)[x], RefPixel(q[2 * x], U, V))
            << "width " << width << ", row " << row << ", column " << x;
      }
    }
  }
}

TEST(YUY2toRGBQ, OddWidthConvertsItsLastColumn) {
  const int32_t width = 721, height = 3, rowBytes = 1444;
  std::vector<uint8_t> buffer(size_t(rowBytes) * height);
  SeededLcg lcg{7};
  for (uint8_t& b : buffer) b = uint8_t(lcg.Next() >> 24);
  PixWorld w(ShortRect{0, 0, int16_t(height), int16_t(width)});
  w.Fill(w.Box(), Pix32::Transparent);
  ASSERT_EQ(YUY2toRGBQ(w, width, height, buffer.data(), rowBytes), noErr);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* q = &buffer[size_t(row) * rowBytes];
    EXPECT_EQ(w.RowAddress(row)[719], RefPixel(q[1438], q[1437], q[1439]));
    EXPECT_EQ(w.RowAddress(row)[720], RefPixel(q[1440], q[1437], q[1439]));
  }
  // A single column has no pair before it: grey chroma.
  uint8_t one[2] = {235, 0};
  ASSERT_EQ(YUY2toRGBQ(w, 1, 1, one, 2), noErr);
  EXPECT_EQ(w.RowAddress(0)[0], Pix32::White);
}

// The conversion makes its world without clearing it: whatever the memory
// held before (here a dropped frame of other pixels, whose block is taken
// again), every pixel is the conversion's.
TEST(YUY2toRGBQ, EveryPixelIsWrittenWhateverTheMemoryHeld) {
  const int32_t width = 720, height = 480, rowBytes = 1440;
  const std::vector<uint8_t> buffer = SeededFrame(rowBytes, height, 23);
  for (uint8_t before : {uint8_t(0x00), uint8_t(0xEE)}) {
    {
      PixWorld dropped(ShortRect{0, 0, int16_t(height), int16_t(width)});
      dropped.Fill(dropped.Box(), Pix32(before, before, before, before));
    }
    PixWorld w;
    ASSERT_EQ(YUY2toRGBQ(w, width, height, buffer.data(), rowBytes), noErr);
    for (int32_t row = 0; row < height; ++row) {
      const uint8_t* q = &buffer[size_t(row) * rowBytes];
      for (int32_t x = 0; x < width; x += 2) {
        ASSERT_EQ(w.RowAddress(row)[x], RefPixel(q[2 * x], q[2 * x + 1], q[2 * x + 3])) << row << " " << x;
        ASSERT_EQ(w.RowAddress(row)[x + 1], RefPixel(q[2 * x + 2], q[2 * x + 1], q[2 * x + 3])) << row << " " << x;
      }
    }
  }
}

TEST(YUY2toRGBQ, BufferRowsAreImageRowsInEitherStorageOrder) {
  uint8_t buffer[2 * 8] = {16, 128, 16, 128, 0, 0, 0, 0, 235, 128, 235, 128, 0, 0, 0, 0};
  std::vector<Pix32> mem(4);
  for (bool bottomUp : {true, false}) {
    // The world already has the frame's size, so it keeps its memory; being
    // sized from a rectangle makes it bottom-up.
    PixWorld w(2, bottomUp ? -2 : 2, 8, mem.data());
    ASSERT_EQ(YUY2toRGBQ(w, 2, 2, buffer, 8), noErr);
    EXPECT_EQ(w.GetBaseAddr(), reinterpret_cast<char*>(mem.data()));
    EXPECT_TRUE(w.IsBottomUp());
    EXPECT_EQ(w.RowAddress(0)[1], Pix32::Black);
    EXPECT_EQ(w.RowAddress(1)[0], Pix32::White);
    EXPECT_EQ(mem[0], Pix32::White);
    EXPECT_EQ(mem[3], Pix32::Black);
    // Written back through a top-down view of the same memory, the rows come
    // out the other way up.
    if (!bottomUp) {
      PixWorld down(2, 2, 8, mem.data());
      uint8_t flipped[2 * 8];
      ASSERT_EQ(RGBQtoYUY2(down, 2, 2, flipped, 8), noErr);
      EXPECT_EQ(flipped[0], 235);
      EXPECT_EQ(flipped[8], 16);
    }

    uint8_t back[2 * 8];
    std::memset(back, 0xEE, sizeof back);
    ASSERT_EQ(RGBQtoYUY2(w, 2, 2, back, 8), noErr);
    const uint8_t want[2 * 8] = {16,   128,  16,   128,  0xEE, 0xEE, 0xEE, 0xEE,
                                 235,  128,  235,  128,  0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(back, want, sizeof back), 0);
  }
}

TEST(YUY2toRGBQ, RefusesBadFramesAndReportsMemory) {
  uint8_t buffer[64] = {};
  PixWorld w(ShortRect{0, 0, 1, 2});
  w.Fill(w.Box(), Pix32::Red);
  EXPECT_EQ(YUY2toRGBQ(w, 8192, 1, buffer, 16384), paramErr);
  EXPECT_EQ(YUY2toRGBQ(w, 8, 1, buffer, 15), paramErr);
  EXPECT_EQ(YUY2toRGBQ(w, -2, 1, buffer, 16), paramErr);
  EXPECT_EQ(YUY2toRGBQ(w, 2, -1, buffer, 16), paramErr);
  EXPECT_EQ(w.Width(), 2);
  EXPECT_EQ(w.RowAddress(0)[1], Pix32::Red);  // nothing written
  {
    StMemoryFaults faults(0, 1);
    EXPECT_EQ(YUY2toRGBQ(w, 8, 2, buffer, 16), memFullErr);
  }
  EXPECT_FALSE(w.HasPixels());
  Captured::Clear();
}

TEST(RGBQtoYUY2, KnownPairs) {
  struct Case {
    Pix32 first, second;
    uint8_t group[4];
  } cases[] = {
      {Pix32::White, Pix32::White, {235, 128, 235, 128}},
      {Pix32::Black, Pix32::Black, {16, 128, 16, 128}},
      {Pix32::Red, Pix32::Blue, {82, 165, 41, 175}},
      {Pix32(0, 255, 255, 255), Pix32(0, 0, 0, 0), {235, 128, 16, 128}},  // alpha ignored
  };
  for (const Case& c : cases) {
    Pix32 pair[2] = {c.first, c.second};
    PixWorld w(2, 1, 8, pair);
    uint8_t out[4] = {};
    ASSERT_EQ(RGBQtoYUY2(w, 2, 1, out, 4), noErr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.group[i]) << i;
  }
}

TEST_P(RGBLanes, RandomPixelsMatchTheFormula) {
  // 37 groups per row: both the four-group and the single-group code run.
  const int32_t width = 74, height = 4000;
  PixWorld w(ShortRect{0, 0, int16_t(height), int16_t(width)});
  SeededLcg lcg{12345};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint32_t r = lcg.Next();
      // Every fourth row saturated colours, the others anything.
      if (y % 4 == 0) r = (r & 0x01010101u) * 0xFFu;
      w.RowAddress(y)[x] = Pix32::FromValue(r);
    }
  std::vector<uint8_t> buffer(size_t(width) * 2 * height);
  ASSERT_EQ(RGBQtoYUY2(w, width, height, buffer.data(), width * 2), noErr);
  int32_t mismatches = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t g = 0; g < width / 2; ++g) {
      uint8_t want[4];
      RefGroup(w.RowAddress(y)[2 * g], w.RowAddress(y)[2 * g + 1], want);
      if (std::memcmp(want, &buffer[size_t(y) * width * 2 + 4 * g], 4) != 0) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
}

TEST_P(RGBLanes, OddWidthWritesTheLastColumn) {
  PixWorld w(ShortRect{0, 0, 1, 3});
  w.RowAddress(0)[0] = Pix32::Black;
  w.RowAddress(0)[1] = Pix32::Black;
  w.RowAddress(0)[2] = Pix32::Blue;
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(RGBQtoYUY2(w, 3, 1, out, 8), noErr);
  uint8_t blue[4];
  RefGroup(Pix32::Blue, Pix32::Blue, blue);
  const uint8_t want[8] = {16, 128, 16, 128, blue[0], blue[1], 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(out, want, 8), 0);
}

TEST(RGBQtoYUY2, RefusesAndLeavesTheBufferUntouched) {
  PixWorld w(ShortRect{0, 0, 480, 720});
  w.Fill(w.Box(), Pix32::White);
  std::vector<uint8_t> buffer(1440 * 481, 0xEE);
  EXPECT_EQ(RGBQtoYUY2(w, 720, 481, buffer.data(), 1440), paramErr);
  EXPECT_EQ(RGBQtoYUY2(w, 722, 480, buffer.data(), 1444), paramErr);
  EXPECT_EQ(RGBQtoYUY2(w, 720, 480, buffer.data(), 1439), paramErr);
  EXPECT_EQ(RGBQtoYUY2(w, 720, -1, buffer.data(), 1440), paramErr);
  PixWorld empty;
  EXPECT_EQ(RGBQtoYUY2(empty, 2, 1, buffer.data(), 4), paramErr);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));
  EXPECT_EQ(RGBQtoYUY2(w, 720, 480, buffer.data(), 1440), noErr);
  EXPECT_EQ(buffer[0], 235);
  EXPECT_EQ(buffer[1440 * 480], 0xEE);
}

TEST(CheckHostFrame, Limits) {
  struct Case {
    int32_t width, height, rowBytes, bytesPerPixel;
    OSErr result;
  } cases[] = {
      {720, 480, 1440, 2, noErr},     {720, 480, 1439, 2, paramErr},
      {720, 480, 2880, 4, noErr},     {720, 480, 2879, 4, paramErr},
      {8191, 1, 16382, 2, noErr},     {8192, 1, 16384, 2, paramErr},
      {8191, 1, 32764, 4, noErr},     {100, 1, 40000, 4, paramErr},
      {100, 1, 40000, 2, noErr},      {0, 0, 0, 2, noErr},
      {-1, 1, 100, 2, paramErr},      {1, -1, 100, 2, paramErr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckHostFrame(c.width, c.height, c.rowBytes, c.bytesPerPixel), c.result)
        << c.width << " " << c.rowBytes << " " << c.bytesPerPixel;
}

TEST_P(YUY2Lanes, WorkerPoolGivesTheSameFrames) {
  const int32_t width = 721, height = 37, rowBytes = 1446;
  const std::vector<uint8_t> buffer = SeededFrame(rowBytes, height, 3);
  PixWorld inlineWorld;
  ASSERT_EQ(YUY2toRGBQ(inlineWorld, width, height, buffer.data(), rowBytes), noErr);
  std::vector<uint8_t> inlineBack(buffer.size(), 0xEE);
  ASSERT_EQ(RGBQtoYUY2(inlineWorld, width, height, inlineBack.data(), rowBytes), noErr);
  for (uint32_t workers : {2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    BankQueue pool;
    PixWorld world;
    ASSERT_EQ(YUY2toRGBQ(world, width, height, buffer.data(), rowBytes, &pool), noErr);
    for (int32_t y = 0; y < height; ++y)
      ASSERT_EQ(std::memcmp(world.RowAddress(y), inlineWorld.RowAddress(y), width * 4), 0) << y;
    std::vector<uint8_t> back(buffer.size(), 0xEE);
    ASSERT_EQ(RGBQtoYUY2(world, width, height, back.data(), rowBytes, &pool), noErr);
    EXPECT_EQ(back, inlineBack) << workers;
  }
}

TEST(YUY2Rows, EveryFormGivesThePlainFormsBytes) {
  // Widths around each form's steps (eight, four and one group, a half
  // group), both ways.
  for (int32_t width : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 720, 721}) {
    const int32_t height = 5, rowBytes = 2 * width + 6;
    const std::vector<uint8_t> frame = SeededFrame(rowBytes, height, uint32_t(width));
    SCOPED_TRACE(width);
    const int across = ExpectEveryFormGivesPlainBytes(kYUY2Rows, [&] {
      PixWorld w;
      EXPECT_EQ(YUY2toRGBQ(w, width, height, frame.data(), rowBytes), noErr);
      std::vector<Pix32> pixels;
      for (int32_t y = 0; y < height; ++y) pixels.insert(pixels.end(), w.RowAddress(y), w.RowAddress(y) + width);
      return pixels;
    });
    EXPECT_EQ(across, LaneForms::Runs(LaneForm::kAVX2) ? 2 : 1);
    PixWorld source(ShortRect{0, 0, int16_t(height), int16_t(width)});
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(source.RowAddress(y), frame.data() + size_t(y) * rowBytes, size_t(width / 2) * 4);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = width / 2; x < width; ++x) source.RowAddress(y)[x] = Pix32::FromValue(0x80FF4010u + uint32_t(x));
    EXPECT_EQ(LaneForms::Runs(LaneForm::kAVX2) ? 2 : 1, ExpectEveryFormGivesPlainBytes(kRGBRows, [&] {
      std::vector<uint8_t> back(size_t(rowBytes) * height, 0xEE);
      EXPECT_EQ(RGBQtoYUY2(source, width, height, back.data(), rowBytes), noErr);
      return back;
    }));
  }
}
