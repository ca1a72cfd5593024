// The shape track, the filter track and the 3D container track over the
// doubles of shapes and channels (TrackDoubles.h).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BaseFilter.h"
#include "BaseShape.h"
#include "Channel.h"
#include "ContainerTrack.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "MaskChannel.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TrackDoubleRecords.h"
#include "UMemoryFaults.h"
#include "UserPrefs.h"

namespace {

using StreamBytes::B16;
using StreamBytes::B32;
using StreamBytes::Bytes;
using StreamBytes::Cat;
using StreamBytes::PStr;
using StreamBytes::Written;
using TrackDoubles::Record;

const uint32_t kShap = kShapeTrackFlavor;
const uint32_t kFilt = kFilterTrackFlavor;
const uint32_t kCont = kContainerTrackFlavor;
constexpr uint16_t kLinearKind = 5;

// Str255 is a Pascal string: byte 0 holds the length and the text starts at byte 1. The const_cast
// lets the tests ask a const node for its name.
std::string Name(const RenderTreeNode* node) {
  Str255 name;
  const_cast<RenderTreeNode*>(node)->GetNameStr(name);
  return std::string(reinterpret_cast<const char*>(name) + 1, name[0]);
}

// Sets the parameter to the value in every keyframe of the list.
void Key(KeyFrameList* keys, uint32_t id, float value) {
  // Keyframes are counted from 1. Every one gets the same value, so a test finds that value at
  // whichever frame it draws. Keyframes added later do not get it, so the list must have its final
  // keyframes before this is called.
  for (int32_t k = 1; k <= keys->GetCount(); ++k) {
    keys->SetParameterInterpolation(k, id, kLinearKind);
    keys->GetFrameRef(k)->SetParamValue(id, ParameterValue(value));
  }
}

// The fixture for all the tests. The order of its members matters: context is built on the address
// of host, and list refers to a list that context holds, so host has to come first and list last.
class ShapeTrackTest : public ::testing::Test {
 protected:
  // The effect is 30 frames long and stands at frame 10, while keyframes are placed by fraction of
  // the length; frame 9 is 9 / 30 = 0.3. The records and the track counters outlive a single test,
  // so both are reset here; otherwise the counts of drawn tracks and the numbers in default names
  // would depend on the tests run before.
  ShapeTrackTest() : context(&host, false), list(*context.GetTrackList()) {
    host.InitTotal(30);
    host.InitPart(10);
    TrackDoubles::ResetRecords();
    EffectTrack::ResetTrackCounters();
  }
  ~ShapeTrackTest() override { TrackDoubles::ResetRecords(); }

  // Appends a shape track of the type by asking for the position one past the last. The second
  // CountTracks already counts the new track, so it yields that track. The pointer is borrowed
  // from the list and must not be used after RemoveAllTracks.
  EffectTrack* AddShape(uint8_t type = 0) {
    list.AddTrack(kShap, type, uint32_t(list.CountTracks()) + 1);
    return static_cast<EffectTrack*>(list.GetBaseTrack(list.CountTracks()));
  }
  // A track of the kind read from the bytes into the effect's list.
  template <class T>
  std::unique_ptr<T, void (*)(T*)> ReadTrack(const Bytes& bytes, OSErr* err, int32_t* consumed = nullptr) {
    // The stream ends with this call, so the track must take all it needs from it while it is
    // being constructed. A bad record shows up as the stream's error and not as a null track,
    // which is why the error and the position are read after Make and the track is returned in
    // either case.
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    T* track = Make<T>(&in);
    *err = in.GetError();
    if (consumed != nullptr) *consumed = in.GetPosition();
    // Tracks are counted by reference, so the pointer gives up its reference and does not delete
    // the track.
    return std::unique_ptr<T, void (*)(T*)>(track, [](T* t) { t->ReleaseRef(); });
  }
  template <class T>
  T* Make(Stream* s);
  // Gives the effect a frame of the size to draw into.
  void Frame(int16_t width, int16_t height) {
    // The size must be set first, because the destination frame handed to the context is taken
    // from the host afterwards.
    host.SetFrameSize(width, height);
    context.GetPixMap() = host.GetDestFrame();
  }

