// Building a described effect with the engine: the context holds the tracks,
// pictures, options, slots and keyframes the description gives, its settings
// read back as themselves, and a refused allocation anywhere ends in a clear
// failure or the whole effect, never in half of one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BaseFilter.h"
#include "BaseMedia.h"
#include "BaseShape.h"
#include "Channel.h"
#include "EffectBuilder.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "KeyFrame.h"
#include "KeyFrameList.h"
#include "LString.h"
#include "LibraryHost.h"
#include "MemoryMgr.h"
#include "SettingsStream.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

using EffectBuilder::Bytes;

// The effect the first three tests build. Its 20 frames make key times easy to follow, since frame
// 5 becomes 5/20 = 0.25. Faces 3, 5 and 6 of the cube are not named, and the flat track has no
// keys, so the builder has gaps to fill in both.
const char kDescription[] =
    "category \"Test\"\n"
    "effect \"Built\"\n"
    "  description \"A built effect.\"\n"
    "  duration 20\n"
    "  filter gaussian-blur\n"
    "    key 2 size 10\n"
    "    key 18 size 0\n"
    "  track cube\n"
    "    faces each\n"
    "    face 1 A\n"
    "    face 2 #336699\n"
    "    face 4 B alpha\n"
    "    option 10004 1\n"
    "    key 0 rotate-y 0\n"
    "    key 5 smooth rotate-y -45 border-color #FF112233\n"
    "    key end rotate-y -90\n"
    "    filter ripple\n"
    "      option pin 0\n"
    "      key 1 amplitude 0.05\n"
    "  track flat\n"
    "    face 1 B\n";

// Gives back the first effect the text describes. A refused text is recorded as a failure but does
// not stop the test, and the caller then goes on with a default effect.
EffectScript::Effect Described(const std::string& text = kDescription) {
  std::vector<EffectScript::Effect> effects;
  std::vector<std::string> errors;
  EXPECT_TRUE(EffectScript::Read(text, "test.effects", effects, errors)) << (errors.empty() ? "" : errors[0]);
  return effects.empty() ? EffectScript::Effect() : effects[0];
}

// A parameter the key has no record of gives -12345, which no expected value equals, so the
// comparison fails instead of reading through a null pointer.
float Value(KeyFrame* k, uint32_t id) {
  const ParameterRecord* r = k->GetRecord(id);
  return r != nullptr ? r->GetValue().GetFloat() : -12345.0f;
}

// Writes the context through a big-endian handle stream and copies the handle's bytes out. A
// stream that does not close with noErr gives an empty result, which cannot equal real settings.
Bytes Written(EffectContext& context) {
  Handle h = nullptr;
  Bytes bytes;
  {
    StreamOutHandle<BigEndian> out(h, 512);
    out << context;
    if (out.Close() == noErr) bytes.assign(*h, *h + GetHandleSize(h));
  }
  if (h != nullptr) DisposeHandle(h);
  return bytes;
}

