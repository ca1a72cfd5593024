// Copying, pasting and deleting tracks: the track list's clipboard operations
// and the document tree's operations that reach them, over the track doubles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseTrack.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "LException.h"
#include "MaskChannel.h"
#include "MemoryMgr.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TrackDoubleRecords.h"
#include "UMemoryFaults.h"

namespace {

using StreamBytes::B16;
using StreamBytes::B32;
using StreamBytes::Bytes;
using StreamBytes::Cat;
using StreamBytes::PStr;
using StreamBytes::Written;
using TrackDoubles::Record;
using TrackDoubles::TypeName;

const uint32_t kShap = kShapeTrackFlavor;
const uint32_t kFilt = kFilterTrackFlavor;
const uint32_t kCont = kContainerTrackFlavor;
const Bytes kVTrv = {0x56, 0x54, 0x72, 0x76};

std::string Flavor(uint32_t f) { return TypeName(f); }

using TrackDoubles::Tracks;

using StreamBytes::Content;
using StreamBytes::Held;

class TrackClipboardTest : public ::testing::Test {
 protected:
  TrackClipboardTest() : context(&host, false), list(*context.GetTrackList()) {
    host.InitTotal(30);
    TrackDoubles::ResetRecords();
    // Shape 1, filter 2, container with a shape 3 and a filter 4, shape 5;
    // nothing selected.
    list.AddTrack(kShap, 1, 1);
    TrackDoubles::AddRecordingFilter(&list, 2, 2);
    list.AddTrack(kCont, 0, 3);
    list.AddTrack(kShap, 5, 4);
    Children().AddTrack(kShap, 3, 1);
    TrackDoubles::AddRecordingFilter(&Children(), 2, 4);
    list.SetSelected(false);
    Children().SetSelected(false);
  }
  ~TrackClipboardTest() override { TrackDoubles::ResetRecords(); }

  EffectTrackList& Children() { return *list.GetBaseTrack(3)->GetTrackList(); }
  void Select(EffectTrackList& l, int16_t i) { l.GetBaseTrack(i)->SetSelected(true); }
  static Bytes Write(const EffectTrackList& l) {
    return Written([&](Stream& s) { s << l; });
  }
  static Bytes TrackRecord(const BaseTrack* track) {
    return Written([&](Stream& s) { s << track->GetTrackType(); track->Write(s); });
  }
  // The clipboard of tracks: a root record of this host's duration and the
  // context's name.
  Bytes Clip(const std::vector<const BaseTrack*>& tracks, const std::string& name = "Untitled") {
    Bytes b = Cat({B16(16), kVTrv, B32(30), PStr(name), B16(2), B16(int32_t(tracks.size())), B16(1)});
    for (const BaseTrack* t : tracks) {
      const Bytes r = TrackRecord(t);
      b.insert(b.end(), r.begin(), r.end());
    }
    b.push_back(0);
    return b;
  }
  std::vector<uint32_t> RefCounts() {
    std::vector<uint32_t> r;
    for (int16_t i = 1; i <= list.CountTracks(); ++i) r.push_back(list.GetBaseTrack(i)->GetRefCount());
    return r;
  }
  static int32_t Alive() { return Record().made - Record().destroyed; }

