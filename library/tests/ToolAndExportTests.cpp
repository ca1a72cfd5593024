// The library tool's frames at the frame size of a video standard are the
// frames an editor of that standard renders through the export: its host
// runs at the standard's frame rate (25 frames a second at 720 x 576, 29.97
// at 720 x 480), which an effect that moves with time follows (a wave's or a
// ripple's phase goes on with the seconds, not the frames). Rendered
// between the pictures the export's sources show (their YUY2 bytes read
// into images), the tool's frame, written into YUY2 as the export writes
// its frame and read back, is the export's frame byte for byte.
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
    const EffectScript::Effect* effect = PreparedEffects::EffectNamed(library, c.effect);
    ASSERT_NE(effect, nullptr);
    StRealShapes real;
    const PreparedEffects::Bytes settings = PreparedEffects::EffectSettings(*effect);
    ASSERT_FALSE(settings.empty());
    std::string error;
    const std::unique_ptr<PixWorld> exported =
        ExportFrames::Frame(settings, c.record, effect->duration, c.frame, error);
    ASSERT_NE(exported, nullptr) << error;
    const std::unique_ptr<PixWorld> first = ExportFrames::SourcePicture(SamplePictures::PaintFirst, c.record),
                                    second = ExportFrames::SourcePicture(SamplePictures::PaintSecond, c.record);
    const auto tool = PreparedEffectFile::RenderPartsBetween(
        PreparedEffects::FileBytes(effect->description, effect->duration, {}, settings), {c.frame}, *first, *second,
        error);
    ASSERT_EQ(tool.size(), 1u) << error;
    const std::unique_ptr<PixWorld> written = ExportFrames::AsTheExportWritesIt(*tool[0]);
    ASSERT_EQ(written->Width(), exported->Width());
    ASSERT_EQ(written->Height(), exported->Height());
    EXPECT_EQ(PixelsApart(*written, *exported), 0)
        << "pixels apart; the frames lie " << FrameSteps::MeanDifference(*written, *exported) << " levels apart";
  }
}

}  // namespace