  TestHost host;
  EffectContext context;
  EffectTrackList& list;
};

// The three specializations hide the differences between the constructors: the shape and filter
// tracks take a type before the stream, the container takes none. They must stand before the
// tests, since a specialization has to be declared before the first use that would instantiate it.
template <>
EffectTrack* ShapeTrackTest::Make<EffectTrack>(Stream* s) {
  return new EffectTrack(&context, &list, 0, s);
}
template <>
FilterTrack* ShapeTrackTest::Make<FilterTrack>(Stream* s) {
  return new FilterTrack(&context, &list, 0, s);
}
template <>
ContainerTrack* ShapeTrackTest::Make<ContainerTrack>(Stream* s) {
  return new ContainerTrack(&context, &list, s);
}

// ---- Drawing ----

TEST_F(ShapeTrackTest, TrailingCopiesDrawEarlierFramesFainterAndTheOldestFirst) {
  // Parameter 21 is keyed with the number of trailing copies and parameter 3 with the opacity.
  // With n copies there are n + 1 passes, and pass i draws at i / (n + 1) of the keyed opacity;
  // two copies of 90 give 30, 60 and 90.
  struct Case {
    float trails;
    int32_t part;
    // Skipped frames still count in the fractions. Three copies at frame 1 stand for frames -2,
    // -1, 0 and 1 with 1/4, 2/4, 3/4 and 1, so frame 0 draws at 67.5 although it is the first one
    // seen.
    std::vector<int32_t> frames;
    std::vector<float> opacities;
  } const cases[] = {
      {0.0f, 10, {10}, {90.0f}},
      {2.0f, 10, {8, 9, 10}, {30.0f, 60.0f, 90.0f}},  // 1/3, 2/3, 1
      {3.0f, 1, {0, 1}, {67.5f, 90.0f}},             // frames -2 and -1 skipped; 3/4, 1
  };
  for (const Case& k : cases) {
    EffectTrack* track = AddShape();
    Key(track->GetKeyFrameList(), 3, 90.0f);
    Key(track->GetKeyFrameList(), 21, k.trails);
    host.InitPart(k.part);
    std::vector<int32_t> frames;
    std::vector<float> opacities;
    // The hook runs in the middle of a pass, the only time the host stands at the earlier frame
    // and the track's video frame holds the faded opacity.
    Record().processHook = [&](BaseTrack* t) {
      frames.push_back(host.GetPart());
      opacities.push_back(static_cast<EffectTrack*>(t)->GetVideoFrame().GetParam(3));
    };
    list.Process();
    EXPECT_EQ(frames, k.frames) << k.trails;
    ASSERT_EQ(opacities.size(), k.opacities.size());
    for (size_t i = 0; i < opacities.size(); ++i) EXPECT_FLOAT_EQ(opacities[i], k.opacities[i]) << k.trails;
    // Each pass moves the host to its own frame, so the host has to be put back once the last one
    // is done.
    EXPECT_EQ(host.GetPart(), k.part);
    // Without this the next case would draw the tracks of the earlier cases too, and its lists
    // would hold their passes as well.
    list.RemoveAllTracks();
  }
}

TEST_F(ShapeTrackTest, AHugeTrailCountDrawsFromFrame0Only) {
  EffectTrack* track = AddShape();
  // A billion copies reach far before the start of the effect. Only frames from 0 on can be drawn,
  // so the number of passes is bounded by the current frame and not by the parameter.
  Key(track->GetKeyFrameList(), 21, 1.0e9f);
  int32_t passes = 0;
  Record().processHook = [&](BaseTrack*) { ++passes; };
  list.Process();
  EXPECT_EQ(passes, 11);  // frames 0 to 10
  EXPECT_EQ(host.GetPart(), 10);
}

TEST_F(ShapeTrackTest, ATrailingPassOutsideTheKeyframesIsSkippedAndTheFrameComesBackWhenDrawingThrows) {
  EffectTrack* track = AddShape();
  KeyFrameList* keys = track->GetKeyFrameList();
  // Keyframes from frame 9 (0.3) to the end.
  keys->DeleteKeyFrame(0.0f, 0);
  keys->AddKeyFrame(0.3f);
  // Keyed only now, so that the keyframe just added carries the trail count too. Two copies at
  // frame 10 ask for frames 8, 9 and 10, and frame 8 lies before the first keyframe.
  Key(keys, 21, 2.0f);
  std::vector<int32_t> frames;
  Record().processHook = [&](BaseTrack*) { frames.push_back(host.GetPart()); };
  list.Process();
  EXPECT_EQ(frames, (std::vector<int32_t>{9, 10}));
  // A pass that throws leaves the host at its frame.
  Record().processHook = [&](BaseTrack*) {
    // Frame 9 is the first pass that draws, so the exception leaves while the host is away from
    // frame 10. It must reach the caller of Process, and the host must be back at 10 all the same.
    if (host.GetPart() == 9) throw LException(memFullErr);
  };
  EXPECT_EQ(ThrownCode([&] { list.Process(); }), memFullErr);
  EXPECT_EQ(host.GetPart(), 10);
}

TEST_F(ShapeTrackTest, ATrackThatIsOffOrOutsideItsKeyframesDrawsNothing) {
  EffectTrack* track = AddShape();
  // Clears the on bit alone and keeps the other state bits, so nothing but being off can stop the
  // drawing.
  track->SetNodeState(uint16_t(track->GetNodeState() & ~kNodeOn));
  list.Process();
  EXPECT_TRUE(Record().processed.empty());
  track->SetNodeState(kNewNodeState);
  // A track draws only between its first and last keyframe. With one keyframe left at 0 it covers
  // frame 0 alone: nothing is drawn at frame 10, and one pass follows once the host is moved to
  // frame 0.
  track->GetKeyFrameList()->DeleteKeyFrame(1.0f, 0);  // only frame 0 remains
  list.Process();
  EXPECT_TRUE(Record().processed.empty());
  host.InitPart(0);
  list.Process();
  EXPECT_EQ(Record().processed.size(), 1u);
}

TEST_F(ShapeTrackTest, TheEdgeParametersCutTheMaskImageToTheEdgeRectangle) {
  Frame(720, 2);
  host.SetRequest(TestHost::kSetUp);  // the mask image stays after drawing
  EffectTrack* track = AddShape();
  // Parameter 32 cuts a fraction of the width from the left: 0.25 of 720 is 180, so columns 0 to
  // 179 are clear and column 180 is the first opaque one.
  Key(track->GetKeyFrameList(), 32, 0.25f);
  list.Process();
  PixWorld* mask = track->GetMaskWorld();
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->Box().right, 720);
  for (int16_t row : {0, 1}) {
    EXPECT_EQ(mask->RowAddress(row)[179].alpha, 0) << row;
    EXPECT_EQ(mask->RowAddress(row)[180].alpha, 255) << row;
    EXPECT_EQ(mask->RowAddress(row)[360].alpha, 255) << row;
  }
  // Inverted by the shape's option 10004.
  static_cast<TrackAction*>(track->GetShape())->GetOptions().SetOption(10004, 1);
  list.Process();
  EXPECT_EQ(mask->RowAddress(0)[179].alpha, 255);
  EXPECT_EQ(mask->RowAddress(0)[180].alpha, 0);
  // At a render call the mask image goes after drawing.
  host.SetRequest(TestHost::kExecute);
  list.Process();
  // The track no longer holds its mask image after a render call, so the pointer fetched above
  // must not be read from here on.
  EXPECT_EQ(track->GetMaskWorld(), nullptr);
}

