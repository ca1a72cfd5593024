// Masks and what every track has of its base: references, keyframes, mask,
// its list and the list's parent track.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BaseTrack.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "LException.h"
#include "MaskChannel.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TrackAction.h"
#include "TrackDoubleRecords.h"

namespace {

using StreamBytes::B16;
using StreamBytes::B32;
using StreamBytes::Bytes;
using StreamBytes::Cat;
using StreamBytes::Written;
using TrackDoubles::List;
using TrackDoubles::Record;
using TrackDoubles::Shape;
using TrackDoubles::Typed;

// Checks MaskChannel and the common part of tracks against a host and a context made afresh for
// each test. The track doubles note what happens to them in the shared Record(), so the fixture
// resets it before and after each test. The stream tests feed hand-built big-endian records to a
// mask and compare error, position, tracks and node state. The later tests drive PlainTrack
// objects directly, for reference counts, parent lists, keyframes and options.
class MaskTest : public ::testing::Test {
 protected:
  MaskTest() : context(&host, false) { TrackDoubles::ResetRecords(); }
  ~MaskTest() override { TrackDoubles::ResetRecords(); }

  // Builds the mask from the stream through its constructor, which has no return value, so the
  // outcome is taken from the stream's error afterwards. A mask comes back even when the read
  // failed.
  std::unique_ptr<MaskChannel> Read(const Bytes& bytes, OSErr* err, int32_t* consumed = nullptr) {
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    std::unique_ptr<MaskChannel> mask(new MaskChannel(&context, &in));
    *err = in.GetError();
    if (consumed != nullptr) *consumed = in.GetPosition();
    return mask;
  }

  // Must stay declared before context, whose constructor takes its address: members are built in
  // this order and destroyed in reverse.
  TestHost host;
  EffectContext context;
};

TEST_F(MaskTest, ANewMaskWritesAnEmptyListAndANewNode) {
  MaskChannel mask(&context, nullptr);
  // Version 1, six bytes of empty list, then the node: its version 1 and its state 0x18.
  EXPECT_EQ(Written([&](Stream& s) { s << mask; }),
            (Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18}));
  EXPECT_EQ(Written([&](Stream& s) { mask.Write(s); }), Written([&](Stream& s) { s << mask; }));
}

TEST_F(MaskTest, AMaskIsANodeOfItsOwnTracks) {
  MaskChannel mask(&context, nullptr);
  EXPECT_EQ(mask.GetNodeType(), 12180);
  Str255 name;
  mask.GetNameStr(name);
  // A Str255 holds its length in byte 0 and its characters from byte 1, with no terminator to rely
  // on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name) + 1, name[0]), "Mask");
  EXPECT_EQ(mask.GetPreviewPixMap(), &mask.GetPixMap());
  EXPECT_FALSE(mask.GetPixMap().HasPixels());
  EXPECT_TRUE(mask.IsSelectable());
  EXPECT_TRUE(mask.IsViewable());
  EXPECT_EQ(mask.GetNodeState(), 0x18);
  EffectTrackList* tracks = mask.GetTrackList();
  ASSERT_NE(tracks, nullptr);
  EXPECT_EQ(tracks, mask.GetFilterList());
  EXPECT_EQ(tracks->GetOwner(), &mask);
  EXPECT_EQ(tracks->GetContext(), &context);
  EXPECT_EQ(tracks->CountTracks(), 0);
  // Its tracks are its items.
  tracks->AddTrack(kShapeTrackFlavor, 0, 1);
  EXPECT_EQ(mask.GetItemCount(), 1);
  EXPECT_EQ(mask.GetItem(1), tracks->GetBaseTrack(1));
}

TEST_F(MaskTest, AMaskIsInUseWithTracksWhileItIsOn) {
  MaskChannel mask(&context, nullptr);
  EXPECT_FALSE(mask.IsInUse());  // on, but no tracks
  mask.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  EXPECT_TRUE(mask.IsInUse());
  // Clears only the on flag; the track stays, so the change in the answer comes from the flag
  // alone.
  mask.SetNodeState(mask.GetNodeState() & ~kNodeOn);
  EXPECT_FALSE(mask.IsInUse());
}