  TestHost host;
  EffectContext context;
  EffectTrackList& list;
};

// ---- Copying ----

TEST_F(TrackClipboardTest, NothingSelectedCopiesNothing) {
  Held out;
  EXPECT_EQ(Flavor(list.WriteSelection(out.Address())), "????");
  EXPECT_EQ(out.Get(), nullptr);
  Held old(Bytes{1, 2, 3});
  EXPECT_EQ(Flavor(list.WriteSelection(old.Address())), "????");
  EXPECT_EQ(Content(old.Get()), (Bytes{1, 2, 3}));
}

TEST_F(TrackClipboardTest, OneSelectedTrackIsCopiedAsARootRecordOfItsOwn) {
  Select(list, 2);
  // The selection state is part of the track's record.
  const Bytes expected = Clip({list.GetBaseTrack(2)});
  Held out;
  EXPECT_EQ(Flavor(list.WriteSelection(out.Address())), "filt");
  EXPECT_EQ(Content(out.Get()), expected);
  // The copy took no reference and moved nothing.
  EXPECT_EQ(RefCounts(), (std::vector<uint32_t>{1, 1, 1, 1}));
  EXPECT_EQ(list.GetBaseTrack(2)->GetParentTrackList(), &list);
  // Into a handle the caller holds: its bytes are replaced.
  Held old(Bytes(700, 0xEE));
  EXPECT_EQ(Flavor(list.WriteSelection(old.Address())), "filt");
  EXPECT_EQ(Content(old.Get()), expected);
  // Without a handle variable nothing is written.
  EXPECT_EQ(Flavor(list.WriteSelection(nullptr)), "????");
}

TEST_F(TrackClipboardTest, OneTrackWithSelectedKeyframesCopiesTheKeyframes) {
  Select(list, 1);
  KeyFrameList* keys = list.GetKeyFrameList(1);
  keys->GetFrameRef(2)->SetSelected(1);
  Held expected;
  ASSERT_EQ(Flavor(keys->WriteSelection(expected.Address(), 0)), "VEkf");
  Held out;
  EXPECT_EQ(Flavor(list.WriteSelection(out.Address())), "VEkf");
  EXPECT_EQ(Content(out.Get()), Content(expected.Get()));
}

TEST_F(TrackClipboardTest, TheFlavorIsTheTracksTypeOrVTrvForMixedTypes) {
  struct Case {
    std::vector<int16_t> top;       // selected tracks of the list
    std::vector<int16_t> children;  // selected children of the container
    std::string flavor;
    std::vector<std::string> copied;
  } cases[] = {
      {{1, 4}, {}, "shap", {"shap1*", "shap5*"}},
      {{1, 2}, {}, "VTrv", {"shap1*", "filt2*"}},
      // Inside an unselected container its selected children count.
      {{}, {2}, "filt", {"filt4*"}},
      {{2}, {2}, "filt", {"filt2*", "filt4*"}},
      {{1}, {2}, "VTrv", {"shap1*", "filt4*"}},
      // A selected container is copied whole.
      {{3}, {1}, "cont", {"cont8*"}},
  };
  for (const Case& k : cases) {
    list.SetSelected(false);
    Children().SetSelected(false);
    for (int16_t i : k.top) Select(list, i);
    for (int16_t i : k.children) Select(Children(), i);
    Held out;
    EXPECT_EQ(Flavor(list.WriteSelection(out.Address())), k.flavor);
    // What was copied pastes back as those tracks.
    EffectTrackList pasted(&context, &context, nullptr, nullptr);
    pasted.InsertTracks(0, out.Get(), false);
    std::vector<std::string> copied = Tracks(pasted);
    for (std::string& c : copied) c += "*";  // pasted unselected: mark as copied
    EXPECT_EQ(copied, k.copied) << k.flavor;
  }
}

// ---- Pasting ----

TEST_F(TrackClipboardTest, PastedTracksBelongToThisListAndOutliveTheClipboardContext) {
  Select(list, 4);
  Select(Children(), 1);
  Held clip;
  ASSERT_EQ(Flavor(list.WriteSelection(clip.Address())), "shap");
  const int32_t made = Record().made;
  list.InsertTracks(1, clip.Get(), true);
  // After track 1: selected and locked.
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap1", "shap3*!", "shap5*!", "filt2", "cont8", "shap5*"}));
  EXPECT_EQ(Record().made, made + 2);
  for (int16_t i : {2, 3}) {
    BaseTrack* track = list.GetBaseTrack(i);
    EXPECT_EQ(track->GetRefCount(), 1u) << i;  // the clipboard context let its reference go
    EXPECT_EQ(track->GetParentTrackList(), &list) << i;
    EXPECT_EQ(track->GetContext(), &context) << i;
    EXPECT_EQ(track->GetKeyFrameList()->GetContext(), &context) << i;
    EXPECT_EQ(track->GetMaskChannel()->GetContext(), &context) << i;
    EXPECT_EQ(track->GetMaskChannel()->GetTrackList()->GetContext(), &context) << i;
    EXPECT_EQ(&track->GetDestPixMap(), &context.GetPixMap()) << i;
  }
  // They render with the others, into this context's frame.
  host.SetFrameSize(2, 2);
  context.GetPixMap() = host.GetDestFrame();
  Record().processHook = [](BaseTrack* track) {
    PixWorld& frame = track->GetDestPixMap();
    frame.Fill(frame.Box(), Pix32::FromValue(0xFF000000u | track->GetActionID()));
  };
  Record().processed.clear();
  EXPECT_EQ(context.DoEffect(1), 0);
  // The five tracks but the container, and the container's two children.
  EXPECT_EQ(Record().processed.size(), 7u);
  EXPECT_EQ(host.GetDestFrame().RowAddress(1)[1].Value(), 0xFF000001u);
  // The clipboard still pastes, unselected and unlocked, past the end.
  list.InsertTracks(99, clip.Get(), false);
  EXPECT_EQ(Tracks(list).size(), 8u);
  EXPECT_EQ(Tracks(list)[6], "shap3");
  EXPECT_EQ(Tracks(list)[7], "shap5");
}

TEST_F(TrackClipboardTest, APasteKeepsTheEffectsDuration) {
  Select(list, 1);
  Held clip;
  ASSERT_EQ(Flavor(list.WriteSelection(clip.Address())), "shap");
  // A clipboard of another duration.
  Bytes other = Content(clip.Get());
  other[9] = 99;
  Held longer(other);
  list.InsertTracks(0, longer.Get(), false);
  EXPECT_EQ(list.CountTracks(), 5);
  EXPECT_TRUE(host.GetTotalsSet().empty());
  EXPECT_EQ(host.GetTotal(), 30);
  // Reading an effect still hands its duration over.
  EffectContext read(&context);
  StreamInPointer<BigEndian> in(other.data(), int32_t(other.size()));
  in >> read;
  EXPECT_EQ(in.GetError(), noErr);
  EXPECT_EQ(host.GetTotalsSet(), std::vector<int32_t>{99});
}

TEST_F(TrackClipboardTest, AClipboardThatDoesNotReadWholePastesNothing) {
  Select(list, 3);
  Held clip;
  ASSERT_EQ(Flavor(list.WriteSelection(clip.Address())), "cont");
  const Bytes whole = Content(clip.Get());
  const Bytes before = Write(list);
  const int32_t alive = Alive();
  for (size_t n = 0; n < whole.size(); ++n) {
    Held cut(Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)));
    list.InsertTracks(1, cut.Get(), true);
    ASSERT_EQ(Write(list), before) << n;
    ASSERT_EQ(Alive(), alive) << n;
  }
  // Nor does a record refused whole, or an empty handle.
  Held none;
  list.InsertTracks(1, none.Get(), true);
  Held old(Cat({B16(14), PStr("x")}));
  list.InsertTracks(1, old.Get(), true);
  EXPECT_EQ(Write(list), before);
}

