#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Captured.h"
#include "Distort.h"
#include "EffectOptions.h"
#include "KeyFrame.h"
#include "LException.h"
#include "Matrix4.h"
#include "PageTurn.h"
#include "PixWorld.h"
#include "PixWorldMP.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

using TestPixels::At;
using TestPixels::FillWith;
using TestPixels::Pixels;

// Every parameter the page turn and the flat-plane drawing under it read.
const std::initializer_list<uint32_t> kPageParams = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                     15, 16, 17, 18, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                                     31, 40, 41, 42, 43, 44, 45, 46, 47, 48, 50, 51, 52, 53,
                                                     54, 55, 56, 57};

// Pictures whose pixels name their position, with alpha that varies too.
void FrontPicture(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32(uint8_t(x % 7 == 3 ? 90 : 255), uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y));
}
void BackPicture(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32(uint8_t(y % 5 == 1 ? 0 : 255), uint8_t(250 - x), uint8_t(y * 4 + 10), uint8_t(x + y));
}

const Pix32 kMark = Pix32(17, 1, 2, 3);

struct Settings {
  float highlight, shadow, transparency, progress, radius, angle;
};

// Face and result worlds of a 64 x 48 frame.
class PageTurnTest : public ::testing::Test {
 protected:
  PageTurnTest() : front(kBox), back(kBox), result(kBox) {
    host.SetFrameSize(kW, kH);
    host.SetQuality(kQualityFull);
    FrontPicture(front);
    BackPicture(back);
    FillWith(result, kMark);
  }

  PageTurnEffect Effect(const Settings& s, bool twoSided = true) {
    return PageTurnEffect(&host, host.GetQuality(), front, twoSided ? back : front, result, s.highlight, s.shadow,
                          s.transparency, s.progress, s.radius, s.angle);
  }
  // Every row as the reference computes it.
  static std::vector<Pix32> Reference(const PageTurnEffect& e) {
    std::vector<Pix32> rows(size_t(kW) * kH);
    for (int32_t y = 1; y <= kH; ++y) e.RemapLineReference(float(y), &rows[size_t(y - 1) * kW]);
    return rows;
  }

  static const int16_t kW = 64;
  static const int16_t kH = 48;
  static constexpr ShortRect kBox = {0, 0, kH, kW};
  TestHost host;
  PixWorld front;
  PixWorld back;
  PixWorld result;
};

// ---- Shading tables ----

TEST(PageTurnTables, HoldTheListedValues) {
  struct Run {
    const float* table;
    int first, last;
    float value;
  } runs[] = {
      {kPageTurnHighlight, 0, 242, 0},     {kPageTurnHighlight, 243, 256, 1},    {kPageTurnHighlight, 512, 512, 64},
      {kPageTurnHighlight, 671, 681, 98},  {kPageTurnHighlight, 699, 745, 100},  {kPageTurnHighlight, 768, 768, 98},
      {kPageTurnHighlight, 825, 829, 90},  {kPageTurnHighlight, 930, 932, 64},   {kPageTurnHighlight, 1022, 1024, 36},
      {kPageTurnShadow, 0, 15, 0},         {kPageTurnShadow, 16, 31, 1},         {kPageTurnShadow, 254, 268, 16},
      {kPageTurnShadow, 505, 518, 33},     {kPageTurnShadow, 766, 775, 54},      {kPageTurnShadow, 1023, 1023, 97},
      {kPageTurnShadow, 1024, 1024, 100},
  };
  for (const Run& r : runs)
    for (int i = r.first; i <= r.last; ++i)
      EXPECT_EQ(r.table[i], r.value) << (r.table == kPageTurnShadow ? "shadow " : "highlight ") << i;
}

TEST(PageTurnTables, KeepTheirShapes) {
  for (int i = 0; i < kPageTurnShadeEntries; ++i) {
    EXPECT_EQ(kPageTurnShadow[i], std::floor(kPageTurnShadow[i])) << i;
    EXPECT_EQ(kPageTurnHighlight[i], std::floor(kPageTurnHighlight[i])) << i;
    EXPECT_GE(kPageTurnHighlight[i], 0.0f) << i;
    EXPECT_LE(kPageTurnHighlight[i], 100.0f) << i;
    // The arc angle as a share of a quarter turn, within one unit.
    const double arc = 100.0 * std::asin(i / 1024.0) / (3.14159265358979 / 2.0);
    EXPECT_LE(std::fabs(kPageTurnShadow[i] - arc), 1.0) << i;
    if (i == 0) continue;
    EXPECT_GE(kPageTurnShadow[i], kPageTurnShadow[i - 1]) << i;
    // The highlight rises to its top and falls after it.
    if (i <= 745) {
      EXPECT_GE(kPageTurnHighlight[i], kPageTurnHighlight[i - 1]) << i;
    } else {
      EXPECT_LE(kPageTurnHighlight[i], kPageTurnHighlight[i - 1]) << i;
    }
  }
}

