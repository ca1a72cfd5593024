// The channel list of a shape track, over the channel doubles of
// TrackDoubles.h (record: int16 9, int16 face flip, node, mask).
#include <gtest/gtest.h>

#include <memory>

#include "AllocationHooks.h"
#include "BaseMedia.h"
#include "Channel.h"
#include "ChannelList.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TrackDoubleRecords.h"
#include "UMemoryFaults.h"

namespace {

using StreamBytes::B16;
using StreamBytes::Bytes;
using StreamBytes::Cat;
using StreamBytes::Written;
using TrackDoubles::ChannelRecord;
using TrackDoubles::Record;

class ChannelListTest : public ::testing::Test {
 protected:
  ChannelListTest() : context(&host, false) {
    TrackDoubles::ResetRecords();
    context.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
    track = static_cast<EffectTrack*>(context.GetTrackList()->GetBaseTrack(1));
  }
  ~ChannelListTest() override { TrackDoubles::ResetRecords(); }

  // Reads the bytes into the list; answers the stream's error.
  static OSErr Read(ChannelList& list, const Bytes& bytes, int32_t* consumed = nullptr) {
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    in >> list;
    if (consumed != nullptr) *consumed = in.GetPosition();
    return in.GetError();
  }
  // Every channel holds one reference to its medium.
  int32_t ChannelsAlive() const {
    int32_t references = 0;
    for (BaseMedia* m = context.GetMediaFirst(); m != nullptr; m = m->GetNext()) references += BaseMedia::RefCount(m);
    return references;
  }

  TestHost host;
  EffectContext context;
  EffectTrack* track = nullptr;
};

TEST_F(ChannelListTest, AVersion3RecordReadsItsChannelsInOrderAndWritesThemBack) {
  ChannelList list(&context, 0, track);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(Written([&](Stream& s) { s << list; }), Cat({B16(3), B16(0)}));
  const Bytes two = Cat({B16(3), B16(2), ChannelRecord(0x18), ChannelRecord(0x08)});
  EXPECT_EQ(Read(list, two), noErr);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetChannel(1)->GetNumber(), 1);
  EXPECT_EQ(list.GetChannel(2)->GetNumber(), 2);
  EXPECT_EQ(list.GetChannel(2)->GetNodeState(), 0x08);
  EXPECT_EQ(list.GetChannel(1)->GetTrack(), track);
  EXPECT_EQ(list.GetChannel(0), nullptr);
  EXPECT_EQ(list.GetChannel(3), nullptr);
  EXPECT_EQ(Written([&](Stream& s) { s << list; }), two);
  // A count of 0 reads no channel record and empties the list.
  int32_t consumed = 0;
  EXPECT_EQ(Read(list, Cat({B16(3), B16(0), ChannelRecord()}), &consumed), noErr);
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(ChannelListTest, AVersion1RecordHoldsSixChannelsAndKeepsTheFirstCount) {
  ChannelList list(&context, 0, track);
  Bytes six;
  for (int i = 0; i < 6; ++i) six = Cat({six, ChannelRecord()});
  const int32_t before = ChannelsAlive();
  const Bytes record = Cat({B16(1), B16(2), B16(0), six});
  int32_t consumed = 0;
  EXPECT_EQ(Read(list, Cat({record, Bytes{0xEE}}), &consumed), noErr);
  EXPECT_EQ(consumed, int32_t(record.size()));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(ChannelsAlive(), before + 2);
  // Version 2 carries the unused word but only the counted records.
  EXPECT_EQ(Read(list, Cat({B16(2), B16(1), B16(0), ChannelRecord()}), &consumed), noErr);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(consumed, 6 + int32_t(ChannelRecord().size()));
}

TEST_F(ChannelListTest, ARefusedVersionKeepsTheChannelsAndACutRecordStopsAtTheChannel) {
  ChannelList list(&context, 0, track);
  list.ChangeChannelCount(3);
  EXPECT_EQ(Read(list, Cat({B16(4), B16(1), ChannelRecord()})), kRecordRefusedErr);
  EXPECT_EQ(list.GetCount(), 3);
  // Version 3: the channel cut short stays as read so far.
  const Bytes two = Cat({B16(3), B16(2), ChannelRecord(), ChannelRecord()});
  EXPECT_NE(Read(list, Bytes(two.begin(), two.end() - 3)), noErr);
  EXPECT_EQ(list.GetCount(), 2);
  // Version 1: the channel cut short goes.
  Bytes six;
  for (int i = 0; i < 6; ++i) six = Cat({six, ChannelRecord()});
  const Bytes old = Cat({B16(1), B16(6), B16(0), six});
  EXPECT_NE(Read(list, Bytes(old.begin(), old.end() - 3)), noErr);
  EXPECT_EQ(list.GetCount(), 5);
}

TEST_F(ChannelListTest, TheCountGrowsWithNewChannelsAndShrinksFromTheEnd) {
  ChannelList list(&context, 0, track);
  const int32_t before = ChannelsAlive();
  list.ChangeChannelCount(1);
  Channel* first = list.GetChannel(1);
  list.ChangeChannelCount(6);
  EXPECT_EQ(list.GetCount(), 6);
  EXPECT_EQ(list.GetChannel(1), first);
  for (int16_t i = 1; i <= 6; ++i) EXPECT_EQ(list.GetChannel(i)->GetNumber(), i);
  EXPECT_EQ(ChannelsAlive(), before + 6);
  list.ChangeChannelCount(1);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetChannel(1), first);
  EXPECT_EQ(ChannelsAlive(), before + 1);
}

