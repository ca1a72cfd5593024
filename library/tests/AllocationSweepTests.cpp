// Every shape kind and every filter slot of the engine, read from a
// prepared-effect file and rendered, with each allocation refused in turn
// (the memory manager's blocks, the C++ allocator and the system objects
// alike). Every block made is given back whichever way the run ends; a read
// or render that fails answers a memory error; and the run that meets no refusal renders the frame of the first.
// A step that finds no memory is left out with the memory alert: a slot
// without the memory for its unfiltered copy, its chooser's lines, its
// engine's line buffer or tables, a wave or bulge without its support, a
// sphere or cylinder without its map or its bands' buffers. No shape kind and
// no slot leaves a step out without a word, and none tells of one twice.
//
// A refusal the run absorbs draws the same frame with no alert. That is no
// failure where the engine has another way to the same bytes: a stepped blur
// engine that cannot be had leaves the blur to the plain convolution, the
// bulge's and the directional blur's shared row and plane tables are only a
// saving; an empty filter list that a read replaces or no render walks may be
// missing; a handle that cannot shrink while its list is destroyed is freed
// whole.
//
// A library host whose alert list grows as the library tool's does throws
// when an alert cannot be recorded: the shapes' objects give back what they
// made before it. A keyframed sphere is swept at several frame sizes, read
// and rendered and through the export; the effects of the library that
// ships are swept in ShippedEffectSweepTests.cpp. A channel's mask and a
// keyed picture's softening and clean-up are swept through the export and
// read and rendered.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AllocationSweeps.h"
#include "BaseShape.h"
#include "Channel.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "KeyFrame.h"
#include "KeyFrameList.h"
#include "MaskChannel.h"
#include "PreparedEffects.h"

namespace {

using namespace AllocationSweeps;

// A sweep that left no block, left no step out without a word, told no
// refusal twice and told some.
void ExpectEachToldOnce(const SweepFigures& f) {
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.leftOut, 0);
  EXPECT_EQ(f.twice, 0);
  EXPECT_GT(f.reported, 0);
}

const char kShapeEffect[] =
    "category \"Sweep\"\n"
    "effect \"Shape\"\n"
    "  description \"A shape between the pictures.\"\n"
    "  duration 30\n"
    "  thumbnails 1\n"
    "  track %s\n"
    "    key 0 rotate-y 10 opacity 100\n"
    "    key 30 rotate-y 80 opacity 60\n"
    "  track flat\n"
    "    face 1 B\n";

const char kSlotEffect[] =
    "category \"Sweep\"\n"
    "effect \"Slot\"\n"
    "  description \"A slot on a picture and on the frame.\"\n"
    "  duration 30\n"
    "  thumbnails 1\n"
    "  track flat\n"
    "    key 0 scale 90\n"
    "    key 30 scale 60\n"
    "    filter %s\n"
    "  track flat\n"
    "    face 1 B\n"
    "  filter %s\n";

TEST(AllocationSweep, EveryShapeKindReadsAndRendersOrFailsCleanlyAndLeavesNoBlock) {
  StRealShapes real;
  for (const char* word : {"flat", "cube", "sphere", "cylinder", "page-turn"}) {
    const Bytes settings = SettingsOf(Format(kShapeEffect, word));
    ASSERT_FALSE(settings.empty()) << word;
    const SweepFigures f = Sweep(word, settings, Refusals{});
    Print(word, f);
    EXPECT_EQ(f.leftOut, 0) << word << ": a refusal drew the frame without a step and said nothing";
    EXPECT_EQ(f.twice, 0) << word << ": a refusal told twice";
  }
}

TEST(AllocationSweep, EveryFilterSlotReadsAndRendersOrFailsCleanlyAndLeavesNoBlock) {
  StRealShapes real;
  for (const char* word :
       {"edge-bevel", "basic-blur", "ripple", "wave", "bulge", "color-correction", "invert", "bright-contrast",
        "color-balance", "tint", "tritone", "levels", "hue-saturation", "shift-channels", "make-alpha",
        "chroma-key", "rgb-difference-key", "luma-key", "luma-darker-key", "premultiplied-alpha",
        "clean-up-alpha", "multitone", "linear-color-key", "linear-luma-key", "two-way-key", "luma-noise",
        "rgb-noise", "spray-paint", "alpha-noise", "posterize", "particles", "scatter", "gaussian-blur",
        "directional-blur", "unsharp-mask", "basic-particles"}) {
    const Bytes settings = SettingsOf(Format(kSlotEffect, word));
    ASSERT_FALSE(settings.empty()) << word;
    const SweepFigures f = Sweep(word, settings, Refusals{});
    Print(word, f);
    EXPECT_EQ(f.leftOut, 0) << word << ": a refusal drew the frame without a step and said nothing";
    EXPECT_EQ(f.twice, 0) << word << ": a refusal told twice";
  }
}

