// The faster row forms of Invert, the channel shift and the
// hue/saturation/lightness change against their plain forms: rows of every
// short width in guarded memory, every colour, every plan of whole
// channels, and the back ends over padded top-down and bottom-up frames,
// whole and as either field, in place and into another frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ChannelMixer.h"
#include "ColorRows.h"
#include "FilterTestSupport.h"
#include "GuardedMemory.h"
#include "InvertHSL.h"
#include "LaneFormChecks.h"
#include "PaddedWorld.h"

namespace {

// Seeded pixels.
std::vector<Pix32> Seeded(int32_t n, uint32_t seed) {
  Lcg g{seed};
  std::vector<Pix32> v(size_t(n > 0 ? n : 0));
  for (Pix32& p : v) p = Pix32::FromValue(g.Next());
  return v;
}

// Runs row(in, out, n) with in and out flush against a guard page (after
// them, then before them) and in place; the three results must agree, and
// are returned.
std::vector<Pix32> GuardedRun(const std::vector<Pix32>& in,
                              const std::function<void(const Pix32*, Pix32*, int32_t)>& row) {
  const int32_t n = int32_t(in.size());
  const size_t bytes = in.size() * sizeof(Pix32);
  std::vector<Pix32> results[3];
  for (GuardedBlock::Flush flush : {GuardedBlock::kFlushEnd, GuardedBlock::kFlushStart}) {
    GuardedBlock from(bytes + 1, flush), to(bytes + 1, flush);
    // The blocks are one byte longer so that a zero width still has memory;
    // the pixels sit flush against the guard.
    uint8_t* src = flush == GuardedBlock::kFlushEnd ? from.Data() + 1 : from.Data();
    uint8_t* dst = flush == GuardedBlock::kFlushEnd ? to.Data() + 1 : to.Data();
    if (bytes > 0) std::memcpy(src, in.data(), bytes);
    row(reinterpret_cast<const Pix32*>(src), reinterpret_cast<Pix32*>(dst), n);
    std::vector<Pix32> out(in.size());
    if (bytes > 0) std::memcpy(out.data(), dst, bytes);
    results[flush == GuardedBlock::kFlushEnd ? 0 : 1] = out;
    // In place.
    if (flush == GuardedBlock::kFlushEnd) {
      row(reinterpret_cast<const Pix32*>(src), reinterpret_cast<Pix32*>(src), n);
      if (bytes > 0) std::memcpy(out.data(), src, bytes);
      results[2] = out;
    }
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]) << "in place";
  return results[0];
}

// Every form of `table` the processor runs gives the plain form's bytes for
// rows of widths 0 to 70.
template <typename Entry, typename Call>
void ExpectRowsOfEveryWidth(const FormTable<Entry>& table, Call call) {
  for (int32_t n = 0; n <= 70; ++n) {
    const std::vector<Pix32> in = Seeded(n, 11 + uint32_t(n));
    const std::vector<Pix32> plain = GuardedRun(in, [&](const Pix32* s, Pix32* d, int32_t w) {
      call(table.plain, s, d, w);
    });
    for (LaneForm f : FormsOf(table, false)) {
      if (!LaneForms::Runs(f)) continue;
      SCOPED_TRACE(std::string(LaneForms::Name(f)) + ", width " + std::to_string(n));
      EXPECT_EQ(plain, GuardedRun(in, [&](const Pix32* s, Pix32* d, int32_t w) { call(table[f], s, d, w); }));
    }
  }
}

const uint32_t kInvertMasks[] = {0x00FFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0x00FF0000u, 0x0000FF00u,
                                 0x000000FFu, 0x00FFFF00u, 0x00FF00FFu, 0x0000FFFFu};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Hue, saturation (x 0.01) and lightness (x 2.55) shifts: the benchmark's,
// every turn of the hue loops, the holds at both ends, full lightness,
// shifts the SIMD forms hand to the plain form (36000 degrees and more, a
// NaN), and NaNs the holds take.
const HSLShift kShifts[] = {
    {30.0f, 0.2f, 0.0f},        {-190.0f, -0.35f, 40.8f},  {400.0f, 1.0f, -255.0f},
    {0.0f, -1.0f, 255.0f},      {719.5f, 0.5f, 12.75f},    {-29999.0f, 0.01f, -3.0f},
    {120.0f, 0.0f, 127.5f},     {-120.0f, -0.2f, -127.5f}, {40000.0f, 0.1f, 0.0f},
    {kNaN, 0.1f, 0.0f},         {60.0f, kNaN, 10.0f},      {300.0f, 0.3f, kNaN},
    {1e-3f, 2.0f, 254.9f}};

}  // namespace