// ---- The document tree over the list ----

TEST_F(TrackClipboardTest, TheTreeCopiesPastesAndDeletesThroughTheList) {
  // The root answers for the effect's list.
  EXPECT_EQ(context.GetItemCount(), 4);
  EXPECT_EQ(context.GetItem(3), list.GetBaseTrack(3));
  EXPECT_TRUE(context.IsAcceptable(-1, kShap));
  EXPECT_TRUE(context.IsAcceptable(4, kFilt));
  EXPECT_FALSE(context.IsAcceptable(5, kShap));
  EXPECT_FALSE(context.IsAcceptable(0, FourCC("junk")));
  // A container's children are its items, after its shape's parameter tree.
  EXPECT_EQ(list.GetBaseTrack(3)->GetItemCount(), 3);
  EXPECT_EQ(list.GetBaseTrack(3)->GetItem(2), Children().GetBaseTrack(1));
  Select(list, 2);
  Held clip;
  EXPECT_EQ(Flavor(context.WriteSelection(clip.Address())), "filt");
  context.PasteHandle(-1, kFilt, clip.Get());
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"filt2*!", "shap1", "filt2*", "cont8", "shap5"}));
  // Locked tracks are not deleted; the unlocked selected one is.
  context.DeleteSelection(false);
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"filt2*!", "shap1", "cont8", "shap5"}));
  EXPECT_EQ(Record().destroyed, 1);
  EXPECT_TRUE(context.DeleteItem(1));
  EXPECT_FALSE(context.DeleteItem(9));
  EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap1", "cont8", "shap5"}));
  // Between two locked tracks nothing goes in.
  for (int16_t i : {1, 2}) list.GetBaseTrack(i)->SetNodeState(list.GetBaseTrack(i)->GetNodeState() | kNodeLocked);
  EXPECT_FALSE(context.IsAcceptable(1, kShap));
  EXPECT_TRUE(context.IsAcceptable(2, kShap));
}

