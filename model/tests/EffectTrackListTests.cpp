// The track list over the real tracks, whose shapes, filter slots and
// channels are the doubles of TrackDoubles.h (see TrackDoubleRecords.h).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "BaseTrack.h"
#include "ContainerTrack.h"
#include "EffectContext.h"
#include "BaseMedia.h"
#include "Channel.h"
#include "EffectTrackList.h"
#include "LBroadcaster.h"
#include "LException.h"
#include "MaskChannel.h"
#include "MemoryMgr.h"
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
using TrackDoubles::Container;
using TrackDoubles::EmptyList;
using TrackDoubles::Filter;
using TrackDoubles::List;
using TrackDoubles::Mask;
using TrackDoubles::Record;
using TrackDoubles::Shape;
using TrackDoubles::Typed;

const uint32_t kShap = kShapeTrackFlavor;
const uint32_t kFilt = kFilterTrackFlavor;
const uint32_t kCont = kContainerTrackFlavor;

using TrackDoubles::TypeName;

using TrackDoubles::Tracks;

std::vector<float> Times(KeyFrameList* keys) {
  std::vector<float> t;
  for (int32_t i = 1; i <= keys->GetCount(); ++i) t.push_back(keys->GetFrameRef(i)->GetTime());
  return t;
}

class TrackListTest : public ::testing::Test {
 protected:
  TrackListTest() : context(&host, false) {
    host.InitTotal(30);
    TrackDoubles::ResetRecords();
  }
  ~TrackListTest() override { TrackDoubles::ResetRecords(); }

  EffectTrackList& List0() { return *context.GetTrackList(); }
  // A new list of the context, read from the bytes.
  std::unique_ptr<EffectTrackList> Read(const Bytes& bytes, OSErr* err, bool filterTracks = false,
                                        int32_t* consumed = nullptr) {
    std::unique_ptr<EffectTrackList> list(new EffectTrackList(&context, &context, nullptr, nullptr));
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    list->Read(in, filterTracks);
    *err = in.GetError();
    if (consumed != nullptr) *consumed = in.GetPosition();
    EXPECT_EQ(in.GetDepth(), 0);
    return list;
  }
  static Bytes Write(const EffectTrackList& list) {
    return Written([&](Stream& s) { s << list; });
  }
  // Tracks alive: made and not destroyed.
  static int32_t Alive() { return Record().made - Record().destroyed; }

  TestHost host;
  EffectContext context;
};

// ---- A new list ----

TEST_F(TrackListTest, ANewListIsEmptyAndWritesTheEmptyRecord) {
  EffectTrackList list(&context, &context, nullptr, nullptr);
  EXPECT_EQ(list.CountTracks(), 0);
  EXPECT_EQ(list.GetCurrent(), 0);
  EXPECT_EQ(list.GetBaseTrack(1), nullptr);
  EXPECT_EQ(list.GetTrackNode(1), nullptr);
  EXPECT_EQ(list.GetKeyFrameList(1), nullptr);
  EXPECT_EQ(list.GetOwner(), &context);
  EXPECT_EQ(list.GetParentTrack(), nullptr);
  EXPECT_EQ(&list.GetDestPixMap(), &context.GetPixMap());
  EXPECT_EQ(Write(list), (Bytes{0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));
  // The shared frame has no source yet: parameters answer their defaults
  // (parameter 1 is 100, parameter 8 an angle of 0).
  EXPECT_EQ(list.GetMetaFrame().GetSource(), nullptr);
  EXPECT_EQ(list.GetMetaFrame().GetParam(1), 100.0f);
  EXPECT_EQ(list.GetMetaFrame().GetParam(8), 0.0f);
  // Without an owner there is no destination.
  EffectTrackList orphan(&context, nullptr, nullptr, nullptr);
  EXPECT_EQ(ThrownCode([&] { orphan.GetDestPixMap(); }), err_NilPointer);
}

// ---- Making and holding tracks ----

TEST_F(TrackListTest, AddTrackMakesAResetSelectedTrackOfTheType) {
  EffectTrackList& list = List0();
  list.AddTrack(kShap, 0, 1);
  ASSERT_EQ(list.CountTracks(), 1);
  BaseTrack* first = list.GetBaseTrack(1);
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap0*"}));
  EXPECT_EQ(first->GetNodeState(), 0x19);
  EXPECT_EQ(first->GetRefCount(), 1u);
  EXPECT_EQ(first->GetParentTrackList(), &list);
  EXPECT_EQ(first->GetContext(), &context);
  EXPECT_EQ(list.GetTrackNode(1), first);
  EXPECT_EQ(list.GetKeyFrameList(1), first->GetKeyFrameList());
  EXPECT_EQ(Times(first->GetKeyFrameList()), (std::vector<float>{0.0f, 1.0f}));
  // A second at position 2: both selected.
  list.AddTrack(kShap, 0, 2);
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap0*", "shap0*"}));
  // In front, and past the end.
  list.AddTrack(kFilt, 9, 1);
  list.AddTrack(kCont, 5, 99);
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"filt9*", "shap0*", "shap0*", "cont8*"}));
  EXPECT_EQ(list.GetBaseTrack(2), first);
  // The container's children belong to it and draw where it draws.
  EffectTrackList* children = list.GetBaseTrack(4)->GetTrackList();
  ASSERT_NE(children, nullptr);
  EXPECT_EQ(children->GetParentTrack(), list.GetBaseTrack(4));
  EXPECT_EQ(children->GetOwner(), &context);
  // Another type makes nothing.
  const int32_t made = Record().made;
  EXPECT_EQ(ThrownCode([&] { list.AddTrack(FourCC("junk"), 0, 1); }), err_AssertFailed);
  EXPECT_EQ(list.CountTracks(), 4);
  EXPECT_EQ(Record().made, made);
}

