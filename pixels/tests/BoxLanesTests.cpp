// The box blur's 16-bit lanes against the plain form (one position at a
// time, 32-bit sums) byte for byte: the dividers over every sum they can
// meet, rows and columns of seeded frames of odd sizes in both storage
// orders with padded rows, windows up to the widest the lanes take and just
// past it, flat and extreme frames, the worker pool, and the blur in place;
// each in the SSE2 and the AVX2 form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BankQueue.h"
#include "BoxLines.h"
#include "LaneFormChecks.h"
#include "PaddedWorld.h"
#include "PixWorld.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"

namespace {

enum class Content { kSeeded, kWhite, kBlack, kStripes };

// Seeded pixels with flat patches (so that long runs of equal bytes, and so
// sums of every size, occur), or a flat or striped frame.
void Fill(const PixWorld& w, Content content, uint32_t seed) {
  for (int32_t y = 0; y < w.Height(); ++y) {
    Pix32* row = w.RowAddress(y);
    for (int32_t x = 0; x < w.Width(); ++x) {
      uint32_t v = NextLcg(seed);
      switch (content) {
        case Content::kSeeded:
          if ((x / 5 + y / 3) % 4 == 0) v |= 0xF0F0F0F0u;
          if ((x / 9 + y / 7) % 5 == 0) v &= 0x0F0F0F0Fu;
          break;
        case Content::kWhite: v = 0xFFFFFFFFu; break;
        case Content::kBlack: v = 0; break;
        case Content::kStripes: v = ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF00FF00u; break;
      }
      row[x] = Pix32::FromValue(v);
    }
  }
}

// The plain form along every row of source into target (fraction 0: the
// whole window).
void PlainRows(const PixWorld& source, const PixWorld& target, int32_t radius, int32_t fraction) {
  const StLaneForm plain(LaneForm::kPlain);
  if (fraction == 0) {
    target.HorizontalConvolution(source, radius);
  } else {
    target.HorizontalConvolution(source, radius, fraction);
  }
}

// The plain form down every column of source into target.
void PlainColumns(const PixWorld& source, const PixWorld& target, int32_t radius,
                  int32_t fraction) {
  const StLaneForm plain(LaneForm::kPlain);
  if (fraction == 0) {
    source.VerticalConvolution(target, radius);
  } else {
    source.VerticalConvolution(target, radius, fraction);
  }
}

bool Same(const PaddedWorld& a, const PaddedWorld& b) {
  return a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Pix32)) == 0;
}

const int32_t kRadii[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 20, 31, 64, 127, 128, 129, 200};

// Runs each test under each faster form (SSE2, AVX2 where the processor
// has it); the plain form is the reference.
class BoxLanes : public LaneFormTest {};
VKX_FASTER_FORMS_OF(kBoxWindows, BoxLanes);

}  // namespace

TEST(BoxLaneDividers, WindowDividerMatchesTheFormulaForEverySum) {
  // Every odd window of 3..257 taps, every sum 0..255 x taps.
  for (uint32_t n = 3; n <= 257; n += 2) {
    const BoxLines::WindowDivider divider(n);
    const uint32_t factor = 65536 / n;
    const uint32_t bias = (65536 - factor * n) * 255;
    uint16_t sums[8];
    uint16_t quotients[8];
    int32_t wrong = 0;
    for (uint32_t s = 0; s <= 255 * n; s += 8) {
      for (uint32_t i = 0; i < 8; ++i) sums[i] = uint16_t(std::min(s + i, 255 * n));
      const __m128i q = divider.Divide(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(quotients), q);
      for (uint32_t i = 0; i < 8; ++i) wrong += quotients[i] != (sums[i] * factor + bias) >> 16;
    }
    ASSERT_EQ(wrong, 0) << n << " taps";
  }
  // Three taps: 180 / 3 and 270 / 3 by (sum x 21845 + 255) >> 16; 765 is 255.
  const BoxLines::WindowDivider three(3);
  uint16_t q[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                   three.Divide(_mm_setr_epi16(180, 270, 765, 0, 1, 2, 3, 764)));
  EXPECT_EQ(std::vector<uint16_t>(q, q + 8), (std::vector<uint16_t>{60, 90, 255, 0, 0, 0, 1, 254}));
}

