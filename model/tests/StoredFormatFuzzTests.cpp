// The stored formats of the model, read as a hostile or damaged settings
// stream (the action record has its own test with the track actions): each
// truncation of a valid record and a few thousand seeded
// mutations of it. A read ends in success or a clean error, never reads past
// its bytes (they end at an inaccessible page), leaves no allocation behind
// and leaves the parameter table as it was; a record read without error
// writes back bytes that read again into the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "AllocationHooks.h"
#include "BaseMedia.h"
#include "Captured.h"
#include "Channel.h"
#include "DamagedBytes.h"
#include "EffectOptions.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FileDescriptor.h"
#include "FlatShape.h"
#include "GuardedMemory.h"
#include "KeyFrameListFixture.h"
#include "MaskChannel.h"
#include "MemoryMgr.h"
#include "MultiFaceShapes.h"
#include "ParamDescription.h"
#include "ParamTreeNode.h"
#include "ParameterRecord.h"
#include "SeededNumbers.h"
#include "SettingsStream.h"
#include "Thrown.h"
#include "TrackDoubleRecords.h"
#include "UMemoryFaults.h"
#include "XTrackable.h"

namespace {

typedef std::vector<uint8_t> Bytes;

template <typename F>
Bytes Written(F write) {
  Handle h = nullptr;
  Bytes bytes;
  {
    StreamOutHandle<BigEndian> out(h, 512);
    write(static_cast<Stream&>(out));
    EXPECT_EQ(out.Close(), noErr);
  }
  bytes.assign(*h, *h + GetHandleSize(h));
  DisposeHandle(h);
  return bytes;
}

using DamagedBytes::ForEachDamaged;

// Reads one object from the stream and answers what it writes back when the
// stream holds no error afterwards.
typedef std::function<Bytes(Stream&)> FormatReader;

// One read from memory that ends at an inaccessible page.
OSErr ReadGuarded(const Bytes& bytes, const FormatReader& read, Bytes* written, int32_t* consumed) {
  GuardedBlock guarded(bytes);
  StreamInPointer<BigEndian> in(guarded.Data(), int32_t(bytes.size()));
  try {
    *written = read(in);
  } catch (...) {
    ADD_FAILURE() << "a read threw";
  }
  EXPECT_EQ(in.GetDepth(), 0);
  EXPECT_EQ(in.GetCurrentVersion(), 0);
  *consumed = in.GetPosition();
  return in.GetError();
}

struct FuzzCounts {
  int reads = 0;
  int errors = 0;
};

// Reads every damaged form of the record with the checks of this file.
// settle() drops what a read leaves outside the object on purpose (alerts
// posted through the host, media listed by the context).
FuzzCounts FuzzFormat(const Bytes& valid, int rounds, uint32_t seed, const FormatReader& read,
                      const std::function<void()>& settle) {
  {
    Bytes written;
    int32_t consumed = 0;
    EXPECT_EQ(ReadGuarded(valid, read, &written, &consumed), noErr);
    EXPECT_EQ(consumed, int32_t(valid.size()));
    EXPECT_FALSE(written.empty());
  }
  settle();
  const size_t rows = ParamDescription::Get().Count();
  FuzzCounts counts;
  int failures = 0;
  ForEachDamaged(valid, rounds, seed, [&](const Bytes& damaged, bool truncated) {
    if (failures > 10) return;  // one fault is enough to see; keep the log short
    const int64_t live = LiveAllocations();
    OSErr err;
    {
      Bytes written;
      int32_t consumed = 0;
      err = ReadGuarded(damaged, read, &written, &consumed);
      EXPECT_LE(consumed, int32_t(damaged.size()));
      EXPECT_TRUE(err == noErr || err == eofErr || err == kRecordRefusedErr) << err;
      if (truncated) {
        EXPECT_NE(err, noErr) << "cut at " << damaged.size();
      }
      if (err == noErr) {
        Bytes again;
        int32_t againConsumed = 0;
        EXPECT_EQ(ReadGuarded(written, read, &again, &againConsumed), noErr);
        EXPECT_EQ(againConsumed, int32_t(written.size()));
        EXPECT_EQ(again, written);
      }
    }
    settle();
    EXPECT_EQ(LiveAllocations(), live) << "an allocation outlived the read";
    ++counts.reads;
    if (err != noErr) ++counts.errors;
    if (::testing::Test::HasFailure()) ++failures;
  });
  EXPECT_EQ(ParamDescription::Get().Count(), rows);
  return counts;
}

const int kRounds = 3000;

}  // namespace

