#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Alerts.h"
#include "AllocationHooks.h"
#include "BaseMedia.h"
#include "BaseTrack.h"
#include "CCannedEffect.h"
#include "Captured.h"
#include "DamagedBytes.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "TrackDoubles.h"
#include "FileDescriptor.h"
#include "LException.h"
#include "MemoryMgr.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TrackDoubleRecords.h"
#include "TempTree.h"
#include "TestHost.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

namespace {

// A medium listed by the context, counted when it goes.
class MediumDouble : public BaseMedia {
 public:
  MediumDouble(EffectContext* context, int32_t* gone)
      : BaseMedia(context, kSolidColorMedia, kMakeOpaque), mGone(gone) {}
  ~MediumDouble() override { ++*mGone; }
  BaseMedia* Clone() const override { return nullptr; }
  void Load(bool) override {}
  void GetNameStr(unsigned char* name) const override { name[0] = 0; }

 private:
  int32_t* mGone;
};

using StreamBytes::B16;
using StreamBytes::B32;
using StreamBytes::Bytes;
using StreamBytes::Cat;
using StreamBytes::PStr;
using StreamBytes::Written;

const Bytes kVTrv = {0x56, 0x54, 0x72, 0x76};
const Bytes kShap = {0x73, 0x68, 0x61, 0x70};
// A track list of two tracks, neither selected (current 2): a shape track of
// shape type 3, then a filter track of filter id 7.
const Bytes kTwoTracks = TrackDoubles::List(2, {TrackDoubles::Typed(kShapeTrackFlavor, TrackDoubles::Shape(3)),
                                                TrackDoubles::Typed(kFilterTrackFlavor, TrackDoubles::Filter(7))});
const Bytes kNoTracks = TrackDoubles::EmptyList();

// A prepared-effect file: its header (no thumbnails) in front of the record.
Bytes Prepared(const Bytes& record, const std::string& description = "A wipe", int32_t duration = 30) {
  return Cat({B16(16), kVTrv, PStr(description), B32(uint32_t(duration)), B32(0), record});
}

using StreamBytes::Held;

std::string Name(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p) + 1, p[0]); }

using TrackDoubles::TypeName;

// What the tracks of the context are: "shap3", "filt7", ... in list order.
std::vector<std::string> Tracks(EffectContext& c) {
  std::vector<std::string> t;
  EffectTrackList* list = c.GetTrackList();
  for (int16_t i = 1; list != nullptr && i <= list->CountTracks(); ++i)
    t.push_back(TypeName(list->GetBaseTrack(i)->GetTrackType()) + std::to_string(list->GetBaseTrack(i)->GetActionID()));
  return t;
}

// The tracks with their selection and keyframe times: "shap0* 0 0.5" is a
// selected flat track keyed at 0 and 0.5.
std::vector<std::string> Effect(EffectContext& c) {
  std::vector<std::string> t = Tracks(c);
  for (size_t i = 0; i < t.size(); ++i) {
    BaseTrack* track = c.GetTrackList()->GetBaseTrack(int16_t(i + 1));
    if (track->IsSelected()) t[i] += "*";
    KeyFrameList* keys = track->GetKeyFrameList();
    for (int32_t k = 1; k <= keys->GetCount(); ++k) {
      char time[16];
      std::snprintf(time, sizeof time, " %g", double(keys->GetFrameRef(k)->GetTime()));
      t[i] += time;
    }
  }
  return t;
}

// The default effect between two sources at render: track 1 moves in until
// the middle, track 2 from the middle on; only track 1 is selected.
const std::vector<std::string> kDefaultEffect = {"shap0* 0 0.5", "shap0 0.5 1"};

class EffectContextTest : public ::testing::Test {
 protected:
  EffectContextTest() { TrackDoubles::ResetRecords(); }
  ~EffectContextTest() override { TrackDoubles::ResetRecords(); }

  // A context read from the bytes as the host's settings.
  std::unique_ptr<EffectContext> Read(const Bytes& bytes) {
    Held settings(bytes);
    host.SetReadHandle(settings.Get());
    std::unique_ptr<EffectContext> c(new EffectContext(&host, true));
    host.SetReadHandle(nullptr);
    return c;
  }

  TestHost host;
};

// ---- Construction ----