TEST(ColorRows, InvertFormsMatchThePlainFormAtEveryWidth) {
  for (uint32_t mask : kInvertMasks) {
    SCOPED_TRACE(mask);
    ExpectRowsOfEveryWidth(kInvertRows, [&](InvertRowForm f, const Pix32* s, Pix32* d, int32_t n) { f(s, d, n, mask); });
  }
  // The plain form turns over exactly the bits of the mask.
  const Pix32 in[2] = {Pix32(0x12, 0x34, 0x56, 0x78), Pix32(255, 0, 128, 1)};
  Pix32 out[2];
  InvertRowPlain(in, out, 2, 0x00FFFFFFu);
  EXPECT_EQ(out[0].Value(), 0x12CBA987u);
  EXPECT_EQ(out[1].Value(), 0xFFFF7FFEu);
}

TEST(ColorRows, HSLFormsMatchThePlainFormAtEveryWidth) {
  for (const HSLShift& shift : kShifts) {
    SCOPED_TRACE(std::to_string(shift.hue) + ", " + std::to_string(shift.saturation) + ", " +
                 std::to_string(shift.lightness));
    ExpectRowsOfEveryWidth(kHSLRows, [&](HSLRowForm f, const Pix32* s, Pix32* d, int32_t n) { f(s, d, n, shift); });
  }
}

TEST(ColorRows, HSLFormsMatchThePlainFormForEveryColour) {
  // Every red, green and blue (the first shift), every fifteenth red for the
  // others; alpha seeded.
  std::vector<Pix32> in(65536), plain(65536), fast(65536);
  Lcg alphas{5};
  int32_t compared = 0;
  for (size_t k = 0; k < sizeof kShifts / sizeof kShifts[0]; ++k) {
    const HSLShift& shift = kShifts[k];
    for (int32_t red = 0; red < 256; red += k == 0 ? 1 : 15) {
      for (int32_t i = 0; i < 65536; ++i)
        in[size_t(i)] = Pix32(uint8_t(alphas.Next() >> 24), uint8_t(red), uint8_t(i >> 8), uint8_t(i));
      HSLRowPlain(in.data(), plain.data(), 65536, shift);
      for (LaneForm f : FormsOf(kHSLRows, false)) {
        if (!LaneForms::Runs(f)) continue;
        kHSLRows[f](in.data(), fast.data(), 65536, shift);
        if (std::memcmp(plain.data(), fast.data(), plain.size() * sizeof(Pix32)) != 0) {
          size_t i = 0;
          while (plain[i].Value() == fast[i].Value()) ++i;
          ADD_FAILURE() << LaneForms::Name(f) << " form, shift " << k << ": pixel " << std::hex
                        << in[i].Value() << " gives " << fast[i].Value() << ", plain " << plain[i].Value();
          return;
        }
        ++compared;
      }
    }
  }
  if (LaneForms::Runs(LaneForm::kSSE2)) {
    EXPECT_GT(compared, 0);
  }
  // Known values of the plain form: pure red turned 120 degrees is pure
  // green; a grey keeps its grey.
  const Pix32 colours[2] = {Pix32(9, 255, 0, 0), Pix32(200, 77, 77, 77)};
  Pix32 out[2];
  HSLRowPlain(colours, out, 2, HSLShift{120.0f, 0.0f, 0.0f});
  EXPECT_EQ(out[0].Value(), 0x0900FF00u);
  EXPECT_EQ(out[1].Value(), 0xC84D4D4Du);
}

