// The distorter's fast paths against their plain forms, byte for byte: the
// area average in SSE lanes against PixelArea::GetPixelArea over seeded
// footprints of every size the lanes take and beyond, on images of odd
// widths whose last pixel lies just before memory that cannot be read; and
// whole distorted frames drawn by runs of columns against the same frames
// drawn column by column, over every setting of the distorter.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Distort.h"
#include "GuardedMemory.h"
#include "LaneFormChecks.h"
#include "Lights.h"
#include "PixWorld.h"
#include "SeededNumbers.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"
#include "Vector2.h"

namespace {

// A world of width x height pixels whose stored rows end exactly where an
// inaccessible page starts: a read past the image's last stored pixel
// faults. bottomUp stores image row 0 last.
struct GuardedWorld {
  GuardedWorld(int16_t width, int16_t height, bool bottomUp)
      : block(size_t(width) * size_t(height) * 4),
        world(width, int16_t(bottomUp ? -height : height), int16_t(width * 4), block.Data()) {}
  GuardedBlock block;
  PixWorld world;
};

// Seeded pixels; bright = every channel 255 (the largest sums); otherwise
// values drawn so that 0 and 255 come often.
void Fill(const PixWorld& w, uint32_t seed, bool bright) {
  for (int32_t y = 0; y < w.Height(); ++y) {
    Pix32* row = w.RowAddress(y);
    for (int32_t x = 0; x < w.Width(); ++x) {
      uint32_t v = NextLcg(seed);
      if (bright) v = 0xFFFFFFFFu;
      else if ((v >> 7) % 4 == 0) v |= 0xFF00FF00u;
      else if ((v >> 7) % 4 == 1) v &= 0x00FF00FFu;
      row[x] = Pix32::FromValue(v);
    }
  }
}

// A footprint (start, length in 16.16) of the sizes that matter on an axis
// of `size` pixels: below a pixel, a few pixels, up to the whole axis; any
// 1/65536 position; never beyond the axis.
void Footprint(uint32_t& seed, int32_t size, int32_t& start, int32_t& length) {
  const int32_t fixedSize = size << 16;
  int32_t maxPixels;
  switch (NextLcg(seed) >> 29) {
    case 0: maxPixels = 1; break;
    case 1: case 2: case 3: maxPixels = 4; break;
    case 4: case 5: maxPixels = 18; break;
    case 6: maxPixels = 70; break;
    default: maxPixels = size; break;
  }
  const int32_t most = (maxPixels < size ? maxPixels : size) << 16;
  length = 1 + int32_t((NextLcg(seed) >> 8) % uint32_t(most));
  // Whole and half pixels, and lengths that end on a pixel's edge, often.
  const uint32_t kind = NextLcg(seed) >> 30;
  if (kind == 0) length = (length + 65535) & ~65535;
  if (length > fixedSize) length = fixedSize;
  start = int32_t((NextLcg(seed) >> 4) % uint32_t(fixedSize - length + 1));
  if (kind == 1) start &= ~255;
  if (kind == 2) start &= ~65535;
}

}  // namespace

TEST(DistortLanes, AreaAverageMatchesThePlainFormOnSeededFootprints) {
  const int16_t kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 17, 31, 33, 90};
  const int16_t kHeights[] = {1, 2, 5, 37, 80};
  uint32_t seed = 0x7455u;
  int32_t compared = 0;
  for (int16_t width : kWidths)
    for (int16_t height : kHeights)
      for (bool bottomUp : {false, true})
        for (bool bright : {false, true}) {
          GuardedWorld g(width, height, bottomUp);
          Fill(g.world, seed++, bright);
          // Whole frames and each field of them.
          for (FieldType field : {kWholeFrame, kFirstField, kSecondField}) {
            if (field != kWholeFrame && height < 2) continue;
            PixWorld view(g.world);
            if (field != kWholeFrame) view.DeInterlace(field);
            const PixLine line = view.Line(0);
            for (int32_t i = 0; i < 150; ++i) {
              int32_t h, w, v, ht;
              Footprint(seed, view.Width(), h, w);
              Footprint(seed, view.Height(), v, ht);
              const Pix32 plain = PixelArea::GetPixelArea(line, h, w, v, ht);
              const Pix32 lanes = PixelArea::GetPixelAreaLanes(line, view.Height(), h, w, v, ht);
              ASSERT_EQ(plain.Value(), lanes.Value())
                  << "image " << width << " x " << height << " field " << field << " bottom-up "
                  << bottomUp << " h " << h << " w " << w << " v " << v << " ht " << ht;
              ++compared;
            }
          }
        }
  EXPECT_GT(compared, 50000);
}