// ---- Effects of every kind of node, and refusals that persist ----

// A flat mask track at the scale in a mask channel.
void Mask(MaskChannel* mask, float scale) {
  EffectTrackList* masks = mask->GetTrackList();
  masks->AddTrack(kShapeTrackFlavor, BaseShape::kFlatShape, 1);
  KeyFrameList* keys = masks->GetKeyFrameList(1);
  if (keys->GetCount() == 0) keys->AddKeyFrame(0.0f);
  for (uint32_t id : {1u, 2u}) {
    ParameterRecord record(id, 5);
    record.SetValue(ParameterValue(scale));
    keys->GetFrameRef(1)->PutRecord(record);
  }
}

// A container of a masked sphere on the first picture, its channel inverted,
// over a flat of a colour medium; the container masked, over a flat on the
// second picture.
const char kContainerParts[] =
    "category \"Sweep\"\n"
    "effect \"Container\"\n"
    "  description \"A container of a sphere and a colour.\"\n"
    "  duration 30\n"
    "  thumbnails 1\n"
    "  track sphere\n"
    "    key 0 rotate-y 10 scale 80\n"
    "    key 30 rotate-y 70 scale 60\n"
    "  track flat\n"
    "    face 1 #C04020\n"
    "    key 0 scale 90\n"
    "  track flat\n"
    "    face 1 B\n";

Bytes ContainerEffect() {
  return EditedSettings(kContainerParts, [](EffectContext& context) {
    EffectTrackList& tracks = *context.GetTrackList();
    tracks.AddTrack(kContainerTrackFlavor, 0, 1);
    BaseTrack* container = tracks.GetBaseTrack(1);
    EffectTrackList& children = *container->GetTrackList();
    for (int16_t n = 1; n <= 2; ++n) {
      // The sphere and the colour go into the container, in their order.
      BaseTrack* track = tracks.GetBaseTrack(2);
      children.InsertInList(track, uint32_t(n));
      track->SetParentTrackList(&children);
      tracks.RemoveFromList(2);
    }
    EffectTrack* sphere = static_cast<EffectTrack*>(children.GetBaseTrack(1));
    Mask(sphere->GetMaskChannel(), 70.0f);
    Mask(container->GetMaskChannel(), 85.0f);
    sphere->GetChannelList().GetChannel(1)->GetFilterList()->AddTrack(kFilterTrackFlavor, 9, 1);
    children.AddTrack(kFilterTrackFlavor, 38, 3);
    tracks.SetSelected(false);
  });
}

// Particles over a sphere whose mask shows its middle.
const char kParticlesParts[] =
    "category \"Sweep\"\n"
    "effect \"Particles\"\n"
    "  description \"Particles over a masked sphere.\"\n"
    "  duration 30\n"
    "  thumbnails 1\n"
    "  filter particles\n"
    "  track sphere\n"
    "    key 0 rotate-y 20\n"
    "    key 30 rotate-y 60\n"
    "  track flat\n"
    "    face 1 B\n";

Bytes ParticlesEffect() {
  return EditedSettings(kParticlesParts, [](EffectContext& context) {
    Mask(context.GetTrackList()->GetBaseTrack(2)->GetMaskChannel(), 60.0f);
  });
}

// A flat whose face's channel is masked by a smaller flat (`masked`), or
// the flat alone, over the second picture.
Bytes FlatWithChannelMask(bool masked) {
  return EditedSettings(Format(kShapeEffect, "flat"), [masked](EffectContext& context) {
    EffectTrack* flat = static_cast<EffectTrack*>(context.GetTrackList()->GetBaseTrack(1));
    if (masked) Mask(flat->GetChannelList().GetChannel(1)->GetMask(), 60.0f);
  });
}

// One sweep of a table: the effect, how many allocations each run refuses
// (1, or UMemoryFaults::kFromThereOn) and of which kinds.
struct SweepCase {
  const char* name;
  const Bytes& settings;
  int32_t count;
  uint32_t kinds;
};