// ---- Set-up ----

TEST_F(PageTurnTest, TheBackFaceOpacityComesFromItsTransparency) {
  struct Case {
    float p45;
    uint16_t opacity;
  } cases[] = {{100, 255}, {50, 128}, {0, 0}, {99.5f, 255}, {-20, 0}, {300, 255}};
  for (const Case& c : cases) {
    const float transparency = float(int16_t(100.0f - c.p45));
    EXPECT_EQ(Effect({30, 50, transparency, 50, 50, 45}).GetBackOpacity(), c.opacity) << c.p45;
  }
  PageTurnEffect e = Effect({30, 50, 0, 50, 50, 45});
  EXPECT_FLOAT_EQ(e.GetHighlight(), 0.3f);
  EXPECT_FLOAT_EQ(e.GetShadow(), 0.5f);
}

TEST_F(PageTurnTest, TheCurlScalesWithHalfTheDiagonal) {
  // 65 columns and 49 rows (one more than the pixels).
  const double d = std::sqrt(65.0 * 65.0 + 49.0 * 49.0);
  PageTurnEffect e = Effect({0, 0, 0, 25, 40, 0});
  EXPECT_NEAR(e.GetRadius(), d * 0.5 * 0.4, 1e-4);
  EXPECT_NEAR(e.GetQuarterArc(), 2.0 * 3.14159265 * d * 0.2 * 0.25, 1e-4);
  EXPECT_NEAR(e.GetLinePosition(), d * 0.5 - (d + d * 0.2) * 0.25, 1e-4);
  // From flat (the line half a diagonal out) to gone (as far out the other
  // side, plus the radius).
  EXPECT_NEAR(Effect({0, 0, 0, 0, 40, 0}).GetLinePosition(), d * 0.5, 1e-4);
  EXPECT_NEAR(Effect({0, 0, 0, 100, 40, 0}).GetLinePosition(), -d * 0.5 - d * 0.2, 1e-4);
}

TEST_F(PageTurnTest, WithFieldsThePageIsPlacedInFrameRows) {
  // The 48 rows stand for a frame of 96: the diagonal runs over 65 columns
  // and 97 rows (the field's pixel rows doubled, and one more).
  host.SetFieldRendering(true);
  const double d = std::sqrt(65.0 * 65.0 + 97.0 * 97.0);
  PageTurnEffect e = Effect({0, 0, 0, 0, 50, 0});
  EXPECT_NEAR(e.GetRadius(), d * 0.25, 1e-4);
  EXPECT_NEAR(e.GetLinePosition(), d * 0.5, 1e-4);
  // The transform doubles the rows and keeps the columns.
  float out[2];
  const float in[3] = {64.5f, 34.5f, 1.0f};
  e.GetForward().MultiplyPoint(out, in);
  EXPECT_FLOAT_EQ(out[0], 32.0f);
  EXPECT_FLOAT_EQ(out[1], 20.0f);
  // Turned a quarter, a point ten field rows below the middle lies twenty
  // frame rows before the line.
  PageTurnEffect turned = Effect({0, 0, 0, 0, 50, 90});
  const float below[3] = {32.5f, 34.5f, 1.0f};
  turned.GetForward().MultiplyPoint(out, below);
  EXPECT_NEAR(out[0], 20.0f, 1e-4);
  EXPECT_NEAR(out[1], 0.0f, 1e-4);
}

// The mean difference of the colour channels of two row sets: rows
// `first`, `first` + `step`, ... of a against the rows of b in order.
double RowsDifference(const PixWorld& a, int32_t first, int32_t step, const PixWorld& b) {
  double sum = 0;
  int64_t count = 0;
  for (int32_t r = 0; r < b.Height(); ++r) {
    for (int32_t c = 0; c < b.Width(); ++c) {
      const Pix32 p = At(a, first + r * step, c), q = At(b, r, c);
      sum += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) +
             std::abs(p.alpha - q.alpha);
      count += 4;
    }
  }
  return sum / double(count);
}

