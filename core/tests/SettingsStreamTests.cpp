/*
 * Pins down the byte format and error rules of the big-endian streams over plain memory and
 * handles, and of the versioned records read through them. Helpers write values into a temporary
 * handle and hand back its bytes, which the tests compare or feed to an in-stream. A small
 * recursive record, written and read by a matching pair of functions, then carries the truncation,
 * random damage and nesting tests. Throughout, the first error a stream meets stays with it and
 * stops further transfers, so readers can check once after several reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "MemoryMgr.h"
#include "GuardedMemory.h"
#include "SettingsStream.h"
#include "Alerts.h"
#include "HostDependent.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Copies as many bytes as the handle's size says, so slack left behind by an out-stream shows up
// as extra bytes in a comparison. The handle must hold a block, since it is dereferenced without a
// test.
Bytes HandleBytes(Handle h) {
  return Bytes(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
}

// Writes through a StreamOutHandle and answers the bytes written.
template <typename F>
Bytes Written(F write) {
  Handle h = nullptr;
  {
    // The stream lives in its own scope because its end trims the handle from the 512 bytes it
    // starts with to what was written. Taking the bytes before that would include the unused rest.
    StreamOutHandle<BigEndian> out(h, 512);
    write(out);
    EXPECT_EQ(out.GetError(), noErr);
  }
  Bytes bytes = HandleBytes(h);
  DisposeHandle(h);
  return bytes;
}

TEST(SettingsStream, ValuesAreStoredMostSignificantByteFirst) {
  Bytes b = Written([](Stream& s) {
    s << int16_t(0x1234) << uint16_t(0xFEDC) << int32_t(-2) << uint32_t(FourCC("VTrv"))
      << 1.0f << uint8_t(0xAB) << int8_t(-1);
  });
  // Negative numbers are stored in two's complement, so -2 becomes FF FF FF FE, and 1.0f is stored
  // as its IEEE bit pattern 3F800000. Nothing is padded: the seven values take 2 + 2 + 4 + 4 + 4 +
  // 1 + 1 = 18 bytes.
  Bytes expected = {0x12, 0x34, 0xFE, 0xDC, 0xFF, 0xFF, 0xFF, 0xFE, 'V', 'T', 'r', 'v',
                    0x3F, 0x80, 0x00, 0x00, 0xAB, 0xFF};
  EXPECT_EQ(b, expected);
}

TEST(SettingsStream, ValuesRoundTrip) {
  Bytes b = Written([](Stream& s) {
    s << int16_t(-12345) << uint16_t(54321) << int32_t(-123456789) << uint32_t(0xDEADBEEF)
      << -0.1f << uint8_t(200) << int8_t(-100);
  });
  StreamInPointer<BigEndian> in(b.data(), int32_t(b.size()));
  int16_t a; uint16_t c; int32_t d; uint32_t e; float f; uint8_t g; int8_t h;
  in >> a >> c >> d >> e >> f >> g >> h;
  EXPECT_EQ(in.GetError(), noErr);
  EXPECT_EQ(a, -12345);
  EXPECT_EQ(c, 54321);
  EXPECT_EQ(d, -123456789);
  EXPECT_EQ(e, 0xDEADBEEFu);
  EXPECT_EQ(f, -0.1f);
  EXPECT_EQ(g, 200);
  EXPECT_EQ(h, -100);
  EXPECT_EQ(in.GetPosition(), in.GetLength());
}

TEST(SettingsStream, LengthPrefixedStrings) {
  const unsigned char empty[] = "\0";
  const unsigned char abc[] = "\3abc";
  Bytes b = Written([&](Stream& s) {
    s.WritePString(empty);
    s.WritePString(abc);
  });
  EXPECT_EQ(b, (Bytes{0, 3, 'a', 'b', 'c'}));
  StreamInPointer<BigEndian> in(b.data(), int32_t(b.size()));
  Str255 first, second;
  in.ReadPString(first);
  in.ReadPString(second);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(std::memcmp(second, abc, 4), 0);
  EXPECT_EQ(in.GetError(), noErr);
  // A string cut short reads as empty and leaves the error.
  uint8_t cut[] = {5, 'x', 'y'};
  // The length byte promises five characters, but two follow.
  StreamInPointer<BigEndian> short_in(cut, 3);
  short_in.ReadPString(first);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(short_in.GetError(), eofErr);
}

TEST(SettingsStream, ReadPastTheEndAnswersEofAndKeepsThePosition) {
  uint8_t data[] = {1, 2, 3};
  StreamInPointer<BigEndian> in(data, 3);
  in.Skip(2);
  // Starting from 77 shows that a failed read stores 0 and does not leave the variable alone. One
  // byte is left at position 2 and the value needs two; that byte is not taken.
  int16_t v = 77;
  in >> v;
  EXPECT_EQ(in.GetError(), eofErr);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(in.GetPosition(), 2);
}

TEST(SettingsStream, FirstErrorIsSticky) {
  uint8_t data[] = {0x00, 0x05, 0x00, 0x07, 0x09};
  StreamInPointer<BigEndian> in(data, 5);
  int32_t big = 0;
  // Eight bytes are asked for and five are there. The read is refused whole, so the position stays
  // at 0.
  EXPECT_EQ(in.Read(&big, 8), eofErr);
  // The bytes are there, but a stream that failed transfers nothing more.
  uint8_t byte = 42;
  in >> byte;
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(in.Read(&byte, 1), eofErr);
  EXPECT_EQ(in.Skip(1), eofErr);
  EXPECT_EQ(in.GetPosition(), 0);
  // A later error does not replace the first: the stream goes on answering eofErr.
  in.SetError(kRecordRefusedErr);
  EXPECT_EQ(in.GetError(), eofErr);
}

TEST(SettingsStream, ResultCodesHoldTheirNumbers) {
  EXPECT_EQ(kRecordRefusedErr, 5);
  EXPECT_EQ(eofErr, -39);
}

TEST(SettingsStream, HugeCountsCannotPassTheBoundsTest) {
  uint8_t data[16] = {};
  struct Case {
    int32_t skipFirst;
    // The first two counts would overflow a 32-bit sum of position and count: 1 + INT32_MAX wraps
    // to a negative number that looks as if it fitted. The third is one byte too many (8 + 9 = 17
    // of 16), and the last two are negative, which a read refuses and which would take a skip
    // below 0.
    int32_t count;
  } cases[] = {{1, INT32_MAX}, {15, INT32_MAX - 10}, {8, 9}, {0, -1}, {4, INT32_MIN}};
  for (const Case& c : cases) {
    StreamInPointer<BigEndian> in(data, 16);
    ASSERT_EQ(in.Skip(c.skipFirst), noErr);
    std::vector<uint8_t> sink(16);
    EXPECT_EQ(in.Read(sink.data(), c.count), eofErr) << c.count;
    EXPECT_EQ(in.GetPosition(), c.skipFirst);
    // A second stream is needed for the skip, since the first already carries the error of its
    // read.
    StreamInPointer<BigEndian> in2(data, 16);
    in2.Skip(c.skipFirst);
    EXPECT_EQ(in2.Skip(c.count), eofErr) << c.count;
    EXPECT_EQ(in2.GetPosition(), c.skipFirst);
  }
  // Skipping back within the data is allowed, below 0 it is not.
  StreamInPointer<BigEndian> in(data, 16);
  in.Skip(10);
  EXPECT_EQ(in.Skip(-4), noErr);
  EXPECT_EQ(in.GetPosition(), 6);
  EXPECT_EQ(in.Skip(-7), eofErr);
  EXPECT_EQ(in.GetPosition(), 6);
}

// In-streams know what is left to read; streams that write cannot tell.
TEST(SettingsStream, BytesLeft) {
  uint8_t data[6] = {0, 1, 2, 3, 4, 5};
  StreamInPointer<BigEndian> in(data, 6);
  EXPECT_EQ(in.BytesLeft(), 6);
  int16_t v;
  in >> v;
  EXPECT_EQ(in.BytesLeft(), 4);
  in.Skip(4);
  EXPECT_EQ(in.BytesLeft(), 0);
  in >> v;  // past the end: nothing moves
  EXPECT_EQ(in.BytesLeft(), 0);
  // A null pointer counts as an empty stream, whatever length comes with it.
  StreamInPointer<BigEndian> none(nullptr, 6);
  EXPECT_EQ(none.BytesLeft(), 0);
  Handle h = NewHandle(3);
  {
    StreamInHandle<BigEndian> fromHandle(h);
    EXPECT_EQ(fromHandle.BytesLeft(), 3);
  }
  DisposeHandle(h);
  StreamOutPointer<BigEndian> out(data, 6);
  EXPECT_EQ(out.BytesLeft(), -1);
  Handle written = nullptr;
  {
    StreamOutHandle<BigEndian> outHandle(written, 16);
    EXPECT_EQ(outHandle.BytesLeft(), -1);
  }
  DisposeHandle(written);
}

TEST(SettingsStream, UnsupportedDirectionAnswersIoErr) {
  uint8_t data[4] = {};
  StreamInPointer<BigEndian> in(data, 4);
  EXPECT_EQ(in.Write(data, 1), ioErr);
  StreamOutPointer<BigEndian> out(data, 4);
  EXPECT_EQ(out.Read(data, 1), ioErr);
}

TEST(SettingsStream, InHandleReadsTheHandleAndLeavesIt) {
  Handle h = NewHandle(4);
  std::memcpy(*h, "\x00\x10\x00\x20", 4);
  {
    StreamInHandle<BigEndian> in(h);
    int16_t a, b;
    in >> a >> b;
    EXPECT_EQ(a, 16);
    EXPECT_EQ(b, 32);
    EXPECT_EQ(in.GetError(), noErr);
  }
  EXPECT_EQ(GetHandleSize(h), 4);
  DisposeHandle(h);
  StreamInHandle<BigEndian> none(nullptr);
  uint8_t v;
  none >> v;
  EXPECT_EQ(none.GetError(), eofErr);
}

TEST(SettingsStream, OutHandleGrowsAndTrims) {
  struct Case {
    int32_t bytes;
    // Growth adds the step of 512 or goes straight to the size needed, whichever is larger. So 600
    // bytes give 512 + 512 = 1024, while 2000 exceed 1024 and give exactly 2000.
    int32_t capacity;  // while writing
  } cases[] = {{3, 512}, {512, 512}, {600, 1024}, {2000, 2000}};
  for (const Case& c : cases) {
    Handle h = nullptr;
    std::vector<uint8_t> data(size_t(c.bytes));
    // Neighbouring bytes differ, so data lost or shifted when the handle grows would fail the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    {
      StreamOutHandle<BigEndian> out(h, 512);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(GetHandleSize(h), 512);
      EXPECT_EQ(out.Write(data.data(), c.bytes), noErr);
      EXPECT_EQ(out.GetCapacity(), c.capacity) << c.bytes;
      EXPECT_EQ(GetHandleSize(h), c.capacity) << c.bytes;
    }
    EXPECT_EQ(HandleBytes(h), data);
    DisposeHandle(h);
  }
}

TEST(SettingsStream, OutHandleGrowsByTheStepOverAnExistingHandle) {
  Handle h = NewHandle(10);
  {
    StreamOutHandle<BigEndian> out(h, 512);
    EXPECT_EQ(out.GetCapacity(), 10);
    uint8_t block[11] = {};
    out.Write(block, 11);
    // The eleventh byte does not fit in 10, so one step is added to the existing size: 10 + 512 =
    // 522.
    EXPECT_EQ(out.GetCapacity(), 522);
    // A skip moves over the bytes without writing them, within the capacity.
    EXPECT_EQ(out.Skip(5), noErr);
    EXPECT_EQ(out.GetPosition(), 16);
  }
  // The trim goes by position, so skipped bytes count as part of the content: 11 written and 5
  // skipped leave 16.
  EXPECT_EQ(GetHandleSize(h), 16);
  DisposeHandle(h);
}

TEST(SettingsStream, OutHandleRefusedGrowthWritesNothing) {
  Handle h = nullptr;
  {
    StreamOutHandle<BigEndian> out(h, 512);
    out << int32_t(0x01020304);
    std::vector<uint8_t> big(4000, 0xEE);
    {
      // The faults end with this inner scope. The small write after it would fit even in the 512
      // bytes at hand, so it can only be the kept error that refuses it.
      StMemoryFaults fail(0, 1);
      EXPECT_EQ(out.Write(big.data(), 4000), memFullErr);
    }
    EXPECT_EQ(out.GetPosition(), 4);
    EXPECT_EQ(out.GetCapacity(), 512);
    // Sticky: nothing more goes in, even though memory is back.
    out << int32_t(5);
    EXPECT_EQ(out.GetPosition(), 4);
    EXPECT_EQ(out.GetError(), memFullErr);
  }
  EXPECT_EQ(HandleBytes(h), (Bytes{1, 2, 3, 4}));
  DisposeHandle(h);
}

TEST(SettingsStream, OutHandleWithoutMemoryReportsAndWritesNothing) {
  Handle h = nullptr;
  {
    // The faults must be in place before the stream is made, because its constructor allocates the
    // handle. The failure is then reported through GetError(), and writes become no-ops.
    StMemoryFaults fail(0, 1);
    StreamOutHandle<BigEndian> out(h, 512);
    EXPECT_EQ(out.GetError(), memFullErr);
    out << int32_t(5);
    EXPECT_EQ(out.GetPosition(), 0);
  }
  DisposeHandle(h);
}

TEST(SettingsStream, OutPointerRefusesWhatDoesNotFit) {
  // The buffer is one byte longer than the stream is told. That ninth byte must still be 0 at the
  // end, which shows that the refused write did not touch it.
  uint8_t buffer[9] = {};
  StreamOutPointer<BigEndian> out(buffer, 8);
  out << int32_t(0x11223344);
  out << uint32_t(0x55667788);
  EXPECT_EQ(out.GetError(), noErr);
  out << uint8_t(0x99);
  EXPECT_EQ(out.GetError(), memFullErr);
  EXPECT_EQ(out.GetPosition(), 8);
  EXPECT_EQ(buffer[8], 0);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_EQ(buffer[7], 0x88);

  uint8_t small[4] = {};
  StreamOutPointer<BigEndian> skipper(small, 4);
  EXPECT_EQ(skipper.Skip(5), memFullErr);
  // Takes a fresh stream because the one above has already failed. At position 2, a count of
  // INT32_MAX would overflow if the two were added.
  StreamOutPointer<BigEndian> huge(small, 4);
  huge.Skip(2);
  EXPECT_EQ(huge.Write(small, INT32_MAX), memFullErr);
}

// Builds a stream of bare version numbers, two bytes each, which is all that a record without
// fields needs.
Bytes Versions(std::initializer_list<int16_t> versions) {
  return Written([&](Stream& s) {
    for (int16_t v : versions) s << v;
  });
}

TEST(SettingsStream, VersionSetterAcceptsOneToHighest) {
  struct Case {
    int16_t version;
    bool valid;
  } cases[] = {{1, true}, {7, true}, {0, false}, {8, false}, {-1, false}, {32767, false}};
  for (const Case& c : cases) {
    Bytes b = Versions({c.version, 0x0102});
    StreamInPointer<BigEndian> in(b.data(), int32_t(b.size()));
    {
      VersionSetter vs(in, 7);
      EXPECT_EQ(vs.IsValid(), c.valid) << c.version;
      EXPECT_EQ(in.GetCurrentVersion(), c.version);
      EXPECT_EQ(in.GetError(), c.valid ? OSErr(noErr) : OSErr(kRecordRefusedErr));
    }
    // The setter puts the former version back when its scope ends, for refused records as well;
    // outside any record that is 0.
    EXPECT_EQ(in.GetCurrentVersion(), 0);
    // A refused record leaves the stream failed: nothing after it reads.
    int16_t next = 0;
    in >> next;
    EXPECT_EQ(next, c.valid ? 0x0102 : 0);
  }
}

TEST(SettingsStream, NestedRecordsRestoreTheOuterVersion) {
  Bytes b = Versions({3, 9});
  StreamInPointer<BigEndian> in(b.data(), int32_t(b.size()));
  VersionSetter outer(in, 5);
  EXPECT_EQ(in.GetCurrentVersion(), 3);
  {
    // Each record is held to its own highest version: 9 is fine for the inner limit of 10,
    // although the outer record's limit is 5.
    VersionSetter inner(in, 10);
    EXPECT_TRUE(inner.IsValid());
    EXPECT_EQ(in.GetCurrentVersion(), 9);
    EXPECT_EQ(in.GetDepth(), 2);
  }
  EXPECT_EQ(in.GetCurrentVersion(), 3);
  EXPECT_EQ(in.GetDepth(), 1);
}

TEST(SettingsStream, ARefusedTrimIsAnError) {
  Handle h = nullptr;
  {
    StreamOutHandle<BigEndian> out(h, 512);
    const uint8_t record[58] = {0, 3};
    EXPECT_EQ(out.Write(record, 58), noErr);
    {
      StMemoryFaults faults(0, 1);
      // Closing has to shrink the handle from 512 bytes to the 58 written. When that is refused
      // the caller must hear of it, or it would keep a handle with unused bytes behind the record.
      EXPECT_EQ(out.Close(), memFullErr);
    }
    // The handle still holds 512 bytes: the error stays, and nothing more is
    // written or trimmed.
    EXPECT_EQ(GetHandleSize(h), 512);
    EXPECT_EQ(out.Close(), memFullErr);
    EXPECT_EQ(out.Write(record, 1), memFullErr);
  }
  EXPECT_EQ(GetHandleSize(h), 512);
  DisposeHandle(h);
  // Closed once, the stream writes no more into the caller's handle.
  h = nullptr;
  {
    StreamOutHandle<BigEndian> out(h, 512);
    out << int16_t(7);
    EXPECT_EQ(out.Close(), noErr);
    EXPECT_EQ(GetHandleSize(h), 2);
    out << int16_t(8);
    // The write after a successful close is refused with ioErr, and the handle keeps its two bytes
    // even when the stream's scope ends.
    EXPECT_EQ(out.GetError(), ioErr);
  }
  EXPECT_EQ(HandleBytes(h), (Bytes{0, 7}));
  DisposeHandle(h);
}

TEST(SettingsStream, VersionOfATruncatedStreamIsRefused) {
  uint8_t one[] = {0};
  StreamInPointer<BigEndian> in(one, 1);
  // A version takes two bytes and one is there, so the read fails before there is a number to
  // judge. The setter's own refusal does not hide the eofErr.
  VersionSetter vs(in, 5);
  EXPECT_FALSE(vs.IsValid());
  EXPECT_EQ(in.GetError(), eofErr);  // the first error is the one kept
  EXPECT_EQ(in.GetCurrentVersion(), 0);
}

// A small record tree with the shape of the effect's records: a record holds
// values, a name, a list of child records (lists inside records inside
// lists) and a list of codes that ends with a terminator.
struct Node {
  static constexpr int16_t kVersion = 2;
  int16_t version = kVersion;  // as read
  uint32_t tag = 0;
  float value = 0;
  Str255 name = {0};
  int16_t extra = 0;  // from version 2
  std::vector<uint32_t> codes;
  std::vector<Node> children;
};
// Marks the end of a node's code list. A list must not contain this value as a code, since the
// reader would stop there and take the rest for the child count.
constexpr uint32_t kEndCode = FourCC("end ");

// The order of the fields here is the format, and ReadNode must follow it step by step. The codes
// have no count and rely on the end mark; the children are preceded by theirs.
void WriteNode(Stream& s, const Node& n) {
  // Records are written in their current version; a node read from an older
  // one is written back as it was read, so that the test can compare bytes.
  s << n.version << n.tag << n.value;
  s.WritePString(n.name);
  if (n.version >= 2) s << n.extra;
  for (uint32_t c : n.codes) s << c;
  s << kEndCode;
  s << int32_t(n.children.size());
  for (const Node& c : n.children) WriteNode(s, c);
}

// Reads one record and, by calling itself, the records inside it. The setter lives until the
// function returns, so the version and depth belong to this record while its fields are read, and
// go back to the parent's afterwards. A refused version leaves the node with its defaults and the
// stream failed, which also ends the loops of the callers.
void ReadNode(Stream& s, Node& n) {
  VersionSetter vs(s, Node::kVersion);
  if (!vs.IsValid()) return;
  n.version = s.GetCurrentVersion();
  s >> n.tag >> n.value;
  s.ReadPString(n.name);
  if (s.GetCurrentVersion() >= 2) s >> n.extra;
  for (;;) {
    uint32_t code = 0;
    s >> code;
    // The error must be tested along with the end mark. A failed read gives 0, which is not the
    // mark, so at the end of a cut stream the loop would otherwise append zeros without end.
    if (s.GetError() != noErr || code == kEndCode) break;
    n.codes.push_back(code);
  }
  int32_t count = 0;
  s >> count;
  // Without this a negative count would pass as a node with no children, and writing the node back
  // would give a count of 0 and so different bytes. If an earlier read has already failed, that
  // first error is kept.
  if (count < 0) s.SetError(kRecordRefusedErr);
  // Children are added one at a time, with no space reserved from the count. A damaged count in
  // the millions thus ends at the first failed read and costs no large allocation.
  for (int32_t i = 0; i < count && s.GetError() == noErr; ++i) {
    n.children.emplace_back();
    ReadNode(s, n.children.back());
  }
}

// Builds a full tree in which the fields vary with the depth, so levels cannot be mixed up
// unnoticed. Depth 3 with breadth 3 gives 1 + 3 + 9 + 27 = 40 nodes; the number of codes runs from
// one to three, as in depth 2: 2 % 3 + 1 = 3.
Node SampleTree(int depth, int breadth) {
  Node n;
  n.tag = FourCC("shap") + uint32_t(depth);
  n.value = 0.25f * float(depth);
  n.name[0] = 5;
  std::memcpy(n.name + 1, "track", 5);
  n.extra = int16_t(depth * 3);
  for (int i = 0; i < depth % 3 + 1; ++i) n.codes.push_back(uint32_t(10000 + i));
  if (depth > 0) {
    for (int i = 0; i < breadth; ++i) n.children.push_back(SampleTree(depth - 1, breadth));
  }
  return n;
}


// Reads a (possibly damaged) stream; answers its error and checks that the
// stream is left consistent.
OSErr ReadDamaged(const Bytes& bytes, Node& root, int32_t* consumed) {
  GuardedBlock guarded(bytes);
  StreamInPointer<BigEndian> in(guarded.Data(), int32_t(bytes.size()));
  ReadNode(in, root);
  // Even when reading stops deep inside the tree, the setters of the open records must have undone
  // their version and depth on the way out.
  EXPECT_EQ(in.GetDepth(), 0);
  EXPECT_EQ(in.GetCurrentVersion(), 0);
  *consumed = in.GetPosition();
  return in.GetError();
}

TEST(SettingsStream, SampleTreeRoundTrips) {
  Node tree = SampleTree(4, 2);
  Bytes b = Written([&](Stream& s) { WriteNode(s, tree); });
  Node back;
  int32_t consumed = 0;
  EXPECT_EQ(ReadDamaged(b, back, &consumed), noErr);
  EXPECT_EQ(consumed, int32_t(b.size()));
  // Compares the trees through their bytes: writing back what was read must reproduce the input.
  EXPECT_EQ(Written([&](Stream& s) { WriteNode(s, back); }), b);
}

TEST(SettingsStream, MutationEveryTruncationFails) {
  Node tree = SampleTree(3, 3);
  Bytes b = Written([&](Stream& s) { WriteNode(s, tree); });
  ASSERT_GT(b.size(), 300u);
  // Stops before the full length, so each prefix lacks at least the last byte of the final child
  // count, and some read must fail.
  for (size_t length = 0; length < b.size(); ++length) {
    Bytes cut(b.begin(), b.begin() + ptrdiff_t(length));
    Node back;
    int32_t consumed = 0;
    EXPECT_NE(ReadDamaged(cut, back, &consumed), noErr) << length;
  }
}

TEST(SettingsStream, MutationRandomByteFlipsEndInSuccessOrError) {
  Node tree = SampleTree(3, 3);
  Bytes b = Written([&](Stream& s) { WriteNode(s, tree); });
  // The fixed seed makes each run damage the same bytes, so a failing round can be repeated by its
  // number.
  std::mt19937 random(20261214);
  int failures = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = b;
    int flips = 1 + int(random() % 4);
    // The mask is 1 to 255 and never 0, so a single flip always changes its byte. Two flips in one
    // round can still hit the same byte.
    for (int f = 0; f < flips; ++f) damaged[random() % damaged.size()] ^= uint8_t(1 + random() % 255);
    Node back;
    int32_t consumed = 0;
    OSErr err = ReadDamaged(damaged, back, &consumed);
    if (err != noErr) {
      ++failures;
      continue;
    }
    // A stream read without error gives back exactly the bytes it took.
    Bytes taken(damaged.begin(), damaged.begin() + consumed);
    ASSERT_EQ(Written([&](Stream& s) { WriteNode(s, back); }), taken) << round;
  }
  // Most damage is seen (values flipped inside fields read back fine).
  EXPECT_GT(failures, 100);
}

// Records nest 32 deep at most: 32 levels read, 33 and more are refused
// with error 5 at the 33rd.
TEST(SettingsStream, NestingDeeperThanTheLimitIsRefused) {
  EXPECT_EQ(kMaxRecordDepth, 32);
  for (int depth : {31, 32, 33, 34, 5000}) {
    // The innermost record has no children. With depth - 1 wrappers around it, the stream holds
    // exactly depth records.
    Node chain = SampleTree(0, 0);
    Bytes b = Written([&](Stream& s) {
      // depth records, each holding the next as its only child
      for (int i = 0; i < depth - 1; ++i) {
        // The wrappers are written flat, in the field order of WriteNode: version, tag, value,
        // empty name, extra, end mark, child count. A loop does this for 5000 levels without
        // building or recursing through nested nodes.
        s << Node::kVersion << uint32_t(1) << 0.0f << uint8_t(0) << int16_t(0) << kEndCode
          << int32_t(1);
      }
      WriteNode(s, chain);
    });
    Node back;
    int32_t consumed = 0;
    OSErr err = ReadDamaged(b, back, &consumed);
    EXPECT_EQ(err, depth <= 32 ? 0 : 5) << depth;
    if (depth <= 32) {
      EXPECT_EQ(consumed, int32_t(b.size())) << depth;
    } else {
      // The 33rd record's version is the last thing read: 32 records of
      // 2 + 4 + 4 + 1 + 2 + 4 + 4 = 21 bytes each before it.
      EXPECT_EQ(consumed, 32 * 21 + 2) << depth;
    }
  }
}

}  // namespace

namespace {

TEST(SettingsStream, PixelsAreStoredAlphaRedGreenBlue) {
  // All four channels differ, so any swap shows. The stream has alpha first, the reverse of the
  // pixel's bytes in memory, where blue comes first.
  Pix32 p(0x44, 0x33, 0x22, 0x11);
  ASSERT_EQ(p.blue, 0x11);
  Bytes b = Written([&](Stream& s) { s << p; });
  EXPECT_EQ(b, (Bytes{0x44, 0x33, 0x22, 0x11}));
  StreamInPointer<BigEndian> in(b.data(), 4);
  Pix32 back = Pix32::Transparent;
  in >> back;
  EXPECT_EQ(back, p);
}

// Gives Validate an object that knows the host, which is how the alert reaches it.
class Record : public HostDependent {
 public:
  explicit Record(Host* host) : HostDependent(host) {}
};

TEST(SettingsStream, RefusedRecordsPostTheirAlertOncePerStream) {
  TestHost host;
  Record record(&host);
  // The third version would be acceptable by itself, but the stream has failed at the first
  // record. All three are therefore refused, with one alert between them.
  Bytes b = Versions({9, 9, 1});
  StreamInPointer<BigEndian> in(b.data(), int32_t(b.size()));
  for (int i = 0; i < 3; ++i) {
    VersionSetter vs(in, 5);
    EXPECT_FALSE(vs.Validate(&record));
  }
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{kSettingsIncompatibleAlert});
  // Another stream posts its own.
  StreamInPointer<BigEndian> other(b.data(), int32_t(b.size()));
  VersionSetter vs(other, 5);
  EXPECT_FALSE(vs.Validate(&record));
  EXPECT_EQ(host.CountAlerts(kSettingsIncompatibleAlert), 2);
  // An accepted record posts nothing.
  Bytes good = Versions({1});
  StreamInPointer<BigEndian> fine(good.data(), 2);
  VersionSetter accepted(fine, 5);
  EXPECT_TRUE(accepted.Validate(&record));
  EXPECT_EQ(host.GetAlerts().size(), 2u);
}

}  // namespace