TEST(DistortLanes, AreaAverageAtTheImageEdgesAndOfWholeImages) {
  // Footprints flush with each edge, of every whole and fractional size up
  // to 20 pixels, on the last columns and rows (where the lanes read their
  // group of four from further left).
  for (int16_t width : {4, 6, 19, 21}) {
    GuardedWorld g(width, 21, false);
    Fill(g.world, uint32_t(width) * 31u, false);
    const PixLine line = g.world.Line(0);
    const int32_t W = int32_t(width) << 16, H = 21 << 16;
    for (int32_t length = 1; length <= W; length += (length < 70000 ? 4099 : 65536 / 3)) {
      for (int32_t start : {0, W - length, (W - length) / 2}) {
        for (int32_t vl : {1, 65536, 3 * 65536 + 7, H}) {
          for (int32_t vs : {0, H - vl}) {
            const Pix32 plain = PixelArea::GetPixelArea(line, start, length, vs, vl);
            const Pix32 lanes = PixelArea::GetPixelAreaLanes(line, 21, start, length, vs, vl);
            ASSERT_EQ(plain.Value(), lanes.Value())
                << width << ": h " << start << " w " << length << " v " << vs << " ht " << vl;
          }
        }
      }
    }
  }
  // Literal values: a whole image of 255 averages to 255 (the 256/255 is held
  // to 255), a half-pixel-wide footprint of one pixel gives 256/255 of it.
  GuardedWorld g(3, 3, false);
  g.world.Fill(g.world.Box(), Pix32(255, 255, 255, 255));
  EXPECT_EQ(PixelArea::GetPixelAreaLanes(g.world.Line(0), 3, 0, 3 << 16, 0, 3 << 16).Value(),
            0xFFFFFFFFu);
  g.world.RowAddress(1)[1] = Pix32(100, 10, 20, 200);
  // A half-pixel-wide footprint of pixel (1, 1): blue sums 200 x 128 =
  // 25600; area 65536 x 32768 >> 16 = 32768, d = 32768 x 255 >> 8 = 32640;
  // (25600 << 8) / 32640 = 200 (200.78 truncated). Green 20.07, red 10.03,
  // alpha 100.39.
  const Pix32 half = PixelArea::GetPixelAreaLanes(g.world.Line(0), 3, 65536, 32768, 65536, 65536);
  EXPECT_EQ(half.blue, 200);
  EXPECT_EQ(half.green, 20);
  EXPECT_EQ(half.red, 10);
  EXPECT_EQ(half.alpha, 100);
}

namespace {

// Seeded corners around (cv, ch): the source rectangle turned, scaled by
// 0.2 to 2.5 on each axis, and each corner moved a little or a lot.
void SeededQuad(uint32_t& seed, Vector2* q, float height, float width, float cv, float ch) {
  const double a = double(NextLcg(seed) % 3600) / 10.0 * 3.14159265358979 / 180.0;
  const double sv = 0.2 + double(NextLcg(seed) % 1000) / 435.0;
  const double sh = 0.2 + double(NextLcg(seed) % 1000) / 435.0;
  const double wobble = (NextLcg(seed) >> 31) ? 0.0 : double(NextLcg(seed) % 100) / 10.0;
  const double corners[4][2] = {{0, 0}, {0, width}, {height, width}, {height, 0}};
  for (int i = 0; i < 4; ++i) {
    const double v = (corners[i][0] - height / 2.0) * sv;
    const double h = (corners[i][1] - width / 2.0) * sh;
    const double dv = wobble * (double(NextLcg(seed) % 201) / 100.0 - 1.0);
    const double dh = wobble * (double(NextLcg(seed) % 201) / 100.0 - 1.0);
    q[i] = Vector2(float(cv + v * std::cos(a) + h * std::sin(a) + dv),
                   float(ch - v * std::sin(a) + h * std::cos(a) + dh));
  }
}

bool SameWorldBytes(const PixWorld& a, const PixWorld& b) {
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.RowAddress(y), b.RowAddress(y), size_t(a.Width()) * 4) != 0) return false;
  return true;
}