TEST_F(TrackListTest, TheListHoldsOneReferenceOfEachTrack) {
  EffectTrackList& list = List0();
  list.AddTrack(kShap, 0, 1);
  BaseTrack* track = list.GetBaseTrack(1);
  // Inserted elsewhere too: a second reference.
  EffectTrackList other(&context, &context, nullptr, nullptr);
  other.InsertInList(track, 1);
  EXPECT_EQ(track->GetRefCount(), 2u);
  EXPECT_EQ(track->GetParentTrackList(), &list);  // inserting does not move it
  list.RemoveFromList(1);
  EXPECT_EQ(list.CountTracks(), 0);
  EXPECT_EQ(track->GetRefCount(), 1u);
  EXPECT_EQ(Record().destroyed, 0);
  other.RemoveAllTracks();
  EXPECT_EQ(other.CountTracks(), 0);
  EXPECT_EQ(Record().destroyed, 1);
  // Positions that hold no track remove nothing.
  list.AddTrack(kShap, 0, 1);
  for (int32_t position : {0, 2, -1, 0x7FFFFFFF}) list.RemoveFromList(position);
  EXPECT_EQ(list.CountTracks(), 1);
  EXPECT_EQ(list.GetBaseTrack(0), nullptr);
  EXPECT_EQ(list.GetBaseTrack(2), nullptr);
  EXPECT_EQ(list.GetTrackNode(0x7FFFFFFF), nullptr);
  // The list releases its tracks when it goes.
  {
    EffectTrackList last(&context, &context, nullptr, nullptr);
    TrackDoubles::AddRecordingFilter(&last);
    TrackDoubles::AddRecordingFilter(&last);
  }
  EXPECT_EQ(Record().destroyed, 3);
  EXPECT_EQ(ThrownCode([&] { list.InsertInList(nullptr, 1); }), err_NilPointer);
}

TEST_F(TrackListTest, TracksRenderFromTheLastToTheFirstSoTheFirstEndsOnTop) {
  host.SetFrameSize(2, 1);
  context.GetPixMap() = host.GetDestFrame();
  EffectTrackList& list = List0();
  for (uint8_t id : {1, 2, 4}) TrackDoubles::AddRecordingFilter(&list, list.CountTracks() + 1u, id);
  list.GetBaseTrack(2)->SetNodeState(list.GetBaseTrack(2)->GetNodeState() & ~kNodeOn);  // off: not drawn
  Record().processHook = [](BaseTrack* track) {
    PixWorld& frame = track->GetDestPixMap();
    frame.Fill(frame.Box(), Pix32::FromValue(0xFF000000u | track->GetActionID()));
  };
  list.Process();
  EXPECT_EQ(Record().processed, (std::vector<const BaseTrack*>{list.GetBaseTrack(3), list.GetBaseTrack(1)}));
  EXPECT_EQ(host.GetDestFrame().RowAddress(0)[1].Value(), 0xFF000001u);
}

