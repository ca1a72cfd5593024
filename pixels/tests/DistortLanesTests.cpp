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

TEST(DistortLanes, FramesDrawnNearTheirSizeMatchThePlainColumns) {
  // A frame drawn at about its own size, shrunk or grown a little and with
  // a little perspective, as a transition draws it: runs whose eight
  // footprints at a time start in one source row and read two to four
  // columns and rows, summed together; at the source's right and bottom
  // edges, from sources stored top-down and bottom-up (their last pixel
  // flush against memory that cannot be read), inline and on two workers.
  TestHost host;
  const ShortRect frame{0, 0, 70, 104};
  PixWorld background(frame);
  Fill(background, 0x61u, false);
  // Corners (vertical, horizontal) of the destination for a 64 x 100 source.
  const float kQuads[][8] = {
      {2.3f, 1.7f, 0.9f, 99.2f, 64.4f, 98.6f, 63.2f, 2.6f},     // 0.97 with a little perspective
      {0.0f, 0.0f, 0.0f, 100.0f, 64.0f, 100.0f, 64.0f, 0.0f},   // 1:1, whole pixels
      {0.4f, 0.3f, 0.4f, 100.3f, 64.4f, 100.3f, 64.4f, 0.3f},   // 1:1, moved by a fraction
      {5.1f, 8.2f, 3.0f, 93.7f, 58.8f, 92.1f, 57.3f, 9.9f},     // 0.85, three columns and rows
      {1.2f, 14.7f, 0.1f, 86.9f, 47.6f, 85.3f, 46.1f, 15.8f},   // 0.72, four columns and rows
      {-3.6f, -6.1f, -2.2f, 107.5f, 69.8f, 109.0f, 68.1f, -4.4f}, // 1.12, past the frame's edges
      {3.0f, 99.0f, 2.0f, 1.0f, 62.0f, 0.5f, 63.5f, 98.0f},     // mirrored across
  };
  int32_t drawn = 0;
  for (bool bottomUp : {false, true}) {
    GuardedWorld source(100, 64, bottomUp);
    Fill(source.world, bottomUp ? 0x62u : 0x63u, false);
    Vector2 sq[4] = {{0, 0}, {0, 100}, {64, 100}, {64, 0}};
    for (const auto& k : kQuads) {
      Vector2 dq[4] = {{k[0], k[1]}, {k[2], k[3]}, {k[4], k[5]}, {k[6], k[7]}};
      for (int32_t workers : {0, 2}) {
        host.SetWorkers(workers);
        for (FieldType field : {kWholeFrame, kSecondField}) {
          FrameCase c{&source.world, sq, dq, 255, 1, 0, 0, nullptr, nullptr, 2, field};
          EXPECT_TRUE(RunsMatchColumns(host, background, c))
              << "corner " << k[0] << ", " << k[1] << " bottom-up " << bottomUp << " workers " << workers
              << " field " << field;
          ++drawn;
        }
      }
    }
  }
  host.SetWorkers(0);
  EXPECT_EQ(drawn, 2 * 7 * 2 * 2);
}