TEST_F(ShapeTrackTest, AMaskedTrackDrawsBorderAndShadowOnceAroundItsMask) {
  Frame(8, 4);
  EffectTrack* track = AddShape();
  Key(track->GetKeyFrameList(), 11, 4.0f);
  Key(track->GetKeyFrameList(), 15, 6.0f);
  std::vector<float> border, shadow;
  // The hook records what each drawing track sees in its own video frame. The two lists are not
  // cleared between draws, so they collect the passes of the unmasked and the masked draw in one
  // sequence.
  Record().processHook = [&](BaseTrack* t) {
    MetaFrame& frame = static_cast<EffectTrack*>(t)->GetVideoFrame();
    border.push_back(frame.GetParam(11));
    shadow.push_back(frame.GetParam(15));
  };
  // Not masked: the shape draws its own border and shadow.
  list.Process();
  // Masked by a mask track: drawn around the mask, the shape draws neither.
  MaskChannel* mask = track->GetMaskChannel();
  // A track in the mask channel's own list is what makes the outer track masked. It has to be
  // drawn first, because the outer track needs the finished mask.
  mask->GetTrackList()->AddTrack(kShap, 0, 1);
  Record().processed.clear();
  list.Process();
  // The mask track drew into the mask first, then the track.
  ASSERT_EQ(Record().processed.size(), 2u);
  EXPECT_EQ(Record().processed[0], mask->GetTrackList()->GetBaseTrack(1));
  EXPECT_EQ(Record().processed[1], track);
  // Passes: the track unmasked, the mask track (keyed without border or
  // shadow), the masked track.
  EXPECT_EQ(border, (std::vector<float>{4.0f, 0.0f, 0.0f}));
  EXPECT_EQ(shadow, (std::vector<float>{6.0f, 0.0f, 0.0f}));
  // A mask with tracks that is off is not drawn and hides nothing.
  mask->SetNodeState(uint16_t(mask->GetNodeState() & ~kNodeOn));
  Record().processed.clear();
  list.Process();
  EXPECT_EQ(Record().processed, (std::vector<const BaseTrack*>{track}));
  EXPECT_EQ(track->GetMaskWorld(), nullptr);
}

TEST_F(ShapeTrackTest, AMaskImageThatCannotBeHadLeavesTheMaskOutAndTheShapeDrawn) {
  Frame(16, 16);
  EffectTrack* track = AddShape();
  // Keying parameter 36 is enough to make the track want a mask image, with no mask track present.
  Key(track->GetKeyFrameList(), 36, 0.1f);
  bool drawn = false;
  const PixWorld* matte = nullptr;
  Record().processHook = [&](BaseTrack* t) {
    drawn = true;
    matte = t->GetMaskWorld();
  };
  {
    // The mask image's pixels are the first block the drawing asks for.
    StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);
    list.Process();
  }
  EXPECT_TRUE(drawn);
  EXPECT_EQ(matte, nullptr);
}