TEST(ColorRows, ChannelShiftPlansOfWholeChannelsOnly) {
  ChannelShiftPlan plan;
  EXPECT_TRUE(MakeChannelShiftPlan(kFromBlue, kFromGreen, kFromRed, kFromAlpha, plan));
  EXPECT_EQ(plan.terms, 3);  // red and blue swapped, green and alpha kept
  const unsigned char others[] = {kFromLuma, kFromInverseLuma, kFromFoldedRed, kFromFoldedGreen,
                                  kFromFoldedBlue, kFromFoldedLuma, 15};
  for (unsigned char other : others) {
    EXPECT_FALSE(MakeChannelShiftPlan(kFromRed, other, kFromBlue, kFromAlpha, plan)) << int(other);
    EXPECT_FALSE(MakeChannelShiftPlan(kFromRed, kFromGreen, kFromBlue, other, plan)) << int(other);
  }
  // Each output channel by the plan: alpha full, red from inverse green,
  // green empty, blue from alpha.
  ASSERT_TRUE(MakeChannelShiftPlan(kFromInverseGreen, kFromEmpty, kFromAlpha, kFromFull, plan));
  const Pix32 in[1] = {Pix32(0x12, 0x34, 0x56, 0x78)};
  Pix32 out[1];
  ChannelShiftRowPlain(in, out, 1, plan);
  EXPECT_EQ(out[0].Value(), 0xFFA90012u);
}

TEST(ColorRows, ChannelShiftFormsMatchTheMixersChannelRows) {
  // Every combination of the sources a plan takes, through the mixer made
  // under each form, against the mixer made under the plain form (its
  // channel rows); odd width.
  const unsigned char sources[] = {kFromRed, kFromGreen, kFromBlue, kFromAlpha, kFromFull, kFromEmpty,
                                   kFromInverseRed, kFromInverseGreen, kFromInverseBlue};
  const int16_t width = 37;
  PixWorld image(Box(width, 1));
  FillRandom(image, 21);
  const Pix32* row = image.RowAddress(0);
  std::vector<Pix32> plain(width), fast(width);
  int32_t compared = 0;
  for (unsigned char r : sources)
    for (unsigned char g : sources)
      for (unsigned char b : sources)
        for (unsigned char a : sources) {
          const auto from = [](unsigned char c) { return static_cast<ChannelFrom>(c); };
          {
            const StLaneForm limit(kChannelShiftRows, LaneForm::kPlain);
            ChannelMixer mixer(image, image, from(r), from(g), from(b), from(a), 16);
            ASSERT_EQ(mixer.shiftRow, nullptr);
            mixer.ShiftChannels(row, plain.data());
          }
          ForEachForm(kChannelShiftRows, [&](LaneForm f) {
            if (f == LaneForm::kPlain) return;
            ChannelMixer mixer(image, image, from(r), from(g), from(b), from(a), 16);
            ASSERT_EQ(mixer.shiftRow, kChannelShiftRows[f]);
            mixer.ShiftChannels(row, fast.data());
            ASSERT_EQ(plain, fast) << int(r) << " " << int(g) << " " << int(b) << " " << int(a);
            ++compared;
          });
        }
  if (LaneForms::Runs(LaneForm::kSSE2)) {
    EXPECT_GE(compared, 9 * 9 * 9 * 9);
  }
}

TEST(ColorRows, ChannelShiftFormsMatchThePlainFormAtEveryWidth) {
  ChannelShiftPlan plans[3];
  ASSERT_TRUE(MakeChannelShiftPlan(kFromBlue, kFromGreen, kFromRed, kFromAlpha, plans[0]));
  ASSERT_TRUE(MakeChannelShiftPlan(kFromAlpha, kFromInverseRed, kFromInverseBlue, kFromGreen, plans[1]));
  ASSERT_TRUE(MakeChannelShiftPlan(kFromFull, kFromEmpty, kFromFull, kFromEmpty, plans[2]));
  for (const ChannelShiftPlan& plan : plans)
    ExpectRowsOfEveryWidth(kChannelShiftRows,
                           [&](ChannelShiftRowForm f, const Pix32* s, Pix32* d, int32_t n) { f(s, d, n, plan); });
}