TEST_F(TrackListTest, TheCurrentTrackIsTheFirstSelectedElseTheCount) {
  EffectTrackList& list = List0();
  EXPECT_EQ(list.GetCurrent(), 0);
  for (int i = 0; i < 3; ++i) list.AddTrack(kShap, 0, 4);
  list.SetSelected(false);
  EXPECT_EQ(list.GetCurrent(), 3);
  list.GetBaseTrack(3)->SetSelected(true);
  list.GetBaseTrack(2)->SetSelected(true);
  EXPECT_EQ(list.GetCurrent(), 2);
  list.SetSelected(true);
  EXPECT_EQ(list.GetCurrent(), 1);
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap0*", "shap0*", "shap0*"}));
}

TEST_F(TrackListTest, TracksMayGoInAnywhereButBetweenTwoLockedTracks) {
  EffectTrackList& list = List0();
  for (int i = 0; i < 4; ++i) list.AddTrack(kShap, 0, 9);
  auto lock = [&](int16_t i) { list.GetBaseTrack(i)->SetNodeState(list.GetBaseTrack(i)->GetNodeState() | kNodeLocked); };
  lock(2);
  lock(3);
  struct Case {
    int32_t position;
    bool can;
  } cases[] = {{-1, true}, {0, true}, {1, true}, {2, false}, {3, true}, {4, true}, {5, true}};
  for (const Case& k : cases) EXPECT_EQ(list.CanInsertTracks(k.position), k.can) << k.position;
  lock(4);
  EXPECT_FALSE(list.CanInsertTracks(3));
  EXPECT_TRUE(list.CanInsertTracks(4));  // after the last
}

TEST_F(TrackListTest, SelectionResizingAndPreviewsReachEveryTrack) {
  EffectTrackList& list = List0();
  list.AddTrack(kShap, 0, 1);
  list.AddTrack(kFilt, 9, 2);
  list.AddTrack(kCont, 0, 3);
  list.SetSelected(false);
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap0", "filt9", "cont8"}));
  list.SetSelected(true);
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap0*", "filt9*", "cont8*"}));
  // Shape tracks and containers load their previews (their channels let
  // their frames go); filter tracks have none.
  static_cast<EffectTrack*>(list.GetBaseTrack(3))->GetChannelList().ChangeChannelCount(1);
  host.SetFrameSize(8, 6);
  for (int32_t t : {1, 3}) {
    Channel* channel = static_cast<EffectTrack*>(list.GetBaseTrack(t))->GetChannelList().GetChannel(1);
    channel->GetMediaNode()->SetMedia(new SolidColorMedia(list.GetContext(), Pix32::Black));
    ASSERT_TRUE(channel->GetPixMap().HasPixels()) << t;
  }
  list.LoadPreview();
  for (int32_t t : {1, 3}) {
    Channel* channel = static_cast<EffectTrack*>(list.GetBaseTrack(t))->GetChannelList().GetChannel(1);
    EXPECT_FALSE(channel->PixMapOwner::GetPixMap().HasPixels()) << t;
  }
  // Resizing lets every mask image go, also those of the mask's tracks.
  MaskChannel* mask = list.GetBaseTrack(2)->GetMaskChannel();
  mask->GetTrackList()->AddTrack(kShap, 0, 1);
  MaskChannel* inner = mask->GetTrackList()->GetBaseTrack(1)->GetMaskChannel();
  for (MaskChannel* m : {mask, inner}) m->GetPixMap().Size(ShortRect{0, 0, 2, 2});
  EXPECT_NE(list.GetBaseTrack(2)->GetMaskWorld(), nullptr);
  list.ResizeFrames(1);
  EXPECT_FALSE(mask->GetPixMap().HasPixels());
  EXPECT_FALSE(inner->GetPixMap().HasPixels());
  EXPECT_EQ(list.GetBaseTrack(2)->GetMaskWorld(), nullptr);
}

// ---- The record ----