// ---- Records ----

TEST_F(ShapeTrackTest, ANewShapeTrackWritesVersion10WithItsShapeAndChannels) {
  EffectTrack* track = AddShape(0);
  // The expected record is built around the keyframes the track itself holds, so the comparison is
  // about the rest of the layout. The state carries the selected bit because a track just added to
  // a list is selected.
  const Bytes keys = Written([&](Stream& s) { s << *track->GetKeyFrameList(); });
  EXPECT_EQ(Written([&](Stream& s) { track->Write(s); }),
            TrackDoubles::Shape(0, kNewNodeState | kNodeSelected, keys));
  // It reads back to the same bytes.
  OSErr err;
  auto again = ReadTrack<EffectTrack>(TrackDoubles::Shape(0, 0x19, keys), &err);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(Written([&](Stream& s) { again->Write(s); }), TrackDoubles::Shape(0, 0x19, keys));
  // A new cube has a channel for each of its six faces.
  EXPECT_EQ(AddShape(1)->GetChannelList().GetCount(), 6);
  EXPECT_EQ(track->GetChannelList().GetCount(), 1);
}

// The keyframe-list record of two keyframes in which the parameter has the
// value.
Bytes KeysWith(EffectContext& context, uint32_t id, float value) {
  // The owner exists only to lend a keyframe list. It goes when the function returns, so nothing
  // but the written bytes leaves.
  TrackDoubles::BareTrack owner(&context, nullptr);
  KeyFrameList* keys = owner.GetKeyFrameList();
  // The reset comes before Key, which sets only keyframes that are already in the list.
  keys->ResetTrack();
  Key(keys, id, value);
  return Written([&](Stream& s) { s << *keys; });
}

TEST_F(ShapeTrackTest, AVersion5RecordWithParameter19BecomesACubeWithTheParameterTimes100) {
  const Bytes keys = KeysWith(context, 19, 0.5f);
  Bytes channels;
  for (int i = 0; i < 6; ++i) channels = Cat({channels, TrackDoubles::ChannelRecord()});
  // In version 5 the type byte stands before the name and no shape record follows the channels.
  // The type stored here is 0, so the cube can come only from parameter 19 being above 0; its
  // value 0.5 is then read as 50.
  const Bytes record = Cat({B16(5), B16(0), Bytes{0}, PStr("Old"), keys, channels});
  OSErr err;
  int32_t consumed = 0;
  // The extra byte stands for whatever follows in a longer stream. The reader must stop in front
  // of it, or the next record would be read from the wrong place.
  auto track = ReadTrack<EffectTrack>(Cat({record, Bytes{0xEE}}), &err, &consumed);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(consumed, int32_t(record.size()));
  EXPECT_EQ(track->GetActionID(), 1);
  EXPECT_EQ(track->GetShape()->GetId(), 1);
  EXPECT_EQ(Name(track.get()), "Old");
  KeyFrameList* read = track->GetKeyFrameList();
  for (int32_t k = 1; k <= read->GetCount(); ++k) EXPECT_FLOAT_EQ(read->GetFrameRef(k)->GetParam(19), 50.0f) << k;
  // One channel per face of the cube made without its record (one channel).
  EXPECT_EQ(track->GetChannelList().GetCount(), track->GetShape()->GetFaceCount());
  // Parameter 19 at 0 leaves the flat type.
  auto flat = ReadTrack<EffectTrack>(
      Cat({B16(5), B16(0), Bytes{0}, PStr(""), KeysWith(context, 19, 0.0f), channels}), &err);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(flat->GetActionID(), 0);
}

TEST_F(ShapeTrackTest, OldRecordsConvertTheirParametersAndTakeTheirFlags) {
  // Version 9: name, invert byte a = 1, on byte b = 0, a sphere whose
  // parameter 102 becomes parameter 1, and 34 becomes 1 - 34.
  TrackDoubles::BareTrack owner(&context, nullptr);
  KeyFrameList* keys = owner.GetKeyFrameList();
  keys->ResetTrack();
  Key(keys, 102, 40.0f);
  Key(keys, 34, 0.25f);
  // Gives the second keyframe another interpolation than the one Key sets, so the test can tell
  // that the conversion carries over the kind of each keyframe along with its value.
  keys->SetParameterInterpolation(2, 102, 1);
  const Bytes keyBytes = Written([&](Stream& s) { s << *keys; });
  // The type that counts in this version is the 2 after the channels, not the 0 before the name.
  // The two flag bytes follow the name: the 1 turns up as option 10004 of the shape, and the 0
  // turns the track off.
  const Bytes record = Cat({B16(9), B16(0), Bytes{0}, PStr("Ball"), Bytes{1, 0}, keyBytes, TrackDoubles::Channels(),
                            Bytes{2}, TrackDoubles::ShapeRecord()});
  OSErr err;
  auto track = ReadTrack<EffectTrack>(record, &err);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(track->GetActionID(), 2);
  EXPECT_FALSE(track->IsOn());
  EXPECT_EQ(track->GetActionOption(10004), 1u);
  KeyFrameList* read = track->GetKeyFrameList();
  EXPECT_FLOAT_EQ(read->GetFrameRef(1)->GetParam(1), 40.0f);
  EXPECT_EQ(read->GetFrameRef(2)->GetParameterInterpolation(1), 1);
  EXPECT_FLOAT_EQ(read->GetFrameRef(1)->GetParam(102), 40.0f);  // the old id stays
  // 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(read->GetFrameRef(1)->GetParam(34), 0.75f);
  // Version 10 converts nothing.
  const Bytes current = TrackDoubles::Shape(2, kNewNodeState, keyBytes);
  auto now = ReadTrack<EffectTrack>(current, &err);
  EXPECT_EQ(err, noErr);
  EXPECT_FLOAT_EQ(now->GetKeyFrameList()->GetFrameRef(1)->GetParam(34), 0.25f);
  EXPECT_EQ(now->GetKeyFrameList()->GetFrameRef(1)->GetParameterUsed(1), 0);
}