TEST(BoxLaneDividers, EdgeQuotientsAreTheTruncatedDivisionForEverySum) {
  for (uint32_t w = 1; w <= 257; ++w) {
    const __m128 reciprocal = _mm_set1_ps(1.0f / float(w));
    uint16_t sums[8];
    uint16_t quotients[8];
    int32_t wrong = 0;
    for (uint32_t s = 0; s <= 255 * w; s += 8) {
      for (uint32_t i = 0; i < 8; ++i) sums[i] = uint16_t(std::min(s + i, 255 * w));
      const __m128i q =
          BoxLines::EdgeQuotients(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)), reciprocal);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(quotients), q);
      for (uint32_t i = 0; i < 8; ++i) wrong += quotients[i] != sums[i] / w;
    }
    ASSERT_EQ(wrong, 0) << w << " taps";
  }
}

TEST_P(BoxLanes, RowsMatchThePlainForm) {
  // Widths around the four-pixel steps and the frame's; every radius from
  // the narrowest to past the widest the lanes take.
  std::vector<int16_t> widths;
  for (int16_t w = 1; w <= 80; ++w) widths.push_back(w);
  for (int16_t w : {255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 719, 720, 721}) widths.push_back(w);
  for (bool bottomUp : {false, true}) {
    for (int16_t width : widths) {
      const int16_t height = 3;
      PaddedWorld source(width, height, 3, bottomUp);
      Fill(source.world, Content::kSeeded, uint32_t(width) * 7 + bottomUp);
      for (int32_t radius : kRadii) {
        PaddedWorld lanes(width, height, 2, !bottomUp), plain(width, height, 2, !bottomUp);
        lanes.world.HorizontalConvolution(source.world, radius);
        PlainRows(source.world, plain.world, radius, 0);
        ASSERT_TRUE(Same(lanes, plain)) << "width " << width << " radius " << radius;
      }
    }
  }
}

TEST_P(BoxLanes, ColumnsMatchThePlainForm) {
  // Widths that leave every mix of sixteen-, four- and one-column strips;
  // heights around the windows.
  const int16_t widths[] = {1, 3, 4, 5, 15, 16, 17, 20, 23, 35, 37};
  const int16_t heights[] = {1, 2, 3, 4, 5, 9, 10, 21, 22, 23, 47, 258, 259, 260, 480};
  for (bool bottomUp : {false, true}) {
    for (int16_t width : widths) {
      for (int16_t height : heights) {
        PaddedWorld source(width, height, 1, bottomUp);
        Fill(source.world, Content::kSeeded, uint32_t(width) * 1000 + uint32_t(height));
        for (int32_t radius : kRadii) {
          PaddedWorld lanes(width, height, 5, !bottomUp), plain(width, height, 5, !bottomUp);
          source.world.VerticalConvolution(lanes.world, radius);
          PlainColumns(source.world, plain.world, radius, 0);
          ASSERT_TRUE(Same(lanes, plain)) << width << " x " << height << " radius " << radius;
        }
      }
    }
  }
}

TEST_P(BoxLanes, OneColumnMatchesThePlainFormAndWritesNoOther) {
  PaddedWorld source(7, 61, 2, true);
  Fill(source.world, Content::kSeeded, 3);
  for (int32_t radius : kRadii) {
    for (int32_t column : {0, 3, 6}) {
      PaddedWorld lanes(7, 61, 1, false), plain(7, 61, 1, false);
      source.world.ColumnConvolution(lanes.world, radius, column);
      {
        const StLaneForm plainForm(LaneForm::kPlain);
        source.world.ColumnConvolution(plain.world, radius, column);
      }
      ASSERT_TRUE(Same(lanes, plain)) << "radius " << radius << " column " << column;
    }
  }
}

