#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Captured.h"
#include "KeyFrame.h"
#include "LException.h"
#include "SeededNumbers.h"
#include "SettingsStream.h"
#include "TestHost.h"

namespace {

// Builds stored bytes, big-endian, as a writer of the given layout would.
class Bytes {
 public:
  Bytes& U8(uint8_t v) {
    mData.push_back(v);
    return *this;
  }
  Bytes& I16(int32_t v) { return U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
  Bytes& I32(int64_t v) { return I16(int32_t(v >> 16) & 0xFFFF).I16(int32_t(v) & 0xFFFF); }
  Bytes& F(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return I32(b);
  }
  // A number record: value, kind, then the lock (version 13) or two ignored
  // bytes (older versions).
  Bytes& Rec(float value, int kind, int lockOrPad = 0) { return F(value).I16(kind).I16(lockOrPad); }
  // The head of a keyframe record: version, reserved, lock groups, time and,
  // from version 7, selected.
  Bytes& Head(int version, uint16_t lockGroups = 0x383, float time = 0.5f, uint8_t selected = 0) {
    I16(version).U8(0x5A).I16(lockGroups).F(time);
    if (version >= 7) U8(selected);
    return *this;
  }
  Bytes& Id(int version, int32_t id) {
    // Before version 13 the stored field is the id - 1 and the list ends with -1.
    int32_t field = version < 13 ? id - 1 : id;
    return version <= 5 ? I16(field & 0xFFFF) : I32(field);
  }
  // The end mark: the field -1 before version 13, 0 from it on.
  Bytes& End(int version) { return Id(version, 0); }

  const std::vector<uint8_t>& Data() const { return mData; }

 private:
  std::vector<uint8_t> mData;
};

class KeyFrameTest : public ::testing::Test {
 protected:
  // Reads one keyframe record from the bytes into k; answers the stream error.
  OSErr ReadInto(KeyFrame& k, const std::vector<uint8_t>& bytes, size_t length = SIZE_MAX) {
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(std::min(length, bytes.size())));
    in >> k;
    return in.GetError();
  }
  std::vector<uint8_t> Written(const KeyFrame& k) {
    Handle h = nullptr;
    {
      StreamOutHandle<BigEndian> out(h, 512);
      out << k;
      EXPECT_EQ(out.GetError(), noErr);
    }
    std::vector<uint8_t> bytes(*h, *h + GetHandleSize(h));
    DisposeHandle(h);
    return bytes;
  }

  // A keyframe with a curve ring (1, 2, 19), a colour and a kind-9 record.
  static constexpr size_t kSampleRecords = 5;
  KeyFrame Sample() {
    KeyFrame k(&host);
    k.SetParameterInterpolation(1, 8);
    k.SetParameterInterpolation(59, 5);
    k.SetParameterInterpolation(11, 9);
    return k;
  }

  TestHost host;
};

}  // namespace

TEST_F(KeyFrameTest, NewKeyFrameRecordBytes) {
  KeyFrame k(&host);
  EXPECT_EQ(k.GetTime(), 0.5f);
  EXPECT_EQ(k.GetLockGroups(), 0x383);
  const std::vector<uint8_t> expected = {0x00, 0x0D, 0x00, 0x03, 0x83, 0x3F, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Written(k), expected);
}

TEST_F(KeyFrameTest, ConstructorRefusesNullHost) {
  try {
    KeyFrame k(nullptr);
    FAIL() << "no exception";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), err_NilPointer);
  }
}

