// Mixing by the pixel chooser, its whole-image map and the corner weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "ChooserSupport.h"
#include "PixelChooser.h"
#include "SeededNumbers.h"
#include "UMemoryFaults.h"

namespace {

std::vector<uint32_t> Values(const PixWorld& w) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) v.push_back(w.RowAddress(y)[x].Value());
  return v;
}

// A picture with every channel varying: a gradient of all four bytes.
void Paint(const PixWorld& w, int32_t seed) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32(uint8_t(seed + 3 * x + 5 * y), uint8_t(seed * 7 + 11 * x + y),
                                 uint8_t(13 * y + x * x), uint8_t(seed + 17 * x * y));
}

// A chooser over a one-pixel source whose red 55 weighs 128 (red 50..100,
// soft 10).
struct HalfWeight {
  PixWorld source{Box(1, 1)};
  PixelChooser* chooser;
  HalfWeight() {
    SetRow(source, 0, {Opaque(55, 0, 0)});
    chooser = new PixelChooser(0, Settings(2, 50, 100, 10), source);
  }
  ~HalfWeight() { delete chooser; }
};

}  // namespace

TEST(PixelChooserMix, BlendAtHalfWeight) {
  HalfWeight h;
  const struct {
    int o, r, mixed;
  } cases[] = {{100, 200, 150}, {200, 100, 150}, {100, 101, 100}, {101, 100, 100}, {0, 255, 127}};
  for (const auto& k : cases) {
    const Pix32 unfiltered(uint8_t(k.o), uint8_t(k.o), uint8_t(k.o), uint8_t(k.o));
    Pix32 result(uint8_t(k.r), uint8_t(k.r), uint8_t(k.r), uint8_t(k.r));
    h.chooser->MixLine(&unfiltered, &result, h.source.RowAddress(0), 0);
    const uint8_t m = uint8_t(k.mixed);
    EXPECT_EQ(result, Pix32(m, m, m, m)) << k.o << " " << k.r;  // alpha too
  }
}

TEST(PixelChooserMix, FullAndNoWeightAndHardFlags) {
  PixWorld source(Box(3, 1));
  SetRow(source, 0, {Opaque(75, 0, 0), Opaque(10, 0, 0), Opaque(60, 0, 0)});
  const Pix32 unfiltered[3] = {Pix32(1, 2, 3, 4), Pix32(5, 6, 7, 8), Pix32(9, 10, 11, 12)};
  const Pix32 filtered[3] = {Pix32(201, 202, 203, 204), Pix32(205, 206, 207, 208),
                             Pix32(209, 210, 211, 212)};
  // Soft: weights 256, 0, 256.
  PixelChooser soft(0, Settings(2, 50, 100, 10), source);
  Pix32 r[3] = {filtered[0], filtered[1], filtered[2]};
  soft.MixLine(unfiltered, r, source.RowAddress(0), 0);
  EXPECT_EQ(r[0], filtered[0]);
  EXPECT_EQ(r[1], unfiltered[1]);
  EXPECT_EQ(r[2], filtered[2]);
  // Hard: flags 1, 0, 1; an unselected pixel is replaced whole.
  PixelChooser hard(0, Settings(2, 50, 100), source);
  ASSERT_EQ(hard.isSoft, 0);
  Pix32 h[3] = {filtered[0], filtered[1], filtered[2]};
  hard.MixLine(unfiltered, h, source.RowAddress(0), 0);
  EXPECT_EQ(h[0], filtered[0]);
  EXPECT_EQ(h[1], unfiltered[1]);
  EXPECT_EQ(h[2], filtered[2]);
  // Everything selected: nothing changes.
  PixelChooser all(0, Settings(0, 0, 0), source);
  Pix32 a[3] = {filtered[0], filtered[1], filtered[2]};
  all.MixLine(unfiltered, a, source.RowAddress(0), 0);
  EXPECT_EQ(a[1], filtered[1]);
}