TEST_F(PageTurnTest, AFieldOfThePageIsItsFramesRows) {
  // A 64 x 96 frame turned whole, and its first field (its even rows) turned
  // as a field: each field row is the frame's row, within what half a
  // frame row of the smooth pictures and of the curl's edge makes.
  const ShortRect frameBox{0, 0, 96, kW}, fieldBox{0, 0, 48, kW};
  PixWorld frontFrame(frameBox), backFrame(frameBox), frameResult(frameBox);
  PixWorld frontField(fieldBox), backField(fieldBox), fieldResult(fieldBox);
  for (int32_t y = 0; y < 96; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      frontFrame.RowAddress(y)[x] = Pix32(255, uint8_t(x * 3), uint8_t(y * 2), uint8_t(200 - x));
      backFrame.RowAddress(y)[x] = Pix32(255, uint8_t(250 - y * 2), uint8_t(x * 2 + 20), uint8_t(y + x));
    }
  }
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      frontField.RowAddress(y)[x] = frontFrame.RowAddress(2 * y)[x];
      backField.RowAddress(y)[x] = backFrame.RowAddress(2 * y)[x];
    }
  }
  const struct {
    float progress, radius, angle;
  } cases[] = {{30, 40, 0}, {60, 40, 35}, {45, 50, 105}, {70, 60, 160}, {50, 12, 0}, {40, 30, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "progress " << c.progress << " angle " << c.angle);
    host.SetFieldRendering(false);
    FillWith(frameResult, kMark);
    PageTurnEffect frame(&host, kQualityFull, frontFrame, backFrame, frameResult, 30, 50, 0, c.progress, c.radius,
                         c.angle);
    frame.Render();
    host.SetFieldRendering(true);
    FillWith(fieldResult, kMark);
    PageTurnEffect field(&host, kQualityFull, frontField, backField, fieldResult, 30, 50, 0, c.progress, c.radius,
                         c.angle);
    field.Render();
    EXPECT_LT(RowsDifference(frameResult, 0, 2, fieldResult), 2.0);
    // The curl's size and place are the frame's.
    EXPECT_EQ(field.GetLinePosition(), frame.GetLinePosition());
    EXPECT_EQ(field.GetRadius(), frame.GetRadius());
  }
}

TEST_F(PageTurnTest, TheForwardTransformCentresThenTurnsAndTheInverseUndoesIt) {
  PageTurnEffect e = Effect({0, 0, 0, 0, 50, 90});
  float out[2], back2[2];
  const float in[3] = {42.5f, 24.5f, 1.0f};  // 10 columns right of the centre
  e.GetForward().MultiplyPoint(out, in);
  EXPECT_NEAR(out[0], 0.0f, 1e-5);  // x1 cos a + y1 sin a
  EXPECT_NEAR(out[1], -10.0f, 1e-5);  // -x1 sin a + y1 cos a
  const float there[3] = {out[0], out[1], 1.0f};
  e.GetInverse().MultiplyPoint(back2, there);
  EXPECT_NEAR(back2[0], 42.5f, 1e-4);
  EXPECT_NEAR(back2[1], 24.5f, 1e-4);
}

// ---- Samples ----

TEST_F(PageTurnTest, DraftSamplesTakeThePixelTheyFallIn) {
  host.SetQuality(kQualityDraft);
  PageTurnEffect e = Effect({0, 0, 0, 50, 50, 0});
  Pix32 p;
  p.alpha = 255;
  e.ResamplePixel(0, p, 1.99f, 1.0f, 0);
  EXPECT_EQ(p, At(front, 0, 0));
  p.alpha = 255;
  e.ResamplePixel(0, p, 64.99f, 48.5f, 0);
  EXPECT_EQ(p, At(front, 47, 63));
  // Left of the first column: its pixel, transparent.
  p.alpha = 255;
  e.ResamplePixel(0, p, 0.5f, 3.0f, 0);
  Pix32 edge = At(front, 2, 0);
  edge.alpha = 0;
  EXPECT_EQ(p, edge);
}

