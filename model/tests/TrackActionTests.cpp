/*
 * Checks byte for byte how effect options, and the action record that holds them, are read from
 * and written to big-endian streams. The options tests drive EffectOptions and the older
 * sixteen-byte form on their own. The action tests go through a fixture that reads an action from
 * bytes, reports the stream's error and position, and writes the action back for comparison.
 * Failures are expected in the stream's error state, with whatever was read before the failure
 * still in the object. The last test cuts and alters a full record to show that reading still
 * comes to an end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "BaseTrack.h"
#include "EffectContext.h"
#include "EffectOptions.h"
#include "KeyFrameList.h"
#include "ParamTreeNode.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "TrackAction.h"
#include "TrackDoubleRecords.h"

namespace {

// A track that works through one action, which answers its options to the
// track's keyframes.
typedef TrackDoubles::BareTrack TrackDouble;

using StreamBytes::Bytes;
using StreamBytes::Cat;
using StreamBytes::Written;

const Bytes kEmptyTag = {0x65, 0x6D, 0x70, 0x74};
// An options record without entries: a two-byte version 1, then the four-byte zero key that ends
// the list.
const Bytes kNoOptions = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

// Gives each test its own host, context and track, so options or trees read in one test cannot
// show up in another.
class TrackActionTest : public ::testing::Test {
 protected:
  TrackActionTest() : context(&host, false), track(&context, nullptr) {}

  // Reads an action from the bytes; `consumed` gets the bytes read.
  std::unique_ptr<TrackAction> Read(const Bytes& bytes, OSErr* err, int32_t* consumed = nullptr) {
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    // Reading happens in the constructor, and a failed read still yields an action. Callers
    // therefore have to look at err, and can examine what a partial read left behind.
    std::unique_ptr<TrackAction> action(new TrackAction(&in, &track));
    *err = in.GetError();
    if (consumed != nullptr) *consumed = in.GetPosition();
    return action;
  }
  Bytes Write(const TrackAction& a) {
    return Written([&](Stream& s) { a.Write(s); });
  }

  // Declaration order matters: context is built with the address of host, and track with the
  // address of context. Members are constructed in this order and destroyed in reverse, whatever
  // order an initializer list uses.
  TestHost host;
  EffectContext context;
  TrackDouble track;
};

// ---- Options ----

TEST(EffectOptionsTest, OptionsAreWrittenInAscendingKeyOrder) {
  // The keys go in descending so that the ascending output cannot come from insertion order. In
  // the expected bytes 0x2710 is 10000 and 0x2712 is 10002, each followed by its four-byte value.
  EffectOptions o;
  o.SetOption(10002, 7);
  o.SetOption(10000, 3);
  EXPECT_EQ(Written([&](Stream& s) { s << o; }),
            (Bytes{0x00, 0x01, 0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x27, 0x12, 0x00, 0x00,
                   0x00, 0x07, 0x00, 0x00, 0x00, 0x00}));
}

// SetOption ignores a key under 10000, and GetOption answers 0 for an absent key, so a zero result
// alone does not tell absent from stored zero. That is why Options() is checked as well. Setting a
// key again replaces its value.
TEST(EffectOptionsTest, KeysBelow10000AreNotOptions) {
  EffectOptions o;
  o.SetOption(9999, 1);
  EXPECT_TRUE(o.Options().empty());
  EXPECT_EQ(o.GetOption(9999), 0u);
  EXPECT_EQ(o.GetOption(10000), 0u);
  o.SetOption(10000, 0xFFFFFFFF);
  o.SetOption(10000, 0x80000001);
  EXPECT_EQ(o.GetOption(10000), 0x80000001u);
  o.SetOption(0xFFFFFFFF, 5);
  EXPECT_EQ(o.GetOption(0xFFFFFFFF), 5u);
  o.ResetOptions();
  EXPECT_TRUE(o.Options().empty());
  EXPECT_EQ(o.GetOption(10000), 0u);
}

// The limit of 10000 applies to SetOption but not to the stream reader, so key 500 survives here.
// A repeated key takes the last value read, 10 rather than 9. Options already present stay unless
// the record names them, which leaves 500, 10001 and 10005.
TEST(EffectOptionsTest, TheReaderKeepsEveryKeyAndAddsToTheOptionsThere) {
  EffectOptions o;
  o.SetOption(10001, 1);
  o.SetOption(10005, 5);
  const Bytes record = {0x00, 0x01, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x00, 0x09,  // 500 = 9
                        0x00, 0x00, 0x27, 0x11, 0x00, 0x00, 0x00, 0x02,              // 10001 = 2
                        0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x00, 0x0A,              // 500 = 10
                        0x00, 0x00, 0x00, 0x00, 0xAB};
  StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
  in >> o;
  EXPECT_EQ(in.GetError(), noErr);
  // The zero key ends the record, so the trailing 0xAB stays unread: 2 + 3 * 8 + 4 = 30 of 31
  // bytes.
  EXPECT_EQ(in.GetPosition(), int32_t(record.size()) - 1);
  EXPECT_EQ(o.GetOption(500), 10u);
  EXPECT_EQ(o.GetOption(10001), 2u);
  EXPECT_EQ(o.GetOption(10005), 5u);
  EXPECT_EQ(o.Options().size(), 3u);
}

TEST(EffectOptionsTest, ARefusedVersionStopsAfterTheVersionWithoutAnAlert) {
  TestHost host;
  for (int16_t version : {0, 2, -1}) {
    const Bytes record = {uint8_t(version >> 8), uint8_t(version), 0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0x00, 0x01,
                          0x00, 0x00, 0x00, 0x00};
    EffectOptions o;
    StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
    in >> o;
    EXPECT_EQ(in.GetError(), 5) << version;
    EXPECT_EQ(in.GetPosition(), 2) << version;
    EXPECT_TRUE(o.Options().empty()) << version;
  }
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST(EffectOptionsTest, ACutRecordKeepsOnlyTheWholeEntriesBeforeTheCut) {
  EffectOptions full;
  for (uint32_t k = 0; k < 4; ++k) full.SetOption(10000 + k, 100 + k);
  const Bytes record = Written([&](Stream& s) { s << full; });
  // The full record has 2 + 4 * 8 + 4 = 38 bytes. Even a cut at 37 leaves the closing key
  // incomplete, so each shorter length must give eofErr. With n = 17 one entry is whole, with n =
  // 18 two are. Lengths under 2 are handled apart because n - 2 would wrap around in size_t.
  for (size_t n = 0; n < record.size(); ++n) {
    StreamInPointer<BigEndian> in(record.data(), int32_t(n));
    EffectOptions o;
    in >> o;
    EXPECT_EQ(in.GetError(), eofErr) << n;
    // Entry i (key at 2 + 8i, value at 6 + 8i) is whole when its value fits.
    const size_t whole = n < 2 ? 0 : std::min<size_t>(4, (n - 2) / 8);
    ASSERT_EQ(o.Options().size(), whole) << n;
    for (uint32_t k = 0; k < whole; ++k) EXPECT_EQ(o.GetOption(10000 + k), 100 + k);
  }
}

// The old form is a signed 16-bit count followed by that many bytes. Missing values become zero,
// and a negative count acts like zero. Bytes past the sixteenth are consumed but not stored: a
// count of 0x14 = 20 moves the stream 2 + 20 = 22 bytes, which keeps it aligned for whatever
// follows.
TEST(EffectOptionsTest, TheOldFormTakesSixteenBytes) {
  struct Case {
    Bytes record;
    Bytes values;   // the 16 values read
    int32_t length;  // bytes consumed
  } cases[] = {
      {{0x00, 0x03, 1, 2, 3, 0xEE}, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5},
      {{0x00, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0xEE},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       22},
      {{0x00, 0x00, 0xEE}, Bytes(16, 0), 2},
      {{0xFF, 0xFF, 0xEE}, Bytes(16, 0), 2},
  };
  for (const Case& c : cases) {
    StreamInPointer<BigEndian> in(c.record.data(), int32_t(c.record.size()));
    EffectOptionsOld old;
    // Filling with a nonzero pattern first proves that the reader itself writes the zeros expected
    // in the unused values.
    std::memset(old.values, 0x55, sizeof old.values);
    in >> old;
    EXPECT_EQ(in.GetError(), noErr);
    EXPECT_EQ(in.GetPosition(), c.length);
    EXPECT_EQ(Bytes(old.values, old.values + 16), c.values);
  }
  // A count beyond the bytes there fails.
  const Bytes cut = {0x00, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  // Seventeen bytes follow a count of 20. All sixteen values are there, yet the read must fail
  // because the surplus bytes cannot all be skipped.
  StreamInPointer<BigEndian> in(cut.data(), int32_t(cut.size()));
  EffectOptionsOld old;
  in >> old;
  EXPECT_EQ(in.GetError(), eofErr);
}

// ---- The action record ----

TEST_F(TrackActionTest, ANewActionHasNoOptionsNoTreeAndIsNamedNone) {
  TrackAction a(nullptr, &track);
  // The current layout is a two-byte version 3, a one-byte action ID, the options record, then
  // either a parameter tree or the 'empt' tag.
  EXPECT_EQ(Write(a), Cat({{0x00, 0x03, 0x00}, kNoOptions, kEmptyTag}));
  EXPECT_EQ(a.GetActionID(), 0);
  EXPECT_EQ(a.GetTabSetID(), 0);
  EXPECT_EQ(a.GetParamTree(), nullptr);
  EXPECT_EQ(a.GetKeyFrameList(), track.GetKeyFrameList());
  EXPECT_EQ(a.GetTrack(), &track);
  // The name comes back as a Pascal string: the length is in byte 0, the text starts at byte 1 and
  // no terminating zero is relied on.
  unsigned char name[256];
  a.GetNameStr(name);
  ASSERT_EQ(name[0], 4);
  EXPECT_EQ(std::memcmp(name + 1, "None", 4), 0);
  EXPECT_EQ(TrackAction(nullptr, nullptr).GetKeyFrameList(), nullptr);
}

TEST_F(TrackActionTest, ActionOptionsReachTheTracksKeyframes) {
  const Bytes record = Cat({{0x00, 0x03, 0x07, 0x00, 0x01, 0x00, 0x00, 0x27, 0x13, 0x00, 0x00, 0x00, 0x2A,
                             0x00, 0x00, 0x00, 0x00},
                            kEmptyTag});
  OSErr err = 0;
  std::unique_ptr<TrackAction> a = Read(record, &err);
  ASSERT_EQ(err, noErr);
  // The lookups below go from the keyframe list through the track to this action, so the link must
  // be set first. Resetting the action's options then shows in the keyframe list at once, with no
  // copy to refresh.
  track.action = a.get();
  EXPECT_EQ(a->GetActionID(), 7);
  EXPECT_EQ(track.GetKeyFrameList()->GetOption(10003), 42u);
  a->ResetOptions();
  EXPECT_EQ(track.GetKeyFrameList()->GetOption(10003), 0u);
  EXPECT_EQ(Write(*a), Cat({{0x00, 0x03, 0x07}, kNoOptions, kEmptyTag}));
}

TEST_F(TrackActionTest, AVersionOneRecordTurnsTheOldOptionsIntoKeys) {
  const Bytes record = {0x00, 0x01, 0x05, 0x00, 0x03, 1, 2, 3, 0xEE};
  OSErr err = 0;
  int32_t consumed = 0;
  std::unique_ptr<TrackAction> a = Read(record, &err, &consumed);
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(consumed, 8);  // no tree tag in a version-1 record
  EXPECT_EQ(a->GetActionID(), 5);
  const EffectOptions& o = a->GetOptions();
  // Three values were stored, but all sixteen slots become keys, slot i as 10000 + i, zeros
  // included. GetOption cannot show those zero entries, so the size is checked too.
  EXPECT_EQ(o.Options().size(), 16u);
  EXPECT_EQ(o.GetOption(10000), 1u);
  EXPECT_EQ(o.GetOption(10001), 2u);
  EXPECT_EQ(o.GetOption(10002), 3u);
  for (uint32_t k = 10003; k <= 10015; ++k) EXPECT_EQ(o.GetOption(k), 0u) << k;
  EXPECT_EQ(o.GetOption(10016), 0u);
  // Written back as a version-3 record with all sixteen keys.
  const Bytes back = Write(*a);
  // Header 3, options version 2, sixteen entries of 8, closing key 4 and 'empt' tag 4 make 141
  // bytes.
  EXPECT_EQ(back.size(), 3u + 2 + 16 * 8 + 4 + 4);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 3), (Bytes{0x00, 0x03, 0x05}));
}

TEST_F(TrackActionTest, AVersionTwoRecordHasNoTreeTag) {
  const Bytes record = Cat({{0x00, 0x02, 0x01}, kNoOptions, {0x70, 0x74, 0x61, 0x62}});
  OSErr err = 0;
  int32_t consumed = 0;
  Read(record, &err, &consumed);
  EXPECT_EQ(err, noErr);
  // Version 2 ends after the options, 3 + 6 = 9 bytes. The four bytes behind them spell a tree
  // tag, and a reader that looked for a tree would consume them.
  EXPECT_EQ(consumed, 9);
}

TEST_F(TrackActionTest, AStoredParameterTreeTravelsWithTheSettings) {
  KeyFrameList* keys = track.GetKeyFrameList();
  ParamTabNode tree(keys, 1);
  tree.InsertNode(new ParamNode(keys, 3));
  ParamTabNode* inner = new ParamTabNode(keys, 2);
  inner->InsertNode(new ParamNode(keys, 13));
  tree.InsertNode(inner);
  const Bytes treeBytes = Written([&](Stream& s) { tree.WriteNode(s); });
  const Bytes record = Cat({{0x00, 0x03, 0x02}, kNoOptions, treeBytes});

  OSErr err = 0;
  int32_t consumed = 0;
  std::unique_ptr<TrackAction> a = Read(record, &err, &consumed);
  ASSERT_EQ(err, noErr);
  EXPECT_EQ(consumed, int32_t(record.size()));
  EXPECT_EQ(Write(*a), record);
  // Nothing walks the tree: the accessor answers none.
  EXPECT_EQ(a->GetParamTree(), nullptr);

  // Reading again with 'empt' keeps the tree.
  const Bytes emptyRecord = Cat({{0x00, 0x03, 0x02}, kNoOptions, kEmptyTag});
  StreamInPointer<BigEndian> in(emptyRecord.data(), int32_t(emptyRecord.size()));
  // This reads into the same action rather than a new one, because only an action that already
  // holds a tree can show that 'empt' leaves it in place.
  a->Read(in);
  EXPECT_EQ(in.GetError(), noErr);
  EXPECT_EQ(Write(*a), record);
}

TEST_F(TrackActionTest, ATreeOfAnotherVersionIsDroppedAndTheRecordFails) {
  KeyFrameList* keys = track.GetKeyFrameList();
  ParamTabNode tree(keys, 1);
  tree.InsertNode(new ParamNode(keys, 3));
  Bytes treeBytes = Written([&](Stream& s) { tree.WriteNode(s); });
  treeBytes[5] = 2;  // the tab's version
  const Bytes record = Cat({{0x00, 0x03, 0x02}, kNoOptions, treeBytes});
  OSErr err = 0;
  std::unique_ptr<TrackAction> a = Read(record, &err);
  EXPECT_EQ(err, 5);
  EXPECT_TRUE(host.GetAlerts().empty());
  // The ID and options were read before the tree failed and are kept; with the tree dropped, the
  // action writes 'empt' in its place.
  EXPECT_EQ(Write(*a), Cat({{0x00, 0x03, 0x02}, kNoOptions, kEmptyTag}));
}

TEST_F(TrackActionTest, ARefusedActionVersionStopsSilentlyAndTheEnclosingRecordFails) {
  for (int16_t version : {0, 4, -3}) {
    const Bytes record = Cat({{uint8_t(version >> 8), uint8_t(version), 0x09}, kNoOptions, kEmptyTag});
    OSErr err = 0;
    int32_t consumed = 0;
    std::unique_ptr<TrackAction> a = Read(record, &err, &consumed);
    EXPECT_EQ(err, 5) << version;
    // The version is checked before anything else is taken, so reading stops after two bytes and
    // the ID 9 in the record does not reach the action.
    EXPECT_EQ(consumed, 2) << version;
    EXPECT_EQ(a->GetActionID(), 0) << version;
  }
  // Options of a refused version inside an action: the action's reader stops
  // there and the stream keeps the error.
  const Bytes record = {0x00, 0x03, 0x09, 0x00, 0x02, 0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0x00, 0x01,
                        0x00, 0x00, 0x00, 0x00, 0x65, 0x6D, 0x70, 0x74};
  OSErr err = 0;
  int32_t consumed = 0;
  std::unique_ptr<TrackAction> a = Read(record, &err, &consumed);
  EXPECT_EQ(err, 5);
  // Two bytes of action version, one of ID and two of options version are consumed. The entry for
  // key 10000 behind them is not read.
  EXPECT_EQ(consumed, 5);
  EXPECT_TRUE(a->GetOptions().Options().empty());
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(TrackActionTest, DamagedRecordsReadWithoutHarm) {
  KeyFrameList* keys = track.GetKeyFrameList();
  TrackAction source(nullptr, &track);
  for (uint32_t k = 0; k < 5; ++k) source.GetOptions().SetOption(10000 + 3 * k, k * 77);
  const Bytes treeBytes = [&] {
    ParamTabNode tree(keys, 1);
    for (uint32_t id = 1; id <= 3; ++id) tree.InsertNode(new ParamNode(keys, id));
    tree.InsertNode(new ParamTabNode(keys, 4));
    return Written([&](Stream& s) { tree.WriteNode(s); });
  }();
  const Bytes head = Write(source);
  // The source action has no tree, so its last four bytes are the 'empt' tag. Replacing them with
  // the tree's bytes gives a record that exercises both options and nested nodes.
  const Bytes record = Cat({Bytes(head.begin(), head.end() - 4), treeBytes});

  OSErr err = 0;
  ASSERT_EQ(Write(*Read(record, &err)), record);
  ASSERT_EQ(err, noErr);
  for (size_t n = 0; n < record.size(); ++n) {
    Read(Bytes(record.begin(), record.begin() + n), &err);
    EXPECT_NE(err, noErr) << n;
  }
  // Seeded byte changes: every record reads to an end, and one read without
  // an error writes back what it reads again.
  uint32_t seed = 33;
  for (int32_t round = 0; round < 3000; ++round) {
    Bytes bad = record;
    const int32_t changes = 1 + round % 4;
    for (int32_t c = 0; c < changes; ++c) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of this kind of generator repeat with short periods, so the position and the
      // new byte are both taken from higher bits.
      const size_t at = (seed >> 8) % bad.size();
      seed = seed * 1103515245u + 12345u;
      bad[at] = uint8_t(seed >> 16);
    }
    int32_t consumed = 0;
    std::unique_ptr<TrackAction> a = Read(bad, &err, &consumed);
    EXPECT_LE(consumed, int32_t(bad.size()));
    if (err != noErr) continue;
    const Bytes written = Write(*a);
    OSErr again = 0;
    // The comparison is with the rewritten bytes, not the damaged ones: a changed key may be out
    // of order or a duplicate, and writing sorts and merges such entries. One write must reach a
    // form that further reads and writes leave alone.
    EXPECT_EQ(Write(*Read(written, &again)), written) << round;
    EXPECT_EQ(again, noErr) << round;
  }
}

}  // namespace