// The count this file relies on sees objects and memory handles come and go.
TEST(LiveAllocations, CountsObjectsAndHandles) {
  const int64_t before = LiveAllocations();
  std::unique_ptr<int> object(new int(1));
  Handle h = NewHandle(8);
  EXPECT_EQ(LiveAllocations(), before + 2);
  DisposeHandle(h);
  object.reset();
  EXPECT_EQ(LiveAllocations(), before);
}

namespace {

class StoredFormatFuzz : public KeyFrameListTest {
 protected:
  StoredFormatFuzz() {
    // The host's alert list and the captured beeps have their room before
    // the counting starts.
    host.PostAlert(5);
    SysBeep(1);
    Settle();
  }
  // Media a read registers stay with the context, which owns them; those
  // no channel holds any more are dropped.
  void Settle() {
    host.ClearAlerts();
    Captured::Clear();
    context.DropNewMedia(nullptr);
  }
  std::function<void()> Settler() {
    return [this] { Settle(); };
  }

  // A keyframe with a curve lock ring (1, 2, 19), a colour, a hold and a
  // curve record with its controls.
  KeyFrame* Sample(KeyFrame* k, float time) {
    k->SetTime(time);
    k->SetParameterInterpolation(1, 8);
    k->SetParameterInterpolation(59, 5);
    k->SetParameterInterpolation(kNumber, 4);
    k->SetParamValue(kNumber, ParameterValue(42.0f));
    k->SetParameterInterpolation(kAngle, 8);
    if (ParameterRecord* r = k->GetRecord(kAngle)) {
      r->SetValue(ParameterValue(90.0f));
      for (int c = 0; c < 4; ++c) r->SetControl(c, 0.1f * float(c + 1));
    }
    return k;
  }
};

// A node of the tree with nothing of its own but its state.
class StateNode : public RenderTreeNode {
 public:
  int32_t GetNodeType() override { return kShapeTrackNode; }
  void GetNameStr(unsigned char* name) const override { name[0] = 0; }
};

}  // namespace

TEST_F(StoredFormatFuzz, FileDescriptors) {
  const FormatReader read = [](Stream& in) -> Bytes {
    VersionSetter owner(in, 100);  // the record of the descriptor's owner
    FileDescriptor file;
    in >> file;
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { s << int16_t(4) << file; });
  };
  const FileDescriptor path("C:\\Effects\\Prepared\\Wipe left to right.set");
  const Bytes current = Written([&](Stream& s) { s << int16_t(4) << path; });
  FuzzCounts c = FuzzFormat(current, kRounds, 1, read, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
  // The old form: a volume, a folder and a name of 64 bytes.
  Bytes old = {0x00, 0x02, 0xFF, 0xFE, 0x00, 0x00, 0x01, 0x02, 8};
  for (char ch : std::string("Wipe.set")) old.push_back(uint8_t(ch));
  old.resize(2 + 6 + 64, 0xCC);
  c = FuzzFormat(old, kRounds / 3, 2, read, Settler());
  EXPECT_GT(c.errors, 0);
}

TEST_F(StoredFormatFuzz, EffectOptions) {
  const FormatReader read = [](Stream& in) -> Bytes {
    EffectOptions options;
    in >> options;
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { s << options; });
  };
  EffectOptions options;
  for (uint32_t k = 0; k < 6; ++k) options.SetOption(10000 + 7 * k, 0x01020304u * k);
  const FuzzCounts c = FuzzFormat(Written([&](Stream& s) { s << options; }), kRounds, 9, read, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
}

