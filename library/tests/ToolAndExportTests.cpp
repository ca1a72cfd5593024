// The library tool's frames at the frame size of a video standard are the
// frames an editor of that standard renders through the export: its host
// runs at the standard's frame rate (25 frames a second at 720 x 576, 29.97
// at 720 x 480), which an effect that moves with time follows (a wave's or a
// ripple's phase goes on with the seconds, not the frames). Rendered
// between the pictures the export's sources show (their YUY2 bytes read
// into images), the tool's frame, written into YUY2 as the export writes
// its frame and read back, is the export's frame byte for byte; and the
// frames of a transition of N frames that the tool's contact sheets and
// steps show are the export's frames 0 to N - 1 of such a transition.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExportFrames.h"
#include "FrameSteps.h"
#include "PreparedEffectFile.h"
#include "PreparedEffects.h"
#include "SamplePictures.h"

namespace {

// How many pixels of two frames of one size differ.
int32_t PixelsApart(const PixWorld& a, const PixWorld& b) {
  int32_t apart = 0;
  for (int v = 0; v < a.Height(); ++v) {
    for (int h = 0; h < a.Width(); ++h) apart += a.RowAddress(v)[h].Value() != b.RowAddress(v)[h].Value();
  }
  return apart;
}

// The shipped effect of a name and a record of the export, with the real
// shapes for their scope: the effect, its settings and its file's bytes
// (none when there is no such effect), and the pictures the export's
// sources show at the record's frame size.
struct EffectAndRecord {
  EffectAndRecord(const std::vector<EffectScript::Effect>& library, const char* name,
                  const ExportFrames::Record& record)
      : effect(PreparedEffects::EffectNamed(library, name)),
        settings(effect != nullptr ? PreparedEffects::EffectSettings(*effect) : PreparedEffects::Bytes()),
        file(effect != nullptr ? PreparedEffects::FileBytes(effect->description, effect->duration, {}, settings)
                               : PreparedEffects::Bytes()),
        first(ExportFrames::SourcePicture(SamplePictures::PaintFirst, record)),
        second(ExportFrames::SourcePicture(SamplePictures::PaintSecond, record)) {}
  StRealShapes real;
  const EffectScript::Effect* effect;
  PreparedEffects::Bytes settings, file;
  std::unique_ptr<PixWorld> first, second;
};

// The tool's frame, written as the export writes its frame, is the
// export's, byte for byte.
void ExpectTheExportsFrame(const PixWorld& tool, const PixWorld& exported, const std::string& frame) {
  const std::unique_ptr<PixWorld> written = ExportFrames::AsTheExportWritesIt(tool);
  ASSERT_EQ(written->Width(), exported.Width());
  ASSERT_EQ(written->Height(), exported.Height());
  EXPECT_EQ(PixelsApart(*written, exported), 0) << "pixels of " << frame << " apart; the frames lie "
                                                << FrameSteps::MeanDifference(*written, exported) << " levels apart";
}

TEST(LibraryToolFrames, AreTheExportsFramesAtTheFrameSizeOfEitherStandard) {
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  ASSERT_FALSE(library.empty());
  const struct {
    const ExportFrames::Record& record;
    const char* effect;
    int32_t frame;
  } cases[] = {{ExportFrames::kPAL, "Whirlpool", 22},
               {ExportFrames::kNTSC, "Whirlpool", 22},
               {ExportFrames::kPAL, "Water Fall", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.effect) + " frame " + std::to_string(c.frame) + ", " + c.record.name);
    const EffectAndRecord e(library, c.effect, c.record);
    ASSERT_NE(e.effect, nullptr);
    ASSERT_FALSE(e.settings.empty());
    std::string error;
    const std::unique_ptr<PixWorld> exported =
        ExportFrames::Frame(e.settings, c.record, e.effect->duration, c.frame, error);
    ASSERT_NE(exported, nullptr) << error;
    const auto tool = PreparedEffectFile::RenderPartsBetween(e.file, {c.frame}, *e.first, *e.second, error);
    ASSERT_EQ(tool.size(), 1u) << error;
    ExpectTheExportsFrame(*tool[0], *exported, "frame " + std::to_string(c.frame));
  }
}

// A transition of N frames, as the tool's contact sheet of N frames and its
// steps show it: the tool's frames 0 to N - 1 (TransitionFrames), rendered
// between the export's sources and written as the export writes its frame,
// are the export's frames 0 to N - 1 of a transition of N frames, byte for
// byte; with N the effects' 30, frame 15 among them, the second picture on
// the last.
TEST(LibraryToolFrames, OfATransitionOfNFramesAreTheExportsFrames0ToNMinus1) {
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  ASSERT_FALSE(library.empty());
  // A small frame with the NTSC record (the tool's host moves at NTSC's
  // rate at any size but PAL's), and PAL's own.
  constexpr ExportFrames::Record kSmallNTSC{"NTSC at 96 x 64", 11, 10, 96, 64};
  const struct {
    const ExportFrames::Record& record;
    const char* effect;
    int32_t frames;
  } cases[] = {{kSmallNTSC, "Whirlpool", 30},
               {kSmallNTSC, "Ripple Dissolve", 30},
               {kSmallNTSC, "Whirlpool", 12},
               {kSmallNTSC, "Ripple Dissolve", 45},
               {ExportFrames::kPAL, "Whirlpool", 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.effect) + ", " + std::to_string(c.frames) + " frames, " + c.record.name);
    const EffectAndRecord e(library, c.effect, c.record);
    ASSERT_NE(e.effect, nullptr);
    ASSERT_FALSE(e.settings.empty());
    std::string error;
    std::vector<ExportFrames::Picture> pictures;
    const auto exported = ExportFrames::Frames(e.settings, c.record, 0, c.frames, c.frames, error, &pictures);
    ASSERT_EQ(exported.size(), size_t(c.frames)) << error;
    const auto tool = PreparedEffectFile::TransitionFramesBetween(e.file, c.frames, *e.first, *e.second, error);
    ASSERT_EQ(tool.size(), size_t(c.frames)) << error;
    for (int32_t n = 0; n < c.frames; ++n)
      ExpectTheExportsFrame(*tool[size_t(n)], *exported[size_t(n)], "frame " + std::to_string(n));
    // The editor's frames of a transition of 30: the first picture on frame
    // 0 and the second on frame 29.
    if (c.frames == 30) {
      EXPECT_EQ(pictures.front(), ExportFrames::kFirst);
      EXPECT_EQ(pictures.back(), ExportFrames::kSecond);
    }
  }
}

}  // namespace