TEST_F(ShapeTrackTest, ARefusedOrUnknownRecordLeavesAnEmptyFlatTrack) {
  OSErr err;
  // A refused version: the track as made, with a flat shape and a channel.
  auto refused = ReadTrack<EffectTrack>(Cat({B16(11), B16(0)}), &err);
  EXPECT_EQ(err, kRecordRefusedErr);
  ASSERT_NE(refused->GetShape(), nullptr);
  EXPECT_EQ(refused->GetActionID(), 0);
  EXPECT_EQ(refused->GetChannelList().GetCount(), 1);
  // Writing uses the shape, so a refused record must still leave one behind for the document to be
  // saved.
  EXPECT_FALSE(Written([&](Stream& s) { refused->Write(s); }).empty());
  // A shape type no shape has: error 5, nothing more read.
  const Bytes unknown = TrackDoubles::Shape(9);
  int32_t consumed = 0;
  auto odd = ReadTrack<EffectTrack>(unknown, &err, &consumed);
  EXPECT_EQ(err, kRecordRefusedErr);
  // The length of the record up to and including the type byte. Reading must stop right there,
  // since without a known shape the rest cannot be interpreted.
  const int32_t shapeAt = int32_t(Cat({B16(10), PStr(""), TrackDoubles::NoKeys(), TrackDoubles::Channels(), {9}}).size());
  EXPECT_EQ(consumed, shapeAt);
  ASSERT_NE(odd->GetShape(), nullptr);
  EXPECT_EQ(odd->GetActionID(), 0);
  // Every truncation of a whole record fails with a shape in place.
  const Bytes whole = TrackDoubles::Shape(3, 0x18, KeysWith(context, 3, 50.0f));
  // Starts with no bytes at all and stops one short of the whole record, so every possible cut is
  // tried. Each must set an error and still give a track that can be written.
  for (size_t n = 0; n < whole.size(); ++n) {
    auto cut = ReadTrack<EffectTrack>(Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)), &err);
    EXPECT_NE(err, noErr) << n;
    ASSERT_NE(cut->GetShape(), nullptr) << n;
    EXPECT_FALSE(Written([&](Stream& s) { cut->Write(s); }).empty());
  }
}

// ---- Names ----

TEST_F(ShapeTrackTest, TracksMadeInSetUpAreNumberedAndContainersHaveTheirOwnCounter) {
  host.SetRequest(TestHost::kSetUp);
  AddShape();
  AddShape();
  EXPECT_EQ(Name(list.GetBaseTrack(2)), "Track 2");
  list.AddTrack(kCont, 0, 3);
  EXPECT_EQ(Name(list.GetBaseTrack(3)), "3D Container 1");
  // Making the container moved both counters: its name took 1 from the container counter, while
  // the shape counter went from 2 to 3. That is why the next shape is Track 4 and the number 3 is
  // left out.
  EXPECT_EQ(EffectTrack::GetShapeCounter(), 3);
  EXPECT_EQ(EffectTrack::GetContainerCounter(), 1);
  EXPECT_EQ(Name(AddShape()), "Track 4");
  // Outside set-up nothing is named.
  host.SetRequest(TestHost::kExecute);
  EXPECT_EQ(Name(AddShape()), "");
}