// The effects of containers, masks, channel slots, media and particles, and
// the sphere, read and rendered with the N-th allocation refused and with
// every allocation from the N-th on refused: C++ allocations alone, the
// memory manager's blocks alone, or every kind. No run leaves a block, and
// none draws a changed frame without a word.
TEST(AllocationSweep, EffectsOfEveryNodeFailCleanlyWhenRefusalsPersist) {
  StRealShapes real;
  const Bytes sphere = SettingsOf(Format(kShapeEffect, "sphere"));
  const Bytes container = InFile(ContainerEffect());
  const Bytes particles = InFile(ParticlesEffect());
  ASSERT_FALSE(sphere.empty());
  ASSERT_FALSE(container.empty());
  ASSERT_FALSE(particles.empty());
  const SweepCase sweeps[] = {
      {"sphere, objects on", sphere, kOn, kObjects},     {"sphere, every on", sphere, kOn, kEvery},
      {"container", container, kOne, kEvery},             {"container, on", container, kOn, kEvery},
      {"container, blocks on", container, kOn, kBlocks}, {"container, objects on", container, kOn, kObjects},
      {"particles", particles, kOne, kEvery},             {"particles, on", particles, kOn, kEvery},
  };
  for (const auto& w : sweeps) {
    const SweepFigures f = Sweep(w.name, w.settings, Refusals{w.count, w.kinds});
    Print(w.name, f);
    EXPECT_EQ(f.leftOut, 0) << w.name << ": a refusal drew a changed frame and said nothing";
    EXPECT_EQ(f.twice, 0) << w.name << ": a refusal told twice";
    EXPECT_GT(f.reported, 0) << w.name;
  }
}

// ---- Renders through the export ----

TEST(AllocationSweep, RendersThroughTheExportLeaveNoBlockAndNoSilentlyChangedFrame) {
  StRealShapes real;
  const Bytes container = ContainerEffect();
  const Bytes particles = ParticlesEffect();
  ASSERT_FALSE(container.empty());
  ASSERT_FALSE(particles.empty());
  const Bytes none;
  const SweepCase sweeps[] = {
      {"default", none, kOne, kEvery},        {"default, on", none, kOn, kEvery},
      {"container", container, kOne, kEvery}, {"container, on", container, kOn, kEvery},
      {"container, objects on", container, kOn, kObjects},
      {"particles", particles, kOne, kEvery}, {"particles, on", particles, kOn, kEvery},
  };
  for (const auto& w : sweeps) {
    const SweepFigures f = SweepExport(w.name, w.settings, Refusals{w.count, w.kinds});
    Print(w.name, f);
    EXPECT_EQ(f.leftOut, 0) << w.name;
    EXPECT_EQ(f.twice, 0) << w.name;
    EXPECT_GT(f.reported, 0) << w.name;
  }
}

// ---- Alerts that throw, keyframed spheres and shipped effects ----

// Every shape kind read and rendered by a library host whose alert list
// grows as it records, as the library tool's does (an alert it cannot record
// throws through the renderer), with every allocation from the N-th on
// refused: what a shape's objects made before the alert is given back.
TEST(AllocationSweep, EveryShapeKindGivesBackWhatItMadeWhenAnAlertThrows) {
  StRealShapes real;
  for (const char* word : {"flat", "cube", "sphere", "cylinder", "page-turn"}) {
    const Bytes settings = SettingsOf(Format(kShapeEffect, word));
    ASSERT_FALSE(settings.empty()) << word;
    for (const uint32_t kinds : {kObjects, kBlocks, kEvery}) {
      const std::string name = std::string(word) + ", " + KindName(kinds) + " on, alerts thrown";
      const SweepFigures f = Sweep(name, settings, Refusals{kOn, kinds, AlertRoom::kGrown});
      Print(name.c_str(), f);
      EXPECT_EQ(f.left, 0) << name;
      EXPECT_EQ(f.leftOut, 0) << name;
      EXPECT_EQ(f.twice, 0) << name;
    }
  }
}

// The shipped effect of that name, its settings stream built at the frame's
// size.
Bytes ShippedStream(const std::string& name, FrameSize frame) {
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  const EffectScript::Effect* effect = PreparedEffects::EffectNamed(library, name);
  if (effect == nullptr) {
    ADD_FAILURE() << name << ": no such effect";
    return Bytes();
  }
  return StreamOf(*effect, frame);
}