TEST_F(PageTurnTest, FullQualitySamplesFadeTheEdgeColumnsTowardTransparent) {
  FillWith(front, Pix32(255, 40, 80, 120));
  PageTurnEffect e = Effect({0, 0, 0, 50, 50, 0});
  struct Case {
    float x;
    uint8_t alpha;
  } cases[] = {
      {64.0f, 255},   // on the last column
      {64.25f, 191},  // 255 + (-255 x 16384 >> 16)
      {64.5f, 127},   // 255 + (-255 x 32768 >> 16)
      {64.75f, 63},
      {0.5f, 127},  // the same toward the left edge
  };
  for (const Case& c : cases) {
    Pix32 p;
    p.alpha = 255;
    e.ResamplePixel(0, p, c.x, 10.0f, 0);
    EXPECT_EQ(p, Pix32(c.alpha, 40, 80, 120)) << c.x;
  }
  // Between two pixels: each channel interpolated with 16-bit weights.
  FrontPicture(front);
  Pix32 p;
  p.alpha = 255;
  e.ResamplePixel(0, p, 3.5f, 2.0f, 0);
  const Pix32 a = At(front, 1, 2), b = At(front, 1, 3);
  EXPECT_EQ(p.red, uint8_t(a.red + (((b.red - a.red) * 32768) >> 16)));
  EXPECT_EQ(p.alpha, uint8_t(a.alpha + (((b.alpha - a.alpha) * 32768) >> 16)));
}

TEST_F(PageTurnTest, SamplesAreShadedThenScaledByTheBackOpacityAndTheCoverage) {
  host.SetQuality(kQualityDraft);
  FillWith(front, Pix32(200, 250, 100, 5));
  FillWith(back, Pix32(200, 250, 100, 5));
  PageTurnEffect e = Effect({0, 0, 50, 50, 50, 0});  // back opacity 128
  Pix32 p;
  p.alpha = 100;  // coverage
  e.ResamplePixel(1, p, 5.0f, 5.0f, 20);
  EXPECT_EQ(p, Pix32(uint8_t(((200 * 128 >> 8) * 100) >> 8), 255, 120, 25));
  p.alpha = 255;
  e.ResamplePixel(0, p, 5.0f, 5.0f, 20);
  EXPECT_EQ(p, Pix32(200, 230, 80, 0));
  p.alpha = 255;
  e.ResamplePixel(0, p, PageTurnEffect::kNoSample, 5.0f, 0);
  EXPECT_EQ(p, Pix32::Transparent);
}

// ---- Rows ----

TEST_F(PageTurnTest, BeforeTheTurnTheResultIsTheFrontFace) {
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    host.SetQuality(q);
    for (float angle : {0.0f, 30.0f, 135.0f, 200.0f, -70.0f}) {
      FillWith(result, kMark);
      PageTurnEffect e = Effect({30, 50, 0, 0, 50, angle});
      e.Render();
      EXPECT_EQ(Pixels(result), Pixels(front)) << q << " " << angle;
    }
  }
}

TEST_F(PageTurnTest, AtTheEndOfTheTurnTheResultIsTransparent) {
  PageTurnEffect e = Effect({30, 50, 0, 100, 50, 30});
  e.Render();
  for (const Pix32& p : Pixels(result)) ASSERT_EQ(p, Pix32::Transparent);
}

TEST_F(PageTurnTest, ASharpCreaseLaysTheTurnedPartMirroredOverTheFront) {
  // Angle 0, radius 0, half way: the line is the page's middle (x = 32.5),
  // the part right of it lies mirrored over the left half.
  FillWith(back, Pix32(255, 0, 0, 200));
  PageTurnEffect e = Effect({0, 0, 0, 50, 0, 0});
  e.Render();
  for (int32_t row : {0, 20, 47}) {
    for (int32_t col = 0; col < 32; ++col) EXPECT_EQ(At(result, row, col), Pix32(255, 0, 0, 200)) << col;
    for (int32_t col = 32; col < kW; ++col) EXPECT_EQ(At(result, row, col), Pix32::Transparent) << col;
  }
  // One-sided: the front seen from behind, column x over column 65 - x.
  FillWith(result, kMark);
  PageTurnEffect one = Effect({0, 0, 0, 50, 0, 0}, false);
  one.Render();
  for (int32_t col : {0, 10, 31}) {
    Pix32 under = At(front, 5, col);
    CompositePixels(under, At(front, 5, 63 - col));
    EXPECT_EQ(At(result, 5, col), under) << col;
  }
}