TEST(PixelChooserMix, AmountMovesTheSelectionTowardTheUnfiltered) {
  HalfWeight h;
  // Weight 128, amount 128: r := o + (((r - o) x (128 x 128)) >> 16).
  const Pix32 o(0, 0, 0, 0);
  Pix32 r(200, 200, 200, 200);
  h.chooser->MixLine(&o, &r, h.source.RowAddress(0), 0, 128);
  EXPECT_EQ(r, Pix32(50, 50, 50, 50));
  // Amount 0 is the plain mix.
  Pix32 r0(200, 200, 200, 200);
  h.chooser->MixLine(&o, &r0, h.source.RowAddress(0), 0, 0);
  EXPECT_EQ(r0, Pix32(100, 100, 100, 100));
  // Everything selected: o + (((r - o) x (256 - amount)) >> 8).
  PixelChooser all(0, Settings(0, 0, 0), h.source);
  const Pix32 o2(100, 100, 100, 100);
  Pix32 r2(200, 0, 200, 0);
  all.MixLine(&o2, &r2, h.source.RowAddress(0), 0, 64);
  EXPECT_EQ(r2, Pix32(175, 25, 175, 25));
  // A hard chooser uses its weights (0 or 256) with an amount.
  PixelChooser hard(0, Settings(2, 50, 100), h.source);
  Pix32 r3(200, 200, 200, 200);
  hard.MixLine(&o, &r3, h.source.RowAddress(0), 0, 64);
  EXPECT_EQ(r3, Pix32(150, 150, 150, 150));
}

TEST(PixelChooserMix, WholeImages) {
  PixWorld source(Box(6, 4));
  PixWorld unfiltered(Box(6, 4));
  PixWorld result(Box(6, 4));
  Paint(source, 1);
  Paint(unfiltered, 2);
  // Expected: the line mix of every row, with each image's own rows.
  for (int32_t amount : {0, 1, 100, 256}) {
    PixelChooser c(0, Settings(3, 40, 200, 30), source);
    Paint(result, 3);
    std::vector<Pix32> expected;
    for (int32_t y = 0; y < 4; ++y) {
      std::vector<Pix32> row(result.RowAddress(y), result.RowAddress(y) + 6);
      c.MixLine(unfiltered.RowAddress(y), row.data(), source.RowAddress(y), y, amount);
      expected.insert(expected.end(), row.begin(), row.end());
    }
    c.MixPixMaps(unfiltered, result, amount);
    std::vector<uint32_t> got = Values(result);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i].Value()) << amount;
  }
  // Amount 255 copies the unfiltered image; 256 blends all the way to it.
  PixelChooser c(0, Settings(3, 40, 200, 30), source);
  for (int32_t amount : {255, 256}) {
    Paint(result, 3);
    c.MixPixMaps(unfiltered, result, amount);
    EXPECT_EQ(Values(result), Values(unfiltered)) << amount;
  }
  // Mode 99 copies the unfiltered image; mode 0 leaves the result.
  PixelChooser none(0, Settings(99, 0, 0), source);
  Paint(result, 3);
  none.MixPixMaps(unfiltered, result);
  EXPECT_EQ(Values(result), Values(unfiltered));
  PixelChooser all(0, Settings(0, 0, 0), source);
  Paint(result, 3);
  std::vector<uint32_t> before = Values(result);
  all.MixPixMaps(unfiltered, result);
  all.MixPixMaps(unfiltered, result, 0);
  EXPECT_EQ(Values(result), before);
}

TEST(PixelChooserMix, FinalMixIgnoresTheSelection) {
  PixWorld source(Box(2, 1));
  PixWorld unfiltered(Box(2, 1));
  PixWorld result(Box(2, 1));
  SetRow(unfiltered, 0, {Pix32(0, 100, 100, 100), Pix32(0, 0, 0, 0)});
  PixelChooser none(0, Settings(99, 0, 0), source);
  for (const auto& k : {std::make_pair(0, 200), std::make_pair(256, 100), std::make_pair(64, 175)}) {
    SetRow(result, 0, {Pix32(200, 200, 200, 200), Pix32(4, 4, 4, 4)});
    none.MixFinalPixMaps(unfiltered, result, k.first);
    EXPECT_EQ(result.RowAddress(0)[0].red, k.second) << k.first;
  }
}

TEST(PixelChooserMix, LineBlendsIntoTheCallersArray) {
  PixWorld source(Box(3, 2));
  SetRow(source, 0, {Opaque(75, 0, 0), Opaque(10, 0, 0), Opaque(55, 0, 0)});
  int32_t out[4];
  // Soft: the weights; extended, the last repeated.
  PixelChooser soft(0, Settings(2, 50, 100, 10), source);
  soft.MakeLineBlends(0, out, true);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{256, 0, 128, 128}));
  // Hard: flags x 256.
  PixelChooser hard(0, Settings(2, 50, 100), source);
  out[3] = -1;
  hard.MakeLineBlends(0, out, false);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{256, 0, 256, -1}));
  // Mode 99: zero, the extension too.
  PixelChooser none(0, Settings(99, 0, 0), source);
  none.MakeLineBlends(0, out, true);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 0, 0, 0}));
  // With the map the extension is written as well.
  soft.MakePixelChooserMap(false);
  out[3] = -1;
  soft.MakeLineBlends(0, out, true);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{256, 0, 128, 128}));
}