TEST_F(KeyFrameTest, ConvertTimeSnapsToTheFrameGrid) {
  host.InitTotal(30);
  const std::pair<float, float> cases[] = {
      {0.51f, 0.5f}, {0.36f, 11.0f / 30.0f}, {-0.2f, 0.0f}, {1.2f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f},
      {1.0e30f, 1.0f}, {-1.0e30f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const auto& c : cases) {
    KeyFrame k(&host);
    k.SetTime(c.first);
    k.ConvertTime();
    EXPECT_EQ(k.GetTime(), c.second) << c.first;
  }
  // A huge frame total keeps the conversion in range.
  host.InitTotal(0x7FFFFFFF);
  KeyFrame k(&host);
  k.SetTime(1.0f);
  k.ConvertTime();
  EXPECT_EQ(k.GetTime(), 1.0f);
}

TEST_F(KeyFrameTest, UnusedParameters) {
  KeyFrame k(&host);
  EXPECT_EQ(k.GetParameterUsed(3), 0);
  EXPECT_EQ(k.GetParameterInterpolation(3), 0);
  EXPECT_EQ(k.GetParamValue(3).GetBits(), 0u);  // 0.0, not the default 100
  EXPECT_EQ(k.GetParam(3), 0.0f);
  EXPECT_EQ(k.GetParamPix32(59).Value(), 0u);
  k.SetParamValue(3, ParameterValue(5.0f));  // not used: nothing
  EXPECT_EQ(k.GetParameterUsed(3), 0);
  // Lock of an unused parameter with no used ring member: the descriptor's.
  EXPECT_TRUE(k.GetParamLock(1));
  EXPECT_FALSE(k.GetParamLock(153));
  EXPECT_FALSE(k.GetParamLock(3));
}

TEST_F(KeyFrameTest, ClearingALockedParameterClearsItsRing) {
  KeyFrame k(&host);
  k.SetParameterInterpolation(1, 5);  // locked by default: 2 and 19 come along
  EXPECT_EQ(k.GetParameterInterpolation(2), 5);
  EXPECT_EQ(k.GetParameterInterpolation(19), 5);
  k.SetParameterInterpolation(1, 0);
  EXPECT_EQ(k.Records().size(), 0u);

  k.SetParameterInterpolation(1, 5);
  k.GetRecord(1)->SetLock(0);
  k.SetParameterInterpolation(1, 0);
  EXPECT_EQ(k.GetParameterUsed(1), 0);
  EXPECT_EQ(k.GetParameterUsed(2), 1);
  EXPECT_EQ(k.GetParameterUsed(19), 1);
}

TEST_F(KeyFrameTest, SettingAKindFollowsTheRing) {
  KeyFrame k(&host);
  k.SetParameterInterpolation(24, 7);
  for (uint32_t id : {24u, 25u, 26u, 27u}) {
    EXPECT_EQ(k.GetParameterInterpolation(id), 7) << id;
    EXPECT_EQ(k.GetRecord(id)->GetLock(), 1) << id;
  }
  k.SetParameterInterpolation(26, 8);
  for (uint32_t id : {24u, 25u, 26u, 27u}) EXPECT_EQ(k.GetParameterInterpolation(id), 8) << id;
  // No ring: only the parameter itself.
  k.SetParameterInterpolation(3, 4);
  EXPECT_EQ(k.Records().size(), 5u);
}

TEST_F(KeyFrameTest, NewLockedMemberJoinsAnUnlockedRingUnlocked) {
  KeyFrame k(&host);
  k.ActivateParam(1, 6);  // no ring walk
  k.GetRecord(1)->SetLock(0);
  ASSERT_EQ(k.Records().size(), 1u);
  k.SetParameterInterpolation(2, 5);
  EXPECT_EQ(k.GetParameterInterpolation(2), 5);
  EXPECT_EQ(k.GetRecord(2)->GetLock(), 0);
  EXPECT_EQ(k.GetParameterInterpolation(1), 6);
  EXPECT_EQ(k.GetParameterUsed(19), 0);
  // An unused member reports the lock of the first used member of its ring.
  EXPECT_FALSE(k.GetParamLock(19));
}

TEST_F(KeyFrameTest, ValuesFollowLockedRings) {
  KeyFrame k(&host);
  k.SetParameterInterpolation(4, 5);
  k.SetParamValue(9, ParameterValue(0.25f));
  EXPECT_EQ(k.GetParam(4), 0.25f);
  EXPECT_EQ(k.GetParam(9), 0.25f);
  k.GetRecord(9)->SetLock(0);
  k.SetParamValue(9, ParameterValue(0.75f));
  EXPECT_EQ(k.GetParam(4), 0.25f);

  k.SetAssistParam(11, 42.0f);  // default kind from the preferences
  EXPECT_EQ(k.GetParameterInterpolation(11), 5);
  EXPECT_EQ(k.GetParam(11), 42.0f);
  k.FlipParameterUsed(11);
  EXPECT_EQ(k.GetParameterUsed(11), 0);
  k.FlipParameterUsed(11);
  EXPECT_EQ(k.GetParameterInterpolation(11), 5);
  EXPECT_EQ(k.GetParam(11), 0.0f);  // a fresh record: the descriptor default

  host.GetPrefs().defaultInterpolation = 7;  // read at the moment of use
  k.FlipParameterUsed(11);
  EXPECT_EQ(k.GetParameterInterpolation(11), 0);  // used: flipping clears it
  k.FlipParameterUsed(11);
  EXPECT_EQ(k.GetParameterInterpolation(11), 7);

  k.ActivateParam(2, 7);  // no ring walk
  EXPECT_EQ(k.GetParameterInterpolation(2), 7);
  EXPECT_EQ(k.GetParameterUsed(1), 0);
  EXPECT_EQ(k.GetParam(2), 100.0f);
  k.ResetParameters();
  EXPECT_EQ(k.Records().size(), 0u);
}

TEST_F(KeyFrameTest, CopyKeepsEverything) {
  KeyFrame k(&host);
  k.SetParameterInterpolation(11, 8);
  k.GetRecord(11)->SetControl(2, 0.125f);
  k.SetSelected(1);
  k.SetTime(0.25f);
  KeyFrame copy(k);
  EXPECT_EQ(copy.GetRecord(11)->GetControl(2), 0.125f);
  EXPECT_EQ(copy.GetSelected(), 1);
  EXPECT_EQ(Written(copy), Written(k));
}

TEST_F(KeyFrameTest, RecordsRoundTripBitForBit) {
  KeyFrame k(&host);
  k.SetParameterInterpolation(11, 8);
  ParameterRecord* r = k.GetRecord(11);
  r->SetValue(ParameterValue(-0.0f));
  for (int16_t i = 0; i < 4; ++i) r->SetControl(i, 0.1f * float(i + 1));
  k.SetParameterInterpolation(12, 9);
  k.GetRecord(12)->SetControl(3, 7.5f);
  k.SetParameterInterpolation(59, 5);
  k.SetParamValue(59, ParameterValue::FromBits(0x44332211));
  k.SetParameterInterpolation(1, 4);  // with 2 and 19, locked
  k.SetTime(0.75f);
  k.SetSelected(1);
  const std::vector<uint8_t> bytes = Written(k);

  KeyFrame back(&host);
  ASSERT_EQ(ReadInto(back, bytes), noErr);
  EXPECT_EQ(back.GetTime(), 0.75f);
  EXPECT_EQ(back.GetSelected(), 1);
  EXPECT_EQ(back.GetReserved(), 0);
  ASSERT_EQ(back.Records().size(), k.Records().size());
  for (const auto& p : k.Records()) {
    const ParameterRecord* b = back.GetRecord(p.first);
    ASSERT_NE(b, nullptr) << p.first;
    EXPECT_EQ(b->GetValue(), p.second.GetValue()) << p.first;
    EXPECT_EQ(b->GetKind(), p.second.GetKind()) << p.first;
    EXPECT_EQ(b->GetLock(), p.second.GetLock()) << p.first;
    for (int16_t i = 0; i < 4; ++i) {
      if (p.second.GetKind() < 8) break;
      EXPECT_EQ(b->GetControl(i), p.second.GetControl(i)) << p.first;
    }
  }
  EXPECT_EQ(Written(back), bytes);

  // The colour is stored alpha, red, green, blue.
  const uint8_t argb[] = {0x44, 0x33, 0x22, 0x11};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), argb, argb + 4), bytes.end());
}