TEST_F(TrackListTest, AVersion2RecordReadsTracksOfTheirTypes) {
  // Count 2, current 1, neither track selected: the current field does not
  // select.
  const Bytes record = List(1, {Typed(kShap, Shape(3)), Typed(kFilt, Filter(7))});
  OSErr err;
  int32_t consumed;
  auto list = Read(record, &err, false, &consumed);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(consumed, int32_t(record.size()));
  EXPECT_EQ(Tracks(*list), (std::vector<std::string>{"shap3", "filt7"}));
  for (int16_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(list->GetBaseTrack(i)->GetParentTrackList(), list.get());
    EXPECT_EQ(list->GetBaseTrack(i)->GetRefCount(), 1u);
  }
  // Written back, the current field is the count again.
  EXPECT_EQ(Write(*list), List(2, {Typed(kShap, Shape(3)), Typed(kFilt, Filter(7))}));
}

TEST_F(TrackListTest, ARecordOfEveryKindReadsAndWritesBackByteForByte) {
  const Bytes maskTracks = List(1, {Typed(kShap, Shape(0, 0x19))});
  const Bytes children = List(2, {Typed(kFilt, Filter(4, 0x18)), Typed(kShap, Shape(1, 0x1C))});
  const Bytes record = List(2, {Typed(kShap, Shape(2, 0x18, TrackDoubles::NoKeys(), Mask(maskTracks, 0x08))),
                                Typed(kCont, Container(children, 0x1B)), Typed(kFilt, Filter(0, 0x10))});
  OSErr err;
  auto list = Read(record, &err);
  ASSERT_EQ(err, noErr);
  EXPECT_EQ(Tracks(*list), (std::vector<std::string>{"shap2", "cont8*", "filt0"}));
  EXPECT_EQ(list->GetBaseTrack(1)->GetMaskChannel()->GetNodeState(), 0x08);
  EXPECT_EQ(Tracks(*list->GetBaseTrack(1)->GetMaskChannel()->GetTrackList()), (std::vector<std::string>{"shap0*"}));
  EffectTrackList* inner = list->GetBaseTrack(2)->GetTrackList();
  EXPECT_EQ(Tracks(*inner), (std::vector<std::string>{"filt4", "shap1!"}));
  EXPECT_EQ(inner->GetParentTrack(), list->GetBaseTrack(2));
  EXPECT_EQ(inner->GetBaseTrack(1)->GetParentTrackList(), inner);
  EXPECT_EQ(Write(*list), record);
}

TEST_F(TrackListTest, AVersion1ListMovesShapeType5IntoTheMaskOfTheTrackBefore) {
  // No type codes: shape tracks. Two masks of the first track, then a track
  // of its own; a first track of type 5 stays.
  const Bytes record = List(0, {Shape(2), Shape(5, 0x18), Shape(5, 0x19), Shape(3)}, 1);
  OSErr err;
  auto list = Read(record, &err);
  ASSERT_EQ(err, noErr);
  EXPECT_EQ(Tracks(*list), (std::vector<std::string>{"shap2", "shap3"}));
  EffectTrackList* masks = list->GetBaseTrack(1)->GetMaskChannel()->GetTrackList();
  // Each went in front: the later one first. They are flat tracks now.
  EXPECT_EQ(Tracks(*masks), (std::vector<std::string>{"shap0*", "shap0"}));
  for (int16_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(masks->GetBaseTrack(i)->GetParentTrackList(), masks);
    EXPECT_EQ(masks->GetBaseTrack(i)->GetRefCount(), 1u);
  }
  EXPECT_EQ(masks->GetOwner(), list->GetBaseTrack(1)->GetMaskChannel());
  EXPECT_EQ(list->GetBaseTrack(2)->GetMaskChannel()->GetTrackList()->CountTracks(), 0);
  EXPECT_EQ(Alive(), 4);
  OSErr err2;
  auto first = Read(List(0, {Shape(5), Shape(1)}, 1), &err2);
  EXPECT_EQ(Tracks(*first), (std::vector<std::string>{"shap5", "shap1"}));
}

TEST_F(TrackListTest, AVersion1FilterListDropsSlotsWithoutAFilter) {
  const Bytes record = List(0, {Filter(0), Filter(4), Filter(0)}, 1);
  OSErr err;
  int32_t consumed;
  auto list = Read(record, &err, true, &consumed);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(consumed, int32_t(record.size()));
  EXPECT_EQ(Tracks(*list), (std::vector<std::string>{"filt4"}));
  EXPECT_EQ(list->GetBaseTrack(1)->GetRefCount(), 1u);  // the list's only
  // The flag matters only for version 1.
  auto two = Read(List(0, {Typed(kFilt, Filter(0))}), &err, true);
  EXPECT_EQ(Tracks(*two), (std::vector<std::string>{"filt0"}));
}

