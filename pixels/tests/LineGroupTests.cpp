/*
 * Checks how a LineGroup divides a number of rows into bands that follow each other without a gap.
 * A small subclass turns the band limits into a list of inclusive row pairs. The tests set a group
 * up, with or without a wanted number of bands, and compare the list with worked values; the band
 * work itself is not run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "LineGroup.h"

namespace {

class Bands : public LineGroup {
 public:
  void Process() override {}
  // (first, last) of each band.
  std::vector<std::pair<int32_t, int32_t>> List() const {
    std::vector<std::pair<int32_t, int32_t>> list;
    for (int32_t i = 0; i < GetBands(); ++i) list.emplace_back(GetBandFirst(i), GetBandLast(i));
    return list;
  }
};

// For 1000 rows and 16 wanted, 63 rows a band put the last band at 15 x 63 = 945 and leave it 55
// rows.
struct Case {
  int32_t lines;
  int32_t wanted;  // 0: the one-argument form
  int32_t bands;
  int32_t size;  // rows of every band but the last
  int32_t lastFirst;
};

TEST(LineGroup, Banding) {
  const Case cases[] = {
      {480, 0, 16, 30, 450}, {100, 0, 15, 7, 98}, {50, 0, 13, 4, 48}, {17, 0, 5, 4, 16},
      {10, 0, 3, 4, 8},      {3, 0, 1, 3, 0},     {1, 0, 1, 1, 0},    {1000, 16, 16, 63, 945},
      {480, 1, 1, 480, 0},   {480, 4, 4, 120, 360}, {480, 40, 16, 30, 450}, {5, 0, 2, 4, 4},
  };
  for (const Case& c : cases) {
    Bands g;
    if (c.wanted == 0) {
      g.LineGroupSetup(c.lines);
    } else {
      g.LineGroupSetup(c.lines, c.wanted);
    }
    SCOPED_TRACE(testing::Message() << c.lines << " rows, " << c.wanted << " wanted");
    EXPECT_TRUE(g.IsReady());
    EXPECT_EQ(g.GetLines(), c.lines);
    // Fatal on a mismatch, because list.back() below needs at least one band.
    ASSERT_EQ(g.GetBands(), c.bands);
    auto list = g.List();
    int32_t row = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].first, row);
      if (i + 1 < list.size()) {
        EXPECT_EQ(list[i].second - list[i].first + 1, c.size);
      }
      row = list[i].second + 1;
    }
    EXPECT_EQ(list.back().first, c.lastFirst);
    EXPECT_EQ(row, c.lines);  // contiguous, covering every row
  }
}

TEST(LineGroup, TenRowsCutAsThreeBands) {
  Bands g;
  g.LineGroupSetup(10);
  EXPECT_EQ(g.List(), (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {4, 7}, {8, 9}}));
}

TEST(LineGroup, NoRowsMakeNoBands) {
  for (int32_t rows : {0, -4}) {
    Bands g;
    g.LineGroupSetup(rows);
    EXPECT_EQ(g.GetBands(), 0);
    g.LineGroupSetup(rows, 16);
    EXPECT_EQ(g.GetBands(), 0);
    EXPECT_TRUE(g.IsReady());
  }
}

}  // namespace
