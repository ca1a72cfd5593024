// How round the engine's round shapes are, in the frame's pixels and on the
// 4:3 display, as a video editor renders them through the export with the
// record of either standard. A pixel of 720 x 480 is 0.8888889 as wide as it
// is tall on the display, one of 720 x 576 1.0666667 (Host::GetPixelAspect).
// A chooser's regions take the pixel's shape: an opening is round on the
// display. The sphere, the cylinder, the page's curl and the bulge are laid
// out in the frame's pixels: round in pixels, so on the display a ball is an
// upright oval in 720 x 480 and a wide one in 720 x 576.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EffectScript.h"
#include "ExportFrames.h"
#include "PreparedEffects.h"

namespace {

using ExportFrames::Record;

// Each shape over black, alone on every frame of its effect: white, and
// the bulge over two white bars that it bends where it reaches.
const char* const kEffects = R"(category "Shapes"
effect "Ball"
  description "A white ball on black."
  track sphere
    face 1 #FFFFFF
    key 0 p103 100 scale 50
  track flat
    face 1 #000000
effect "Drum"
  description "A white drum on black, seen along its axis."
  track cylinder
    face 1 #FFFFFF
    key 0 p98 100 scale 50 rotate-x 90
  track flat
    face 1 #000000
effect "Curl"
  description "A white page curling along the diagonal, its back unseen."
  track page-turn
    face 1 #FFFFFF
    key 0 turn 50 turn-angle 45 curl 20 back-opacity 0 page-shadow 100
  track flat
    face 1 #000000
effect "Bulge"
  description "A bulge over a white bar across and a white bar down, near the middle."
  filter bulge
    key 0 height 0.1 radius 0.2
  track flat
    face 1 #FFFFFF
    key 0 scale-x 100 scale-y 1 y 0.55
  track flat
    face 1 #FFFFFF
    key 0 scale-x 1 scale-y 100 x 0.55
  track flat
    face 1 #000000
effect "Opening"
  description "A round opening in white, black through it."
  track flat
    face 1 #FFFFFF
    filter make-alpha
      option chooser ellipse
      option left-out keep
      key 0 output-low 0 output-high 0 region-size 0.3 region-soft 0.02
  track flat
    face 1 #000000
)";

// The first frame of the effect of that name, through the export, or of
// its shape tracks alone; an empty world when it does not render.
std::unique_ptr<PixWorld> Frame(const std::string& name, const Record& record, bool shapesOnly = false) {
  std::vector<EffectScript::Effect> effects;
  std::vector<std::string> errors;
  if (!EffectScript::Read(kEffects, "Shapes", effects, errors)) {
    ADD_FAILURE() << errors.front();
    return std::make_unique<PixWorld>();
  }
  const EffectScript::Effect* named = PreparedEffects::EffectNamed(effects, name);
  if (named == nullptr) {
    ADD_FAILURE() << "no effect " << name;
    return std::make_unique<PixWorld>();
  }
  EffectScript::Effect shapes = *named;
  if (shapesOnly) {
    auto filter = [](const EffectScript::Track& t) { return t.kind == EffectScript::Track::kFilter; };
    shapes.tracks.erase(std::remove_if(shapes.tracks.begin(), shapes.tracks.end(), filter), shapes.tracks.end());
  }
  StRealShapes real;
  std::string error;
  auto frames = ExportFrames::Frames(PreparedEffects::EffectSettings(shapes), record, 0, shapes.duration, 1, error);
  if (frames.size() != 1) {
    ADD_FAILURE() << error;
    return std::make_unique<PixWorld>();
  }
  return std::move(frames[0]);
}

int32_t Luma(Pix32 p) { return p.Luminance(); }

// The width and height, in pixels, of the smallest box that holds every
// pixel `in` answers true for.
template <typename In>
void Extent(const PixWorld& w, In in, int32_t& width, int32_t& height) {
  int32_t left = w.Width(), top = w.Height(), right = -1, bottom = -1;
  for (int32_t v = 0; v < w.Height(); ++v) {
    for (int32_t h = 0; h < w.Width(); ++h) {
      if (!in(v, h)) continue;
      left = std::min(left, h);
      right = std::max(right, h);
      top = std::min(top, v);
      bottom = std::max(bottom, v);
    }
  }
  width = right >= left ? right - left + 1 : 0;
  height = bottom >= top ? bottom - top + 1 : 0;
}