TEST(EffectBuilder, TheContextHoldsTheDescribedTracksPicturesOptionsSlotsAndKeys) {
  TestHost host;
  host.SetFrameSize(64, 48);
  EffectContext context(&host, false);
  EffectBuilder::Build(Described(), context);
  // The description's duration reaches the host as its total; every key time below is a frame
  // divided by this 20.
  EXPECT_EQ(host.GetTotal(), 20);
  // The name is a Pascal string: byte 0 holds the length and the characters start at byte 1.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(context.GetEffectName() + 1), context.GetEffectName()[0]),
            "Built");
  EffectTrackList* list = context.GetTrackList();
  // The cube's ripple is not counted here; it lives in the list of the cube's shape. The indexes
  // used below need this count, so a mismatch ends the test.
  ASSERT_EQ(list->CountTracks(), 3);

  // Track 1, on top: the effect's own blur.
  auto* blur = dynamic_cast<FilterTrack*>(list->GetBaseTrack(1));
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(blur->GetFilter()->GetFilterId(), 38);
  // A new Gaussian slot's own option stays.
  EXPECT_EQ(blur->GetFilter()->GetOptions().GetOption(10004), 1u);
  KeyFrameList* keys = blur->GetKeyFrameList();
  ASSERT_EQ(keys->GetCount(), 2);
  // Frame 2 of 20 is 0.1 and frame 18 is 0.9.
  EXPECT_EQ(keys->GetFrameRef(1)->GetTime(), 0.1f);
  EXPECT_EQ(keys->GetFrameRef(2)->GetTime(), 0.9f);
  // The one word "size" sets both 223 and 224 to the same number.
  EXPECT_EQ(Value(keys->GetFrameRef(1), 223), 10.0f);
  EXPECT_EQ(Value(keys->GetFrameRef(1), 224), 10.0f);
  EXPECT_TRUE(list->GetBaseTrack(1)->IsSelected());

  // Track 2: the cube, a picture a face.
  auto* cube = dynamic_cast<EffectTrack*>(list->GetBaseTrack(2));
  ASSERT_NE(cube, nullptr);
  EXPECT_FALSE(cube->IsSelected());
  ASSERT_NE(cube->GetShape(), nullptr);
  EXPECT_EQ(cube->GetShape()->GetId(), BaseShape::kCubeShape);
  // "faces each" turns the one-channel setting off, which gives the cube its six channels.
  EXPECT_EQ(cube->GetShape()->GetOneChannel(), 0);
  ASSERT_EQ(cube->GetChannelList().GetCount(), 6);
  // Faces count from 1, sources from 0 (A is 0, B is 1). Media of another type gives -1, so it
  // cannot pass for A.
  auto source = [&](int16_t face) {
    auto* m = dynamic_cast<HostMedia*>(cube->GetChannelList().GetChannel(face)->GetMediaNode()->GetMedia());
    return m != nullptr ? int(m->GetSourceIndex()) : -1;
  };
  // Media that is not a plain colour gives 0, which cannot match the opaque colours expected
  // below.
  auto colour = [&](int16_t face) {
    auto* m = dynamic_cast<SolidColorMedia*>(cube->GetChannelList().GetChannel(face)->GetMediaNode()->GetMedia());
    return m != nullptr ? m->GetColor().Value() : 0u;
  };
  EXPECT_EQ(source(1), 0);
  // Six digits give an opaque colour: the alpha FF is put in front.
  EXPECT_EQ(colour(2), 0xFF336699u);
  EXPECT_EQ(colour(3), 0xFF336699u);  // as the face before it
  EXPECT_EQ(source(4), 1);
  // The word "alpha" after the picture keeps its alpha; face 1, without the word, is made opaque.
  EXPECT_EQ(cube->GetChannelList().GetChannel(4)->GetMediaNode()->GetMedia()->GetKeyType(), kKeepAlpha);
  EXPECT_EQ(cube->GetChannelList().GetChannel(1)->GetMediaNode()->GetMedia()->GetKeyType(), kMakeOpaque);
  // Face 6 is not named either, and shows B as face 4 does, the last one named before it.
  EXPECT_EQ(source(6), 1);
  EXPECT_EQ(cube->GetShape()->GetOptions().GetOption(10004), 1u);
  keys = cube->GetKeyFrameList();
  ASSERT_EQ(keys->GetCount(), 3);
  EXPECT_EQ(keys->GetFrameRef(1)->GetTime(), 0.0f);
  EXPECT_EQ(keys->GetFrameRef(2)->GetTime(), 0.25f);
  EXPECT_EQ(keys->GetFrameRef(3)->GetTime(), 1.0f);
  EXPECT_EQ(Value(keys->GetFrameRef(2), 8), -45.0f);
  // "smooth" makes this key's interpolation a curve; a key without a word for it, such as the
  // first, stays linear.
  EXPECT_EQ(keys->GetFrameRef(2)->GetParameterInterpolation(8), kInterpCurve);
  EXPECT_EQ(keys->GetFrameRef(2)->GetRecord(13)->GetValue().GetBits(), 0xFF112233u);
  EXPECT_EQ(keys->GetFrameRef(1)->GetParameterInterpolation(8), kInterpLinear);
  // The first key names only rotate-y, so a parameter it leaves out is not marked as used.
  EXPECT_EQ(keys->GetFrameRef(1)->GetParameterUsed(3), 0);
  EffectTrackList* own = cube->GetShape()->GetFilterList();
  ASSERT_EQ(own->CountTracks(), 1);
  auto* ripple = dynamic_cast<FilterTrack*>(own->GetBaseTrack(1));
  ASSERT_NE(ripple, nullptr);
  EXPECT_EQ(ripple->GetFilter()->GetFilterId(), 4);
  // Its own defaults, then the description's option.
  EXPECT_EQ(ripple->GetFilter()->GetOptions().GetOption(10001), 0u);
  // The description sets only "pin" (10001); 10006 keeps the value a new ripple starts with.
  EXPECT_EQ(ripple->GetFilter()->GetOptions().GetOption(10006), 8u);
  ASSERT_EQ(ripple->GetKeyFrameList()->GetCount(), 1);
  EXPECT_EQ(ripple->GetKeyFrameList()->GetFrameRef(1)->GetTime(), 0.05f);

  // Track 3: a flat track without keys keeps the new track's two keyframes.
  auto* flat = dynamic_cast<EffectTrack*>(list->GetBaseTrack(3));
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->GetShape()->GetId(), BaseShape::kFlatShape);
  ASSERT_EQ(flat->GetChannelList().GetCount(), 1);
  EXPECT_EQ(dynamic_cast<HostMedia*>(flat->GetChannelList().GetChannel(1)->GetMediaNode()->GetMedia())->GetSourceIndex(), 1);
  ASSERT_EQ(flat->GetKeyFrameList()->GetCount(), 2);
  EXPECT_EQ(flat->GetKeyFrameList()->GetFrameRef(1)->GetTime(), 0.0f);
  EXPECT_EQ(flat->GetKeyFrameList()->GetFrameRef(2)->GetTime(), 1.0f);
}