TEST_F(PageTurnTest, TheTurnedPartLiesHalfACircumferenceFurtherAndTheCurlFollowsTheArc) {
  // Angle 0, no fields, draft: a page point x sits at x' = x - 32.5 across
  // the curl line; rows keep their y.
  host.SetQuality(kQualityDraft);
  TestPixels::OpaquePicture(front);
  PageTurnEffect e = Effect({0, 0, 100, 70, 30, 0}, false);  // back face invisible
  PageTurnEffect over = Effect({0, 0, 0, 70, 30, 0}, false);
  const double L = e.GetLinePosition(), R = e.GetRadius(), arc = e.GetQuarterArc();
  ASSERT_GT(R, 2.0);
  std::vector<Pix32> hidden(kW), shown(kW);
  e.RemapLine(10.0f, hidden.data());
  over.RemapLine(10.0f, shown.data());
  int32_t flatChecked = 0, curlChecked = 0;
  for (int32_t col = 0; col < kW; ++col) {
    const double u = (col + 1) - 32.5 - L;
    auto away = [](double v) { return std::fabs(v - std::floor(v + 0.5)) > 0.01; };
    if (u <= 0.0) {
      // In place, and under the part that went over: x'b = L + pi R - u.
      EXPECT_EQ(hidden[col], At(front, 9, col)) << col;
      const double xb = L + 2.0 * arc - u + 32.5;
      if (xb < 65.0 && away(xb)) {
        EXPECT_EQ(shown[col], At(front, 9, int32_t(xb) - 1)) << col;
        ++flatChecked;
      }
    } else if (u < R - 1.0) {
      // Rising up the near side: x'f = L + R asin(u / R).
      const double xf = L + R * std::asin(u / R) + 32.5;
      if (away(xf)) {
        EXPECT_EQ(hidden[col], At(front, 9, int32_t(xf) - 1)) << col;
        ++curlChecked;
      }
    }
  }
  EXPECT_GT(flatChecked, 3);
  EXPECT_GT(curlChecked, 3);
}

TEST_F(PageTurnTest, OnTheCurlTheFrontDarkensAndTheBackBrightens) {
  FillWith(front, Pix32(255, 120, 120, 120));
  FillWith(back, Pix32(255, 120, 120, 120));
  // Angle 0, a large curl from the middle: across a row the front rises over
  // the cylinder darker and darker.
  PageTurnEffect dark = Effect({0, 100, 100, 30, 60, 0});  // back invisible
  dark.Render();
  int32_t last = 255, darker = 0;
  for (int32_t col = 0; col < kW; ++col) {
    const Pix32 p = At(result, 24, col);
    if (p.alpha == 0) break;
    EXPECT_LE(p.red, last) << col;
    if (p.red < last) ++darker;
    last = p.red;
  }
  EXPECT_GT(darker, 3);
  // No shade at all: the curl keeps the colour.
  PageTurnEffect plain = Effect({0, 0, 100, 30, 60, 0});
  plain.Render();
  for (int32_t col = 0; col < kW; ++col) {
    const Pix32 p = At(result, 24, col);
    if (p.alpha != 0) {
      EXPECT_EQ(p.red, 120) << col;
    }
  }
  // The back brightens where it comes down the far side.
  PageTurnEffect bright = Effect({100, 0, 0, 60, 60, 0});
  bright.Render();
  int32_t brighter = 0;
  for (int32_t col = 0; col < kW; ++col) brighter += At(result, 24, col).red > 120 ? 1 : 0;
  EXPECT_GT(brighter, 3);
}

TEST_F(PageTurnTest, RowsOnThePoolAndInlineEqualTheReference) {
  const Settings settings[] = {
      {30, 50, 0, 50, 50, 45},   {100, 100, 50, 30, 100, 0}, {0, 0, 100, 70, 20, 200}, {60, 40, 0, 50, 0, 10},
      {30, 50, 0, 85, 60, -120}, {30, 50, 20, 15, 35, 90},   {50, 50, 0, 45, 80, 333},
  };
  struct Case {
    bool fields;
    RenderQuality quality;
    bool twoSided;
    Settings s;
    std::vector<Pix32> expected;
  };
  std::vector<Case> cases;
  for (bool fields : {false, true})
    for (RenderQuality q : {kQualityDraft, kQualityFull})
      for (bool twoSided : {false, true})
        for (const Settings& s : settings) {
          host.SetFieldRendering(fields);
          host.SetQuality(q);
          cases.push_back(Case{fields, q, twoSided, s, Reference(Effect(s, twoSided))});
        }
  for (int32_t workers : {0, 1, 2, 4}) {
    host.SetWorkers(workers);
    for (const Case& c : cases) {
      host.SetFieldRendering(c.fields);
      host.SetQuality(c.quality);
      FillWith(result, kMark);
      PageTurnEffect e = Effect(c.s, c.twoSided);
      EXPECT_EQ(e.HasJobs(), workers > 0);
      e.Render();
      EXPECT_EQ(Pixels(result), c.expected) << c.fields << " " << c.quality << " " << c.twoSided << " "
                                            << c.s.progress << " " << c.s.angle << " " << workers;
    }
  }
  host.SetWorkers(0);
}