TEST_F(TrackListTest, ARefusedVersionPostsAlert5AndLeavesTheListEmpty) {
  for (int16_t version : {3, 0, -1}) {
    TestHost h;
    EffectContext c(&h, false);
    EffectTrackList& list = *c.GetTrackList();
    list.AddTrack(kShap, 0, 1);
    const Bytes record = Cat({B16(version), B16(1), B16(1), B32(kShap), Shape(0)});
    StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
    list.Read(in, false);
    EXPECT_EQ(in.GetError(), kRecordRefusedErr) << version;
    EXPECT_EQ(in.GetPosition(), 2) << version;
    EXPECT_EQ(h.GetAlerts(), std::vector<int16_t>{5}) << version;
    EXPECT_EQ(list.CountTracks(), 0) << version;
  }
}

TEST_F(TrackListTest, AnUnknownTypeCodeStopsTheReadingWithError5) {
  const Bytes before = Cat({B16(2), B16(3), B16(1), B32(kShap), Shape(3), B32(FourCC("junk"))});
  const Bytes record = Cat({before, B32(kFilt), Filter(7)});
  OSErr err;
  int32_t consumed;
  auto list = Read(record, &err, false, &consumed);
  EXPECT_EQ(err, kRecordRefusedErr);
  EXPECT_EQ(consumed, int32_t(before.size()));
  EXPECT_EQ(Tracks(*list), (std::vector<std::string>{"shap3"}));
  EXPECT_TRUE(host.GetAlerts().empty());
  EXPECT_EQ(Alive(), 1);
}

TEST_F(TrackListTest, ATrackThatDoesNotReadWholeIsDroppedAndTheReadingStops) {
  const Bytes record = List(2, {Typed(kShap, Shape(3)), Typed(kFilt, Filter(7)), Typed(kShap, Shape(4))});
  const size_t firstEnd = 6 + 4 + Shape(3).size();
  for (size_t n = firstEnd + 1; n < record.size(); ++n) {
    OSErr err;
    auto list = Read(Bytes(record.begin(), record.begin() + ptrdiff_t(n)), &err);
    EXPECT_EQ(err, eofErr) << n;
    const std::vector<std::string> expect =
        n < firstEnd + 4 + Filter(7).size() ? std::vector<std::string>{"shap3"} : std::vector<std::string>{"shap3", "filt7"};
    EXPECT_EQ(Tracks(*list), expect) << n;
    EXPECT_EQ(Alive(), 1) << n;  // the shape track (filter tracks are not counted)
  }
}

// Records nest at most 32 deep: each container adds two levels (its record
// and its children's list), each mask three (its record, its list, its
// track's record).
TEST_F(TrackListTest, RecordsNestedDeeperThan32LevelsAreRefused) {
  auto nestedContainers = [](int depth) {
    Bytes list = EmptyList();
    for (int i = 0; i < depth; ++i) list = List(1, {Typed(kCont, Container(list))});
    return list;
  };
  auto nestedMasks = [](int depth) {
    Bytes list = EmptyList();
    for (int i = 0; i < depth; ++i) list = List(1, {Typed(kShap, Shape(0, 0x18, TrackDoubles::NoKeys(), Mask(list)))});
    return list;
  };
  struct Case {
    Bytes record;
    OSErr err;
  } cases[] = {
      {nestedContainers(14), noErr},
      {nestedContainers(33), kRecordRefusedErr},
      {nestedMasks(9), noErr},
      {nestedMasks(33), kRecordRefusedErr},
  };
  for (const Case& k : cases) {
    {
      OSErr err;
      auto list = Read(k.record, &err);
      EXPECT_EQ(err, k.err);
      if (err == noErr) {
        EXPECT_EQ(Write(*list), k.record);
      }
    }
    EXPECT_EQ(Alive(), 0);
  }
  // In the root record the deep list leaves the effect as it was.
  TestHost h;
  const Bytes root = Cat({B16(16), B32(FourCC("VTrv")), B32(30), PStr("Deep"), nestedContainers(33), {0}});
  Handle settings = NewHandle(int32_t(root.size()));
  std::memcpy(*settings, root.data(), root.size());
  h.SetReadHandle(settings);
  {
    EffectContext c(&h, true);
    EXPECT_EQ(h.GetError(), kRecordRefusedErr);
    EXPECT_EQ(c.GetTrackList()->CountTracks(), 2);  // the default effect
  }
  DisposeHandle(settings);
}