TEST(PixelChooserMix, MapGivesTheSameResults) {
  // Property, hard, region and wedge choosers mix the same bytes with and
  // without their map.
  PixWorld source(Box(23, 17));
  PixWorld unfiltered(Box(23, 17));
  PixWorld a(Box(23, 17));
  PixWorld b(Box(23, 17));
  Paint(source, 4);
  Paint(unfiltered, 5);
  const PcParms cases[] = {Settings(1, 40, 200, 30), Settings(4, 40, 200),
                           Settings(7, 300, 400, 20), Region(10, 2, 8, 3, 8.2f, 11.7f),
                           Region(11, 0, 6, 1, 8, 11, 1), Region(12, 0, 4, 2, 0, 0),
                           Region(13, 20, 200, 15, 8.5f, 11.5f)};
  for (const PcParms& p : cases) {
    for (int32_t amount : {0, 77}) {
      PixelChooser plain(0, p, source);
      PixelChooser mapped(0, p, source);
      mapped.MakePixelChooserMap(false);
      ASSERT_NE(mapped.map, nullptr);
      EXPECT_EQ(mapped.useMap, 1);
      EXPECT_EQ(mapped.isSoft, 1);
      Paint(a, 6);
      Paint(b, 6);
      plain.MixPixMaps(unfiltered, a, amount);
      mapped.MixPixMaps(unfiltered, b, amount);
      EXPECT_EQ(Values(a), Values(b)) << int(p.mode) << " amount " << amount;
      // Rows from the map equal the computed rows.
      for (int32_t row = 0; row < 17; ++row) {
        int32_t x[23], y[23];
        PixelChooser fresh(0, p, source);
        fresh.MakeLineBlends(row, x, false);
        mapped.MakeLineBlends(row, y, false);
        EXPECT_EQ(std::vector<int>(x, x + 23), std::vector<int>(y, y + 23)) << int(p.mode);
      }
    }
  }
}

TEST(PixelChooserMix, MapRecordsFieldsAndFullRows) {
  PixWorld source(Box(5, 4));
  PixelChooser c(1, Region(10, 0, 2, 0, 2, 2), source);
  c.MakePixelChooserMap(false);
  ASSERT_NE(c.map, nullptr);
  EXPECT_TRUE(c.map->fields);
  EXPECT_TRUE(c.map->valid);
  EXPECT_TRUE(c.map->all);
  EXPECT_EQ(c.map->lines, 4);
  EXPECT_EQ(c.map->width, 5);
  for (int32_t r = 0; r < 4; ++r) {
    EXPECT_EQ(c.map->lineFlag[r], 1);
    EXPECT_EQ(c.map->lineStart[r], 0);
    EXPECT_EQ(c.map->lineEnd[r], 5);
  }
  // Modes 0 and 99 build no map.
  PixelChooser all(0, Settings(0, 0, 0), source);
  all.MakePixelChooserMap(false);
  EXPECT_EQ(all.map, nullptr);
  EXPECT_EQ(all.useMap, 0);
  PixelChooser none(0, Settings(99, 0, 0), source);
  none.MakePixelChooserMap(false);
  EXPECT_EQ(none.map, nullptr);
  // A map without its `all` flag leaves its rows unflagged.
  ProcessMap m(3, 2, false, false);
  EXPECT_TRUE(m.valid);
  EXPECT_EQ(m.lineFlag[2], 0);
}