TEST_F(KeyFrameTest, Version12IdsCountFromZero) {
  Bytes b;
  b.Head(12).I32(0).Rec(10.0f, 5).I32(4).Rec(0.25f, 5).I32(-1);
  KeyFrame k(&host);
  ASSERT_EQ(ReadInto(k, b.Data()), noErr);
  ASSERT_EQ(k.Records().size(), 2u);
  EXPECT_EQ(k.GetParam(1), 10.0f);
  EXPECT_EQ(k.GetParam(5), 0.25f);
  EXPECT_EQ(k.GetReserved(), 0x5A);
}

TEST_F(KeyFrameTest, KindZeroRecordsAreReadPast) {
  Bytes b;
  b.Head(13).Id(13, 11).Rec(5.0f, 0).Id(13, 12).Rec(6.0f, 5).End(13);
  KeyFrame k(&host);
  ASSERT_EQ(ReadInto(k, b.Data()), noErr);
  EXPECT_EQ(k.GetParameterUsed(11), 0);
  EXPECT_EQ(k.GetParam(12), 6.0f);
}

TEST_F(KeyFrameTest, Version13LockNeedsARing) {
  Bytes b;
  b.Head(13).Id(13, 1).Rec(50.0f, 5, 1).Id(13, 3).Rec(60.0f, 5, 1).End(13);
  KeyFrame k(&host);
  ASSERT_EQ(ReadInto(k, b.Data()), noErr);
  EXPECT_EQ(k.GetRecord(1)->GetLock(), 1);
  EXPECT_EQ(k.GetRecord(3)->GetLock(), 0);
}