TEST_F(StoredFormatFuzz, ParameterRecords) {
  const uint32_t ids[] = {1, 59, kNumber, kAngle};
  KeyFrame source(&host);
  Sample(&source, 0.5f);
  const FormatReader read = [&](Stream& in) -> Bytes {
    VersionSetter keyframe(in, KeyFrame::kVersion);  // records take their keyframe's version
    std::vector<ParameterRecord> records(4);
    for (int i = 0; i < 4; ++i) records[size_t(i)].Read(in, ids[i]);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) {
      s << KeyFrame::kVersion;
      for (int i = 0; i < 4; ++i) records[size_t(i)].Write(s, ids[i]);
    });
  };
  const Bytes valid = Written([&](Stream& s) {
    s << KeyFrame::kVersion;
    for (uint32_t id : ids) source.GetRecord(id)->Write(s, id);
  });
  const FuzzCounts c = FuzzFormat(valid, kRounds, 3, read, Settler());
  EXPECT_GT(c.errors, 0);
}

TEST_F(StoredFormatFuzz, KeyFrames) {
  const FormatReader read = [&](Stream& in) -> Bytes {
    KeyFrame k(&host);
    in >> k;
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { s << k; });
  };
  KeyFrame source(&host);
  const Bytes valid = Written([&](Stream& s) { s << *Sample(&source, 0.4f); });
  const FuzzCounts c = FuzzFormat(valid, kRounds, 4, read, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
}

TEST_F(StoredFormatFuzz, KeyFrameLists) {
  const FormatReader read = [&](Stream& in) -> Bytes {
    KeyFrameList keys(&context, &track, &in);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { s << keys; });
  };
  for (float t : {0.0f, 0.3f, 0.6f, 1.0f}) {
    const int32_t k = list.AddKeyFrame(t);
    Sample(list.GetFrameRef(k), t);
  }
  list.SetCurrent(2);
  const FuzzCounts c = FuzzFormat(Write(), kRounds, 5, read, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
}

TEST_F(StoredFormatFuzz, RenderTreeNodes) {
  const FormatReader read = [](Stream& in) -> Bytes {
    StateNode node;
    node.Read(in);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { node.Write(s); });
  };
  StateNode node;
  node.SetNodeState(kNodeSelected | kNodeExpanded | kNodeOn);
  const FuzzCounts c = FuzzFormat(Written([&](Stream& s) { node.Write(s); }), kRounds / 3, 6, read, Settler());
  EXPECT_GT(c.errors, 0);
}

TEST_F(StoredFormatFuzz, ParameterTrees) {
  const FormatReader read = [&](Stream& in) -> Bytes {
    uint32_t tag = 0;
    in >> tag;
    if (tag != kParamTabTag) {
      in.SetError(kRecordRefusedErr);
      return {};
    }
    ParamTabNode tab(&list, 1);
    tab.ReadNode(in);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { tab.WriteNode(s); });
  };
  ParamTabNode root(&list, 1);
  ParamTabNode* inner = new ParamTabNode(&list, 2);
  root.InsertNode(inner);
  for (uint32_t id : {1u, 59u}) inner->InsertNode(new ParamNode(&list, id));
  root.InsertNode(new ParamNode(&list, kNumber));
  root.InsertNode(new ParamTabNode(&list, 3));
  const Bytes valid = Written([&](Stream& s) { root.WriteNode(s); });
  const FuzzCounts c = FuzzFormat(valid, kRounds, 7, read, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
}