struct Measure {
  int32_t width = 0, height = 0;  // in pixels
};

// How far apart two pixels' colours are: the sum over red, green and blue.
int32_t Distance(Pix32 a, Pix32 b) {
  return std::abs(int32_t(a.red) - b.red) + std::abs(int32_t(a.green) - b.green) +
         std::abs(int32_t(a.blue) - b.blue);
}

// The shape of the family in the frame the record stands for.
Measure MeasureShape(const std::string& family, const Record& record) {
  Measure m;
  if (family == "sphere" || family == "cylinder") {
    const auto frame = Frame(family == "sphere" ? "Ball" : "Drum", record);
    auto lit = [&](int32_t v, int32_t h) { return Luma(frame->RowAddress(v)[h]) > 64; };
    Extent(*frame, lit, m.width, m.height);
  } else if (family == "opening") {
    const auto frame = Frame("Opening", record);
    auto open = [&](int32_t v, int32_t h) { return Luma(frame->RowAddress(v)[h]) < 128; };
    Extent(*frame, open, m.width, m.height);
  } else if (family == "bulge") {
    const auto frame = Frame("Bulge", record), bars = Frame("Bulge", record, true);
    auto moved = [&](int32_t v, int32_t h) { return Distance(frame->RowAddress(v)[h], bars->RowAddress(v)[h]) > 24; };
    Extent(*frame, moved, m.width, m.height);
  } else if (family == "curl") {
    // The curl runs across the frame's middle along the diagonal: the part
    // of the middle row and of the middle column that it shades.
    const auto frame = Frame("Curl", record);
    const int32_t middleRow = frame->Height() / 2, middleColumn = frame->Width() / 2;
    auto curled = [&](int32_t v, int32_t h) {
      const int32_t y = Luma(frame->RowAddress(v)[h]);
      return y > 24 && y < 248;
    };
    auto acrossTheRow = [&](int32_t v, int32_t h) { return v == middleRow && curled(v, h); };
    auto downTheColumn = [&](int32_t v, int32_t h) { return h == middleColumn && curled(v, h); };
    int32_t ignored = 0;
    Extent(*frame, acrossTheRow, m.width, ignored);
    Extent(*frame, downTheColumn, ignored, m.height);
  }
  return m;
}

float PixelAspect(const Record& r) { return r.height == 480 ? 0.8888889f : 1.0666667f; }

TEST(ShapeRoundness, OpeningsAreRoundOnTheDisplayTheOtherShapesInPixels) {
  struct Case {
    const char* family;
    const Record& record;
    double onDisplay;  // width over height on the 4:3 display
  };
  const Case cases[] = {
      {"opening", ExportFrames::kNTSC, 1.00},  {"opening", ExportFrames::kPAL, 1.00},
      {"sphere", ExportFrames::kNTSC, 0.89},   {"sphere", ExportFrames::kPAL, 1.07},
      {"cylinder", ExportFrames::kNTSC, 0.89}, {"cylinder", ExportFrames::kPAL, 1.07},
      {"curl", ExportFrames::kNTSC, 0.89},     {"curl", ExportFrames::kPAL, 1.07},
      {"bulge", ExportFrames::kNTSC, 0.90},    {"bulge", ExportFrames::kPAL, 1.07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + ", " + c.record.name);
    const Measure m = MeasureShape(c.family, c.record);
    ASSERT_GT(m.width, 20);
    ASSERT_GT(m.height, 20);
    const double inPixels = double(m.width) / m.height, onDisplay = inPixels * PixelAspect(c.record);
    std::printf("%-8s %-4s %3d x %3d pixels: %.3f in pixels, %.3f on the display\n", c.family, c.record.name,
                int(m.width), int(m.height), inPixels, onDisplay);
    EXPECT_NEAR(onDisplay, c.onDisplay, 0.01);
  }
}

}  // namespace