TEST_F(PageTurnTest, HostileValuesStayInsideTheWorlds) {
  const float nan = std::nanf("");
  const Settings settings[] = {
      {nan, nan, nan, nan, nan, nan}, {1e30f, -1e30f, 1e30f, 50, 1e30f, 0}, {30, 50, 0, -1e30f, 50, 1e30f},
      {30, 50, 0, 50, -50, 45},       {-500, -500, -400, 50, 50, 45},       {30, 50, 0, 1e-30f, 1e-30f, 45},
  };
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    host.SetQuality(q);
    for (const Settings& s : settings) {
      PageTurnEffect e = Effect(s);
      e.Render();
      const std::vector<Pix32> got = Pixels(result), expected = Reference(e);
      for (size_t n = 0; n < got.size(); ++n)
        ASSERT_EQ(got[n], expected[n]) << q << " case " << (&s - settings) << " pixel " << n;
    }
  }
}

// ---- Stopping ----

TEST_F(PageTurnTest, OnTheCallingThreadTheProgressIsAskedBeforeAndAfterEachRow) {
  const Settings s = {30, 50, 0, 40, 50, 30};
  const std::vector<Pix32> expected = Reference(Effect(s));
  host.SetStopAfter(5);  // rows 1, 2 and 3; the poll after row 3 and the one before row 4 say stop
  PageTurnEffect e = Effect(s);
  e.Render();
  EXPECT_EQ(host.GetProgressPolls(), 7);
  const std::vector<Pix32> got = Pixels(result);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      ASSERT_EQ(got[size_t(y) * kW + x], y < 3 ? expected[size_t(y) * kW + x] : kMark) << y << "," << x;
}

TEST_F(PageTurnTest, OnThePoolTheProgressIsAskedBeforeEachBandAndAStopLeavesWholeBands) {
  const Settings s = {30, 50, 0, 40, 50, 30};
  const std::vector<Pix32> expected = Reference(Effect(s));
  host.SetWorkers(2);
  // 48 rows make 12 bands of 4.
  host.SetStopAfter(3);
  PageTurnEffect e = Effect(s);
  EXPECT_EQ(e.GetBands(), 12);
  e.Render();
  EXPECT_EQ(host.GetProgressPolls(), 4);
  const std::vector<Pix32> got = Pixels(result);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      ASSERT_EQ(got[size_t(y) * kW + x], y < 12 ? expected[size_t(y) * kW + x] : kMark) << y << "," << x;
  // Without a stop: one poll per band.
  host.SetStopAfter(-1);
  FillWith(result, kMark);
  PageTurnEffect all = Effect(s);
  all.Render();
  EXPECT_EQ(host.GetProgressPolls(), 12);
  EXPECT_EQ(Pixels(result), expected);
  host.SetWorkers(0);
}

TEST_F(PageTurnTest, WithoutItsJobsTheEffectWarnsAndRemapsOnTheCallingThread) {
  const Settings s = {30, 50, 20, 40, 50, 30};
  const std::vector<Pix32> expected = Reference(Effect(s));
  host.SetWorkers(2);
  StMemoryFaults faults(0, 1);
  PageTurnEffect e = Effect(s);
  EXPECT_FALSE(e.HasJobs());
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
  // The set-up is complete all the same.
  EXPECT_EQ(e.GetBackOpacity(), 204);
  EXPECT_GT(e.GetRadius(), 0.0f);
  e.Render();
  EXPECT_EQ(Pixels(result), expected);
  EXPECT_EQ(host.GetProgressPolls(), 2 * kH);
  host.SetWorkers(0);
}

// ---- The renderer ----

// The face as the page turn draws it into a face world.
class FaceProbe : public DVE {
 public:
  using DVE::DVE;
  void Face(const PixWorld& face, const PixWorld& src) {
    FillWith(face, Pix32::Transparent);
    Vector2 quad[4];
    SetPolyToFrame(quad, face.Box(), src.Box());
    ASSERT_TRUE(matrix.TransformPoly(quad));
    DrawFrame(quad, face, src, nullptr, keyFrame.GetParam(3), 1, nullptr);
  }
};