// Clipboards of keyframes: a clip that reads without error pastes its
// keyframes, any other pastes nothing and only clears the selection. The
// list's own memory is counted from the same state before and after.
TEST_F(StoredFormatFuzz, KeyFrameClips) {
  for (float t : {0.0f, 0.2f, 0.4f, 1.0f}) {
    const int32_t k = list.AddKeyFrame(t);
    Sample(list.GetFrameRef(k), t);
    list.GetFrameRef(k)->SetSelected(t > 0.0f && t < 1.0f ? 1 : 0);
  }
  Handle clipHandle = nullptr;
  ASSERT_EQ(list.WriteSelection(&clipHandle, 0), kKeyFrameFlavor);
  const Bytes clip(*clipHandle, *clipHandle + GetHandleSize(clipHandle));
  DisposeHandle(clipHandle);
  const Bytes start = Write();
  list.DeselectAllKeyFrames();
  const Bytes deselected = Write();
  host.InitPart(9);
  auto restore = [&] {
    StreamInPointer<BigEndian> in(start.data(), int32_t(start.size()));
    in >> list;
  };
  restore();
  Settle();
  const size_t rows = ParamDescription::Get().Count();
  int pasted = 0, refused = 0, round = 0;
  ForEachDamaged(clip, kRounds, 8, [&](const Bytes& damaged, bool truncated) {
    if (::testing::Test::HasFailure()) return;
    const uint32_t id = round++ % 2 == 0 ? 0 : uint32_t(kAngle);
    const int64_t live = LiveAllocations();
    OSErr clipError;
    {
      StreamInPointer<BigEndian> probe(damaged.data(), int32_t(damaged.size()));
      KeyFrameList read(&context, &track, &probe);
      clipError = probe.GetError();
    }
    Handle h = NewHandle(int32_t(damaged.size()));
    if (!damaged.empty()) std::memcpy(*h, damaged.data(), damaged.size());
    try {
      list.PasteHandle(h, id);
    } catch (...) {
      ADD_FAILURE() << "a paste threw";
    }
    DisposeHandle(h);
    if (truncated) {
      EXPECT_NE(clipError, noErr);
    }
    if (clipError != noErr) {
      ++refused;
      EXPECT_EQ(Write(), deselected) << "round " << round;
    } else {
      ++pasted;
      // Whatever was pasted reads back as a list.
      const Bytes after = Write();
      StreamInPointer<BigEndian> in(after.data(), int32_t(after.size()));
      KeyFrameList again(&context, &track, &in);
      EXPECT_EQ(in.GetError(), noErr);
    }
    restore();
    Settle();
    EXPECT_EQ(LiveAllocations(), live) << "round " << round;
  });
  EXPECT_GT(pasted, 0);
  EXPECT_GT(refused, int(clip.size()));
  EXPECT_EQ(ParamDescription::Get().Count(), rows);
}

namespace {

// A list of every kind of track, keyed and masked: a shape track whose mask
// holds a track, a container with a filter track and a shape track, a filter
// track without a filter. The shapes and channels of the tracks are the
// doubles of TrackDoubles.h.
class TrackListFuzz : public StoredFormatFuzz {
 protected:
  TrackListFuzz() {
    TrackDoubles::ResetRecords();
    EffectTrackList& tracks = *context.GetTrackList();
    tracks.AddTrack(kShapeTrackFlavor, 2, 1);
    tracks.AddTrack(kContainerTrackFlavor, 0, 2);
    tracks.AddTrack(kFilterTrackFlavor, 0, 3);
    BaseTrack* shape = tracks.GetBaseTrack(1);
    shape->GetMaskChannel()->GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
    EffectTrackList& children = *tracks.GetBaseTrack(2)->GetTrackList();
    children.AddTrack(kFilterTrackFlavor, 6, 1);
    children.AddTrack(kShapeTrackFlavor, 1, 2);
    for (KeyFrameList* keys : {shape->GetKeyFrameList(), children.GetKeyFrameList(1)}) {
      const int32_t k = keys->AddKeyFrame(0.4f);
      Sample(keys->GetFrameRef(k), keys->GetFrameRef(k)->GetTime());
    }
    tracks.GetBaseTrack(3)->SetNodeState(kNodeOn | kNodeLocked);
  }
  ~TrackListFuzz() override { TrackDoubles::ResetRecords(); }
};

}  // namespace