// ---- The starting effects ----

TEST_F(TrackListTest, TheEmptyEffectResetsEveryTrackAndSelectsTheFirst) {
  EffectTrackList& list = List0();
  for (int i = 0; i < 3; ++i) list.AddTrack(kShap, 0, 9);
  for (int16_t i = 1; i <= 3; ++i) list.GetKeyFrameList(i)->AddKeyFrame(0.25f * float(i));
  list.GetBaseTrack(3)->SetSelected(true);
  list.EmptyEffect();
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap0*", "shap0", "shap0"}));
  for (int16_t i = 1; i <= 3; ++i) EXPECT_EQ(Times(list.GetKeyFrameList(i)), (std::vector<float>{0.0f, 1.0f})) << i;
}

class PrefsRecorder : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override {
    if (message == kMsgPrefsChanged) ids.push_back(*static_cast<int16_t*>(parameter));
  }
  std::vector<int16_t> ids;
};

TEST_F(TrackListTest, TheDefaultEffectMovesTheTwoTracksInFromTheSides) {
  EffectTrackList& list = List0();
  list.AddTrack(kShap, 0, 1);
  list.AddTrack(kShap, 0, 2);
  host.GetPrefs().defaultInterpolation = 7;
  PrefsRecorder prefs;
  host.GetPrefs().AddListener(&prefs);
  list.DefaultEffect();
  // Track 1 is keyed at 0 and 0.5, track 2 at 0.5 and 1; only track 1 is
  // selected; the preference is what it was, announced twice.
  EXPECT_EQ(Times(list.GetKeyFrameList(1)), (std::vector<float>{0.0f, 0.5f}));
  EXPECT_EQ(Times(list.GetKeyFrameList(2)), (std::vector<float>{0.5f, 1.0f}));
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap0*", "shap0"}));
  EXPECT_EQ(host.GetPrefs().defaultInterpolation, 7);
  EXPECT_EQ(prefs.ids, (std::vector<int16_t>{12, 12}));
  struct Case {
    int16_t track;
    int32_t keyframe;
    uint32_t id;
    float value;
  } cases[] = {
      {1, 2, 8, 90.0f}, {1, 2, 7, 22.0f}, {1, 2, 1, 75.0f}, {1, 2, 2, 75.0f},
      {2, 1, 8, -90.0f}, {2, 1, 7, -22.0f}, {2, 1, 1, 75.0f}, {2, 1, 2, 75.0f},
  };
  for (const Case& k : cases) {
    KeyFrame* frame = list.GetKeyFrameList(k.track)->GetFrameRef(k.keyframe);
    EXPECT_EQ(frame->GetParam(k.id), k.value) << k.track << " " << k.id;
    EXPECT_EQ(frame->GetParameterInterpolation(k.id), 5) << k.track << " " << k.id;
  }
  // The other keyframe holds nothing of them.
  EXPECT_FALSE(list.GetKeyFrameList(1)->GetFrameRef(1)->GetParameterUsed(8));
  EXPECT_FALSE(list.GetKeyFrameList(2)->GetFrameRef(2)->GetParameterUsed(8));
  host.GetPrefs().RemoveListener(&prefs);
  // One track is keyed; none is nothing.
  EffectTrackList one(&context, &context, nullptr, nullptr);
  one.AddTrack(kShap, 0, 1);
  one.DefaultEffect();
  EXPECT_EQ(Times(one.GetKeyFrameList(1)), (std::vector<float>{0.0f, 0.5f}));
  EffectTrackList none(&context, &context, nullptr, nullptr);
  none.DefaultEffect();
  EXPECT_EQ(host.GetPrefs().defaultInterpolation, 7);
}