class PageTurnRendererTest : public ::testing::Test {
 protected:
  PageTurnRendererTest() : keys(&host) {
    host.SetFrameSize(kW, kH);
    host.SetQuality(kQualityFull);
    SetDefaults(keys, kPageParams);
    for (uint32_t id = 24; id <= 31; ++id) SetLock(keys, id, false);
    FillWith(Dest(), kUnder);
  }
  PixWorld& Dest() { return host.GetDestFrame(); }
  Matrix4 Placed() {
    Matrix4 m(&host);
    m.PostGeometry(keys, 0);
    return m;
  }
  void Draw(const PixWorld& src) {
    Matrix4 m = Placed();
    EXPECT_TRUE(PageTurnRenderer(&host, keys, m, options, Dest()).DrawPageTurn(src, 0, 0, nullptr));
  }
  void DrawTwo(const PixWorld& frontImage, const PixWorld& backImage) {
    Matrix4 m = Placed();
    EXPECT_TRUE(PageTurnRenderer(&host, keys, m, options, Dest())
                    .DrawPageTurn(frontImage, 0, 0, backImage, 0, 0, nullptr, true));
  }
  std::vector<Pix32> Blank() { return TestPixels::Filled(Dest().Box(), kUnder); }

  static const int16_t kW = 64;
  static const int16_t kH = 48;
  static constexpr Pix32 kUnder = Pix32(255, 90, 90, 90);
  TestHost host;
  KeyFrame keys;
  EffectOptions options;
};

TEST_F(PageTurnRendererTest, BeforeTheTurnThePlacedFaceIsLaidOverTheDestination) {
  PixWorld src(ShortRect{0, 0, 30, 40});
  FrontPicture(src);
  SetParams(keys, {{47, 0.0f}, {8, 25.0f}, {3, 80.0f}});
  Draw(src);
  const std::vector<Pix32> drawn = Pixels(Dest());
  FillWith(Dest(), kUnder);
  Matrix4 m = Placed();
  PixWorld face(Dest().Box());
  FaceProbe(&host, keys, m, options, Dest()).Face(face, src);
  face.Composite(Dest(), nullptr, face.Box(), face.Box(), 255, nullptr);
  EXPECT_EQ(drawn, Pixels(Dest()));
  EXPECT_NE(drawn, Blank());
}

TEST_F(PageTurnRendererTest, TheTurnedPartShowsTheBackImageOrTheFrontFromBehind) {
  PixWorld red(Dest().Box()), blue(Dest().Box());
  FillWith(red, Pix32(255, 200, 0, 0));
  FillWith(blue, Pix32(255, 0, 0, 200));
  SetParams(keys, {{47, 50.0f}, {46, 0.0f}, {48, 0.0f}});
  DrawTwo(red, blue);
  EXPECT_EQ(At(Dest(), 20, 10), Pix32(255, 0, 0, 200));
  EXPECT_EQ(At(Dest(), 20, 50), kUnder);
  FillWith(Dest(), kUnder);
  Draw(red);
  EXPECT_EQ(At(Dest(), 20, 10), Pix32(255, 200, 0, 0));
  EXPECT_EQ(At(Dest(), 20, 50), kUnder);
  // An invisible back face: the front shows under where the page went over.
  SetParams(keys, {{45, 0.0f}});
  FillWith(Dest(), kUnder);
  DrawTwo(red, blue);
  EXPECT_EQ(At(Dest(), 20, 10), Pix32(255, 200, 0, 0));
}

TEST_F(PageTurnRendererTest, TheResultCastsTheTracksShadow) {
  PixWorld src(ShortRect{0, 0, 24, 32});
  FillWith(src, Pix32(255, 200, 0, 0));
  SetParams(keys, {{47, 0.0f}, {14, 60.0f}, {15, 10.0f}, {16, 0.0f}, {23, 0.0f}});
  Draw(src);
  // The face lies over columns 16 to 47; its shadow 10 columns to the right.
  EXPECT_EQ(At(Dest(), 24, 30), Pix32(255, 200, 0, 0));
  const Pix32 shaded = At(Dest(), 24, 52);
  EXPECT_EQ(shaded.alpha, 255);
  EXPECT_LT(shaded.red, kUnder.red);
  EXPECT_EQ(shaded.red, shaded.blue);
  EXPECT_EQ(At(Dest(), 24, 60), kUnder);
  // No shadow without a distance.
  SetParams(keys, {{15, 0.0f}});
  FillWith(Dest(), kUnder);
  Draw(src);
  EXPECT_EQ(At(Dest(), 24, 52), kUnder);
}