TEST_F(TrackListFuzz, TrackLists) {
  const FormatReader read = [&](Stream& in) -> Bytes {
    EffectTrackList tracks(&context, &context, nullptr, nullptr);
    tracks.Read(in, false);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { s << tracks; });
  };
  const Bytes valid = Written([&](Stream& s) { s << *context.GetTrackList(); });
  const FuzzCounts c = FuzzFormat(valid, kRounds, 10, read, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
  // The fixture's shape and container tracks (filter tracks are not counted).
  EXPECT_EQ(TrackDoubles::Record().made - TrackDoubles::Record().destroyed, 4);
}

TEST_F(TrackListFuzz, MaskChannels) {
  const FormatReader read = [&](Stream& in) -> Bytes {
    MaskChannel mask(&context, &in);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { s << mask; });
  };
  // A mask whose track is masked in turn.
  MaskChannel mask(&context, nullptr);
  mask.GetTrackList()->AddTrack(kShapeTrackFlavor, 3, 1);
  mask.GetTrackList()->GetBaseTrack(1)->GetMaskChannel()->GetTrackList()->AddTrack(kFilterTrackFlavor, 5, 1);
  mask.SetNodeState(kNodeOn | kNodeExpanded);
  const FuzzCounts c = FuzzFormat(Written([&](Stream& s) { s << mask; }), kRounds / 3, 11, read, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
}

// Track records of old versions: shape tracks of version 5 (six channels,
// no shape record) and 9 (flags, a sphere whose parameters are converted),
// filter tracks of versions 1 and 2 (on flag, keyframes before or after the
// id), and a container.
TEST_F(TrackListFuzz, OldTrackRecords) {
  using namespace TrackDoubles;
  const Bytes keys = Written([&](Stream& s) { s << *context.GetTrackList()->GetKeyFrameList(1); });
  Bytes six;
  for (int i = 0; i < 6; ++i) six = Cat({six, ChannelRecord()});
  const Bytes v5 = Cat({B16(5), B16(0), Bytes{0}, StreamBytes::PStr("Five"), keys, six});
  const Bytes v9 = Cat({B16(9), B16(0), Bytes{0}, StreamBytes::PStr("Nine"), Bytes{1, 1}, keys, Channels(2), Bytes{2},
                        ShapeRecord()});
  const Bytes f1 = Cat({B16(1), B16(0), Bytes{1}, keys, Bytes{6}, Action()});
  const Bytes f2 = Cat({B16(2), B16(0), Bytes{0}, Bytes{12}, keys, Action()});
  const Bytes valid = List(1, {Typed(kShapeTrackFlavor, v5), Typed(kShapeTrackFlavor, v9), Typed(kFilterTrackFlavor, f1),
                               Typed(kFilterTrackFlavor, f2), Typed(kContainerTrackFlavor, Container(List(2, {Typed(kShapeTrackFlavor, v9)})))});
  const FormatReader read = [&](Stream& in) -> Bytes {
    EffectTrackList tracks(&context, &context, nullptr, nullptr);
    tracks.Read(in, false);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { s << tracks; });
  };
  {
    StreamInPointer<BigEndian> in(valid.data(), int32_t(valid.size()));
    EffectTrackList tracks(&context, &context, &in, nullptr);
    ASSERT_EQ(in.GetError(), noErr);
    ASSERT_EQ(tracks.CountTracks(), 5);
  }
  const FuzzCounts c = FuzzFormat(valid, kRounds / 2, 13, read, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
  // The fixture's shape and container tracks (filter tracks are not counted).
  EXPECT_EQ(TrackDoubles::Record().made - TrackDoubles::Record().destroyed, 4);
}

