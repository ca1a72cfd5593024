// Every shipped effect as a video editor renders it: through the export,
// with the record of either standard at its frame size, in whole frames and
// in fields. Its frame 0 is the first picture and its last frame the
// second, byte for byte as the export gives back a picture it shows
// untouched; it moves as evenly as the library tool's frame steps require
// (FrameSteps.h), and the first field of each frame, rendered at the same
// time as the whole frame, is that frame's rows within a few levels unless
// the effect draws noise or scatters pixels at random, which a field draws
// afresh over its own rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ExportFrames.h"
#include "FrameSteps.h"
#include "PreparedEffects.h"

namespace {

using ExportFrames::Record;

// Every twelfth effect a test: two processors shared with other work take
// over a minute for each.
constexpr int32_t kShards = 12;
// How far, in levels, the first field of a frame may lie from the frame.
constexpr double kFieldLevels = 3.0;

// Whether a slot of the effect draws noise (luma, RGB, spray paint or alpha
// noise) or places pixels in a seeded random order (particles, scatter):
// what they draw over a field's rows is another draw than over the frame's.
bool DrawsNoise(const EffectScript::Effect& e) {
  auto noise = [](uint8_t id) { return (id >= 31 && id <= 34) || id == 36 || id == 37 || id == 41; };
  for (const EffectScript::Track& t : e.tracks) {
    if (t.kind == EffectScript::Track::kFilter && noise(t.slot.filter)) return true;
    for (const EffectScript::Slot& s : t.filters)
      if (noise(s.filter)) return true;
  }
  return false;
}

// The rows of a frame's first field (0, 2, 4, ...).
PixWorld FirstField(const PixWorld& frame) {
  PixWorld field(frame);
  field.DeInterlace(kFirstField);
  return field;
}

std::string Figures(const std::vector<double>& steps) {
  std::string s;
  char text[16];
  for (double v : steps) {
    std::snprintf(text, sizeof text, " %.2f", v);
    s += text;
  }
  return s;
}

// The pictures of the first and the last frame: A, B or - for neither.
std::string Ends(const std::vector<ExportFrames::Picture>& pictures) {
  auto letter = [](ExportFrames::Picture p) {
    return p == ExportFrames::kFirst ? 'A' : p == ExportFrames::kSecond ? 'B' : '-';
  };
  return pictures.empty() ? std::string("--") : std::string{letter(pictures.front()), letter(pictures.back())};
}

void CheckShard(int32_t shard, const Record& record) {
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  ASSERT_FALSE(library.empty());
  for (size_t i = size_t(shard); i < library.size(); i += kShards) {
    const EffectScript::Effect& e = library[i];
    SCOPED_TRACE(e.category + "/" + e.name + ", " + record.name);
    StRealShapes real;
    const std::vector<uint8_t> settings = PreparedEffects::EffectSettings(e);
    ASSERT_FALSE(settings.empty());
    std::string error;
    std::vector<ExportFrames::Picture> framePictures, fieldPictures;
    const auto frames = ExportFrames::Frames(settings, record, 0, e.duration, e.duration, error, &framePictures);
    ASSERT_EQ(frames.size(), size_t(e.duration)) << error;
    const auto fields = ExportFrames::Frames(settings, record, 1, e.duration, e.duration, error, &fieldPictures);
    ASSERT_EQ(fields.size(), size_t(e.duration)) << error;
    // The editor's first frame of the transition is the first picture and
    // its last the second: the bytes the export gives back for a frame that
    // shows that picture untouched.
    const std::string ends = Ends(framePictures), fieldEnds = Ends(fieldPictures);
    EXPECT_EQ(ends, "AB") << "in frames: frame 0 and frame " << e.duration - 1 << " (A, B or - for neither)";
    EXPECT_EQ(fieldEnds, "AB") << "in fields: frame 0 and frame " << e.duration - 1 << " (A, B or - for neither)";
    const std::vector<double> frameSteps = FrameSteps::Steps(frames), fieldSteps = FrameSteps::Steps(fields);
    const FrameSteps::Judgement inFrames = FrameSteps::Judge(frameSteps), inFields = FrameSteps::Judge(fieldSteps);
    EXPECT_TRUE(inFrames.Even()) << "in frames: " << FrameSteps::Faults(frameSteps, inFrames)
                                 << "; the steps:" << Figures(frameSteps);
    EXPECT_TRUE(inFields.Even()) << "in fields: " << FrameSteps::Faults(fieldSteps, inFields)
                                 << "; the steps:" << Figures(fieldSteps);
    double farthest = 0;
    int32_t at = 0;
    for (int32_t n = 0; n < e.duration; ++n) {
      const double d = FrameSteps::MeanDifference(FirstField(*fields[size_t(n)]), FirstField(*frames[size_t(n)]));
      if (d > farthest) {
        farthest = d;
        at = n;
      }
    }
    const bool noise = DrawsNoise(e);
    if (!noise) {
      EXPECT_LE(farthest, kFieldLevels) << "the first field of frame " << at << " is not its frame";
    }
    std::printf("%-5s %-24s ends %s %s frames: %-32s fields: %-32s first field %5.2f levels off at %2d%s\n",
                record.name, e.name.c_str(), ends.c_str(), fieldEnds.c_str(),
                inFrames.Even() ? "even" : FrameSteps::Faults(frameSteps, inFrames).c_str(),
                inFields.Even() ? "even" : FrameSteps::Faults(fieldSteps, inFields).c_str(), farthest, int(at),
                noise ? " (noise)" : "");
  }
}

std::string ShardName(const testing::TestParamInfo<int32_t>& info) { return "Shard" + std::to_string(info.param); }

class ShippedEffectsWithTheNTSCRecord : public testing::TestWithParam<int32_t> {};

TEST_P(ShippedEffectsWithTheNTSCRecord, BeginOnAEndOnBAndMoveEvenlyThroughTheExport) {
  CheckShard(GetParam(), ExportFrames::kNTSC);
}

INSTANTIATE_TEST_SUITE_P(Library, ShippedEffectsWithTheNTSCRecord, testing::Range(0, kShards), ShardName);

class ShippedEffectsWithThePALRecord : public testing::TestWithParam<int32_t> {};

TEST_P(ShippedEffectsWithThePALRecord, BeginOnAEndOnBAndMoveEvenlyThroughTheExport) {
  CheckShard(GetParam(), ExportFrames::kPAL);
}

INSTANTIATE_TEST_SUITE_P(Library, ShippedEffectsWithThePALRecord, testing::Range(0, kShards), ShardName);

}  // namespace