// Two globes: read and rendered by the library tool's host, and through the
// export, with every C++ allocation from the N-th on refused.
TEST(AllocationSweep, GlobeTurnGivesBackWhatItMadeAndNeverAnswersWithoutAWord) {
  StRealShapes real;
  const FrameSize medium{64, 48};
  const Bytes globe = ShippedStream("Globe Turn", medium);
  ASSERT_FALSE(globe.empty());
  const SweepFigures rendered = Sweep("Globe Turn", InFile(globe), Refusals{kOn, kObjects, AlertRoom::kGrown}, medium);
  Print("Globe Turn, alerts thrown", rendered);
  const SweepFigures exported = SweepExport("Globe Turn, export", globe, Refusals{kOn, kObjects}, medium);
  Print("Globe Turn, export", exported);
  ExpectEachToldOnce(rendered);
  ExpectEachToldOnce(exported);
}

// A flat whose shadow is softened: a render through the export with the
// memory manager's blocks refused one at a time never draws the frame
// without its shadow and says nothing.
TEST(AllocationSweep, SpinAwayNeverLeavesItsShadowOutWithoutAWord) {
  StRealShapes real;
  const Bytes spin = ShippedStream("Spin Away", kSmallFrame);
  ASSERT_FALSE(spin.empty());
  const SweepFigures f = SweepExport("Spin Away", spin, Refusals{kOne, kBlocks});
  Print("Spin Away, blocks", f);
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.leftOut, 0);
  EXPECT_EQ(f.twice, 0);
}

// A sphere whose amount, scale, turn and light are keyed, both faces drawn,
// over the second picture.
const char kKeyedSphere[] =
    "category \"Sweep\"\n"
    "effect \"Keyed Sphere\"\n"
    "  description \"A keyframed sphere over the second picture.\"\n"
    "  duration 30\n"
    "  thumbnails 1\n"
    "  track flat\n"
    "    face 1 B\n"
    "  track sphere\n"
    "    faces each\n"
    "    face 1 A\n"
    "    face 2 B\n"
    "    key 0 ease-out p103 0 scale 100 rotate-y 0 rotate-x 0 diffuse 0\n"
    "    key 10 smooth p103 100 scale 90 rotate-y 60 rotate-x 20 diffuse 40\n"
    "    key 30 p103 100 scale 40 rotate-y 200 rotate-x -30 diffuse 80\n";

// The sizes the keyed sphere is swept at: the sweeps' own small frame, a
// medium one, one of odd sides and a larger one, whose rows fall into the
// bands and the mirror rows differently.
const FrameSize kSphereSizes[] = {{40, 30}, {64, 48}, {97, 61}, {160, 120}};

class KeyframedSphereSweep : public testing::TestWithParam<FrameSize> {};