TEST_F(TrackListTest, RefusedMemoryInTheDefaultEffectPutsThePreferenceBack) {
  host.GetPrefs().defaultInterpolation = 8;
  for (int32_t skip = 0;; ++skip) {
    EffectTrackList list(&context, &context, nullptr, nullptr);
    list.AddTrack(kShap, 0, 1);
    list.AddTrack(kShap, 0, 2);
    bool reached;
    {
      StMemoryFaults faults(skip, 1);
      const int32_t thrown = ThrownCode([&] { list.DefaultEffect(); });
      reached = UMemoryFaults::Pending() == 0;
      EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << skip;
    }
    EXPECT_EQ(host.GetPrefs().defaultInterpolation, 8) << skip;
    // Each track holds whole keyframes: the starting ones or the new ones.
    for (int16_t i = 1; i <= 2; ++i) EXPECT_EQ(list.GetKeyFrameList(i)->GetCount(), 2) << skip;
    if (!reached) break;
    ASSERT_LT(skip, 50);
  }
}

// AddTrack of a filter slot (the gaussian blur, 38) on an effect holding a
// container, into the top list and into the container's list, with the N-th
// allocation refused and with every one from the N-th on refused (every
// kind, the memory manager's blocks, the C++ allocator): the add throws the
// memory error and leaves the lists as they were, or adds the whole slot
// (its record that of an unrefused add) or, when no slot object could be
// made, the plain slot. Once the added track is removed again, no block of
// any kind is left.
TEST_F(TrackListTest, AddingAFilterSlotToAContainerEffectAddsItWholeOrNothingAndLeavesNoBlock) {
  List0().AddTrack(kShap, 1, 1);
  List0().AddTrack(kCont, 0, 2);
  EffectTrackList& children = *List0().GetBaseTrack(2)->GetTrackList();
  children.AddTrack(kShap, 2, 1);
  // The host's alert list has its room before anything is counted.
  host.PostAlert(1);
  host.ClearAlerts();
  const auto record = [](const BaseTrack* track) { return Written([&](Stream& s) { track->Write(s); }); };
  for (EffectTrackList* into : {&List0(), &children}) {
    into->AddTrack(kFilt, 38, 1);
    ASSERT_EQ(into->GetBaseTrack(1)->GetActionID(), 38);
    const Bytes whole = record(into->GetBaseTrack(1));
    into->RemoveFromList(1);
    const Bytes before = Write(List0());
    for (uint32_t kinds : {uint32_t(UMemoryFaults::kEvery), uint32_t(UMemoryFaults::kBlocks),
                           uint32_t(UMemoryFaults::kObjects)}) {
      for (int32_t count : {int32_t(1), UMemoryFaults::kFromThereOn}) {
        int32_t refused = 0;
        for (int32_t skip = 0;; ++skip) {
          const std::string at = "kinds " + std::to_string(kinds) + ", count " + std::to_string(count) +
                                 ", allocation " + std::to_string(skip);
          const int64_t live = LiveBlocks();
          const int16_t tracks = into->CountTracks();
          AllocationHooks::TraceLeft();
          int32_t thrown = 0;
          bool met = false;
          {
            StMemoryFaults faults(skip, count, kinds);
            thrown = ThrownCode([&] { into->AddTrack(kFilt, 38, 1); });
            met = UMemoryFaults::Refused() > 0;
          }
          if (thrown == 0) {
            ASSERT_EQ(into->CountTracks(), tracks + 1) << at;
            const BaseTrack* added = into->GetBaseTrack(1);
            if (added->GetActionID() == 38) {
              EXPECT_EQ(record(added), whole) << at << ": a slot made in part";
            } else {
              EXPECT_EQ(added->GetActionID(), 0) << at;
              ++refused;
            }
            into->RemoveFromList(1);
          } else {
            EXPECT_EQ(thrown, memFullErr) << at;
            EXPECT_EQ(into->CountTracks(), tracks) << at;
            ++refused;
          }
          EXPECT_EQ(Write(List0()), before) << at;
          EXPECT_EQ(LiveBlocks(), live) << at << ": blocks left behind";
          AllocationHooks::PrintLeft(LiveBlocks() != live ? at.c_str() : nullptr);
          if (!met) break;
          ASSERT_LT(skip, 500);
        }
        EXPECT_GT(refused, 0) << kinds << " " << count;
      }
    }
  }
}

}  // namespace