TEST(PixelChooserMix, MapThatCannotBeHad) {
  PixWorld source(Box(4, 3));
  PixWorld unfiltered(Box(4, 3));
  PixWorld result(Box(4, 3));
  Paint(source, 7);
  Paint(unfiltered, 8);
  // Each of the map's four arrays in turn.
  for (int32_t skip = 0; skip < 4; ++skip) {
    PixelChooser c(0, Settings(2, 20, 200, 20), source);
    {
      StMemoryFaults faults(skip, 1);
      EXPECT_THROW(c.MakePixelChooserMap(false), std::bad_alloc) << skip;
    }
    EXPECT_EQ(c.map, nullptr);
    EXPECT_EQ(c.useMap, 0);
    // The chooser still mixes from its line buffers.
    PixelChooser fresh(0, Settings(2, 20, 200, 20), source);
    Paint(result, 9);
    c.MixPixMaps(unfiltered, result);
    std::vector<uint32_t> got = Values(result);
    Paint(result, 9);
    fresh.MixPixMaps(unfiltered, result);
    EXPECT_EQ(got, Values(result));
  }
  ProcessMap failed(3, 4, false, true);
  EXPECT_TRUE(failed.valid);
  {
    StMemoryFaults faults(0, 1);
    ProcessMap m(3, 4, false, true);
    EXPECT_FALSE(m.valid);
  }
}

TEST(PixelChooserMix, ScaleArrayFromMap) {
  PixWorld source(Box(3, 1));
  SetRow(source, 0, {Opaque(55, 0, 0), Opaque(75, 0, 0), Opaque(10, 0, 0)});
  PixelChooser c(0, Settings(2, 50, 100, 10), source);
  c.MakePixelChooserMap(false);
  int32_t values[3] = {512, -512, 512};
  c.ScaleArrayFromMap(values, 0);
  EXPECT_EQ(std::vector<int>(values, values + 3), (std::vector<int>{256, -512, 0}));
  int32_t large[3] = {1 << 26, 1 << 26, 1 << 26};
  c.ScaleArrayFromMap(large, 0);
  EXPECT_EQ(large[0], 1 << 25);
  PixelChooser all(0, Settings(0, 0, 0), source);
  int32_t kept[3] = {5, 6, 7};
  all.ScaleArrayFromMap(kept, 0);
  EXPECT_EQ(std::vector<int>(kept, kept + 3), (std::vector<int>{5, 6, 7}));
  PixelChooser none(0, Settings(99, 0, 0), source);
  none.ScaleArrayFromMap(kept, 0);
  EXPECT_EQ(std::vector<int>(kept, kept + 3), (std::vector<int>{0, 0, 0}));
}

TEST(PixelChooserMix, MixLineBlends) {
  PixWorld source(Box(4, 1));
  PixelChooser c(0, Settings(2, 0, 100), source);
  const int32_t full[5] = {256, 256, 256, 256, 256};
  int32_t out[5];
  c.MixLineBlends(full, full, out);
  EXPECT_EQ(std::vector<int>(out, out + 5), std::vector<int>(5, 256));
  const int32_t alt[5] = {0, 256, 0, 256, 256};
  c.MixLineBlends(alt, alt, out);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{128, 128, 128, 256}));
  EXPECT_EQ(out[4], 256);
  const int32_t zero[5] = {0, 0, 0, 0, 100};
  c.MixLineBlends(alt, zero, out);
  EXPECT_EQ(out[0], 64);
  EXPECT_EQ(out[4], 178);  // (256 + 100) >> 1
}

TEST(PixelChooserMix, UnDistortionMap) {
  // Rows of red 0, 60, 80, 10 against red 50..100: weights 0, 256, 256, 0.
  PixWorld source(Box(2, 4));
  SetRow(source, 0, {Opaque(0, 0, 0), Opaque(0, 0, 0)});
  SetRow(source, 1, {Opaque(60, 0, 0), Opaque(60, 0, 0)});
  SetRow(source, 2, {Opaque(80, 0, 0), Opaque(0, 0, 0)});
  SetRow(source, 3, {Opaque(10, 0, 0), Opaque(10, 0, 0)});
  PixelChooser c(0, Settings(2, 50, 100), source);
  std::vector<int32_t> corners(5 * 3, -7);
  c.MakeUnDistortionMap(corners.data(), 0, 5);  // one row more than the image
  EXPECT_EQ(std::vector<int>(corners.begin(), corners.begin() + 3), (std::vector<int>{128, 128, 128}));
  EXPECT_EQ(std::vector<int>(corners.begin() + 3, corners.begin() + 6),
            (std::vector<int>{192, 128, 128}));  // rows 1 and 2: (256 + 0 + 256 + 256) / 4
  EXPECT_EQ(std::vector<int>(corners.begin() + 6, corners.begin() + 9),
            (std::vector<int>{64, 0, 0}));
  // The last image row and the row below both combine the last two rows.
  EXPECT_EQ(std::vector<int>(corners.begin() + 9, corners.begin() + 12),
            std::vector<int>(corners.begin() + 6, corners.begin() + 9));
  EXPECT_EQ(std::vector<int>(corners.begin() + 12, corners.begin() + 15),
            std::vector<int>(corners.begin() + 6, corners.begin() + 9));

  // Starting on the last image row: it is combined with itself.
  std::vector<int32_t> last(3 * 2, -7);
  PixelChooser lastRow(0, Settings(2, 0, 20), source);  // row 3: weights 256, 256
  lastRow.MakeUnDistortionMap(last.data(), 3, 5);
  EXPECT_EQ(last, (std::vector<int32_t>{256, 256, 256, 256, 256, 256}));

  // A band starting in the middle reads from its first row.
  std::vector<int32_t> band(3, -7);
  c.MakeUnDistortionMap(band.data(), 1, 2);
  EXPECT_EQ(band, (std::vector<int32_t>{192, 128, 128}));

  // Work rows that cannot be had: nothing written.
  std::vector<int32_t> untouched(3, -7);
  {
    StMemoryFaults faults(1, 1);
    c.MakeUnDistortionMap(untouched.data(), 0, 1);
  }
  EXPECT_EQ(untouched, (std::vector<int32_t>{-7, -7, -7}));
}