TEST_F(ShapeTrackTest, ANameReadInSetUpIsRenumberedOnlyWhenItIsTheBareDefault) {
  host.SetRequest(TestHost::kSetUp);
  // The order of the cases matters, because they share one counter. The bare default takes 1, a
  // name with its own number is kept and uses up none, and the empty name therefore gets 2.
  struct Case {
    std::string stored, named;
  } const cases[] = {{"Track ", "Track 1"}, {"Track 7", "Track 7"}, {"", "Track 2"}, {"Wipe", "Wipe"}};
  for (const Case& k : cases) {
    OSErr err;
    auto track = ReadTrack<EffectTrack>(TrackDoubles::Shape(0, 0x18, TrackDoubles::NoKeys(), TrackDoubles::Mask(), k.stored), &err);
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(Name(track.get()), k.named) << k.stored;
  }
  host.SetRequest(TestHost::kExecute);
  OSErr err;
  // Outside set-up even the bare default, with its trailing space, is kept as stored.
  auto bare = ReadTrack<EffectTrack>(TrackDoubles::Shape(0, 0x18, TrackDoubles::NoKeys(), TrackDoubles::Mask(), "Track "), &err);
  EXPECT_EQ(Name(bare.get()), "Track ");
}

// ---- Changing the shape ----

TEST_F(ShapeTrackTest, AnotherShapeKeepsTheFilterSlotsKeyframesAndFollowsTheFaces) {
  EffectTrack* track = AddShape(0);
  Key(track->GetKeyFrameList(), 3, 42.0f);
  track->GetTrackList()->AddTrack(kFilt, 9, 1);
  // An option set by hand marks this filter. Were the slot made anew for the next shape, the
  // option would be lost and the written bytes would differ.
  static_cast<FilterTrack*>(track->GetTrackList()->GetBaseTrack(1))->GetFilter()->GetOptions().SetOption(10001, 7);
  auto slots = [&] { return Written([&](Stream& s) { s << *track->GetTrackList(); }); };
  const Bytes before = slots();
  // Kept for comparing addresses only; after SetActionID it must not be followed.
  const BaseShape* old = track->GetShape();
  track->SetActionID(1);  // a new cube: six faces
  EXPECT_NE(track->GetShape(), old);
  EXPECT_EQ(track->GetShape()->GetId(), 1);
  EXPECT_EQ(slots(), before);
  // The filter list passes from the old shape to the new one, so its owner has to change with it;
  // otherwise it would point to a shape the track no longer uses.
  EXPECT_EQ(track->GetTrackList()->GetOwner(), track->GetShape());
  EXPECT_EQ(track->GetChannelList().GetCount(), 6);
  EXPECT_FLOAT_EQ(track->GetKeyFrameList()->GetFrameRef(1)->GetParam(3), 42.0f);
  track->SetActionID(2);
  EXPECT_EQ(track->GetChannelList().GetCount(), 1);
  EXPECT_EQ(slots(), before);
  // Refused memory: the track as it was, or the new shape whole.
  const int32_t channelsAlive = Record().channelsMade - Record().channelsGone;
  // Each round refuses one request for memory, the one after the first skip requests, so the
  // refusal moves through SetActionID step by step. The loop ends when a change finishes with the
  // fault still pending, which means no request is left to refuse.
  for (int32_t skip = 0;; ++skip) {
    const BaseShape* shape = track->GetShape();
    int32_t thrown;
    bool reached;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] { track->SetActionID(skip % 2 == 0 ? 4 : 2); });
      // Must be read while the faults object is alive, as its scope is what arms the faults.
      reached = UMemoryFaults::Pending() == 0;
    }
    EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << skip;
    if (thrown != 0) {
      // A failed change must leave the very same shape object, not an equal one.
      EXPECT_EQ(track->GetShape(), shape) << skip;
    }
    EXPECT_EQ(track->GetActionID(), track->GetShape()->GetId()) << skip;
    EXPECT_EQ(slots(), before) << skip;
    // Types 4 and 2 both go with one channel, so the number alive has to be the same after every
    // round, whether it succeeded or threw. A higher number would mean a channel was left behind
    // on the failing path.
    EXPECT_EQ(Record().channelsMade - Record().channelsGone, channelsAlive) << skip;
    if (!reached) break;
    // Ends the test if the fault is used up round after round, which would otherwise loop forever.
    ASSERT_LT(skip, 200);
  }
}

// ---- Document tree ----

TEST_F(ShapeTrackTest, AShapeTracksItemsAreItsSlotsMaskParametersAndChannels) {
  EffectTrack* track = AddShape(1);  // six channels
  track->GetTrackList()->AddTrack(kFilt, 9, 1);
  // One filter slot, the mask, the parameters and six channels. The parameters take up position 3
  // even though GetItem has nothing to return there, so callers must expect null within the count.
  EXPECT_EQ(track->GetItemCount(), 1 + 1 + 1 + 6);
  EXPECT_EQ(track->GetItem(1), track->GetTrackList()->GetBaseTrack(1));
  EXPECT_EQ(track->GetItem(2), track->GetMaskChannel());
  EXPECT_EQ(track->GetItem(3), nullptr);  // the shape has no parameter tree
  EXPECT_EQ(track->GetItem(4), track->GetChannelList().GetChannel(1));
  EXPECT_EQ(track->GetItem(9), track->GetChannelList().GetChannel(6));
  EXPECT_EQ(track->GetItem(10), nullptr);
  EXPECT_EQ(track->GetItem(0), nullptr);
  // With both preferences off, the mask and the parameters give up their positions and the
  // channels move up: 1 + 6 items, with the first channel at 2 instead of 4.
  host.GetPrefs().treeShowsMask = 0;
  host.GetPrefs().treeShowsParameters = 0;
  EXPECT_EQ(track->GetItemCount(), 7);
  EXPECT_EQ(track->GetItem(2), track->GetChannelList().GetChannel(1));
  EXPECT_TRUE(track->IsAcceptableTrack(kFilt));
  EXPECT_FALSE(track->IsAcceptableTrack(kShap));
  EXPECT_EQ(track->GetNodeType(), 12100);
  EXPECT_EQ(track->GetPreviewPixMap(), &track->GetShape()->GetPixMap());
}