// Clipboards of tracks: a clip that reads whole pastes its tracks, any other
// pastes nothing; nothing outlives a round.
TEST_F(TrackListFuzz, TrackClips) {
  EffectTrackList& tracks = *context.GetTrackList();
  tracks.GetBaseTrack(1)->SetSelected(true);
  tracks.GetBaseTrack(2)->SetSelected(true);
  Handle clipHandle = nullptr;
  ASSERT_EQ(tracks.WriteSelection(&clipHandle), kTrackListFlavor);
  const Bytes clip(*clipHandle, *clipHandle + GetHandleSize(clipHandle));
  DisposeHandle(clipHandle);
  const Bytes start = Written([&](Stream& s) { s << tracks; });
  auto restore = [&] {
    StreamInPointer<BigEndian> in(start.data(), int32_t(start.size()));
    tracks.Read(in, false);
  };
  restore();
  Settle();
  int pasted = 0, refused = 0;
  ForEachDamaged(clip, kRounds, 12, [&](const Bytes& damaged, bool truncated) {
    if (::testing::Test::HasFailure()) return;
    const int64_t live = LiveAllocations();
    Handle h = NewHandle(int32_t(damaged.size()));
    if (!damaged.empty()) std::memcpy(*h, damaged.data(), damaged.size());
    try {
      tracks.InsertTracks(1, h, true);
    } catch (...) {
      ADD_FAILURE() << "a paste threw";
    }
    DisposeHandle(h);
    {
      const Bytes after = Written([&](Stream& s) { s << tracks; });
      if (after == start) {
        ++refused;
      } else {
        ++pasted;
        EXPECT_FALSE(truncated);
        EXPECT_GT(tracks.CountTracks(), 3);
        // Whatever was pasted reads back as a list.
        StreamInPointer<BigEndian> in(after.data(), int32_t(after.size()));
        EffectTrackList again(&context, &context, &in, nullptr);
        EXPECT_EQ(in.GetError(), noErr);
      }
    }
    EXPECT_TRUE(host.GetTotalsSet().empty());
    restore();
    Settle();
    EXPECT_EQ(LiveAllocations(), live);
  });
  EXPECT_GT(pasted, 0);
  EXPECT_GT(refused, int(clip.size()));
}

// Channel and medium records: the current channel record with a filter, a
// keyed colour and a masked track, and the old forms whose media are made
// from their kind byte; media records on their own.
TEST_F(TrackListFuzz, ChannelRecords) {
  using namespace TrackDoubles;
  EffectTrack* track = static_cast<EffectTrack*>(context.GetTrackList()->GetBaseTrack(1));
  const FormatReader read = [&](Stream& in) -> Bytes {
    Channel channel(&context, 1, track, &in);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { s << channel; });
  };
  Channel sample(&context, 1, track, nullptr);
  sample.GetFilterList()->AddTrack(kFilterTrackFlavor, 4, 1);
  sample.GetMask()->GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  sample.GetMediaNode()->SetMedia(new SolidColorMedia(&context, Pix32(200, 10, 20, 30)));
  sample.SetNodeState(kNodeOn | kNodeExpanded);
  const Bytes current = Written([&](Stream& s) { s << sample; });
  FuzzCounts c = FuzzFormat(current, kRounds, 14, read, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
  // Version 8 (the medium record directly), 4 (a colour) and 3 (a source).
  const Bytes v8 = Cat({B16(8), B16(0), B16(0), Bytes{0}, B16(2), HostMediumRecord(1), EmptyList()});
  const Bytes v4 = Cat({B16(4), B16(0), B16(0), Bytes{2}, Bytes{4}, B32(0), B32(0), Bytes{0x00, 0x11, 0x22, 0x33}});
  const Bytes v3 = Cat({B16(3), B16(0), B16(0), Bytes{0}, Bytes{1}, B32(0), B32(0), B32(0)});
  uint32_t seed = 15;
  for (const Bytes& old : {v8, v4, v3}) {
    c = FuzzFormat(old, kRounds / 3, seed++, read, Settler());
    EXPECT_GT(c.errors, 0);
  }
}