TEST_F(MaskTest, TheMaskTracksDrawIntoTheMaskImageOnlyWhenItHasPixels) {
  MaskChannel mask(&context, nullptr);
  EffectTrackList* tracks = mask.GetTrackList();
  tracks->AddTrack(kShapeTrackFlavor, 1, 1);
  tracks->AddTrack(kShapeTrackFlavor, 2, 2);
  // The hook stands in for a track's drawing, so the pixels show which track drew last.
  Record().processHook = [](BaseTrack* track) {
    // The first track covers the left half, the second the whole image.
    PixWorld& image = track->GetDestPixMap();
    ShortRect box = image.Box();
    // On the image of 4 pixels by 1 row used below, right becomes 2, so track 1 fills pixels 0 and
    // 1.
    if (track->GetActionID() == 1) box.right = int16_t(box.right / 2);
    image.Fill(box, Pix32::FromValue(track->GetActionID() == 1 ? 0xFFFFFFFFu : 0x80000000u));
  };
  mask.ProcessFilters();
  // Without pixels in the mask image no track is processed at all.
  EXPECT_TRUE(Record().processed.empty());
  mask.GetPixMap().Size(ShortRect{0, 0, 1, 4});
  mask.GetPixMap().Fill(mask.GetPixMap().Box(), Pix32::Transparent);
  mask.ProcessFilters();
  // The last track is processed first, so track 1 paints over track 2: white on the left half,
  // 0x80000000 left showing on the right.
  EXPECT_EQ(Record().processed, (std::vector<const BaseTrack*>{tracks->GetBaseTrack(2), tracks->GetBaseTrack(1)}));
  const Pix32* row = mask.GetPixMap().RowAddress(0);
  EXPECT_EQ(row[0].Value(), 0xFFFFFFFFu);
  EXPECT_EQ(row[1].Value(), 0xFFFFFFFFu);
  EXPECT_EQ(row[2].Value(), 0x80000000u);
  EXPECT_EQ(row[3].Value(), 0x80000000u);
  mask.ReleaseImage();
  EXPECT_FALSE(mask.GetPixMap().HasPixels());
}

TEST_F(MaskTest, TheRecordReadsTheTracksInPlaceAndTheNode) {
  MaskChannel mask(&context, nullptr);
  EffectTrackList* tracks = mask.GetTrackList();
  // A track with another ID is there beforehand, to show that reading replaces the list's content
  // and does not add to it.
  tracks->AddTrack(kShapeTrackFlavor, 9, 1);
  // The node state 0x08 differs from a new mask's 0x18, so the check below proves that it came
  // from the record.
  const Bytes record = Cat({B16(1), List(1, {Typed(kShapeTrackFlavor, Shape(3, 0x19))}), B16(1), B16(0x08)});
  StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
  mask.Read(in);
  EXPECT_EQ(in.GetError(), noErr);
  EXPECT_EQ(in.GetPosition(), int32_t(record.size()));
  EXPECT_EQ(mask.GetTrackList(), tracks);  // the same list, its old track gone
  ASSERT_EQ(tracks->CountTracks(), 1);
  EXPECT_EQ(tracks->GetBaseTrack(1)->GetActionID(), 3);
  EXPECT_EQ(tracks->GetBaseTrack(1)->GetParentTrackList(), tracks);
  // The one destroyed track is number 9, which the read replaced.
  EXPECT_EQ(Record().destroyed, 1);
  EXPECT_EQ(mask.GetNodeState(), 0x08);
  EXPECT_EQ(Written([&](Stream& s) { s << mask; }), record);
}