// ---- Filter tracks ----

TEST_F(ShapeTrackTest, AFilterTrackWithoutAFilterWritesOnlyItsIdNodeAndMask) {
  FilterTrack track(&context, &list, 0, nullptr);
  EXPECT_EQ(track.GetNodeState(), 0x18);
  // The bytes are spelled out here rather than built by the doubles, so a change of the format
  // cannot be hidden by the same change in a helper. They hold no keyframes, which is why reading
  // them back gives the two default ones.
  EXPECT_EQ(Written([&](Stream& s) { track.Write(s); }),
            (Bytes{0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x01, 0x00, 0x18}));
  // It reads back with default keyframes and a slot that draws nothing.
  OSErr err;
  auto read = ReadTrack<FilterTrack>(Written([&](Stream& s) { track.Write(s); }), &err);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(read->GetKeyFrameList()->GetCount(), 2);
  ASSERT_NE(read->GetFilter(), nullptr);
  EXPECT_EQ(read->GetFilter()->GetFilterId(), 0);
  read->Process();
  EXPECT_TRUE(Record().processed.empty());
  EXPECT_EQ(track.GetNodeType(), 12130);
  EXPECT_FALSE(track.IsAcceptableTrack(kFilt));
  EXPECT_EQ(Name(&track), "Filter None");
}

TEST_F(ShapeTrackTest, AVersion2FilterRecordTakesItsOnFlagAndKeepsItsFilter) {
  const Bytes keys = KeysWith(context, 3, 20.0f);
  for (uint8_t on : {0, 1}) {
    OSErr err;
    // Version 2 has the on byte, the id, the keyframes and the filter's record. Off and on come
    // back as states 0x08 and 0x18, which differ in the on bit alone.
    auto track = ReadTrack<FilterTrack>(Cat({B16(2), B16(0), Bytes{on}, Bytes{12}, keys, TrackDoubles::Action()}), &err);
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(track->IsOn(), on != 0);
    EXPECT_EQ(track->GetActionID(), 12);
    ASSERT_NE(track->GetFilter(), nullptr);
    // Written back as version 3 with node and mask.
    EXPECT_EQ(Written([&](Stream& s) { track->Write(s); }),
              TrackDoubles::Filter(12, on != 0 ? 0x18 : 0x08, keys));
  }
  // Version 1: the keyframes come before the id.
  OSErr err;
  auto old = ReadTrack<FilterTrack>(Cat({B16(1), B16(0), Bytes{1}, keys, Bytes{6}, TrackDoubles::Action()}), &err);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(old->GetActionID(), 6);
  EXPECT_EQ(Written([&](Stream& s) { old->Write(s); }), TrackDoubles::Filter(6, 0x18, keys));
}

TEST_F(ShapeTrackTest, AFilterThatCannotBeMadeOrARefusedRecordGivesThePlainSlot) {
  FilterTrack made(&context, &list, 9, nullptr);
  {
    // Unlike a shape track, a filter track does not pass the failure on. It falls to id 0 with a
    // plain slot, neither keeping the earlier 9 nor taking the requested 12, so GetFilter still
    // has something to return.
    StMemoryFaults faults(0, 1);  // the new slot
    made.SetActionID(12);
  }
  EXPECT_EQ(made.GetActionID(), 0);
  ASSERT_NE(made.GetFilter(), nullptr);
  OSErr err;
  auto refused = ReadTrack<FilterTrack>(Cat({B16(4), Bytes{12}}), &err);
  EXPECT_EQ(err, kRecordRefusedErr);
  EXPECT_EQ(refused->GetActionID(), 0);
  ASSERT_NE(refused->GetFilter(), nullptr);
  EXPECT_EQ(Written([&](Stream& s) { refused->Write(s); }), TrackDoubles::Filter(0));
  // A new id keeps the keyframes.
  Key(made.GetKeyFrameList(), 3, 33.0f);
  // Only the filter is replaced. The keyframes belong to the track, so the value keyed before the
  // change must still be there.
  made.SetActionID(14);
  EXPECT_EQ(made.GetActionID(), 14);
  EXPECT_EQ(made.GetFilter()->GetFilterId(), 14);
  EXPECT_FLOAT_EQ(made.GetKeyFrameList()->GetFrameRef(1)->GetParam(3), 33.0f);
}