// ---- Refused memory ----

// Runs op with the skip-th allocation refused, then the next, until an
// operation runs through without meeting the refusal; check(thrown) looks
// at the state each run leaves.
void Sweep(const std::function<void()>& setUp, const std::function<void()>& op,
           const std::function<void(int32_t, int32_t)>& check) {
  for (int32_t skip = 0;; ++skip) {
    setUp();
    bool reached;
    int32_t thrown;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode(op);
      reached = UMemoryFaults::Pending() == 0;
    }
    EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << skip << " threw " << thrown;
    check(skip, thrown);
    if (!reached) {
      EXPECT_GT(skip, 0) << "the operation met no refusal";
      break;
    }
    ASSERT_LT(skip, 400);
  }
}

TEST_F(TrackClipboardTest, RefusedMemoryLeavesEveryEditAsItWasOrWhole) {
  const Bytes start = Write(list);
  auto restore = [&] {
    StreamInPointer<BigEndian> in(start.data(), int32_t(start.size()));
    list.Read(in, false);
    ASSERT_EQ(in.GetError(), noErr);
  };
  // The tracks as read back (the filter tracks read are not counted).
  restore();
  const int32_t alive = Alive();
  // Adding a track: there, or nothing changed.
  Sweep(restore, [&] { list.AddTrack(kShap, 6, 2); },
        [&](int32_t skip, int32_t thrown) {
          if (thrown != 0) {
            EXPECT_EQ(Write(list), start) << skip;
          } else {
            EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap1", "shap6*", "filt2", "cont8", "shap5"})) << skip;
          }
          EXPECT_EQ(Alive(), alive + (thrown != 0 ? 0 : 1)) << skip;
        });
  // Inserting a track that exists: there with a reference, or not.
  restore();
  BaseTrack* other = list.GetBaseTrack(1);
  other->AddRef();
  EffectTrackList side(&context, &context, nullptr, nullptr);
  for (int i = 0; i < 4; ++i) side.AddTrack(kFilt, 9, 1);  // the array is full
  Sweep([&] {
    while (side.CountTracks() > 4) side.RemoveFromList(1);
  },
        [&] { side.InsertInList(other, 1); },
        [&](int32_t skip, int32_t thrown) {
          EXPECT_EQ(side.CountTracks(), thrown != 0 ? 4 : 5) << skip;
          EXPECT_EQ(other->GetRefCount(), thrown != 0 ? 2u : 3u) << skip;
        });
  while (side.CountTracks() > 4) side.RemoveFromList(1);
  other->ReleaseRef();
  // Copying: the whole clipboard or nothing, the tracks as they were.
  restore();
  Select(list, 1);
  Select(list, 3);
  const Bytes selected = Write(list);
  Held expected;
  ASSERT_EQ(Flavor(list.WriteSelection(expected.Address())), "VTrv");
  Held out;
  Sweep([&] {}, [&] { ASSERT_EQ(out.Get(), nullptr); (void)list.WriteSelection(out.Address()); },
        [&](int32_t skip, int32_t) {
          if (out.Get() != nullptr) {
            EXPECT_EQ(Content(out.Get()), Content(expected.Get())) << skip;
          }
          DisposeHandle(*out.Address());
          *out.Address() = nullptr;
          EXPECT_EQ(Write(list), selected) << skip;
          EXPECT_EQ(RefCounts(), (std::vector<uint32_t>{1, 1, 1, 1})) << skip;
        });
  // Pasting: every track of the clipboard, or none.
  const Bytes before = Write(list);
  const int32_t aliveBefore = Alive();
  Sweep([&] {
    StreamInPointer<BigEndian> in(before.data(), int32_t(before.size()));
    list.Read(in, false);
  },
        [&] { list.InsertTracks(2, expected.Get(), true); },
        [&](int32_t skip, int32_t) {
          if (list.CountTracks() == 4) {
            EXPECT_EQ(Write(list), before) << skip;
            EXPECT_EQ(Alive(), aliveBefore) << skip;
          } else {
            EXPECT_EQ(Tracks(list), (std::vector<std::string>{"shap1*", "filt2", "shap1*!", "cont8*!", "cont8*",
                                                              "shap5"}))
                << skip;
            EXPECT_EQ(RefCounts(), (std::vector<uint32_t>{1, 1, 1, 1, 1, 1})) << skip;
          }
        });
}

}  // namespace