TEST_F(MaskTest, ARefusedVersionLeavesTheMaskAsItWas) {
  // One above the version that is written, zero and a negative one. Each has its own host, so
  // alerts do not add up between rounds.
  for (int16_t version : {2, 0, -1}) {
    TestHost h;
    EffectContext c(&h, false);
    MaskChannel mask(&c, nullptr);
    mask.GetTrackList()->AddTrack(kShapeTrackFlavor, 4, 1);
    const Bytes record = Cat({B16(version), TrackDoubles::EmptyList(), B16(1), B16(0)});
    StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
    mask.Read(in);
    EXPECT_EQ(in.GetError(), kRecordRefusedErr) << version;
    // Only the two bytes of the version are consumed; the empty list and the state 0 after them
    // would otherwise have changed the mask.
    EXPECT_EQ(in.GetPosition(), 2) << version;
    EXPECT_EQ(h.GetAlerts(), std::vector<int16_t>{5}) << version;
    EXPECT_EQ(mask.GetTrackList()->CountTracks(), 1) << version;
    EXPECT_EQ(mask.GetNodeState(), 0x18) << version;
  }
}

TEST_F(MaskTest, EveryTruncationFailsAndKeepsTheNode) {
  const Bytes record = Cat({B16(1), List(1, {Typed(kShapeTrackFlavor, Shape(3, 0x19))}), B16(1), B16(0x08)});
  // Runs from no bytes at all to one byte short of the record, so each length must fail.
  for (size_t n = 0; n < record.size(); ++n) {
    OSErr err;
    auto mask = Read(Bytes(record.begin(), record.begin() + ptrdiff_t(n)), &err);
    EXPECT_NE(err, noErr) << n;
    // The node comes last in the record, so no cut leaves it whole, and the state must stay at the
    // default 0x18 instead of becoming 0x08 or a part of it.
    EXPECT_EQ(mask->GetNodeState(), 0x18) << n;
  }
  // Each round's mask is gone by now, so equal counts mean that tracks made before a read failed
  // were destroyed too.
  EXPECT_EQ(Record().made, Record().destroyed);
}

// ---- What every track has ----

typedef TrackDoubles::BareTrack PlainTrack;

TEST_F(MaskTest, ANewTrackHasOneReferenceEmptyKeyframesAndAnEmptyMask) {
  EffectTrackList* list = context.GetTrackList();
  int32_t gone = 0;
  // The track starts with one reference and is freed by the last ReleaseRef, not by delete; gone
  // counts its destruction. Only the low byte of 0x1234 is its action ID, 0x34.
  PlainTrack* track = new PlainTrack(&context, list, 0x1234, &gone);
  EXPECT_EQ(track->GetActionID(), 0x34);
  EXPECT_EQ(track->GetNodeState(), 0x18);
  EXPECT_TRUE(track->IsOn());
  EXPECT_EQ(track->GetRefCount(), 1u);
  EXPECT_EQ(track->GetParentTrackList(), list);
  EXPECT_EQ(track->GetTrackList(), nullptr);
  ASSERT_NE(track->GetKeyFrameList(), nullptr);
  EXPECT_EQ(track->GetKeyFrameList()->GetCount(), 0);
  EXPECT_EQ(track->GetKeyFrameList()->GetTrack(), track);
  MaskChannel* mask = track->GetMaskChannel();
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->GetTrackList()->CountTracks(), 0);
  EXPECT_EQ(mask->GetNodeState(), 0x18);
  // The mask channel exists from the start, but its image counts as a mask world only while it has
  // pixels.
  EXPECT_EQ(track->GetMaskWorld(), nullptr);
  mask->GetPixMap().Size(ShortRect{0, 0, 2, 2});
  EXPECT_EQ(track->GetMaskWorld(), &mask->GetPixMap());
  // Resizing the frames drops the mask's pixels, so the mask world is null again.
  track->ResizeFrames(true);
  EXPECT_EQ(track->GetMaskWorld(), nullptr);
  // The track draws into its list's destination.
  EXPECT_EQ(&track->GetDestPixMap(), &context.GetPixMap());
  EXPECT_EQ(track->AddRef(), 2u);
  EXPECT_EQ(track->ReleaseRef(), 1u);
  EXPECT_EQ(gone, 0);
  // The count reaches 0 and the track is destroyed here, so it must not be touched afterwards;
  // only gone is read.
  EXPECT_EQ(track->ReleaseRef(), 0u);
  EXPECT_EQ(gone, 1);
}