namespace {

// A back end run on a padded frame (top-down or bottom-up, whole or one
// field), in place or from a seeded source frame into it: every pixel of the
// destination's memory, padding included.
struct BackEndCase {
  const char* name;
  std::function<void(RenderServices*, const PixWorld& source, const PixWorld& destination)> run;
};

std::vector<Pix32> RunOnPadded(const BackEndCase& c, int16_t width, bool bottomUp, FieldType field, bool inPlace) {
  PaddedWorld source(width, 10, 3, bottomUp), destination(width, 10, 3, bottomUp);
  FillRandom(source.world, 31);
  FillRandom(destination.world, 32);
  PixWorld from = source.world, to = destination.world;
  if (field != kWholeFrame) {
    from.DeInterlace(field);
    to.DeInterlace(field);
  }
  TestHost host;
  c.run(&host, inPlace ? to : from, to);
  return destination.pixels;
}

const PcParms kEvery;
const PcParms kSome = Settings(1, 60.0f, 180.0f, 20.0f);

const BackEndCase kInvertCases[] = {
    {"colours", [](RenderServices* h, const PixWorld& s, const PixWorld& d) { Invert(h, s, d, s, kEvery, 0, kInvertRGB, 0); }},
    {"green and blue, amount 40", [](RenderServices* h, const PixWorld& s, const PixWorld& d) { Invert(h, s, d, s, kEvery, 40, kInvertGreenBlue, 0); }},
    {"alpha, soft luma range, fields", [](RenderServices* h, const PixWorld& s, const PixWorld& d) { Invert(h, s, d, s, kSome, 0, kInvertRGBA, 1); }},
};
const BackEndCase kHSLCases[] = {
    {"30, 20", [](RenderServices* h, const PixWorld& s, const PixWorld& d) { HSL(h, s, d, s, kEvery, 0, 30, 20, 0, 0); }},
    {"-100, -50, 30, amount 25", [](RenderServices* h, const PixWorld& s, const PixWorld& d) { HSL(h, s, d, s, kEvery, 25, -100, -50, 30, 0); }},
    {"soft luma range, fields", [](RenderServices* h, const PixWorld& s, const PixWorld& d) { HSL(h, s, d, s, kSome, 0, 200, 10, -10, 1); }},
};
const BackEndCase kShiftCases[] = {
    {"2, 1, 0, 3", [](RenderServices* h, const PixWorld& s, const PixWorld& d) { ChannelShift(h, s, d, kEvery, 0, kFromBlue, kFromGreen, kFromRed, kFromAlpha, 0); }},
    {"inverses and constants, amount 30", [](RenderServices* h, const PixWorld& s, const PixWorld& d) { ChannelShift(h, s, d, kEvery, 30, kFromInverseGreen, kFromFull, kFromAlpha, kFromEmpty, 0); }},
    {"soft luma range, fields", [](RenderServices* h, const PixWorld& s, const PixWorld& d) { ChannelShift(h, s, d, kSome, 0, kFromGreen, kFromRed, kFromInverseBlue, kFromAlpha, 1); }},
};

template <typename Entry, size_t kCount>
void ExpectBackEndForms(const FormTable<Entry>& table, const BackEndCase (&cases)[kCount]) {
  for (const BackEndCase& c : cases)
    for (int16_t width : {int16_t(3), int16_t(37)})
      for (bool bottomUp : {false, true})
        for (FieldType field : {kWholeFrame, kFirstField, kSecondField})
          for (bool inPlace : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + (bottomUp ? ", bottom-up" : "") +
                         ", field " + std::to_string(field) + (inPlace ? ", in place" : ""));
            const std::vector<Pix32> before = RunOnPadded(BackEndCase{"", [](RenderServices*, const PixWorld&, const PixWorld&) {}},
                                                          width, bottomUp, field, inPlace);
            int32_t compared = ExpectEveryFormGivesPlainBytes(table, [&] { return RunOnPadded(c, width, bottomUp, field, inPlace); });
            if (LaneForms::Runs(LaneForm::kSSE2)) {
              EXPECT_GE(compared, 1);
            }
            // The back end changed the frame, and never the padding.
            const std::vector<Pix32> after = RunOnPadded(c, width, bottomUp, field, inPlace);
            EXPECT_NE(before, after);
            for (size_t i = 0; i < after.size(); ++i) {
              if (int32_t(i % size_t(width + 3)) >= width) {
                ASSERT_EQ(after[i].Value(), PaddedWorld::kGuard) << i;
              }
            }
          }
}

}  // namespace

TEST(ColorRows, InvertBackEndGivesThePlainBytesInEveryForm) { ExpectBackEndForms(kInvertRows, kInvertCases); }
TEST(ColorRows, HSLBackEndGivesThePlainBytesInEveryForm) { ExpectBackEndForms(kHSLRows, kHSLCases); }
TEST(ColorRows, ChannelShiftBackEndGivesThePlainBytesInEveryForm) { ExpectBackEndForms(kChannelShiftRows, kShiftCases); }