// ---- 3D containers ----

TEST_F(ShapeTrackTest, AContainersChildrenDrawIntoItsImageWhichItLaysOverTheDestination) {
  Frame(4, 2);
  // An opaque blue background. Where the container's image stays empty this color has to show
  // through, and where a child painted it must be covered.
  context.GetPixMap().Fill(context.GetPixMap().Box(), Pix32(255, 0, 0, 200));
  list.AddTrack(kCont, 0, 1);
  ContainerTrack* container = static_cast<ContainerTrack*>(list.GetBaseTrack(1));
  EXPECT_EQ(container->GetChannelList().GetCount(), 0);
  EffectTrackList* children = container->GetTrackList();
  children->AddTrack(kShap, 0, 1);
  children->AddTrack(kShap, 0, 2);
  std::vector<const PixWorld*> targets;
  Record().processHook = [&](BaseTrack* t) {
    targets.push_back(&t->GetDestPixMap());
    // The first child paints the left half opaque red.
    if (t == children->GetBaseTrack(1)) {
      PixWorld& d = t->GetDestPixMap();
      // Two of the four columns in both rows, so column 0 turns red and column 3 keeps the
      // background.
      d.Fill(ShortRect{0, 0, 2, 2}, Pix32(255, 255, 0, 0));
    }
  };
  list.Process();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0], &container->GetShape()->GetPixMap());
  EXPECT_EQ(targets[1], targets[0]);
  EXPECT_EQ(context.GetPixMap().RowAddress(1)[0].Value(), Pix32(255, 255, 0, 0).Value());
  EXPECT_EQ(context.GetPixMap().RowAddress(1)[3].Value(), Pix32(255, 0, 0, 200).Value());
  // Children that are all off leave the destination as it was.
  for (int16_t i : {1, 2}) children->GetBaseTrack(i)->SetNodeState(0x08);
  // The first draw left red on the destination, so it is filled again before testing that nothing
  // is laid over it.
  context.GetPixMap().Fill(context.GetPixMap().Box(), Pix32(255, 0, 0, 200));
  list.Process();
  EXPECT_EQ(context.GetPixMap().RowAddress(0)[0].Value(), Pix32(255, 0, 0, 200).Value());
  // Outside its keyframes neither the container nor its children draw.
  for (int16_t i : {1, 2}) children->GetBaseTrack(i)->SetNodeState(0x18);
  container->GetKeyFrameList()->DeleteKeyFrame(1.0f, 0);
  targets.clear();
  list.Process();
  EXPECT_TRUE(targets.empty());
}

TEST_F(ShapeTrackTest, AContainerRecordReadsItsChildrenAndAnEndedOneLeavesNoneNull) {
  const Bytes record = TrackDoubles::Container(
      TrackDoubles::List(2, {TrackDoubles::Typed(kShap, TrackDoubles::Shape(0)),
                             TrackDoubles::Typed(kFilt, TrackDoubles::Filter(0))}),
      0x18, TrackDoubles::NoKeys(), TrackDoubles::Mask(), "Box");
  OSErr err;
  auto container = ReadTrack<ContainerTrack>(record, &err);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(Name(container.get()), "Box");
  EXPECT_EQ(container->GetTrackList()->CountTracks(), 2);
  EXPECT_EQ(container->GetTrackList()->GetParentTrack(), container.get());
  // The children look to the container's keyframes as their parent's, so the link must be set up
  // on reading as well as on adding tracks.
  EXPECT_EQ(container->GetTrackList()->GetBaseTrack(1)->GetParentKeyFrameList(), container->GetKeyFrameList());
  EXPECT_EQ(Written([&](Stream& s) { container->Write(s); }), record);
  // Every truncation fails and leaves a list of children to draw and write.
  for (size_t n = 0; n < record.size(); ++n) {
    auto cut = ReadTrack<ContainerTrack>(Bytes(record.begin(), record.begin() + ptrdiff_t(n)), &err);
    EXPECT_NE(err, noErr) << n;
    ASSERT_NE(cut->GetTrackList(), nullptr) << n;
    ASSERT_NE(cut->GetShape(), nullptr) << n;
    EXPECT_FALSE(Written([&](Stream& s) { cut->Write(s); }).empty());
    cut->Process();
  }
  // Moved into another list, the children draw into that list's owner.
  EffectTrackList other(&context, &context, nullptr, nullptr);
  // The children had drawn into the container's own image; the new list has the context as its
  // owner, and the container's child list must take over that owner when it moves.
  container->SetParentTrackList(&other);
  EXPECT_EQ(container->GetTrackList()->GetOwner(), &context);
  EXPECT_EQ(container->GetNodeType(), 12170);
}

}  // namespace