// New faces show the medium of the last channel: from 1 to 6 the medium of
// channel 1 gains five references, and loses them again from 6 to 1.
TEST_F(ChannelListTest, NewChannelsShareTheMediumOfTheLastOne) {
  ChannelList list(&context, 0, track);
  list.ChangeChannelCount(1);
  list.GetChannel(1)->GetMediaNode()->SetMedia(new SolidColorMedia(&context, Pix32(255, 10, 20, 30)));
  BaseMedia* shown = list.GetChannel(1)->GetMediaNode()->GetMedia();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(BaseMedia::RefCount(shown), 1);
  list.ChangeChannelCount(6);
  EXPECT_EQ(BaseMedia::RefCount(shown), 6);
  for (int16_t i = 2; i <= 6; ++i) EXPECT_EQ(list.GetChannel(i)->GetMediaNode()->GetMedia(), shown) << i;
  list.ChangeChannelCount(1);
  EXPECT_EQ(BaseMedia::RefCount(shown), 1);
}

// Growing the list is all or nothing: each refused allocation on the way
// from 1 to 6 channels leaves the one channel and its medium's references as
// they were, and nothing behind; shrinking asks for nothing.
TEST_F(ChannelListTest, AGrowthThatCannotBeHadLeavesTheListAsItWas) {
  ChannelList list(&context, 0, track);
  list.ChangeChannelCount(1);
  list.GetChannel(1)->GetMediaNode()->SetMedia(new SolidColorMedia(&context, Pix32(255, 10, 20, 30)));
  BaseMedia* shown = list.GetChannel(1)->GetMediaNode()->GetMedia();
  Channel* first = list.GetChannel(1);
  int32_t refused = 0;
  for (int32_t skip = 0;; ++skip) {
    ASSERT_LT(skip, 400);
    const int64_t live = LiveAllocations();
    int32_t thrown;
    bool met;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] { list.ChangeChannelCount(6); });
      met = UMemoryFaults::Pending() == 0;
    }
    if (thrown == 0) {
      // Whole (a part a channel can go without, such as a medium's own
      // filter list, may have found no room).
      EXPECT_EQ(list.GetCount(), 6) << skip;
      EXPECT_EQ(BaseMedia::RefCount(shown), 6) << skip;
      if (!met) break;
      list.ChangeChannelCount(1);
      continue;
    }
    ++refused;
    EXPECT_TRUE(met) << skip;
    EXPECT_EQ(thrown, memFullErr) << skip;
    EXPECT_EQ(list.GetCount(), 1) << skip;
    EXPECT_EQ(list.GetChannel(1), first) << skip;
    EXPECT_EQ(BaseMedia::RefCount(shown), 1) << skip;
    EXPECT_EQ(LiveAllocations(), live) << skip;
  }
  EXPECT_GT(refused, 5);
  StMemoryFaults faults(0, 1000);
  list.ChangeChannelCount(1);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(BaseMedia::RefCount(shown), 1);
}

}  // namespace