TEST_P(BoxLanes, FlatAndExtremeFramesMatchThePlainForm) {
  // White windows of 257 taps sum to 65535, the most 16 bits hold.
  for (Content content : {Content::kWhite, Content::kBlack, Content::kStripes}) {
    PaddedWorld source(300, 300, 0, true);
    Fill(source.world, content, 1);
    for (int32_t radius : {1, 10, 127, 128, 129}) {
      PaddedWorld lanes(300, 300, 0, true), plain(300, 300, 0, true);
      lanes.world.HorizontalConvolution(source.world, radius);
      PlainRows(source.world, plain.world, radius, 0);
      EXPECT_TRUE(Same(lanes, plain)) << "rows, radius " << radius;
      source.world.VerticalConvolution(lanes.world, radius);
      PlainColumns(source.world, plain.world, radius, 0);
      EXPECT_TRUE(Same(lanes, plain)) << "columns, radius " << radius;
      if (content == Content::kWhite) {
        EXPECT_EQ(lanes.world.RowAddress(150)[150], Pix32::White);
      }
    }
  }
}

TEST_P(BoxLanes, WorkerPoolGivesThePlainBytes) {
  const int16_t width = 301, height = 203;
  PaddedWorld source(width, height, 0, true);
  Fill(source.world, Content::kSeeded, 77);
  for (uint32_t workers : {1u, 2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    BankQueue pool;
    USystemInfo::ClearOverrides();
    for (int32_t radius : {1, 10, 128}) {
      PaddedWorld lanes(width, height, 0, true), plain(width, height, 0, true);
      lanes.world.HorizontalConvolution(source.world, radius, &pool);
      PlainRows(source.world, plain.world, radius, 0);
      EXPECT_TRUE(Same(lanes, plain)) << workers << " workers, rows, radius " << radius;
      source.world.VerticalConvolution(lanes.world, radius, &pool);
      PlainColumns(source.world, plain.world, radius, 0);
      EXPECT_TRUE(Same(lanes, plain)) << workers << " workers, columns, radius " << radius;
    }
  }
}

TEST_P(BoxLanes, BlurIntoMatchesThePlainTwoPasses) {
  // Radii in 24.8: whole ones run in lanes, fractions and wide windows in
  // the plain form; mixed pairs take one of each. Into another image and in
  // place; sizes around the strips.
  const int16_t sizes[][2] = {{720, 480}, {37, 23}, {21, 40}, {4, 9}, {1, 30}, {30, 1}, {3, 3}};
  const int32_t radii[][2] = {{256, 256},   {2560, 2560}, {768, 2560}, {2560, 384},
                              {640, 2816},  {32768, 256}, {256, 33024}, {0, 1280},
                              {1280, 0},    {5120, 3072}};
  for (const auto& size : sizes) {
    const int16_t w = size[0], h = size[1];
    PaddedWorld source(w, h, 0, true);
    Fill(source.world, Content::kSeeded, uint32_t(w) * 31 + uint32_t(h));
    std::vector<Pix32> work(size_t(BoxBlurWorkPixels(w, h)));
    for (const auto& r : radii) {
      if (w > 100 && (r[0] > 5120 || r[1] > 5120)) continue;  // keep the frame-sized runs few
      PaddedWorld across(w, h, 0, true), expected(w, h, 0, true);
      auto plain = [&](int32_t radius, auto pass, const PixWorld& from, const PixWorld& to) {
        if ((radius & 255) == 0) {
          pass(from, to, radius >> 8, 0);
        } else {
          pass(from, to, (radius >> 8) + 1, radius & 255);
        }
      };
      plain(r[0], PlainRows, source.world, across.world);
      if (r[1] > 0) {
        plain(r[1], PlainColumns, across.world, expected.world);
      } else {
        expected.pixels = across.pixels;
      }
      PaddedWorld other(w, h, 3, false);
      ASSERT_TRUE(BoxBlurInto(source.world, other.world, r[0], r[1], work.data()));
      PaddedWorld inPlace(w, h, 0, true);
      inPlace.pixels = source.pixels;
      ASSERT_TRUE(BoxBlurInto(inPlace.world, inPlace.world, r[0], r[1], work.data()));
      EXPECT_TRUE(Same(inPlace, expected)) << w << "x" << h << " in place " << r[0] << " " << r[1];
      for (int32_t y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(other.world.RowAddress(y), expected.world.RowAddress(y), size_t(w) * 4), 0)
            << w << "x" << h << " into another " << r[0] << " " << r[1] << " row " << y;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = w; x < w + 3; ++x)
          ASSERT_EQ(other.pixels[size_t(y) * size_t(other.stride) + size_t(x)],
                    Pix32::FromValue(0x5A5A5A5Au));
    }
  }
}