// At each size: read and rendered by the library tool's host with every
// allocation from the N-th on refused, of each kind, its alerts thrown; and
// through the export with the N-th allocation refused or every one from it
// on, of the C++ allocator and of the memory manager. No block is left, and
// no refusal changes the frame without a word.
TEST_P(KeyframedSphereSweep, LeavesNoBlockAndNoStepOutWithoutAWord) {
  StRealShapes real;
  const FrameSize size = GetParam();
  EffectScript::Effect effect;
  ASSERT_TRUE(Described(kKeyedSphere, effect));
  const Bytes stream = StreamOf(effect, size);
  ASSERT_FALSE(stream.empty());
  const std::string at = std::to_string(size.width) + " x " + std::to_string(size.height);
  for (const uint32_t kinds : {kObjects, kBlocks, kEvery}) {
    const std::string name = at + " " + KindName(kinds) + " on, alerts thrown";
    const SweepFigures f = Sweep(name, InFile(stream), Refusals{kOn, kinds, AlertRoom::kGrown}, size);
    Print(name.c_str(), f);
    EXPECT_EQ(f.left, 0) << name;
    EXPECT_EQ(f.leftOut, 0) << name;
    EXPECT_EQ(f.twice, 0) << name;
  }
  for (const int32_t count : {kOne, kOn}) {
    for (const uint32_t kinds : {kObjects, kBlocks}) {
      const std::string name = at + " export " + KindName(kinds) + (count == kOn ? " on" : "");
      const SweepFigures f = SweepExport(name, stream, Refusals{count, kinds}, size);
      Print(name.c_str(), f);
      EXPECT_EQ(f.left, 0) << name;
      EXPECT_EQ(f.leftOut, 0) << name;
      EXPECT_EQ(f.twice, 0) << name;
      EXPECT_GT(f.reported, 0) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeyframedSphereSweep, testing::ValuesIn(kSphereSizes),
                         [](const testing::TestParamInfo<FrameSize>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// ---- A channel's mask ----

// The mask of a face's channel changes the frame; with the memory for its
// image (or any other) refused, through the export and read and rendered,
// the step is left out with the memory alert, once.
TEST(AllocationSweep, AChannelsMaskIsNeverLeftOutWithoutAWord) {
  StRealShapes real;
  const Bytes masked = FlatWithChannelMask(true);
  ASSERT_FALSE(masked.empty());
  std::vector<uint8_t> withMask, without;
  ASSERT_EQ(RenderThroughTheExport(masked, kSmallFrame, 12, 0, &withMask), 1);
  ASSERT_EQ(RenderThroughTheExport(FlatWithChannelMask(false), kSmallFrame, 12, 0, &without), 1);
  EXPECT_NE(withMask, without);
  const SweepFigures exported = SweepExport("channel mask, export", masked, Refusals{kOne, kBlocks});
  Print("channel mask, export blocks", exported);
  const SweepFigures rendered = Sweep("channel mask", InFile(masked), Refusals{});
  Print("channel mask", rendered);
  ExpectEachToldOnce(exported);
  ExpectEachToldOnce(rendered);
}

// ---- A keyed picture ----

// The first picture with a round hole keyed into its alpha (the key
// softened by `softening`), then its alpha cleaned up (blurred by `blur`,
// choked), over the second picture. A shape's slots run from the last to
// the first.
std::string KeyedEffect(const std::string& softening, const std::string& blur) {
  const std::string hole = " output-low 0 output-high 0 region-size 0.4 region-soft 0.01 p179 " + softening + "\n";
  const std::string cleanUp = " p148 " + blur + " p147 3\n";
  return "category \"Sweep\"\n"
         "effect \"Keyed\"\n"
         "  description \"A keyed picture over the second one.\"\n"
         "  duration 30\n"
         "  thumbnails 1\n"
         "  track flat\n"
         "    face 1 A\n"
         "    key 0\n"
         "    key 28\n"
         "    filter clean-up-alpha\n"
         "      key 1" + cleanUp +
         "      key 28" + cleanUp +
         "    filter make-alpha\n"
         "      option chooser ellipse\n"
         "      option left-out keep\n"
         "      key 1" + hole +
         "      key 28" + hole +
         "  track flat\n"
         "    face 1 B\n";
}

// The key's softening and the clean-up's blur each change the frame; with
// the memory for either refused, through the export and read and rendered,
// the step is left out with the memory alert, once.
TEST(AllocationSweep, AKeysSofteningAndCleanUpAreNeverLeftOutWithoutAWord) {
  StRealShapes real;
  const FrameSize medium{64, 48};
  const auto stream = [&](const std::string& softening, const std::string& blur) {
    EffectScript::Effect effect;
    return Described(KeyedEffect(softening, blur), effect) ? StreamOf(effect, medium) : Bytes();
  };
  const Bytes keyed = stream("100", "30");
  ASSERT_FALSE(keyed.empty());
  std::vector<uint8_t> whole, unsoftened, unblurred;
  ASSERT_EQ(RenderThroughTheExport(keyed, medium, 12, 0, &whole), 1);
  ASSERT_EQ(RenderThroughTheExport(stream("0", "30"), medium, 12, 0, &unsoftened), 1);
  ASSERT_EQ(RenderThroughTheExport(stream("100", "0"), medium, 12, 0, &unblurred), 1);
  EXPECT_NE(whole, unsoftened);
  EXPECT_NE(whole, unblurred);
  const SweepFigures exported = SweepExport("keyed, export", keyed, Refusals{kOne, kBlocks}, medium);
  Print("keyed, export blocks", exported);
  const SweepFigures rendered = Sweep("keyed", InFile(keyed), Refusals{kOne, kEvery}, medium);
  Print("keyed", rendered);
  ExpectEachToldOnce(exported);
  ExpectEachToldOnce(rendered);
}

}  // namespace