TEST(EffectBuilder, TheSettingsReadBackAsTheEffect) {
  LibraryHost host;
  host.SetFrameSize(64, 48);
  std::string error;
  const Bytes settings = EffectBuilder::Settings(host, Described(), error);
  ASSERT_FALSE(settings.empty()) << error;
  EXPECT_TRUE(error.empty());
  // As a host's settings handle is read.
  Handle h = NewHandle(int32_t(settings.size()));
  ASSERT_NE(h, nullptr);
  std::memcpy(*h, settings.data(), settings.size());
  EffectContext again(&host, false);
  {
    // The stream has its own scope so that it is gone before the handle it reads is disposed of.
    StreamInHandle<BigEndian> in(h);
    in >> again;
    EXPECT_EQ(in.GetError(), noErr);
  }
  DisposeHandle(h);
  // Comparing bytes covers whatever the settings hold, without a check for each field: what was
  // lost or changed in reading would be written differently.
  EXPECT_EQ(Written(again), settings);
  EXPECT_TRUE(host.Alerts().empty());
}

// Refuses one allocation a run, the first, then the second and so on, until a run ends with its
// refusal unused. Each run must give either no bytes and a message, or exactly the bytes of the
// unrefused build.
TEST(EffectBuilder, ARefusedAllocationEndsInAClearFailureOrTheWholeEffect) {
  LibraryHost host;
  host.SetFrameSize(64, 48);
  const EffectScript::Effect effect = Described();
  std::string error;
  const Bytes whole = EffectBuilder::Settings(host, effect, error);
  ASSERT_FALSE(whole.empty());
  int failed = 0;
  for (int32_t skip = 0;; ++skip) {
    ASSERT_LT(skip, 5000) << "the sweep never ended";
    // Cleared on each run, so a message from an earlier refusal cannot stand in for one this run
    // failed to give.
    error.clear();
    bool done = false;
    Bytes bytes;
    {
      // The refusal lasts only for this scope, so that the checks below can allocate freely.
      StMemoryFaults faults(skip, 1);
      bytes = EffectBuilder::Settings(host, effect, error);
      // One refusal still pending means the build made no more than `skip` allocations: the sweep
      // is past the last. It must be asked before `faults` goes out of scope.
      done = UMemoryFaults::Pending() == 1;
    }
    if (bytes.empty()) {
      EXPECT_FALSE(error.empty()) << skip;
      ++failed;
    } else {
      // Whatever was refused was met by the engine's own answer: the settings
      // are the whole effect's.
      EXPECT_EQ(bytes, whole) << skip;
    }
    if (done) break;
  }
  // Without one failed build the sweep would have shown nothing about refusals.
  EXPECT_GT(failed, 0);
}

// A face the track's shape does not have (a cube shows one picture on all
// its faces unless each has its own) is a fault of the description, named
// with the track's line, not a face quietly dropped.
TEST(EffectBuilder, AFaceTheShapeDoesNotHaveIsRefusedWithTheTracksLine) {
  LibraryHost host;
  host.SetFrameSize(32, 24);
  const std::string head = "category \"Test\"\neffect \"Faces\"\n  description \"D\"\n";
  const struct {
    const char* tracks;
    const char* says;  // empty: built
  } cases[] = {
      {"  track flat\n    face 1 B\n", ""},
      {"  track flat\n    face 2 B\n", "line 4: face 2 is not a face of the shape, which has 1"},
      {"  track cube\n    face 6 B\n", "line 4: face 6 is not a face of the shape, which has 1 (\"faces each\""},
      {"  track cube\n    faces each\n    face 6 B\n", ""},
      {"  track flat\n  track page-turn\n    faces each\n    face 3 A\n",
       "line 5: face 3 is not a face of the shape, which has 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tracks);
    std::string error;
    // Described expects the reader to accept each text: the reader does not hold a face against
    // its shape, the builder does.
    const Bytes bytes = EffectBuilder::Settings(host, Described(head + c.tracks), error);
    if (c.says[0] == 0) {
      EXPECT_FALSE(bytes.empty()) << error;
      EXPECT_EQ(error, "");
    } else {
      EXPECT_TRUE(bytes.empty());
      // Matches the start of the message only, so an expected text may stop short, as the cube's
      // does inside its bracket.
      EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
  }
}

}  // namespace
