/*
 * Checks how streams move bytes and a marker through memory. The base LStream moves nothing,
 * LDataStream works on a block of fixed size that the caller supplies, and LHandleStream on a
 * handle that grows with the writes. PutBytes and GetBytes report a short transfer through an
 * error code and the count, while WriteBlock and ReadBlock throw. Reads and writes share one
 * marker, so the tests reposition it between steps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LException.h"
#include "LStream.h"
#include "MemoryMgr.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

TEST(LStream, SetMarkerClampsFromEachOrigin) {
  uint8_t bytes[4] = {};
  // An offset from the end counts backwards: with length 4, an offset of 1 gives 3, 10 is held at
  // 0 and -2 at 4.
  struct Case {
    int32_t start;
    int32_t offset;
    EStreamFrom from;
    int32_t marker;
  } cases[] = {
      {0, -5, streamFrom_Start, 0}, {0, 3, streamFrom_Start, 3},   {0, 9, streamFrom_Start, 4},
      {0, 10, streamFrom_End, 0},   {0, 1, streamFrom_End, 3},     {0, -2, streamFrom_End, 4},
      {2, 3, streamFrom_Marker, 4}, {2, -1, streamFrom_Marker, 1}, {2, 7, EStreamFrom(9), 2},
  };
  for (const Case& k : cases) {
    LDataStream s(bytes, 4);
    s.SetMarker(k.start, streamFrom_Start);
    // EStreamFrom(9) is none of the three origins, and the marker then stays at 2.
    s.SetMarker(k.offset, k.from);
    EXPECT_EQ(s.GetMarker(), k.marker) << k.offset << " from " << int(k.from);
  }
  LDataStream s(bytes, 4);
  s.SetMarker(3, streamFrom_Start);
  // Shortening pulls the marker back from 3 to the new end, 2; lengthening again does not restore
  // it.
  s.SetLength(2);
  EXPECT_EQ(s.GetMarker(), 2);
  s.SetLength(4);
  EXPECT_EQ(s.GetMarker(), 2);
}

TEST(LStream, BaseStreamMovesNothing) {
  LStream s;
  char b[4] = {};
  int32_t count = 4;
  EXPECT_EQ(s.PutBytes(b, count), writErr);
  EXPECT_EQ(count, 0);
  // The count goes in as bytes wanted and comes out as bytes moved, so it has to be set again
  // before the next call.
  count = 4;
  EXPECT_EQ(s.GetBytes(b, count), readErr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(s.ReadData(b, 4), 0);
  EXPECT_EQ(ThrownCode([&] { s.WriteBlock(b, 1); }), writErr);
}

TEST(LDataStream, ReadPastTheEndCopiesWhatIsThereAndThrows) {
  uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  LDataStream s(bytes, 10);
  s.SetMarker(6, streamFrom_Start);
  uint8_t out[8];
  // Only four bytes remain after marker 6, and the fill shows that the rest of the output is left
  // alone.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(ThrownCode([&] { s.ReadBlock(out, 8); }), readErr);
  EXPECT_EQ(s.GetMarker(), 10);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 0xEE}));
  s.SetMarker(8, streamFrom_Start);
  EXPECT_EQ(s.ReadData(out, 5), 2);
}

TEST(LDataStream, WritesAreCutAtTheEndOfTheBlock) {
  // Two bytes more than the stream is told about, so a write past its end would show in the
  // comparison.
  uint8_t bytes[6] = {};
  LDataStream s(bytes, 4);
  s.SetMarker(1, streamFrom_Start);
  // From marker 1 in a block of 4, three of these five bytes fit.
  int32_t count = 5;
  EXPECT_EQ(s.PutBytes("abcde", count), writErr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(s.GetMarker(), 4);
  EXPECT_EQ(std::memcmp(bytes, "\0abc\0\0", 6), 0);
  EXPECT_EQ(ThrownCode([&] { s.WriteBlock("x", 1); }), writErr);
  s.SetMarker(0, streamFrom_Start);
  s.WriteBlock("z", 1);
  EXPECT_EQ(bytes[0], 'z');
  uint8_t other[2] = {7, 8};
  s.SetBuffer(other, 2);
  EXPECT_EQ(s.GetBuffer(), other);
  // The marker stood at 1 after the 'z' and is kept for the new block, so the next read yields
  // other[1].
  EXPECT_EQ(s.GetMarker(), 1);
  uint8_t b;
  s.ReadBlock(&b, 1);
  EXPECT_EQ(b, 8);
}

TEST(LDataStream, ReadPStringMapsTheDegreeSigns) {
  // Three strings in a row: 03 41 A1 FB, then 02 FB 42, then 05 43, whose length promises five
  // bytes where one is left. A1 and FB both turn into B0.
  uint8_t bytes[] = {0x03, 0x41, 0xA1, 0xFB, 0x02, 0xFB, 0x42, 0x05, 0x43};
  LDataStream s(bytes, sizeof bytes);
  Str255 str;
  // The result counts the length byte too: 1 + 3 = 4.
  EXPECT_EQ(s.ReadPString(str), 4);
  EXPECT_EQ(std::vector<uint8_t>(str, str + 4), (std::vector<uint8_t>{3, 0x41, 0xB0, 0xB0}));
  EXPECT_EQ(s.ReadPString(str), 3);
  EXPECT_EQ(std::vector<uint8_t>(str, str + 3), (std::vector<uint8_t>{2, 0xB0, 0x42}));
  // The length byte is not mapped; a string cut by the end throws.
  EXPECT_EQ(ThrownCode([&] { s.ReadPString(str); }), readErr);
  EXPECT_EQ(s.GetMarker(), int32_t(sizeof bytes));
  EXPECT_EQ(ThrownCode([&] { s.ReadPString(str); }), readErr);
}

TEST(LHandleStream, GrowsExactlyAndDetaches) {
  LHandleStream s(nullptr);
  EXPECT_EQ(s.GetLength(), 0);
  // The stream began with a null handle; this first write creates one.
  s.WriteBlock("hello", 5);
  Handle h = s.GetDataHandle();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 5);
  s.SetMarker(3, streamFrom_Start);
  // Two of the three bytes overwrite "lo" and the third extends the block from 5 to 6. The handle
  // fetched earlier stays good.
  s.WriteBlock("PXY", 3);
  EXPECT_EQ(GetHandleSize(h), 6);
  EXPECT_EQ(std::memcmp(*h, "helPXY", 6), 0);
  s.SetMarker(4, streamFrom_Start);
  char out[4] = {};
  int32_t count = 4;
  EXPECT_EQ(s.GetBytes(out, count), readErr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::memcmp(out, "XY", 2), 0);
  // After detaching, the stream is empty and the handle with its six bytes is the caller's.
  EXPECT_EQ(s.DetachDataHandle(), h);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetMarker(), 0);
  EXPECT_EQ(s.GetDataHandle(), nullptr);
  EXPECT_EQ(GetHandleSize(h), 6);

  LHandleStream adopted(h);  // takes the handle over and frees it
  EXPECT_EQ(adopted.GetLength(), 6);
  adopted.SetLength(2);
  EXPECT_EQ(GetHandleSize(h), 2);
}

TEST(LHandleStream, RefusedGrowthWritesWhatFits) {
  LHandleStream s(nullptr);
  s.WriteBlock("abcd", 4);
  s.SetMarker(2, streamFrom_Start);
  // The refused allocation keeps the block at 4 bytes, so from marker 2 only "12" is written and
  // the count comes back as 2.
  UMemoryFaults::FailNext(1);
  int32_t count = 6;
  EXPECT_EQ(s.PutBytes("123456", count), memFullErr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(s.GetLength(), 4);
  EXPECT_EQ(s.GetMarker(), 4);
  EXPECT_EQ(std::memcmp(*s.GetDataHandle(), "ab12", 4), 0);
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(ThrownCode([&] { s.WriteBlock("z", 1); }), memFullErr);
  EXPECT_EQ(s.GetLength(), 4);

  LHandleStream fresh(nullptr);
  // Here the stream has no handle yet, and the refusal must leave it without one.
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(ThrownCode([&] { fresh.WriteBlock("z", 1); }), memFullErr);
  EXPECT_EQ(fresh.GetDataHandle(), nullptr);
  EXPECT_EQ(fresh.GetLength(), 0);
}