// The shape and text records of the real kinds, made directly (Construct
// makes the doubles in this program): a text shape with reserved bytes, a
// filter slot and a text, and a cube with a channel per face.
TEST_F(TrackListFuzz, ShapeRecords) {
  using namespace TrackDoubles;
  EffectTrack* track = static_cast<EffectTrack*>(context.GetTrackList()->GetBaseTrack(1));
  const Bytes slots = List(1, {Typed(kFilterTrackFlavor, Filter(5))});
  const Bytes text =
      Cat({Action(), B16(3), Bytes{7, 0x80, 0xFF, 1}, slots, B16(1), B32(5), Bytes{'H', 'e', 'l', 'l', 'o'}});
  const FormatReader readText = [&](Stream& in) -> Bytes {
    TextShape shape(&context, &in, track);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { shape.Write(s); });
  };
  FuzzCounts c = FuzzFormat(text, kRounds / 2, 17, readText, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
  const Bytes cube = Cat({Action(), B16(3), Bytes{1, 2, 3, 0}, slots});
  const FormatReader readCube = [&](Stream& in) -> Bytes {
    CubeShape shape(&context, &in, track);
    if (in.GetError() != noErr) return {};
    return Written([&](Stream& s) { shape.Write(s); });
  };
  c = FuzzFormat(cube, kRounds / 3, 18, readCube, Settler());
  EXPECT_GT(c.errors, c.reads / 10);
}

TEST_F(TrackListFuzz, MediumRecords) {
  const FormatReader read = [&](Stream& in) -> Bytes {
    BaseMedia* medium = BaseMedia::CreateFrom(&context, in);
    if (in.GetError() != noErr || medium == nullptr) {
      if (in.GetError() == noErr) in.SetError(kRecordRefusedErr);
      return {};
    }
    return Written([&](Stream& s) { medium->Write(s); });
  };
  SolidColorMedia colour(&context, Pix32(128, 1, 2, 3));
  uint32_t seed = 20;
  for (const Bytes& valid : {TrackDoubles::HostMediumRecord(1, 2), Written([&](Stream& s) { colour.Write(s); })}) {
    const FuzzCounts c = FuzzFormat(valid, kRounds / 2, seed++, read, Settler());
    EXPECT_GT(c.errors, 0);
  }
}

// Each refused allocation while a channel reads its record ends in the
// channel as written or a clean error, and leaves nothing behind.
TEST_F(TrackListFuzz, AllocationFailuresWhileReadingAChannel) {
  EffectTrack* track = static_cast<EffectTrack*>(context.GetTrackList()->GetBaseTrack(1));
  Bytes record;
  {
    Channel sample(&context, 1, track, nullptr);
    sample.GetFilterList()->AddTrack(kFilterTrackFlavor, 4, 1);
    sample.GetMask()->GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
    sample.GetMediaNode()->SetMedia(new SolidColorMedia(&context, Pix32(200, 10, 20, 30)));
    record = Written([&](Stream& s) { s << sample; });
  }
  {
    // What a first read sets up for good (the alert list's room and such)
    // is not counted.
    StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
    Channel channel(&context, 1, track, &in);
    ASSERT_EQ(in.GetError(), noErr);
  }
  Settle();
  int refused = 0;
  for (int32_t skip = 0;; ++skip) {
    const int64_t live = LiveAllocations();
    bool reached = false;
    int32_t thrown = 0;
    OSErr err = noErr;
    Bytes written;
    {
      StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] {
        Channel channel(&context, 1, track, &in);
        reached = UMemoryFaults::Pending() == 0;
        UMemoryFaults::Reset();
        err = in.GetError();
        if (err == noErr) written = Written([&](Stream& s) { s << channel; });
      });
      if (thrown != 0) reached = true;
    }
    EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << skip << " threw " << thrown;
    EXPECT_TRUE(err == noErr || err == memFullErr) << skip << " error " << err;
    if (thrown == 0 && err == noErr) {
      EXPECT_EQ(written, record) << skip;
    } else {
      ++refused;
    }
    Bytes().swap(written);  // not counted as left behind
    Settle();
    EXPECT_EQ(LiveAllocations(), live) << skip;
    if (!reached) break;
    ASSERT_LT(skip, 400);
  }
  EXPECT_GT(refused, 0);
}