TEST_F(PageTurnRendererTest, AFaceBehindTheEyeLeavesTheDestination) {
  PixWorld src(Dest().Box());
  FrontPicture(src);
  SetParams(keys, {{47, 30.0f}});
  Matrix4 m(&host);
  m.Translate(0.0f, 0.0f, -2.0f * m.mCameraDistance);
  PageTurnRenderer(&host, keys, m, options, Dest()).DrawPageTurn(src, 0, 0, nullptr);
  EXPECT_EQ(Pixels(Dest()), Blank());
}

TEST_F(PageTurnRendererTest, PoolAndInlineDrawTheSameBytes) {
  PixWorld src(Dest().Box()), other(Dest().Box());
  FrontPicture(src);
  BackPicture(other);
  SetParams(keys, {{47, 45.0f}, {46, 40.0f}, {48, 30.0f}, {8, 20.0f}, {14, 50.0f}, {15, 6.0f}});
  std::vector<std::vector<Pix32>> results;
  for (int32_t workers : {0, 1, 4}) {
    host.SetWorkers(workers);
    FillWith(Dest(), kUnder);
    DrawTwo(src, other);
    results.push_back(Pixels(Dest()));
  }
  host.SetWorkers(0);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
  EXPECT_NE(results[0], Blank());
}

TEST_F(PageTurnRendererTest, RowsLeftByAStopAddNothingToTheDestination) {
  PixWorld src(Dest().Box());
  FrontPicture(src);
  SetParams(keys, {{47, 0.0f}});
  // The page lies flat: the remapped rows show the face, the rows a stop
  // left out stay transparent black and leave the destination as it was.
  for (int32_t workers : {0, 2}) {
    host.SetWorkers(workers);
    host.SetStopAfter(workers == 0 ? 9 : 2);  // rows 1 to 5 inline, two bands of 4 rows on the pool
    FillWith(Dest(), kUnder);
    Draw(src);
    const int32_t drawnRows = workers == 0 ? 5 : 8;
    for (int32_t row = 0; row < kH; ++row) {
      Pix32 expected = kUnder;
      if (row < drawnRows) CompositePixels(expected, At(src, row, 20));
      ASSERT_EQ(At(Dest(), row, 20), expected) << workers << " " << row;
    }
  }
  host.SetStopAfter(-1);
  host.SetWorkers(0);
}

TEST_F(PageTurnRendererTest, AWorldThatCannotBeMadeLeavesTheDestinationAndThrows) {
  PixWorld src(Dest().Box()), other(Dest().Box());
  FrontPicture(src);
  BackPicture(other);
  SetParams(keys, {{47, 45.0f}, {14, 50.0f}, {15, 6.0f}});
  host.SetWorkers(2);
  DrawTwo(src, other);
  const std::vector<Pix32> whole = Pixels(Dest());
  // The allocations up to the back face's world: the page turn's own, and
  // the job array and a job node per band of the front face's composite on
  // the pool (cut for its two workers and the calling thread).
  const int32_t allocations = 12 + 1 + PixWorldCompositor::CutBands(kH, 3).count;
  int32_t thrown = 0;
  bool swept = false;
  for (int32_t skip = 0; skip < allocations && !swept; ++skip) {
    FillWith(Dest(), kUnder);
    host.ClearAlerts();
    Captured::Clear();
    bool threw = false;
    {
      StMemoryFaults faults(skip, 1);
      Matrix4 m = Placed();
      try {
        PageTurnRenderer(&host, keys, m, options, Dest()).DrawPageTurn(src, 0, 0, other, 0, 0, nullptr, true);
      } catch (const LException&) {
        threw = true;
      }
      swept = UMemoryFaults::Pending() > 0;  // every allocation was had
    }
    if (swept) break;
    for (int16_t alert : host.GetAlerts()) EXPECT_EQ(alert, 3) << skip;
    if (threw) {
      ++thrown;
      EXPECT_EQ(Pixels(Dest()), Blank()) << skip;
      // Nothing shown: the memory error thrown is told by the run sequence.
      EXPECT_TRUE(Captured::Boxes().empty()) << skip;
      EXPECT_TRUE(host.GetAlerts().empty()) << skip;
    } else if (host.GetAlerts().empty()) {
      // A failure the drawing survives with the same picture, or one that
      // left out only the shadow (its work image).
      const std::vector<Pix32> got = Pixels(Dest());
      EXPECT_NE(got, Blank()) << skip;
    } else {
      EXPECT_EQ(Pixels(Dest()), whole) << skip;  // the job array: remapped inline
    }
  }
  EXPECT_EQ(thrown, 3);  // the front face, the result and the back face
  host.SetWorkers(0);
}

}  // namespace