TEST(DistortLanes, SmallFootprintsEightAtATimeMatchThePlainAverage) {
  // PixelArea::SmallAreasAVX2 on groups of eight footprints laid out by
  // hand, against PixelArea::GetPixelArea for each: footprints side by
  // side in one row (summed together from a window of the row's 16 pixels
  // from the first), reaching two, three or four columns and one to four
  // rows, the window ending at the row's last pixel or one short of it
  // (which the group reads one at a time), with the last footprint's
  // columns read from further left there, in the image's last row and
  // last rows, one footprint a row lower, one far apart, spacing backwards,
  // a group cut short; on images stored top-down and bottom-up whose last
  // stored pixel is flush against memory that cannot be read.
  if (!LaneForms::Runs(LaneForm::kAVX2)) GTEST_SKIP() << "the processor has no AVX2";
  const int32_t kWidth = 40, kHeight = 9;
  struct Group {
    const char* name;
    int32_t firstColumn;  // of footprint 0, in pixels from the image's right edge (negative) or left
    int32_t row;          // footprint 0's first row, from the bottom (negative) or top
    int32_t spacing;      // 16.16 between the footprints' starts across
    int32_t width, height;  // 16.16
    int32_t count;
    int32_t lowerOne;  // footprint 5 starts this many rows lower
  };
  const int32_t kPixel = 65536;
  const Group kGroups[] = {
      {"two columns, two rows, at the last pixel", -16, 2, kPixel, kPixel + 3000, kPixel / 2 + 700, 8, 0},
      {"two columns, at the last pixel, last row", -16, -1, kPixel, kPixel / 3, kPixel / 2, 8, 0},
      {"two columns, at the last pixel, last two rows", -16, -2, kPixel + 1000, kPixel, kPixel + 100, 8, 0},
      {"one short of the last pixel", -15, -2, kPixel, kPixel + 2000, kPixel, 8, 0},
      // The last footprint starts in the third column from the right: its
      // four columns are read from the fourth.
      {"the last one read from further left", -16, 3, 13 * kPixel / 7, kPixel + 3000, kPixel, 8, 0},
      {"the last one read from further left, narrow", -16, 3, 13 * kPixel / 7, kPixel / 2, kPixel, 8, 0},
      {"three columns and rows", 3, 1, kPixel + 20000, 2 * kPixel + 9000, 2 * kPixel + 300, 8, 0},
      {"four columns and rows, at the last pixel, last rows", -16, -4, kPixel + 11000, 3 * kPixel + 100,
       3 * kPixel + 5000, 8, 0},
      {"four columns, whole pixels", 0, 0, 2 * kPixel, 3 * kPixel, 2 * kPixel, 8, 0},
      {"one a row lower", 5, 2, kPixel, kPixel + 7, kPixel, 8, 1},
      {"far apart", 1, 3, 5 * kPixel, kPixel, kPixel, 8, 0},
      {"backwards", 30, 3, -kPixel, kPixel + 500, kPixel, 8, 0},
      {"cut short", 7, 4, kPixel, kPixel + 900, kPixel, 5, 0},
      {"sixteen", 2, 5, kPixel - 200, kPixel + 40000, kPixel / 3, 16, 0},
  };
  int32_t checked = 0;
  for (bool bottomUp : {false, true}) {
    GuardedWorld image(kWidth, kHeight, bottomUp);
    Fill(image.world, bottomUp ? 0x71u : 0x72u, false);
    const PixLine line = image.world.Line(0);
    for (const Group& g : kGroups) {
      alignas(32) int32_t hs[72] = {}, ws[72] = {}, vs[72] = {}, hts[72] = {};
      const int32_t column = g.firstColumn < 0 ? kWidth + g.firstColumn : g.firstColumn;
      const int32_t row = g.row < 0 ? kHeight + g.row : g.row;
      // Fractions so that the footprints start inside their first column.
      for (int32_t k = 0; k < 16; ++k) {
        hs[k] = column * kPixel + 300 + k * g.spacing;
        ws[k] = g.width;
        vs[k] = (row + (k == 5 ? g.lowerOne : 0)) * kPixel + 1200;
        hts[k] = g.height;
      }
      alignas(32) double factors[72];
      Pix32 out[64];
      const uint64_t done = PixelArea::SmallAreasAVX2(line, kHeight - 1, hs, ws, vs, hts, factors, g.count, out);
      for (int32_t k = 0; k < g.count; ++k) {
        const bool inside = hs[k] >= 0 && hs[k] + ws[k] <= kWidth * kPixel && vs[k] + hts[k] <= kHeight * kPixel;
        if (!inside) continue;
        ASSERT_TRUE((done >> k) & 1) << g.name << ", footprint " << k;
        EXPECT_EQ(out[k].Value(), PixelArea::GetPixelArea(line, hs[k], ws[k], vs[k], hts[k]).Value())
            << g.name << ", footprint " << k << " bottom-up " << bottomUp;
        ++checked;
      }
    }
  }
  EXPECT_GE(checked, 2 * 90);
}