TEST_F(MaskTest, ATrackMovesOnlyIntoAListOfItsContext) {
  PlainTrack track(&context, context.GetTrackList(), 0);
  EffectTrackList other(&context, &context, nullptr, nullptr);
  track.SetParentTrackList(&other);
  EXPECT_EQ(track.GetParentTrackList(), &other);
  TestHost h;
  EffectContext foreign(&h, false);
  // The refusal is thrown before the parent changes, so the track still belongs to the list it
  // had.
  EXPECT_EQ(ThrownCode([&] { track.SetParentTrackList(foreign.GetTrackList()); }), err_AssertFailed);
  EXPECT_EQ(track.GetParentTrackList(), &other);
  // Without a list it has no destination.
  PlainTrack loose(&context, nullptr, 0);
  EXPECT_EQ(ThrownCode([&] { loose.GetDestPixMap(); }), err_NilPointer);
}

TEST_F(MaskTest, ATrackInAListOfAParentTrackTakesItsParentsKeyframes) {
  PlainTrack holder(&context, context.GetTrackList(), 8);
  // The last argument makes holder the parent track of this list, and that is how child finds
  // holder's keyframes.
  EffectTrackList children(&context, &context, nullptr, &holder);
  PlainTrack child(&context, &children, 0);
  EXPECT_EQ(child.GetParentKeyFrameList(), holder.GetKeyFrameList());
  // The context's own list has no parent track, so there are no keyframes to take; a track without
  // a list gets null as well.
  EXPECT_EQ(holder.GetParentKeyFrameList(), nullptr);
  PlainTrack loose(&context, nullptr, 0);
  EXPECT_EQ(loose.GetParentKeyFrameList(), nullptr);
}

TEST_F(MaskTest, ResettingATrackResetsItsKeyframesAndWithoutASelectionItsOptions) {
  PlainTrack track(&context, context.GetTrackList(), 0);
  std::unique_ptr<TrackAction> action(new TrackAction(nullptr, &track));
  track.action = action.get();
  // An option that was not set reads as 0.
  EXPECT_EQ(track.GetActionOption(10001), 0u);
  action->GetOptions().SetOption(10001, 6);
  EXPECT_EQ(track.GetActionOption(10001), 6u);
  // Taken before the reset and used after it: the reset refills the same list, which then holds
  // two keyframes.
  KeyFrameList* keys = track.GetKeyFrameList();
  track.ResetTrack();
  EXPECT_EQ(keys->GetCount(), 2);
  EXPECT_EQ(track.GetActionOption(10001), 0u);
  // With a keyframe selected only its parameters go back.
  action->GetOptions().SetOption(10001, 6);
  // Gives parameter 3 of the second keyframe a kind and a value, so that the reset has something
  // to undo.
  keys->GetFrameRef(2)->SetParameterInterpolation(3, 5);
  keys->GetFrameRef(2)->SetParamValue(3, ParameterValue(40.0f));
  keys->GetFrameRef(2)->SetSelected(1);
  track.ResetNode();
  EXPECT_FALSE(keys->GetFrameRef(2)->GetParameterUsed(3));
  // The selection limits the reset to the keyframe, so the option keeps its 6, where the reset
  // without a selection brought it to 0.
  EXPECT_EQ(track.GetActionOption(10001), 6u);
  // No action: no options.
  track.action = nullptr;
  EXPECT_EQ(track.GetActionOption(10001), 0u);
}

}  // namespace