TEST(PixelChooserMix, MixPixelsShort256) {
  Pix32 out;
  MixPixelsShort256(&out, Pix32(200, 100, 0, 255), Pix32(100, 200, 255, 0), 64);
  EXPECT_EQ(out, Pix32(125, 175, 191, 63));
}

TEST(PixelChooserMix, BlendPixelsMatchesThePixelRule) {
  // Every weight 0..256 against pixels of all byte pairs (seeded), odd counts
  // included: the same bytes as the one-pixel mix.
  uint32_t s = 99;
  auto next = [&s] { return NextLcg(s); };
  for (int32_t w = 0; w <= 256; ++w) {
    Pix32 unfiltered[67], result[67], expected[67];
    int32_t weights[67];
    for (int32_t i = 0; i < 67; ++i) {
      unfiltered[i] = Pix32::FromValue(next());
      result[i] = Pix32::FromValue(next());
      weights[i] = (i % 3 == 0) ? w : int32_t(next() % 257);
      MixPixelsShort256(&expected[i], result[i], unfiltered[i], weights[i]);
    }
    // The extremes of every byte.
    unfiltered[1] = Pix32::FromValue(0x00FF00FF);
    result[1] = Pix32::FromValue(0xFF00FF00);
    MixPixelsShort256(&expected[1], result[1], unfiltered[1], weights[1]);
    BlendPixels(unfiltered, result, weights, 67);
    for (int32_t i = 0; i < 67; ++i) ASSERT_EQ(result[i], expected[i]) << w << " " << i;
  }
}

TEST(PixelChooserMix, BlendPixelsIntoAThirdRowOrOverTheUnfilteredRow) {
  // The form with an output row: the same bytes whether out is a row of its
  // own or the unfiltered row itself, and the inputs it does not write stay.
  uint32_t s = 7;
  auto next = [&s] { return NextLcg(s); };
  for (int32_t round = 0; round < 40; ++round) {
    Pix32 unfiltered[33], result[33], expected[33], out[33];
    int32_t weights[33];
    for (int32_t i = 0; i < 33; ++i) {
      unfiltered[i] = Pix32::FromValue(next());
      result[i] = Pix32::FromValue(next());
      weights[i] = int32_t(next() % 257);
      MixPixelsShort256(&expected[i], result[i], unfiltered[i], weights[i]);
    }
    Pix32 keptUnfiltered[33], keptResult[33];
    std::copy(unfiltered, unfiltered + 33, keptUnfiltered);
    std::copy(result, result + 33, keptResult);
    BlendPixels(unfiltered, result, out, weights, 33);
    for (int32_t i = 0; i < 33; ++i) {
      ASSERT_EQ(out[i], expected[i]) << i;
      ASSERT_EQ(unfiltered[i], keptUnfiltered[i]) << i;
      ASSERT_EQ(result[i], keptResult[i]) << i;
    }
    BlendPixels(unfiltered, result, unfiltered, weights, 33);
    for (int32_t i = 0; i < 33; ++i) ASSERT_EQ(unfiltered[i], expected[i]) << i;
  }
}