TEST_F(EffectContextTest, WithoutSettingsTheContextIsBoundToItselfAndEmpty) {
  EffectContext c(&host, false);
  EXPECT_EQ(c.GetContext(), &c);
  EXPECT_EQ(c.GetHost(), &host);
  EXPECT_EQ(c.GetEditorHost(), &host);
  EXPECT_EQ(Name(c.GetEffectName()), "Untitled");
  ASSERT_NE(c.GetTrackList(), nullptr);
  EXPECT_EQ(c.GetTrackList()->CountTracks(), 0);
  EXPECT_EQ(c.GetTrackList()->GetContext(), &c);
  EXPECT_EQ(c.GetTrackList()->GetOwner(), &c);
  EXPECT_EQ(c.GetTrackList()->GetParentTrack(), nullptr);
  EXPECT_EQ(c.GetMediaList(), nullptr);
  FileDescriptor file;
  EXPECT_FALSE(c.GetFileDescriptor(file));
  EXPECT_EQ(host.GetError(), 0);
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(EffectContextTest, AContextNeedsAnEditorHost) {
  EXPECT_EQ(ThrownCode([] { EffectContext c(static_cast<EditorHost*>(nullptr), true); }), err_NilPointer);
  EXPECT_EQ(ThrownCode([] { EffectContext c(static_cast<EffectContext*>(nullptr)); }), err_NilPointer);
}

TEST_F(EffectContextTest, TheRootNodeAnswersForTheEffect) {
  host.SetFrameSize(8, 4);
  EffectContext c(&host, false);
  EXPECT_EQ(c.GetNodeType(), int32_t(FourCC("Root")));
  EXPECT_EQ(c.GetNodeState(), 0x1A);  // a new node's state, expanded
  Str255 name;
  c.GetNameStr(name);
  EXPECT_EQ(Name(name), "Untitled");
  EXPECT_EQ(c.GetPreviewPixMap(), &host.GetDestFrame());
  EXPECT_EQ(c.GetTrackList(), c.GetParentTrackList());
  EXPECT_EQ(c.GetVideoTrackList(), c.GetTrackList());
  // The context's frame views the host's destination.
  EXPECT_EQ(c.GetPixMap().GetBaseAddr(), host.GetDestFrame().GetBaseAddr());
  EXPECT_FALSE(c.GetPixMap().OwnsPixels());
}

TEST_F(EffectContextTest, WithoutASettingsHandleTheDefaultEffectIsBuilt) {
  struct Case {
    TestHost::Request request;
    int16_t sources;
    std::vector<std::string> effect;
  } cases[] = {
      {TestHost::kSetUp, 2, {"shap0* 0 1", "shap0 0 1"}},
      {TestHost::kExecute, 1, {"shap0* 0 1"}},
      {TestHost::kExecute, 2, kDefaultEffect},
      {TestHost::kExecute, 3, kDefaultEffect},
  };
  for (const Case& k : cases) {
    TestHost h;
    h.SetRequest(k.request);
    h.SetNumSources(k.sources);
    EffectContext c(&h, true);
    EXPECT_EQ(Effect(c), k.effect) << k.sources;
    // The track names count from 1 again: in set-up the new tracks are
    // named Track 1 and Track 2, then the counter is back at 0.
    EXPECT_EQ(EffectTrack::GetShapeCounter(), k.request == TestHost::kSetUp ? 2 : 0);
    if (k.request == TestHost::kSetUp) {
      Str255 name;
      c.GetItem(2)->GetNameStr(name);
      EXPECT_EQ(Name(name), "Track 2");
    }
    EXPECT_EQ(Name(c.GetEffectName()), "Untitled");
    EXPECT_EQ(h.GetError(), 0);
    // Only the first track stays selected.
    EXPECT_TRUE(c.GetItem(1)->IsSelected());
    if (k.sources > 1) {
      EXPECT_FALSE(c.GetItem(2)->IsSelected());
    }
  }
}

// ---- The root record ----

TEST_F(EffectContextTest, AVersion14RecordIsRefusedWithAlert13AndWritesBackEmpty) {
  auto c = Read(Cat({B16(14), B32(30), PStr("Old"), kTwoTracks}));
  EXPECT_EQ(host.GetAlerts(), (std::vector<int16_t>{13}));
  EXPECT_EQ(host.GetError(), 0);
  EXPECT_EQ(c->GetTrackList()->CountTracks(), 0);
  EXPECT_EQ(TrackDoubles::Record().made, 0);
  EXPECT_EQ(Name(c->GetEffectName()), "Untitled");
  EXPECT_EQ(Written([&](Stream& s) { s << *c; }),
            (Bytes{0x00, 0x10, 0x56, 0x54, 0x72, 0x76, 0x00, 0x00, 0x00, 0x1E, 0x08, 0x55, 0x6E,
                   0x74, 0x69, 0x74, 0x6C, 0x65, 0x64, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(EffectContextTest, ARecordWithAnotherMagicIsRefusedWithAlert13) {
  auto c = Read(Cat({B16(16), B32(FourCC("VKXt")), B32(30), PStr("Other"), kTwoTracks, {0}}));
  EXPECT_EQ(host.GetAlerts(), (std::vector<int16_t>{13}));
  EXPECT_EQ(host.GetError(), 0);
  EXPECT_EQ(c->GetTrackList()->CountTracks(), 0);
  EXPECT_EQ(Name(c->GetEffectName()), "Untitled");
}

TEST_F(EffectContextTest, RefusedVersionsPostAlert5AndBuildTheDefaultEffect) {
  for (int16_t version : {17, 0, -1}) {
    TestHost h;
    Held settings(Cat({B16(version), kVTrv, B32(30), PStr("Future"), kTwoTracks, {0}}));
    h.SetReadHandle(settings.Get());
    EffectContext c(&h, true);
    EXPECT_EQ(h.GetAlerts(), (std::vector<int16_t>{5})) << version;
    EXPECT_EQ(h.GetError(), 5);
    EXPECT_EQ(Effect(c), kDefaultEffect);
    EXPECT_EQ(Name(c.GetEffectName()), "Untitled");
  }
}

TEST_F(EffectContextTest, AVersion16RecordReadsAndWritesBackByteForByte) {
  FileDescriptor file("C:\\effects\\Blue.vkx");
  const Bytes fileRecord = Written([&](Stream& s) { s << file; });
  const Bytes record = Cat({B16(16), kVTrv, B32(45), PStr("Blue wipe"), kTwoTracks, {1}, fileRecord});
  host.InitTotal(45);
  auto c = Read(record);
  EXPECT_EQ(host.GetError(), 0);
  EXPECT_TRUE(host.GetAlerts().empty());
  EXPECT_EQ(host.GetTotalsSet(), (std::vector<int32_t>{45}));
  EXPECT_EQ(Name(c->GetEffectName()), "Blue wipe");
  EXPECT_EQ(Tracks(*c), (std::vector<std::string>{"shap3", "filt7"}));
  // The list read was made for this context.
  EXPECT_EQ(c->GetTrackList()->GetContext(), c.get());
  EXPECT_EQ(c->GetTrackList()->GetOwner(), c.get());
  EXPECT_EQ(c->GetTrackList()->GetBaseTrack(2)->GetContext(), c.get());
  FileDescriptor read;
  ASSERT_TRUE(c->GetFileDescriptor(read));
  EXPECT_TRUE(read == file);
  EXPECT_EQ(Written([&](Stream& s) { s << *c; }), record);
  // The node's Write is the same record.
  EXPECT_EQ(Written([&](Stream& s) { c->Write(s); }), record);
}

TEST_F(EffectContextTest, AVersion15RecordHasNoFileByte) {
  const Bytes record = Cat({B16(15), kVTrv, B32(30), PStr("Fifteen"), kTwoTracks});
  Bytes withMore = record;
  withMore.push_back(1);
  EffectContext c(&host, false);
  StreamInPointer<BigEndian> in(withMore.data(), int32_t(withMore.size()));
  c.Read(in);
  EXPECT_EQ(in.GetError(), 0);
  EXPECT_EQ(in.GetPosition(), int32_t(record.size()));
  EXPECT_EQ(Name(c.GetEffectName()), "Fifteen");
  EXPECT_EQ(Tracks(c), (std::vector<std::string>{"shap3", "filt7"}));
  FileDescriptor file;
  EXPECT_FALSE(c.GetFileDescriptor(file));
}

TEST_F(EffectContextTest, AHandleCutInsideTheTrackListGivesError39AndTheDefaultEffect) {
  const Bytes whole = Cat({B16(16), kVTrv, B32(30), PStr("Cut"), kTwoTracks, {0}});
  auto c = Read(Bytes(whole.begin(), whole.end() - 4));
  EXPECT_EQ(host.GetError(), -39);
  EXPECT_EQ(Effect(*c), kDefaultEffect);
  EXPECT_EQ(Name(c->GetEffectName()), "Untitled");
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(EffectContextTest, EveryTruncationEndsInAnErrorAndTheDefaultEffect) {
  FileDescriptor file("C:\\effects\\Red.vkx");
  const Bytes record =
      Cat({B16(16), kVTrv, B32(30), PStr("Red"), kTwoTracks, {1}, Written([&](Stream& s) { s << file; })});
  for (size_t n = 0; n < record.size(); ++n) {
    TestHost h;
    Held settings(Bytes(record.begin(), record.begin() + ptrdiff_t(n)));
    h.SetReadHandle(settings.Get());
    EffectContext c(&h, true);
    EXPECT_NE(h.GetError(), 0) << n;
    EXPECT_EQ(Effect(c), kDefaultEffect) << n;
    EXPECT_EQ(Name(c.GetEffectName()), "Untitled") << n;
    FileDescriptor none;
    EXPECT_FALSE(c.GetFileDescriptor(none)) << n;
  }
}

// A failure in the middle of the record stays in the stream: the bytes after
// it cannot make the record look whole.
TEST_F(EffectContextTest, AFailureInsideTheRecordReachesTheHostThoughLaterBytesRead) {
  // The second track's type code is unknown; the has-file byte after it is fine.
  auto c = Read(Cat({B16(16), kVTrv, B32(30), PStr("Odd"), B16(2), B16(2), B16(1), kShap, TrackDoubles::Shape(3),
                     B32(FourCC("junk")), {0}}));
  EXPECT_EQ(host.GetError(), 5);
  EXPECT_EQ(Effect(*c), kDefaultEffect);
  EXPECT_EQ(Name(c->GetEffectName()), "Untitled");
  // A track list of a refused version: alert 5, once.
  TestHost h;
  Held settings(Cat({B16(16), kVTrv, B32(30), PStr("Odd"), B16(3), B16(0), B16(0), {0}}));
  h.SetReadHandle(settings.Get());
  EffectContext d(&h, true);
  EXPECT_EQ(h.GetError(), 5);
  EXPECT_EQ(h.GetAlerts(), (std::vector<int16_t>{5}));
  EXPECT_EQ(Effect(d), kDefaultEffect);
}

TEST_F(EffectContextTest, FieldRenderingHalvesTheDurationWrittenAndDoublesItRead) {
  host.SetFieldRendering(true);
  host.InitTotal(61);
  EffectContext c(&host, false);
  const Bytes written = Written([&](Stream& s) { s << c; });
  EXPECT_EQ(Bytes(written.begin() + 6, written.begin() + 10), B32(30));
  auto d = Read(written);
  EXPECT_EQ(host.GetTotalsSet(), (std::vector<int32_t>{60}));
  // Without fields the duration goes to the host as it is; 0 and below not at all.
  TestHost frames;
  for (int32_t duration : {30, 0, -5}) {
    Held settings(Cat({B16(16), kVTrv, B32(uint32_t(duration)), PStr("T"), kNoTracks, {0}}));
    frames.SetReadHandle(settings.Get());
    EffectContext e(&frames, true);
  }
  EXPECT_EQ(frames.GetTotalsSet(), (std::vector<int32_t>{30}));
  // A duration whose double does not fit is held at the largest count.
  auto f = Read(Cat({B16(16), kVTrv, B32(0x7FFFFFF0), PStr("T"), kNoTracks, {0}}));
  EXPECT_EQ(host.GetTotalsSet().back(), INT32_MAX);
}

// A host that keeps the duration it is handed, as the stand-alone host does.
class AdoptingHost : public TestHost {
 public:
  bool SetTotal(int32_t frames) override {
    TestHost::SetTotal(frames);
    InitTotal(frames);
    return true;
  }
  bool CanChangeDuration() override { return true; }
};

// The root record read from the bytes into the context; the stream's error.
OSErr ReadRecord(EffectContext& c, const Bytes& bytes) {
  StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
  in >> c;
  return in.GetError();
}

// The duration goes to the host only once the record has been read whole:
// a record that fails after it changes nothing in the host.
TEST_F(EffectContextTest, ARecordThatDoesNotReadWholeHandsTheHostNoDuration) {
  // The duration 1000, then nothing: -39.
  const Bytes cut = {0x00, 0x10, 0x56, 0x54, 0x72, 0x76, 0x00, 0x00, 0x03, 0xE8};
  {
    EffectContext c(&host, false);
    Held settings(cut);
    EXPECT_EQ(c.ReadSettings(settings.Get()), eofErr);
    EXPECT_TRUE(host.GetTotalsSet().empty());
  }
  auto c = Read(cut);
  EXPECT_EQ(host.GetError(), -39);
  EXPECT_TRUE(host.GetTotalsSet().empty());
  EXPECT_EQ(Effect(*c), kDefaultEffect);
  // Every cut after the duration, and a track of an unknown type.
  const Bytes whole = Cat({B16(16), kVTrv, B32(45), PStr("Cut"), kTwoTracks, {0}});
  for (size_t n = 10; n < whole.size(); ++n) {
    AdoptingHost h;
    h.InitTotal(30);
    h.InitPart(20);
    EffectContext d(&h, false);
    EXPECT_NE(ReadRecord(d, Bytes(whole.begin(), whole.begin() + ptrdiff_t(n))), noErr) << n;
    EXPECT_TRUE(h.GetTotalsSet().empty()) << n;
    EXPECT_EQ(h.GetTotal(), 30) << n;
    EXPECT_EQ(h.GetPart(), 20) << n;
  }
  auto e = Read(Cat({B16(16), kVTrv, B32(45), PStr("Odd"), B16(2), B16(1), B16(1), B32(FourCC("junk")), {0}}));
  EXPECT_EQ(host.GetError(), 5);
  EXPECT_TRUE(host.GetTotalsSet().empty());
  // A whole record hands it over once.
  TestHost good;
  EffectContext f(&good, false);
  EXPECT_EQ(ReadRecord(f, whole), noErr);
  EXPECT_EQ(good.GetTotalsSet(), (std::vector<int32_t>{45}));
}

// Keyframes read with a record snap to the frames of the duration the host
// takes from it, as when the host took it before they were read.
TEST_F(EffectContextTest, KeyframesSnapToTheDurationAHostTakesFromTheRecord) {
  EffectContext source(&host, false);
  source.GetTrackList()->AddTrack(kShapeTrackFlavor, 3, 1);
  KeyFrameList* keys = source.GetTrackList()->GetKeyFrameList(1);
  keys->AddKeyFrame(0.5f);
  Bytes record = Written([&](Stream& s) { s << source; });
  // The duration written is the test host's 30 frames; the record says 7.
  ASSERT_EQ(Bytes(record.begin() + 6, record.begin() + 10), B32(30));
  const Bytes seven = B32(7);
  std::copy(seven.begin(), seven.end(), record.begin() + 6);
  AdoptingHost adopting;
  adopting.InitTotal(30);
  EffectContext c(&adopting, false);
  ASSERT_EQ(ReadRecord(c, record), noErr);
  EXPECT_EQ(adopting.GetTotalsSet(), (std::vector<int32_t>{7}));
  EXPECT_EQ(adopting.GetTotal(), 7);
  // 0.5 of 7 frames is frame 4 (3.5 rounded away from zero).
  EXPECT_EQ(Effect(c), (std::vector<std::string>{"shap3* 0 0.571429 1"}));
  // A host that keeps its own duration snaps them to its own frames.
  TestHost keeping;
  EffectContext d(&keeping, false);
  ASSERT_EQ(ReadRecord(d, record), noErr);
  EXPECT_EQ(keeping.GetTotalsSet(), (std::vector<int32_t>{7}));
  EXPECT_EQ(Effect(d), (std::vector<std::string>{"shap3* 0 0.5 1"}));
}

TEST_F(EffectContextTest, RecordsBeforeVersion11CarryNoDuration) {
  // Versions 1 to 14 carry no magic, so none of them is read past the version;
  // the duration is read from 11 on by records that do.
  auto c = Read(Cat({B16(10), PStr("Ten"), kNoTracks}));
  EXPECT_TRUE(host.GetTotalsSet().empty());
  EXPECT_EQ(host.GetAlerts(), (std::vector<int16_t>{13}));
}

TEST_F(EffectContextTest, ANameOf255CharactersRoundTrips) {
  const std::string longName(255, 'n');
  auto c = Read(Cat({B16(16), kVTrv, B32(30), PStr(longName), kNoTracks, {0}}));
  EXPECT_EQ(host.GetError(), 0);
  EXPECT_EQ(Name(c->GetEffectName()), longName);
  const Bytes written = Written([&](Stream& s) { s << *c; });
  EXPECT_EQ(Bytes(written.begin() + 10, written.begin() + 10 + 256), PStr(longName));
}

TEST_F(EffectContextTest, NamesAreCleanedOfCharactersThatNoFileNameMayHold) {
  EffectContext c(&host, false);
  const unsigned char name[] =
      "\x0C"
      "a:b/c\"*<>?\\|";
  c.SetEffectName(name);
  EXPECT_EQ(Name(c.GetEffectName()), "a-b-c-------");
  // A name read from a record is cleaned too.
  auto d = Read(Cat({B16(16), kVTrv, B32(30), PStr("Blue/Red: 2"), kNoTracks, {0}}));
  EXPECT_EQ(Name(d->GetEffectName()), "Blue-Red- 2");
}

// An error recorded before the record is read keeps the tracks; the name and
// the settings file are still taken.
TEST_F(EffectContextTest, AHostErrorKeepsTheTracksButTakesTheNameAndFile) {
  EffectContext c(&host, false);
  c.GetTrackList()->AddTrack(kShapeTrackFlavor, 4, 1);
  EffectTrackList* before = c.GetTrackList();
  host.SetError(-108);
  FileDescriptor file("C:\\kept.vkx");
  const Bytes record =
      Cat({B16(16), kVTrv, B32(30), PStr("Named"), kTwoTracks, {1}, Written([&](Stream& s) { s << file; })});
  Held settings(Prepared(record));
  EXPECT_EQ(c.ReadSettings(settings.Get()), 0);
  EXPECT_EQ(c.GetTrackList(), before);
  EXPECT_EQ(Tracks(c), (std::vector<std::string>{"shap4"}));
  EXPECT_EQ(Name(c.GetEffectName()), "Named");
  FileDescriptor read;
  EXPECT_TRUE(c.GetFileDescriptor(read));
  EXPECT_TRUE(read == file);
}

// A record that does not read whole changes nothing of an effect that exists.
TEST_F(EffectContextTest, ASettingsStreamThatEndsInAnErrorLeavesTheEffect) {
  EffectContext c(&host, false);
  c.GetTrackList()->AddTrack(kShapeTrackFlavor, 4, 1);
  EffectTrackList* before = c.GetTrackList();
  const unsigned char name[] =
      "\x04"
      "Mine";
  c.SetEffectName(name);
  FileDescriptor mine("C:\\mine.vkx");
  c.SetFileDescriptor(mine);
  FileDescriptor other("C:\\other.vkx");
  const Bytes record =
      Prepared(Cat({B16(16), kVTrv, B32(30), PStr("Other"), kTwoTracks, {1}, Written([&](Stream& s) { s << other; })}));
  for (size_t n = 0; n < record.size(); ++n) {
    Held settings(Bytes(record.begin(), record.begin() + ptrdiff_t(n)));
    EXPECT_NE(c.ReadSettings(settings.Get()), 0) << n;
    EXPECT_EQ(c.GetTrackList(), before) << n;
    EXPECT_EQ(Tracks(c), (std::vector<std::string>{"shap4"})) << n;
    EXPECT_EQ(Name(c.GetEffectName()), "Mine") << n;
    FileDescriptor read;
    EXPECT_TRUE(c.GetFileDescriptor(read) && read == mine) << n;
  }
  EXPECT_EQ(host.GetError(), 0);
}

TEST_F(EffectContextTest, SeededMutationsOfARecordNeverBreakTheContext) {
  FileDescriptor file("C:\\effects\\Green.vkx");
  const Bytes record =
      Cat({B16(16), kVTrv, B32(30), PStr("Green"), kTwoTracks, {1}, Written([&](Stream& s) { s << file; })});
  std::mt19937 random(35);
  for (int32_t i = 0; i < 2000; ++i) {
    Bytes b = record;
    const int32_t changes = 1 + int32_t(random() % 4);
    for (int32_t k = 0; k < changes; ++k) b[random() % b.size()] = uint8_t(random());
    if (random() % 4 == 0) b.resize(random() % b.size());
    TestHost h;
    Held settings(b);
    h.SetReadHandle(settings.Get());
    EffectContext c(&h, true);
    ASSERT_NE(c.GetTrackList(), nullptr);
    if (h.GetError() != 0) {
      EXPECT_EQ(Effect(c), kDefaultEffect) << i;
    } else {
      // A record that reads whole writes back what it read, and reads again.
      const Bytes again = Written([&](Stream& s) { s << c; });
      TestHost h2;
      Held settings2(again);
      h2.SetReadHandle(settings2.Get());
      EffectContext d(&h2, true);
      EXPECT_EQ(h2.GetError(), 0) << i;
      EXPECT_EQ(Written([&](Stream& s) { s << d; }), again) << i;
    }
  }
}

// ---- Failures while the context is made ----

TEST_F(EffectContextTest, AnExceptionWhileReadingLeavesAnEmptyEffect) {
  // The second of two shape tracks throws as its shape starts to read.
  int32_t reads = 0;
  TrackDoubles::Record().readHook = [&reads](BaseTrack*) {
    if (++reads == 2) throw LException(memFullErr);
  };
  const Bytes twoShapes = TrackDoubles::List(2, {TrackDoubles::Typed(kShapeTrackFlavor, TrackDoubles::Shape(3)),
                                                 TrackDoubles::Typed(kShapeTrackFlavor, TrackDoubles::Shape(4))});
  auto c = Read(Cat({B16(16), kVTrv, B32(30), PStr("Lost"), twoShapes, {0}}));
  ASSERT_NE(c->GetTrackList(), nullptr);
  EXPECT_EQ(c->GetTrackList()->CountTracks(), 0);
  // Every track made went again.
  EXPECT_EQ(TrackDoubles::Record().made, 1);
  EXPECT_EQ(TrackDoubles::Record().destroyed, 1);
  EXPECT_EQ(Name(c->GetEffectName()), "Untitled");
  EXPECT_EQ(host.GetError(), 0);
}

TEST_F(EffectContextTest, AContextWithoutAListRendersNothingAndWritesAnEmptyOne) {
  host.SetFrameSize(4, 2);
  EffectContext c(&host, true);
  c.SetFilterList(nullptr);
  EXPECT_EQ(c.GetTrackList(), nullptr);
  EXPECT_EQ(c.GetItemCount(), 0);
  EXPECT_EQ(c.DoEffect(0), 0);
  EXPECT_EQ(Written([&](Stream& s) { s << c; }), Cat({B16(16), kVTrv, B32(30), PStr("Untitled"), kNoTracks, {0}}));
}

TEST_F(EffectContextTest, AllocationFailuresWhileReadingEndInAWholeEffectOrTheDefault) {
  FileDescriptor file("C:\\effects\\Sweep.vkx");
  const Bytes record =
      Cat({B16(16), kVTrv, B32(30), PStr("Sweep"), kTwoTracks, {1}, Written([&](Stream& s) { s << file; })});
  for (int32_t skip = 0;; ++skip) {
    TestHost h;
    Held settings(record);
    h.SetReadHandle(settings.Get());
    bool reached;
    {
      StMemoryFaults faults(skip, 1);
      EffectContext c(&h, true);
      reached = UMemoryFaults::Pending() == 0;
      UMemoryFaults::Reset();
      if (h.GetError() != 0) {
        // A stream that met the refusal.
        EXPECT_EQ(h.GetError(), -108) << skip;
        EXPECT_EQ(Effect(c), kDefaultEffect) << skip;
        EXPECT_FALSE(c.WasCutShort()) << skip;
      } else if (Tracks(c).empty()) {
        // A refusal thrown while reading: the empty effect, which the
        // context tells of.
        ASSERT_NE(c.GetTrackList(), nullptr) << skip;
        EXPECT_EQ(Name(c.GetEffectName()), "Untitled") << skip;
        EXPECT_TRUE(c.WasCutShort()) << skip;
      } else {
        EXPECT_FALSE(c.WasCutShort()) << skip;
        EXPECT_EQ(Tracks(c), (std::vector<std::string>{"shap3", "filt7"})) << skip;
        EXPECT_EQ(Name(c.GetEffectName()), "Sweep") << skip;
      }
    }
    if (!reached) break;
    ASSERT_LT(skip, 2000);
  }
}

// ---- A context inside another ----

TEST_F(EffectContextTest, AContextMadeFromAnotherBelongsToIt) {
  host.SetFrameSize(8, 4);
  EffectContext outer(&host, false);
  const unsigned char name[] =
      "\x05"
      "Outer";
  outer.SetEffectName(name);
  EffectContext inner(&outer);
  EXPECT_EQ(inner.GetContext(), &outer);
  EXPECT_EQ(inner.GetHost(), &host);
  EXPECT_EQ(inner.GetEditorHost(), &host);
  EXPECT_EQ(Name(inner.GetEffectName()), "Outer");
  EXPECT_EQ(inner.GetNodeState(), 0x1A);
  EXPECT_EQ(inner.GetPixMap().GetBaseAddr(), host.GetDestFrame().GetBaseAddr());
  // Its tracks belong to the outer context, also those it reads.
  EXPECT_EQ(inner.GetTrackList()->GetContext(), &outer);
  EXPECT_EQ(inner.GetTrackList()->GetOwner(), &inner);
  Held settings(Prepared(Cat({B16(16), kVTrv, B32(30), PStr("Pasted"), kTwoTracks, {0}})));
  EXPECT_EQ(inner.ReadSettings(settings.Get()), 0);
  EXPECT_EQ(inner.GetTrackList()->GetContext(), &outer);
  EXPECT_EQ(inner.GetTrackList()->GetOwner(), &inner);
  EXPECT_EQ(Tracks(inner), (std::vector<std::string>{"shap3", "filt7"}));
  for (int16_t i = 1; i <= 2; ++i) {
    BaseTrack* track = inner.GetTrackList()->GetBaseTrack(i);
    EXPECT_EQ(track->GetContext(), &outer);
    EXPECT_EQ(track->GetKeyFrameList()->GetContext(), &outer);
    EXPECT_EQ(track->GetMaskChannel()->GetContext(), &outer);
    EXPECT_EQ(track->GetParentTrackList(), inner.GetTrackList());
  }
  EXPECT_EQ(Tracks(outer), std::vector<std::string>());
}

// ---- Media ----

TEST_F(EffectContextTest, MediaGoAtTheHeadOfTheListAndWithTheContext) {
  int32_t gone = 0;
  {
    EffectContext c(&host, false);
    MediumDouble* first = new MediumDouble(&c, &gone);
    c.AddMedia(first);
    EXPECT_EQ(c.GetMediaList(), first);
    MediumDouble* second = new MediumDouble(&c, &gone);
    // Not linked to the head: refused, the list unchanged.
    EXPECT_EQ(ThrownCode([&] { c.AddMedia(second); }), err_AssertFailed);
    EXPECT_EQ(c.GetMediaFirst(), first);
    second->SetNext(first);
    c.AddMedia(second);
    EXPECT_EQ(c.GetMediaFirst(), second);
    EXPECT_EQ(second->GetNext(), first);
    EXPECT_EQ(ThrownCode([&] { c.AddMedia(nullptr); }), err_NilPointer);
    EXPECT_EQ(gone, 0);
  }
  EXPECT_EQ(gone, 2);
}

TEST_F(EffectContextTest, TheDefaultEffectNeedsAList) {
  EffectContext c(&host, false);
  // A missing list is made again when memory allows.
  c.SetFilterList(nullptr);
  c.ResetToDefaultEffect();
  ASSERT_NE(c.GetTrackList(), nullptr);
  EXPECT_EQ(Effect(c), kDefaultEffect);
  c.SetFilterList(nullptr);
  StMemoryFaults faults(0, 1);  // the new list's track array
  EXPECT_EQ(ThrownCode([&] { c.ResetToDefaultEffect(); }), memFullErr);
  EXPECT_EQ(c.GetTrackList(), nullptr);
}

// ---- Rendering ----

class DoEffectTest : public EffectContextTest {
 protected:
  DoEffectTest() {
    host.SetFrameSize(6, 3);
    host.GetDestFrame().Fill(host.GetDestFrame().Box(), Pix32::FromValue(0x80FF4020));
  }
  static Pix32 At(const PixWorld& w) { return w.RowAddress(1)[2]; }
};

TEST_F(DoEffectTest, TheBackgroundIsTransparentInSetUpAndOpaqueOnlyForOpaqueHosts) {
  struct Case {
    TestHost::Request request;
    bool opaque;
    uint32_t pixel;
  } cases[] = {
      {TestHost::kSetUp, true, 0x00000000},
      {TestHost::kSetUp, false, 0x00000000},
      {TestHost::kExecute, true, 0xFF000000},
      {TestHost::kExecute, false, 0x00000000},
  };
  for (const Case& k : cases) {
    host.SetRequest(k.request);
    host.SetRenderOpaque(k.opaque);
    EffectContext c(&host, false);
    host.GetDestFrame().Fill(host.GetDestFrame().Box(), Pix32::FromValue(0x80FF4020));
    host.NoteDestinationDrawn(false);
    c.DrawBackground();
    EXPECT_EQ(At(host.GetDestFrame()).Value(), k.pixel);
    // The host is told the frame is covered: it need not clear it.
    EXPECT_TRUE(host.DestinationDrawn());
    host.GetDestFrame().Fill(host.GetDestFrame().Box(), Pix32::FromValue(0x80FF4020));
    host.NoteDestinationDrawn(false);
    c.DoEffect(1);
    EXPECT_EQ(At(host.GetDestFrame()).Value(), k.pixel);
    EXPECT_TRUE(host.DestinationDrawn());
  }
}

TEST_F(DoEffectTest, TheTracksRenderIntoTheFrameAndTheHostsErrorIsAnswered) {
  EffectContext c(&host, false);
  c.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  TrackDoubles::AddRecordingFilter(c.GetTrackList(), 2);
  EXPECT_EQ(c.DoEffect(0), 0);
  // From the last track to the first.
  EXPECT_EQ(TrackDoubles::Record().processed,
            (std::vector<const BaseTrack*>{c.GetTrackList()->GetBaseTrack(2), c.GetTrackList()->GetBaseTrack(1)}));
  host.SetError(-39);
  EXPECT_EQ(c.DoEffect(0), -39);
  // A frame without pixels renders no tracks.
  TestHost bare;
  EffectContext d(&bare, false);
  d.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  TrackDoubles::Record().processed.clear();
  EXPECT_EQ(d.DoEffect(0), 0);
  EXPECT_TRUE(TrackDoubles::Record().processed.empty());
}

TEST_F(DoEffectTest, TheFrameIsClippedToNTSCSafeColoursWhenThePreferencesAskForIt) {
  host.SetRenderOpaque(true);
  EffectContext c(&host, false);
  c.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  TrackDoubles::Record().processHook = [](BaseTrack* track) {
    PixWorld& frame = track->GetDestPixMap();
    frame.Fill(frame.Box(), Pix32::FromValue(0xFFFFFFFF));
  };
  c.DoEffect(0);
  EXPECT_EQ(At(host.GetDestFrame()).Value(), 0xFFFFFFFFu);
  host.GetPrefs().ntscSafe = 1;
  c.DoEffect(0);
  TrackDoubles::Record().processHook = nullptr;
  EXPECT_EQ(At(host.GetDestFrame()).Value(), 0xFFEBEBEBu);
  c.DoEffect(0);
  EXPECT_EQ(At(host.GetDestFrame()).Value(), 0xFF101010u);
}

TEST_F(DoEffectTest, TheWaitCursorShowsOnlyForAnAudibleRenderDuringSetUp) {
  const HCURSOR cross = LoadCursor(nullptr, IDC_CROSS);
  const HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  struct Case {
    TestHost::Request request;
    uint8_t quiet;
    HCURSOR during;
  } cases[] = {
      {TestHost::kSetUp, 0, wait},
      {TestHost::kSetUp, 1, cross},
      {TestHost::kExecute, 0, cross},
  };
  static HCURSOR sDuring;
  TrackDoubles::Record().processHook = [](BaseTrack*) { sDuring = GetCursor(); };
  for (const Case& k : cases) {
    host.SetRequest(k.request);
    EffectContext c(&host, false);
    c.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
    SetCursor(cross);
    sDuring = nullptr;
    c.DoEffect(k.quiet);
    EXPECT_EQ(sDuring, k.during) << int(k.request) << int(k.quiet);
    EXPECT_EQ(GetCursor(), cross);
  }
  // The cursor comes back also when rendering throws.
  host.SetRequest(TestHost::kSetUp);
  EffectContext c(&host, false);
  c.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  SetCursor(cross);
  TrackDoubles::Record().processHook = [](BaseTrack*) { throw LException(memFullErr); };
  EXPECT_EQ(ThrownCode([&] { c.DoEffect(0); }), memFullErr);
  TrackDoubles::Record().processHook = nullptr;
  EXPECT_EQ(GetCursor(), cross);
  SetCursor(nullptr);
}

// ---- Files ----

class EffectFileTest : public EffectContextTest {
 protected:
  EffectFileTest() : tree("context"), savedDialog(FileDescriptor::sSaveDialog), savedDirty(sSettingsDirty) {
    host.SetRequest(TestHost::kSetUp);
    EditorHost::sHostNeedsUpdate = false;
    sChosen.clear();
    sAsked = 0;
    FileDescriptor::sSaveDialog = &Choose;
  }
  ~EffectFileTest() override {
    FileDescriptor::sSaveDialog = savedDialog;
    sSettingsDirty = savedDirty;
    EditorHost::sHostNeedsUpdate = false;
  }

  // Loads `bytes` as a prepared-effect file into an effect of one shape
  // track in set-up at 30 frames: the file is refused with exactly
  // `alerts`, no box beside them, and the effect and the host as they were.
  void ExpectRefusedWith(const Bytes& bytes, const std::vector<int16_t>& alerts, const std::string& what) {
    const std::string path = tree.AddFile("Cut.vkx", bytes);
    TestHost h;
    h.SetRequest(TestHost::kSetUp);
    h.InitTotal(30);
    EffectContext c(&h, false);
    c.GetTrackList()->AddTrack(kShapeTrackFlavor, 4, 1);
    Captured::Clear();
    EXPECT_FALSE(c.LoadFile(FileDescriptor(path.c_str()))) << what;
    EXPECT_EQ(h.GetAlerts(), alerts) << what;
    EXPECT_TRUE(Captured::Boxes().empty()) << what;
    EXPECT_EQ(Tracks(c), (std::vector<std::string>{"shap4"})) << what;
    EXPECT_EQ(Name(c.GetEffectName()), "Untitled") << what;
    EXPECT_TRUE(h.GetTotalsSet().empty()) << what;
    EXPECT_EQ(h.GetTotal(), 30) << what;
    EXPECT_EQ(h.GetError(), 0) << what;
    EXPECT_FALSE(EditorHost::sHostNeedsUpdate) << what;
  }

  static Bytes Content(const std::string& path) {
    Bytes b;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return b;
    uint8_t buffer[4096];
    DWORD done = 0;
    while (ReadFile(f, buffer, sizeof buffer, &done, nullptr) && done > 0) b.insert(b.end(), buffer, buffer + done);
    CloseHandle(f);
    return b;
  }

  // The save dialog of the tests: chooses sChosen, or cancels when it is empty.
  static bool Choose(HWND, Handle& path, DlgFileType type) {
    ++sAsked;
    EXPECT_EQ(type, kSettingsFileType);
    if (sChosen.empty()) return false;
    Handle chosen = NewHandle(int32_t(sChosen.size() + 1));
    if (chosen == nullptr || *chosen == nullptr) {
      DisposeHandle(chosen);
      return false;
    }
    (*chosen)[0] = char(sChosen.size());
    std::memcpy(*chosen + 1, sChosen.data(), sChosen.size());
    DisposeHandle(path);
    path = chosen;
    return true;
  }

  static std::string sChosen;
  static int32_t sAsked;
  TempTree tree;
  bool (*savedDialog)(HWND, Handle&, DlgFileType);
  uint8_t savedDirty;
};
std::string EffectFileTest::sChosen;
int32_t EffectFileTest::sAsked = 0;

TEST_F(EffectFileTest, APreparedEffectLoadsIntoTheRunningContext) {
  EffectContext c(&host, false);
  const std::string path = tree.AddFile(
      "Blue.vkx", Prepared(Cat({B16(16), kVTrv, B32(30), PStr("Blue"), kTwoTracks, {0}}), "Blue wipe", 45));
  FileDescriptor file(path.c_str());
  EXPECT_TRUE(c.LoadFile(file));
  EXPECT_TRUE(EditorHost::sHostNeedsUpdate);
  EXPECT_EQ(Name(c.GetEffectName()), "Blue");
  EXPECT_EQ(Tracks(c), (std::vector<std::string>{"shap3", "filt7"}));
  FileDescriptor loaded;
  EXPECT_TRUE(c.GetFileDescriptor(loaded) && loaded == file);
  // The header went through the browser's reader.
  EXPECT_EQ(Name(CCannedEffect::mLastEffectDescription), "Blue wipe");
  EXPECT_EQ(CCannedEffect::mLastEffectDurration, 45);
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(EffectFileTest, ABareRootRecordReadsWithoutAHeader) {
  EffectContext c(&host, false);
  // A record before version 15 has no magic, so no header is looked for.
  Held settings(Cat({B16(14), PStr("x")}));
  EXPECT_EQ(c.ReadSettings(settings.Get()), 0);
  EXPECT_EQ(host.GetAlerts(), (std::vector<int16_t>{13}));
}

TEST_F(EffectFileTest, APreparedEffectThatDoesNotReadWholeNeverReplacesTheEffect) {
  EffectContext c(&host, false);
  c.GetTrackList()->AddTrack(kShapeTrackFlavor, 4, 1);
  const Bytes whole = Prepared(Cat({B16(16), kVTrv, B32(30), PStr("Broken"), kTwoTracks, {0}}));
  struct Case {
    Bytes bytes;
    std::vector<int16_t> alerts;
  } cases[] = {
      {Bytes(whole.begin(), whole.end() - 3), {kCantReadFileAlert}},
      {Bytes(whole.begin(), whole.begin() + 8), {kCantReadFileAlert}},  // inside the header
      {Prepared(Cat({B16(17), kVTrv})), {kSettingsIncompatibleAlert}},
      // Another program's record, with or without the header: its own
      // alert alone, and not taken as loaded.
      {Prepared(Cat({B16(16), B32(FourCC("VKXt")), B32(30), PStr("Other"), kTwoTracks, {0}})), {kForeignSettingsAlert}},
      {Cat({B16(14), B32(30), PStr("Old"), kTwoTracks}), {kForeignSettingsAlert}},
      // A track of a type no reader knows, refused without an alert of its
      // own: the loader's.
      {Prepared(Cat({B16(16), kVTrv, B32(30), PStr("Odd"),
                     TrackDoubles::List(1, {TrackDoubles::Typed(FourCC("odd "), TrackDoubles::Shape(3))}), {0}})),
       {kCantReadFileAlert}},
  };
  int32_t i = 0;
  for (const Case& k : cases) {
    host.ClearAlerts();
    FileDescriptor file(tree.AddFile("Broken" + std::to_string(i++) + ".vkx", k.bytes).c_str());
    EXPECT_FALSE(c.LoadFile(file)) << i;
    EXPECT_FALSE(EditorHost::sHostNeedsUpdate) << i;
    EXPECT_EQ(Tracks(c), (std::vector<std::string>{"shap4"})) << i;
    EXPECT_EQ(Name(c.GetEffectName()), "Untitled") << i;
    FileDescriptor none;
    EXPECT_FALSE(c.GetFileDescriptor(none)) << i;
    EXPECT_EQ(host.GetAlerts(), k.alerts) << i;
  }
  EXPECT_EQ(host.GetError(), 0);
}

TEST_F(EffectFileTest, AFileThatCannotBeReadChangesNothing) {
  EffectContext c(&host, false);
  FileDescriptor missing((tree / "missing.vkx").c_str());
  EXPECT_FALSE(c.LoadFile(missing));
  EXPECT_FALSE(EditorHost::sHostNeedsUpdate);
  EXPECT_EQ(Captured::Boxes().size(), 1u);  // the loader's own alert 1
  FileDescriptor none;
  EXPECT_FALSE(c.GetFileDescriptor(none));
}

// A prepared-effect file cut inside its header is a damaged file like any
// other: alert 16 alone (not the alerts of settings from another version),
// and the effect and the host as they were.
TEST_F(EffectFileTest, AFileCutInsideItsHeaderPostsAlert16AndChangesNothing) {
  const Bytes file = Prepared(Cat({B16(16), kVTrv, B32(45), PStr("Sweep"), kTwoTracks, {0}}));
  const size_t header = 2 + 4 + 1 + 6 + 4 + 4;
  for (size_t n = 1; n < header; ++n)
    ExpectRefusedWith(Bytes(file.begin(), file.begin() + ptrdiff_t(n)), {kCantReadFileAlert}, std::to_string(n));
}

// A prepared-effect file with a whole header and its settings cut anywhere
// (none at all, inside the root record's version or magic, inside its
// tracks) is a damaged file: one message, alert 16, and not the message of
// settings from a newer version or from another program. A record of a
// newer version shows its own message alone.
TEST_F(EffectFileTest, AFileCutAfterItsHeaderShowsOneMessageThatItIsDamaged) {
  const Bytes record = Cat({B16(16), kVTrv, B32(45), PStr("Sweep"), kTwoTracks, {0}});
  const Bytes file = Prepared(record);
  const size_t header = file.size() - record.size();
  struct Case {
    Bytes bytes;
    std::vector<int16_t> alerts;
    std::string what;
  };
  std::vector<Case> cases;
  for (size_t n = header; n < file.size(); ++n)
    cases.push_back({Bytes(file.begin(), file.begin() + ptrdiff_t(n)), {kCantReadFileAlert}, "cut at " + std::to_string(n)});
  cases.push_back({Prepared(Cat({B16(17), kVTrv, B32(45), PStr("Newer"), kTwoTracks, {0}})),
                   {kSettingsIncompatibleAlert}, "a newer version"});
  for (const Case& k : cases) ExpectRefusedWith(k.bytes, k.alerts, k.what);
}

// Every cut and 10,000 seeded mutations of a prepared-effect file, loaded
// into a running effect (one in 20 from a file, the others from its bytes): a file that does not load leaves the effect, its
// name and file, the host's duration and the update flag as they were and no
// block behind (the media its tracks listed go with them), and says so once
// (a cut one with alert 16, or the loader's box for an empty file); one that
// loads hands the host at most its one duration and shows at most one
// message.
TEST_F(EffectFileTest, DamagedPreparedEffectFilesLoadWholeOrChangeNothing) {
  FileDescriptor settingsFile("C:\\effects\\Fuzz.vkx");
  const Bytes whole = Prepared(
      Cat({B16(16), kVTrv, B32(45), PStr("Fuzz"), kTwoTracks, {1}, Written([&](Stream& s) { s << settingsFile; })}),
      "A fuzz", 45);
  const std::string path = tree / "Fuzz.vkx";
  std::unique_ptr<TestHost> h;
  std::unique_ptr<EffectContext> c;
  Bytes before;
  // A host at 30 frames in set-up whose effect is one shape track; its
  // alert list and the captured boxes have their room before counting.
  auto fresh = [&] {
    c.reset();
    h.reset(new TestHost);
    h->SetRequest(TestHost::kSetUp);
    h->InitTotal(30);
    h->PostAlert(kCantReadFileAlert);
    h->ClearAlerts();
    c.reset(new EffectContext(h.get(), false));
    c->GetTrackList()->AddTrack(kShapeTrackFlavor, 4, 1);
    before = Written([&](Stream& s) { s << *c; });
  };
  fresh();
  Captured::Clear();
  {
    // The whole file loads, with its duration.
    ASSERT_TRUE(tree.AddFile("Fuzz.vkx", whole) == path);
    ASSERT_TRUE(c->LoadFile(FileDescriptor(path.c_str())));
    EXPECT_EQ(Tracks(*c), (std::vector<std::string>{"shap3", "filt7"}));
    EXPECT_EQ(h->GetTotalsSet(), std::vector<int32_t>{45});
    fresh();
  }
  // What a first refusal makes once for the program (the loader's and the
  // browser's first use) is made before counting.
  tree.AddFile("Fuzz.vkx", Bytes(whole.begin(), whole.begin() + 9));
  EXPECT_FALSE(c->LoadFile(FileDescriptor(path.c_str())));
  tree.AddFile("Fuzz.vkx", Bytes());
  EXPECT_FALSE(c->LoadFile(FileDescriptor(path.c_str())));
  h->ClearAlerts();
  Captured::Clear();
  int32_t loaded = 0, refused = 0, failedForms = 0, forms = 0;
  DamagedBytes::ForEachDamaged(whole, 10000, 87, [&](const Bytes& damaged, bool truncated) {
    if (failedForms > 10) return;
    const int failedBefore = DamagedBytes::FailedChecks();
    // One form in 20 is written and loaded as a file; the others are handed
    // over as the bytes the loader reads from one.
    const bool asFile = forms++ % 20 == 0;
    if (asFile) tree.AddFile("Fuzz.vkx", damaged);
    Held content(damaged);
    EditorHost::sHostNeedsUpdate = false;
    Captured::Clear();
    const int64_t live = LiveAllocations();
    bool ok;
    {
      FileDescriptor file(path.c_str());
      ok = asFile ? c->LoadFile(file) : c->LoadFileContent(content.Get(), file);
    }
    const size_t messages = h->GetAlerts().size() + Captured::Boxes().size();
    if (ok) {
      ++loaded;
      EXPECT_FALSE(truncated) << damaged.size();
      EXPECT_TRUE(EditorHost::sHostNeedsUpdate);
      EXPECT_LE(h->GetTotalsSet().size(), 1u);
      EXPECT_LE(messages, 1u) << damaged.size();
      fresh();
    } else {
      ++refused;
      EXPECT_EQ(Written([&](Stream& s) { s << *c; }), before) << damaged.size();
      EXPECT_TRUE(h->GetTotalsSet().empty()) << damaged.size();
      EXPECT_EQ(h->GetTotal(), 30);
      EXPECT_FALSE(EditorHost::sHostNeedsUpdate);
      FileDescriptor none;
      EXPECT_FALSE(c->GetFileDescriptor(none));
      // One message, whatever refused the file; a cut file is a damaged
      // file: alert 16 (or the loader's box).
      EXPECT_EQ(messages, 1u) << damaged.size();
      if (truncated) {
        EXPECT_EQ(h->CountAlerts(kCantReadFileAlert) + int32_t(Captured::Boxes().size()), 1) << damaged.size();
      }
      h->ClearAlerts();
      Captured::Clear();
      EXPECT_EQ(LiveAllocations(), live) << "a refused file left a block";
    }
    if (DamagedBytes::FailedChecks() != failedBefore) ++failedForms;
  });
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(EffectFileTest, AllocationFailuresWhileLoadingLeaveTheEffectOrLoadItWhole) {
  const std::string path =
      tree.AddFile("Sweep.vkx", Prepared(Cat({B16(16), kVTrv, B32(30), PStr("Sweep"), kTwoTracks, {0}})));
  for (int32_t skip = 0;; ++skip) {
    EffectContext c(&host, false);
    c.GetTrackList()->AddTrack(kShapeTrackFlavor, 4, 1);
    EditorHost::sHostNeedsUpdate = false;
    FileDescriptor file(path.c_str());
    bool loaded = false, reached;
    {
      StMemoryFaults faults(skip, 1);
      // A refusal either ends the reading (false) or is thrown (-108).
      const int32_t thrown = ThrownCode([&] { loaded = c.LoadFile(file); });
      EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << skip;
      reached = UMemoryFaults::Pending() == 0;
    }
    EXPECT_EQ(EditorHost::sHostNeedsUpdate, loaded) << skip;
    if (loaded) {
      EXPECT_EQ(Tracks(c), (std::vector<std::string>{"shap3", "filt7"})) << skip;
      EXPECT_EQ(Name(c.GetEffectName()), "Sweep") << skip;
    } else {
      EXPECT_EQ(Tracks(c), (std::vector<std::string>{"shap4"})) << skip;
      EXPECT_EQ(Name(c.GetEffectName()), "Untitled") << skip;
    }
    if (!reached) break;
    ASSERT_LT(skip, 2000);
  }
}

TEST_F(EffectFileTest, SavingWritesTheBareRootRecordAndTakesTheFilesName) {
  EffectContext c(&host, false);
  EffectTrack::ResetTrackCounters();
  c.GetTrackList()->AddTrack(kShapeTrackFlavor, 4, 1);
  sChosen = tree / "My effect.vkx";
  sSettingsDirty = 1;
  c.SaveSettingsToFile(nullptr, true);
  EXPECT_EQ(sAsked, 1);
  EXPECT_EQ(sSettingsDirty, 0);
  EXPECT_EQ(Name(c.GetEffectName()), "My effect");
  EXPECT_EQ(Content(sChosen), Written([&](Stream& s) { s << c; }));
  // The new track is selected (node state 0x19) and keyed at 0 and 1.
  KeyFrameList* keys = c.GetTrackList()->GetKeyFrameList(1);
  const Bytes key0 = Written([&](Stream& s) { s << *keys->GetFrameRef(1); });
  const Bytes key1 = Written([&](Stream& s) { s << *keys->GetFrameRef(2); });
  // Made in set-up, it is named Track 1.
  const Bytes track =
      TrackDoubles::Shape(4, 0x19, Cat({B16(3), B16(2), B16(0), key0, key1}), TrackDoubles::Mask(), "Track 1");
  EXPECT_EQ(Content(sChosen),
            Cat({B16(16), kVTrv, B32(30), PStr("My effect"), B16(2), B16(1), B16(1), kShap, track, {0}}));
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(EffectFileTest, SavingAsksWhenNoFileOfTheNameExistsAndStopsWhenCancelled) {
  EffectContext c(&host, false);
  sSettingsDirty = 1;
  c.SaveSettingsToFile(nullptr, false);  // no "Untitled" here: asked, cancelled
  EXPECT_EQ(sAsked, 1);
  EXPECT_EQ(sSettingsDirty, 1);
  EXPECT_EQ(Name(c.GetEffectName()), "Untitled");
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(EffectFileTest, AFailedWriteKeepsTheOldFileAndTheDirtyFlagAndPostsAlert1) {
  EffectContext c(&host, false);
  // The chosen name is a folder: the written file cannot take its place.
  sChosen = tree.AddFolder("Taken.vkx");
  sSettingsDirty = 1;
  c.SaveSettingsToFile(nullptr, true);
  EXPECT_EQ(sSettingsDirty, 1);
  EXPECT_EQ(host.GetAlerts(), (std::vector<int16_t>{kCantOpenFileAlert}));
  EXPECT_NE(GetFileAttributesA(sChosen.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // A folder that does not exist: the file does not open.
  host.ClearAlerts();
  sChosen = tree / "nowhere\\x.vkx";
  c.SaveSettingsToFile(nullptr, true);
  EXPECT_EQ(sSettingsDirty, 1);
  EXPECT_EQ(host.GetAlerts(), (std::vector<int16_t>{kCantOpenFileAlert}));
}

TEST_F(EffectFileTest, AllocationFailuresWhileSavingNeverClearTheFlagWithoutTheWholeFile) {
  sChosen = tree.AddFile("Old.vkx", "old settings");
  const Bytes old = Content(sChosen);
  for (int32_t skip = 0;; ++skip) {
    TestHost h;
    h.SetRequest(TestHost::kSetUp);
    EffectContext c(&h, false);
    c.GetTrackList()->AddTrack(kShapeTrackFlavor, 4, 1);
    sSettingsDirty = 1;
    sAsked = 0;
    bool reached;
    {
      StMemoryFaults faults(skip, 1);
      c.SaveSettingsToFile(nullptr, true);
      reached = UMemoryFaults::Pending() == 0;
    }
    if (sSettingsDirty == 0) {
      EXPECT_TRUE(h.GetAlerts().empty()) << skip;
      EXPECT_EQ(Content(sChosen), Written([&](Stream& s) { s << c; })) << skip;
      // Put the old file back for the next step.
      tree.AddFile("Old.vkx", "old settings");
    } else {
      EXPECT_EQ(Content(sChosen), old) << skip;
      // Either the dialog found no memory (a cancel) or alert 1.
      EXPECT_TRUE(h.GetAlerts().empty() || h.GetAlerts() == std::vector<int16_t>{kCantOpenFileAlert}) << skip;
    }
    if (!reached) break;
    ASSERT_LT(skip, 2000);
  }
}

}  // namespace