// One fixture per older record version, built from that version's layout.
TEST_F(KeyFrameTest, OlderVersionsReadCorrectly) {
  struct Expect {
    uint32_t id;
    float value;
    int kind;
    int lock;
  };
  struct Case {
    int version;
    uint16_t lockGroups;
    std::vector<std::pair<int32_t, std::pair<float, int>>> records;  // id, value, kind
    std::vector<Expect> expect;
    std::vector<uint32_t> unused;
  };
  const Case cases[] = {
      // Versions 2 to 4 scale old values; only 2 negates 86 and 78.
      {2, 0x0000, {{78, {10, 5}}, {86, {-20, 5}}, {67, {0.4f, 5}}, {210, {500, 5}}},
       {{78, -10, 5, 0}, {86, 20, 5, 0}, {67, 0.2f, 5, 0}, {210, 50, 5, 0}}, {}},
      {3, 0x0000, {{78, {10, 5}}, {67, {0.4f, 6}}, {210, {500, 5}}},
       {{78, 10, 5, 0}, {67, 0.2f, 6, 0}, {210, 50, 5, 0}}, {}},
      {4, 0x0000, {{67, {0.4f, 5}}, {210, {500, 7}}}, {{67, 0.4f, 5, 0}, {210, 50, 7, 0}}, {}},
      // Version 5: the pair bit copies 4 into 9 and locks 4; 16-bit id fields.
      {5, 0x0002, {{4, {0.3f, 6}}, {1, {80, 5}}},
       {{4, 0.3f, 6, 1}, {9, 0.3f, 6, 1}, {1, 80, 5, 0}}, {5, 10, 18}},
      // Version 6: 32-bit id fields; group bits become record locks.
      {6, 0x0005, {{1, {80, 5}}, {2, {90, 5}}, {24, {0.1f, 5}}, {28, {0.2f, 5}}},
       {{1, 80, 5, 1}, {2, 90, 5, 1}, {24, 0.1f, 5, 1}, {28, 0.2f, 5, 0}}, {}},
      {7, 0x0038, {{32, {0.1f, 5}}, {36, {0.2f, 5}}, {28, {0.3f, 5}}, {24, {0.4f, 5}}},
       {{32, 0.1f, 5, 1}, {36, 0.2f, 5, 1}, {28, 0.3f, 5, 1}, {24, 0.4f, 5, 0}}, {}},
      // From version 8 the groups are not converted, and before 13 no lock is stored.
      {8, 0x0383, {{1, {80, 5}}, {4, {0.3f, 5}}}, {{1, 80, 5, 0}, {4, 0.3f, 5, 0}}, {9}},
      {9, 0x003F, {{24, {0.5f, 6}}, {2, {40, 5}}}, {{24, 0.5f, 6, 0}, {2, 40, 5, 0}}, {25}},
      {10, 0x0383, {{210, {500, 5}}, {86, {3, 7}}}, {{210, 500, 5, 0}, {86, 3, 7, 0}}, {}},
      {11, 0x0383, {{20, {2.0f, 4}}}, {{20, 2.0f, 4, 0}}, {18}},
      {12, 0x0383, {{67, {0.4f, 5}}, {210, {500, 5}}}, {{67, 0.4f, 5, 0}, {210, 500, 5, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes b;
    b.Head(c.version, c.lockGroups, 0.25f, 1);
    for (const auto& r : c.records) b.Id(c.version, r.first).Rec(r.second.first, r.second.second, 0x0101);
    b.End(c.version);
    KeyFrame k(&host);
    ASSERT_EQ(ReadInto(k, b.Data()), noErr);
    EXPECT_EQ(k.GetTime(), 0.25f);
    EXPECT_EQ(k.GetSelected(), c.version >= 7 ? 1 : 0);
    EXPECT_EQ(k.GetLockGroups(), c.lockGroups);
    EXPECT_EQ(k.Records().size(), c.expect.size());
    for (const Expect& e : c.expect) {
      const ParameterRecord* r = k.GetRecord(e.id);
      ASSERT_NE(r, nullptr) << e.id;
      EXPECT_EQ(r->GetValue().GetFloat(), e.value) << e.id;
      EXPECT_EQ(r->GetKind(), e.kind) << e.id;
      EXPECT_EQ(r->GetLock(), e.lock) << e.id;
    }
    for (uint32_t id : c.unused) EXPECT_EQ(k.GetParameterUsed(id), 0) << id;
  }
}

TEST_F(KeyFrameTest, Version1CountsRecordsFromOne) {
  // n / 8 records for ids 1, 2, 3 ...; those past the table's last id are
  // read and dropped and the table does not grow.
  const size_t rows = ParamDescription::Get().Count();
  Bytes b;
  b.Head(1, 0x0001).I16(8 * 285 + 7);
  for (int id = 1; id <= 285; ++id) {
    float value = id == 13 ? 0.0f : float(id);
    int kind = id == 2 ? 0 : 5;
    if (id == 13) {  // a colour: alpha, red, green, blue
      b.U8(0xFF).U8(1).U8(2).U8(3).I16(kind).I16(0);
      continue;
    }
    b.Rec(value, kind, 0x0101);
  }
  b.I16(0x7777);  // whatever follows is not read
  KeyFrame k(&host);
  StreamInPointer<BigEndian> in(b.Data().data(), int32_t(b.Data().size()));
  in >> k;
  ASSERT_EQ(in.GetError(), noErr);
  EXPECT_EQ(in.GetPosition(), int32_t(b.Data().size()) - 2);
  EXPECT_EQ(k.GetSelected(), 0);
  EXPECT_EQ(k.GetParameterUsed(2), 0);
  EXPECT_EQ(k.GetParam(1), 1.0f);
  EXPECT_EQ(k.GetRecord(1)->GetLock(), 1);  // group bit 0x0001
  EXPECT_EQ(k.GetParamPix32(13).Value(), 0xFF010203u);
  EXPECT_EQ(k.GetParam(67), 67.0f * 0.5f);
  EXPECT_EQ(k.GetParam(86), -86.0f);
  EXPECT_EQ(k.GetParam(210), 21.0f);
  EXPECT_EQ(k.GetParam(283), 283.0f);
  EXPECT_EQ(k.GetParameterUsed(284), 0);
  EXPECT_EQ(k.GetParameterUsed(285), 0);
  // Ids 96, 100 and 102 are kept for the track reader, which moves them.
  EXPECT_EQ(k.GetParam(100), 100.0f);
  EXPECT_EQ(ParamDescription::Get().Find(284), nullptr);
  EXPECT_EQ(ParamDescription::Get().Count(), rows);
}

TEST_F(KeyFrameTest, HighIdsAreKeptAsReadAndWrittenBackUnchanged) {
  // A hosted plug-in's parameters (filter 200, parameter 2, and the vertical
  // value of a point at parameter 3): not evaluated, no table look-up, and
  // every byte comes back, a NaN value, NaN controls and a lock included.
  const size_t rows = ParamDescription::Get().Count();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Bytes b;
  b.Head(13)
      .Id(13, 3).Rec(7.0f, 5)
      .Id(13, 300).Rec(1.0f, 8, 1).F(1).F(nan).F(3).F(4)
      .Id(13, 200 * 65536 + 2).Rec(nan, 5, 1)
      .Id(13, 200 * 65536 + 1003).Rec(0.25f, 5)
      .End(13);
  KeyFrame k(&host);
  ASSERT_EQ(ReadInto(k, b.Data()), noErr);
  EXPECT_EQ(k.Records().size(), 1u);
  EXPECT_EQ(k.GetParam(3), 7.0f);
  EXPECT_EQ(k.KeptRecords().size(), 3u);
  EXPECT_EQ(k.GetParameterUsed(300), 0);
  EXPECT_EQ(k.GetParam(200 * 65536 + 1003), 0.0f);
  EXPECT_EQ(Written(k), b.Data());
  // A copy keeps them too.
  KeyFrame copy(k);
  EXPECT_EQ(Written(copy), b.Data());
  EXPECT_EQ(ParamDescription::Get().Count(), rows);
}

TEST_F(KeyFrameTest, NonFiniteNumbersBecomeDefaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Bytes b;
  b.Head(13, 0x383, nan)
      .Id(13, 3).Rec(nan, 5)
      .Id(13, 4).Rec(-inf, 5)
      .Id(13, 11).Rec(1.0e38f, 8).F(inf).F(1).F(nan).F(2)
      .End(13);
  KeyFrame k(&host);
  ASSERT_EQ(ReadInto(k, b.Data()), noErr);
  EXPECT_EQ(k.GetTime(), 0.5f);
  EXPECT_EQ(k.GetParam(3), 100.0f);
  EXPECT_EQ(k.GetParam(4), 0.5f);
  // Finite values are kept as read; the range applies where they are used.
  EXPECT_EQ(k.GetParam(11), 1.0e38f);
  const ParameterRecord* r = k.GetRecord(11);
  EXPECT_EQ(r->GetControl(0), 0.0f);
  EXPECT_EQ(r->GetControl(1), 1.0f);
  EXPECT_EQ(r->GetControl(2), 0.0f);
  EXPECT_EQ(r->GetControl(3), 2.0f);
}

TEST_F(KeyFrameTest, RefusedVersionLeavesTheKeyFrame) {
  for (int version : {0, 14, -3}) {
    Captured::Clear();
    host.ClearAlerts();
    Bytes b;
    b.I16(version).U8(0).I16(0).F(0.9f).U8(1).Id(13, 3).Rec(1.0f, 5).End(13);
    KeyFrame k(&host);
    k.SetParameterInterpolation(11, 5);
    EXPECT_EQ(ReadInto(k, b.Data()), 5) << version;
    EXPECT_EQ(k.GetTime(), 0.5f);
    EXPECT_EQ(k.Records().size(), 1u);
    EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{5}) << version;
  }
}

TEST_F(KeyFrameTest, TruncatedRecordsEndInAnError) {
  const std::vector<uint8_t> bytes = Written(Sample());
  for (size_t n = 0; n < bytes.size(); ++n) {
    KeyFrame back(&host);
    EXPECT_NE(ReadInto(back, bytes, n), noErr) << n;
    EXPECT_LE(back.Records().size(), kSampleRecords);
  }
  KeyFrame whole(&host);
  EXPECT_EQ(ReadInto(whole, bytes), noErr);
  EXPECT_EQ(whole.Records().size(), kSampleRecords);
}

TEST_F(KeyFrameTest, DamagedRecordsNeverCrashOrHang) {
  const std::vector<uint8_t> bytes = Written(Sample());
  const size_t rows = ParamDescription::Get().Count();
  uint32_t seed = 12345;
  auto next = [&seed]() { return NextLcg(seed) >> 8; };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> damaged = bytes;
    const int flips = 1 + int(next() % 4);
    for (int f = 0; f < flips; ++f) damaged[next() % damaged.size()] ^= uint8_t(1u << (next() % 8));
    KeyFrame back(&host);
    ReadInto(back, damaged);
    EXPECT_LE(back.Records().size(), 283u);
    for (const auto& p : back.Records()) EXPECT_LE(p.first, 283u);
  }
  EXPECT_EQ(ParamDescription::Get().Count(), rows);  // 96, 100 and 102 add no rows
}