// Draws with the plain columns and with runs of columns into two copies of
// `background` (the whole world or one field of it) and compares them.
struct FrameCase {
  const PixWorld* source;
  const Vector2* sourceQuad;
  const Vector2* destinationQuad;
  uint16_t opacity;
  int16_t alphaSource;
  int16_t alphaOnly;
  uint8_t useFill;
  const PixWorld* matte;
  FlatLight* light;
  int16_t quality;
  FieldType field;
};

::testing::AssertionResult RunsMatchColumns(TestHost& host, const PixWorld& background,
                                            const FrameCase& c) {
  // The runs in the widest form, the plain columns, the runs in SSE2.
  PixWorld out[3] = {PixWorld(background.Box()), PixWorld(background.Box()), PixWorld(background.Box())};
  for (int32_t plain = 0; plain < 3; ++plain) {
    for (int32_t y = 0; y < background.Height(); ++y)
      std::memcpy(out[plain].RowAddress(y), background.RowAddress(y), size_t(background.Width()) * 4);
    PixWorld target(out[plain]);
    PixWorld matteView;
    const PixWorld* matte = c.matte;
    if (c.field != kWholeFrame) {
      target.DeInterlace(c.field);
      if (matte != nullptr) {
        matteView = *matte;
        matteView.DeInterlace(c.field);
        matte = &matteView;
      }
    }
    const StLaneForm form(plain == 1 ? LaneForm::kPlain : plain == 2 ? LaneForm::kSSE2 : LaneForm::kAVX2);
    target.DistortFrame(&host, *c.source, c.sourceQuad, c.destinationQuad, c.opacity,
                        c.alphaSource, c.alphaOnly, c.useFill, Pix32(200, 12, 130, 250), matte,
                        c.light, c.quality);
  }
  for (int32_t runs : {0, 2}) {
    if (SameWorldBytes(out[runs], out[1])) continue;
    for (int32_t y = 0; y < background.Height(); ++y)
      for (int32_t x = 0; x < background.Width(); ++x)
        if (out[runs].RowAddress(y)[x] != out[1].RowAddress(y)[x]) {
          char text[112];
          std::snprintf(text, sizeof text, "first difference at row %d column %d: runs (%s) %08X columns %08X",
                        int(y), int(x), runs == 0 ? "widest form" : "SSE2", unsigned(out[runs].RowAddress(y)[x].Value()),
                        unsigned(out[1].RowAddress(y)[x].Value()));
          return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionFailure();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(DistortLanes, RunsOfColumnsMatchThePlainColumnsOverEverySetting) {
  TestHost host;
  host.SetFrameSize(53, 41);
  const ShortRect frame{0, 0, 41, 53};
  TestLight lit(&host, frame, 60.0f, 100.0f, 80.0f);
  TestLight ambient(&host, frame, 45.0f);
  PixWorld matte(frame);
  Fill(matte, 99u, false);
  PixWorld background(frame);
  Fill(background, 7u, false);
  // Sources of odd sizes: smaller than the frame, about its size, and four
  // times as large each way (minified into the frame).
  const int16_t kSources[][2] = {{3, 5}, {23, 37}, {41, 53}, {164, 212}};
  uint32_t seed = 0x74b0u;
  int32_t drawn = 0;
  for (const auto& size : kSources) {
    PixWorld source(ShortRect{0, 0, size[0], size[1]});
    Fill(source, seed++, false);
    Vector2 sq[4] = {{0, 0}, {0, float(size[1])}, {float(size[0]), float(size[1])}, {float(size[0]), 0}};
    for (int32_t shape = 0; shape < 12; ++shape) {
      Vector2 dq[4];
      SeededQuad(seed, dq, 41.0f, 53.0f, 20.5f + float(NextLcg(seed) % 30) - 15.0f,
                 26.5f + float(NextLcg(seed) % 40) - 20.0f);
      for (int16_t alphaSource = 0; alphaSource < 4; ++alphaSource)
        for (int16_t quality : {2, 1}) {
          FrameCase c{&source, sq, dq, 255, alphaSource, 0, 0, nullptr, nullptr, quality, kWholeFrame};
          const uint32_t pick = NextLcg(seed);
          c.opacity = (pick & 3) == 0 ? 255 : uint16_t(pick >> 24);
          c.alphaOnly = int16_t((pick >> 2) % 5 == 0);
          c.useFill = uint8_t((pick >> 5) % 4 == 0);
          c.matte = (pick >> 8) % 3 == 0 ? &matte : nullptr;
          c.light = (pick >> 11) % 4 == 0 ? &lit.light : ((pick >> 11) % 4 == 1 ? &ambient.light : nullptr);
          c.field = FieldType((pick >> 14) % 5 < 3 ? kWholeFrame : ((pick >> 14) % 5 == 3 ? kFirstField : kSecondField));
          ASSERT_TRUE(RunsMatchColumns(host, background, c))
              << "source " << size[1] << " x " << size[0] << " shape " << shape << " alphaSource "
              << alphaSource << " quality " << quality << " opacity " << c.opacity << " alphaOnly "
              << c.alphaOnly << " fill " << int(c.useFill) << " matte " << (c.matte != nullptr)
              << " light " << ((pick >> 11) % 4) << " field " << c.field;
          ++drawn;
        }
    }
  }
  EXPECT_EQ(drawn, 4 * 12 * 4 * 2);
}

TEST(DistortLanes, RunsOfColumnsMatchOnThePoolAndAtTheFrameEdges) {
  // A quadrilateral far wider than the frame (runs cut at both of its
  // edges), one inside it whose edges are whole columns, one of a single
  // column, and one smaller than a pixel; inline and on two workers.
  TestHost host;
  PixWorld source(ShortRect{0, 0, 29, 67});
  Fill(source, 3u, false);
  PixWorld background(ShortRect{0, 0, 31, 71});
  Fill(background, 5u, false);
  Vector2 sq[4] = {{0, 0}, {0, 67}, {29, 67}, {29, 0}};
  const float kQuads[][8] = {{-3.5f, -40.2f, -2.0f, 110.7f, 35.1f, 108.0f, 33.0f, -45.0f},
                             {2.0f, 3.0f, 2.0f, 60.0f, 28.0f, 60.0f, 28.0f, 3.0f},
                             {0.0f, 10.0f, 0.0f, 11.0f, 31.0f, 11.0f, 31.0f, 10.0f},
                             {4.25f, 4.25f, 4.25f, 4.75f, 4.6f, 4.75f, 4.6f, 4.25f},
                             {1.0f, 0.0f, 5.0f, 71.0f, 30.0f, 70.5f, 26.0f, 0.2f}};
  for (const auto& k : kQuads) {
    Vector2 dq[4] = {{k[0], k[1]}, {k[2], k[3]}, {k[4], k[5]}, {k[6], k[7]}};
    for (int32_t workers : {0, 2}) {
      host.SetWorkers(workers);
      for (int16_t alphaSource = 0; alphaSource < 4; ++alphaSource) {
        FrameCase c{&source, sq, dq, 255, alphaSource, 0, 0, nullptr, nullptr, 2, kWholeFrame};
        EXPECT_TRUE(RunsMatchColumns(host, background, c)) << k[0] << " " << workers;
      }
    }
  }
  host.SetWorkers(0);
}

const int16_t kFaultSources[][2] = {{7, 9}, {31, 45}, {124, 180}};

TEST(DistortLanes, RunsRaiseNoFloatingPointFault) {
  // A host may unmask the floating-point faults: the lanes past a run's
  // last column, the divisions of the averages and the conversions must
  // raise none where the column-by-column path raises none. Frames of every
  // source size above, turned and minified, at the frame's edges too.
  TestHost host;
  PixWorld background(ShortRect{0, 0, 31, 45});
  Fill(background, 11u, false);
  uint32_t seed = 0xF10Au;
  for (const int16_t* size : {kFaultSources[0], kFaultSources[1], kFaultSources[2]}) {
    PixWorld source(ShortRect{0, 0, size[0], size[1]});
    Fill(source, seed++, false);
    Vector2 sq[4] = {{0, 0}, {0, float(size[1])}, {float(size[0]), float(size[1])}, {float(size[0]), 0}};
    for (int32_t shape = 0; shape < 6; ++shape) {
      Vector2 dq[4];
      SeededQuad(seed, dq, 31.0f, 45.0f, 15.5f, 22.5f);
      PixWorld out(background.Box());
      const unsigned int saved = _mm_getcsr();
      _mm_setcsr(saved & ~unsigned(_MM_MASK_DIV_ZERO | _MM_MASK_INVALID | _MM_MASK_OVERFLOW));
      out.DistortFrame(&host, source, sq, dq, 255, 1, 0, 0, Pix32::Black, nullptr, nullptr, 2);
      _mm_setcsr(saved);
      FrameCase c{&source, sq, dq, 255, 1, 0, 0, nullptr, nullptr, 2, kWholeFrame};
      EXPECT_TRUE(RunsMatchColumns(host, background, c)) << size[1] << " " << shape;
    }
  }
}

TEST(DistortLanes, LargeSourcesAskedForAheadDrawTheSameBytes) {
  // Sources of 2^20 pixels and more have each run's footprints asked for
  // before they are summed: such a source (stored top-down and bottom-up,
  // its last pixel flush against memory that cannot be read) minified
  // about four times into a frame, turned, and reaching past the frame and
  // the source at every side; inline and on two workers, against the plain
  // columns. A source one row short of the size is drawn too.
  TestHost host;
  PixWorld background(ShortRect{0, 0, 61, 83});
  Fill(background, 31u, false);
  const int16_t kSizes[][2] = {{1024, 1024}, {1023, 1024}, {768, 1366}};
  uint32_t seed = 0xA4EAu;
  for (const auto& size : kSizes) {
    for (bool bottomUp : {false, true}) {
      GuardedWorld source(size[1], size[0], bottomUp);
      Fill(source.world, seed++, false);
      const float h = float(size[0]), w = float(size[1]);
      Vector2 sq[4] = {{0, 0}, {0, w}, {h, w}, {h, 0}};
      for (int32_t shape = 0; shape < 3; ++shape) {
        Vector2 dq[4];
        SeededQuad(seed, dq, h / 4.0f, w / 4.0f, 30.5f, 41.5f);
        for (int32_t workers : {0, 2}) {
          host.SetWorkers(workers);
          FrameCase c{&source.world, sq, dq, 255, 1, 0, 0, nullptr, nullptr, 2, kWholeFrame};
          EXPECT_TRUE(RunsMatchColumns(host, background, c))
              << size[1] << " x " << size[0] << " bottom-up " << bottomUp << " shape " << shape
              << " workers " << workers;
        }
      }
    }
  }
  host.SetWorkers(0);
}

TEST(DistortLanes, TurnedFramesLaidOverEveryKindOfPixelMatchThePlainColumns) {
  // A frame drawn near its own size and turned: long runs of small
  // footprints, laid eight at a time over opaque pixels, over transparent
  // ones and over partial ones (those left to the one-pixel composite), with
  // every alpha source, the matte, the fill, and coverage weights below and
  // above a byte.
  TestHost host;
  const ShortRect frame{0, 0, 67, 101};
  PixWorld source(ShortRect{0, 0, 61, 97});
  Fill(source, 0x51u, false);
  PixWorld opaque(frame), mixed(frame), matte(frame);
  Fill(mixed, 0x52u, false);
  Fill(matte, 0x53u, false);
  uint32_t seed = 0x54u;
  for (int32_t y = 0; y < opaque.Height(); ++y)
    for (int32_t x = 0; x < opaque.Width(); ++x)
      opaque.RowAddress(y)[x] = Pix32::FromValue(NextLcg(seed) | 0xFF000000u);
  Vector2 sq[4] = {{0, 0}, {0, 97}, {61, 97}, {61, 0}};
  int32_t drawn = 0;
  for (float degrees : {30.0f, 12.0f, -47.0f}) {
    Vector2 dq[4];
    const float a = degrees * 3.14159265f / 180.0f;
    for (int32_t i = 0; i < 4; ++i) {
      const float v = sq[i].v - 30.5f, h = sq[i].h - 48.5f;
      dq[i] = Vector2(33.5f + v * std::cos(a) + h * std::sin(a), 50.5f - v * std::sin(a) + h * std::cos(a));
    }
    for (const PixWorld* background : {&opaque, &mixed})
      for (int16_t alphaSource = 0; alphaSource < 3; ++alphaSource)
        for (uint16_t opacity : {uint16_t(255), uint16_t(140), uint16_t(600)})
          for (int32_t extras = 0; extras < 3; ++extras) {
            FrameCase c{&source, sq, dq, opacity, alphaSource, 0, uint8_t(extras == 1), extras == 2 ? &matte : nullptr,
                        nullptr, 2, kWholeFrame};
            ASSERT_TRUE(RunsMatchColumns(host, *background, c))
                << degrees << " degrees, background " << (background == &opaque ? "opaque" : "mixed")
                << " alphaSource " << alphaSource << " opacity " << opacity << " extras " << extras;
            ++drawn;
          }
  }
  EXPECT_EQ(drawn, 3 * 2 * 3 * 3 * 3);
}
