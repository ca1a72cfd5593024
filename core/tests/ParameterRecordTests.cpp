/*
 * Checks how a keyframe record is built, copied, interpolated and streamed. The kind of the
 * earlier record picks the rule between two records: 4 holds, 5 is linear, 6 eases in, 7 eases out
 * and 8 follows a curve. A later record of kind 8 also turns a kind 5 segment into a curve. The
 * stream tests use big-endian bytes that begin with a version number, because the lock is read
 * differently before version 13. Ranges, defaults and rings come from the parameter table, so a
 * changed row there can break expectations here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "LException.h"
#include "ParameterRecord.h"
#include "SettingsStream.h"
#include "Thrown.h"

namespace {

// The constructor fills in the parameter's default value and lock default; only the value is
// replaced here, so the record of a ring parameter such as 1 starts out locked.
ParameterRecord Number(uint32_t id, float value, uint16_t kind) {
  ParameterRecord r(id, kind);
  r.SetValue(ParameterValue(value));
  return r;
}

// Sets the value from raw bits, so the colour never passes through a float conversion.
ParameterRecord Colour(uint32_t id, uint32_t argb, uint16_t kind) {
  ParameterRecord r(id, kind);
  r.SetValue(ParameterValue::FromBits(argb));
  return r;
}

// Parameter 11 is a plain number with the range 0..150.
constexpr uint32_t kNumber = 11;
// Parameter 13 is a colour.
constexpr uint32_t kColour = 13;

}  // namespace

TEST(ParameterRecord, Constructors) {
  ParameterRecord blank;
  EXPECT_EQ(blank.GetKind(), 0);
  EXPECT_EQ(blank.GetLock(), 0);
  EXPECT_EQ(blank.GetId(), 0u);
  EXPECT_EQ(blank.GetValue().GetBits(), 0u);
  // Only the blank record starts with these control offsets; constructing from an id and a kind
  // sets all four to 0.
  EXPECT_EQ(blank.GetControl(0), -0.2f);
  EXPECT_EQ(blank.GetControl(1), 0.2f);
  EXPECT_EQ(blank.GetControl(2), 0.0f);
  EXPECT_EQ(blank.GetControl(3), 0.0f);

  ParameterRecord locked(1, 5);  // lock default 1, default 100
  EXPECT_EQ(locked.GetId(), 1u);
  EXPECT_EQ(locked.GetKind(), 5);
  EXPECT_EQ(locked.GetLock(), 1);
  EXPECT_EQ(locked.GetValue().GetFloat(), 100.0f);
  for (int16_t i = 0; i < 4; ++i) EXPECT_EQ(locked.GetControl(i), 0.0f);

  ParameterRecord colour(59, 5);  // starts with its default colour
  EXPECT_EQ(colour.GetValue().GetBits(), 0x003C50A0u);
  EXPECT_EQ(colour.GetLock(), 0);
}

TEST(ParameterRecord, CopyDropsControlsAssignmentKeepsThem) {
  ParameterRecord r = Number(4, 0.25f, 8);
  // The lock default of parameter 4 is 1, so a 0 in the copy shows that the lock was copied and
  // not looked up again.
  r.SetLock(0);
  for (int16_t i = 0; i < 4; ++i) r.SetControl(i, 1.5f + i);
  ParameterRecord copy(r);
  EXPECT_EQ(copy.GetId(), 4u);
  EXPECT_EQ(copy.GetKind(), 8);
  EXPECT_EQ(copy.GetLock(), 0);
  EXPECT_EQ(copy.GetValue().GetFloat(), 0.25f);
  for (int16_t i = 0; i < 4; ++i) EXPECT_EQ(copy.GetControl(i), 0.0f);
  // Declaration and assignment must stay separate: ParameterRecord assigned = r; would call the
  // copy constructor, which zeroes the controls.
  ParameterRecord assigned;
  assigned = r;
  for (int16_t i = 0; i < 4; ++i) EXPECT_EQ(assigned.GetControl(i), 1.5f + i);
  // Valid control indexes are 0 to 3; index 4 throws with the code asrt.
  EXPECT_EQ(ThrownCode([&] { (void)r.GetControl(4); }), int32_t(FourCC("asrt")));
}

TEST(ParameterRecord, NumberRuleByKind) {
  struct Case {
    uint16_t kind;
    float expected;
  };
  // With a fraction of 0.25 from 0 to 100, ease in gives 0.25 * 0.25 = 0.0625, so 6.25, and ease
  // out gives 1 - 0.75 * 0.75 = 0.4375, so 43.75. Kinds 2 and 9 have no number rule and leave the
  // 77 that was in the result.
  const Case cases[] = {{4, 0.0f}, {5, 25.0f}, {6, 6.25f}, {7, 43.75f}, {2, 77.0f}, {9, 77.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ParameterRecord out = Number(kNumber, 77.0f, 5);
    out.InterpolateParameter(Number(kNumber, 0.0f, c.kind), Number(kNumber, 100.0f, 5), kNumber, 0.25f);
    EXPECT_EQ(out.GetValue().GetFloat(), c.expected);
  }
}

TEST(ParameterRecord, CurveRule) {
  ParameterRecord a = Number(kNumber, 0.0f, 8);
  // Control 0 is an offset from the record's own value, so the curve points are 0, 30, 100, 100:
  // the later record is not a curve and its handle sits on its value. At one half that is 0.375 *
  // 30 + 0.375 * 100 + 0.125 * 100 = 61.25.
  a.SetControl(0, 30.0f);
  ParameterRecord out(kNumber, 5);
  out.InterpolateParameter(a, Number(kNumber, 100.0f, 5), kNumber, 0.5f);
  EXPECT_EQ(out.GetValue().GetFloat(), 61.25f);

  // A later record of kind 8 makes the segment a curve too; the earlier
  // handle collapses onto the earlier value: 0.5 * 10 + 0.375 * (100 - 40) + 0.125 * 100.
  ParameterRecord b = Number(kNumber, 100.0f, 8);
  b.SetControl(1, -40.0f);
  out.InterpolateParameter(Number(kNumber, 10.0f, 5), b, kNumber, 0.5f);
  EXPECT_EQ(out.GetValue().GetFloat(), 0.125f * 10 + 0.375f * 10 + 0.375f * 60 + 0.125f * 100);

  // Overshoot past the range of parameter 3 (0..100): 132.5 is clamped.
  ParameterRecord over = Number(3, 90.0f, 8);
  over.SetControl(0, 100.0f);
  ParameterRecord out3(3, 5);
  out3.InterpolateParameter(over, Number(3, 100.0f, 5), 3, 0.5f);
  EXPECT_EQ(out3.GetValue().GetFloat(), 100.0f);
}

TEST(ParameterRecord, OnlyTheCurveIsHeldToTheRange) {
  // Parameter 4: -100..100, slider -1.5..2. The curve is held to the range
  // (not the slider's); hold, linear and the eases stay between their two
  // ends, wherever those lie (the keyframe list holds stored values to the
  // range before they get here).
  const float huge = 3.0e38f;
  struct Case {
    float a, b, t, expected;
    uint16_t kind;
  };
  // In the row from -huge to huge, the difference of the ends, 6e38, overflows a float to infinity
  // and would end at +100. Weighting the points gives -0.84375 * huge + 0.15625 * huge, which
  // stays finite and negative and is held to -100.
  const Case cases[] = {
      {150.0f, 0.0f, 0.5f, 150.0f, 4}, {-120.0f, -110.0f, 0.5f, -115.0f, 5},
      {50.0f, 60.0f, 0.5f, 55.0f, 5},  {0.0f, 200.0f, 0.5f, 50.0f, 6},
      {0.0f, 200.0f, 0.5f, 150.0f, 7}, {INFINITY, 0.0f, 0.5f, 100.0f, 8},
      {-huge, huge, 0.25f, -100.0f, 8}, {90.0f, 100.0f, 0.5f, 95.0f, 8},
  };
  for (const Case& c : cases) {
    ParameterRecord out(4, 5);
    out.InterpolateParameter(Number(4, c.a, c.kind), Number(4, c.b, 5), 4, c.t);
    EXPECT_EQ(out.GetValue().GetFloat(), c.expected) << c.a << " " << c.b << " kind " << c.kind;
  }
}

TEST(ParameterRecord, ColourRule) {
  struct Case {
    uint32_t a, b;
    uint16_t kind;
    float t;
    uint32_t expected;
  };
  // The change of a channel is truncated toward zero before it is added, so rising and falling
  // channels round differently: in the third row green climbs to 0x7F while blue falls to 255 -
  // 127 = 0x80.
  const Case cases[] = {
      {0xFF000000, 0xFFFF0000, 5, 0.5f, 0xFF7F0000},   // red 0 to 255: 127
      {0xFFFF0000, 0xFF000000, 5, 0.5f, 0xFF800000},   // 255 + trunc(-127.5) = 128
      {0xFF0000FF, 0xFF00FF00, 8, 0.5f, 0xFF007F80},   // a curve colour segment is linear
      {0xFF102030, 0xFFFFFFFF, 4, 0.9f, 0xFF102030},   // hold
      {0xFF000000, 0xFFC8C8C8, 6, 0.5f, 0xFF323232},   // ease in: 200 * 0.25
      {0xFF000000, 0xFFC8C8C8, 7, 0.5f, 0xFF969696},   // ease out: 200 * 0.75
      {0x00000000, 0xFF000000, 5, 0.5f, 0x7F000000},   // alpha moves with the other channels
      {0xFF000000, 0xFFFFFFFF, 5, 1.0e30f, 0xFFFFFFFF}, // a fraction past the end stays at b
  };
  for (const Case& c : cases) {
    ParameterRecord out(kColour, 5);
    out.InterpolateParameter(Colour(kColour, c.a, c.kind), Colour(kColour, c.b, 5), kColour, c.t);
    EXPECT_EQ(out.GetValue().GetBits(), c.expected) << std::hex << c.a << " " << c.b;
  }
}

TEST(ParameterRecord, ControlAbsolute) {
  ParameterRecord curve = Number(kNumber, 10.0f, 8);
  curve.SetControl(0, 3.0f);
  curve.SetControl(1, -4.0f);
  curve.SetControl(2, 0.1f);
  curve.SetControl(3, -0.2f);
  // Controls 2 and 3 are offsets from the time passed in, while 0 and 1 are offsets from the
  // record's value. The 99 in the next two checks shows that the time plays no part there: 10 + 3
  // = 13 and 10 - 4 = 6.
  EXPECT_EQ(curve.GetControlAbsolute(2, 0.4f), 0.5f);
  EXPECT_EQ(curve.GetControlAbsolute(0, 99.0f), 13.0f);
  EXPECT_EQ(curve.GetControlAbsolute(1, 99.0f), 6.0f);
  EXPECT_EQ(curve.GetControlAbsolute(3, 0.4f), 0.4f - 0.2f);
  ParameterRecord linear = curve;
  linear.SetKind(5);
  EXPECT_EQ(linear.GetControlAbsolute(2, 0.4f), 0.4f);
  EXPECT_EQ(linear.GetControlAbsolute(0, 99.0f), 10.0f);
  linear.SetKind(9);  // only kind 8 has effective controls
  EXPECT_EQ(linear.GetControlAbsolute(3, 0.4f), 0.4f);
}

namespace {

// The record written as parameter id inside a record of the given version.
std::vector<uint8_t> RecordBytes(const ParameterRecord& r, uint32_t id, int16_t version = 13) {
  Handle h = nullptr;
  {
    // The inner block ends the stream's life before the handle is measured, copied and disposed
    // of.
    StreamOutHandle<BigEndian> out(h, 512);
    out << version;
    r.Write(out, id);
  }
  std::vector<uint8_t> bytes(*h, *h + GetHandleSize(h));
  DisposeHandle(h);
  return bytes;
}

// Reads the record of parameter id from bytes that start with the version of
// the record that holds it; answers the stream error.
OSErr ReadRecord(ParameterRecord& r, uint32_t id, const std::vector<uint8_t>& bytes) {
  StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
  // Takes the two version bytes off the front, so that the record starts at the next byte and is
  // read by the rules of that version.
  VersionSetter version(in, 13);
  r.Read(in, id);
  // The record must use up exactly its own bytes; reading too few or too many would shift whatever
  // follows it in a stream.
  EXPECT_EQ(in.GetPosition(), in.GetLength());
  return in.GetError();
}

// Copies the bits unchanged and emits the high byte first, as the stream expects. NaN and infinity
// come through as they are.
std::vector<uint8_t> FloatBytes(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return {uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
}

}  // namespace

TEST(ParameterRecordStream, CurveRecordRoundTripsBitForBit) {
  // Kind 9 stores its four controls just as kind 8 does, although they have no effect on
  // GetControlAbsolute.
  for (uint16_t kind : {8, 9}) {
    ParameterRecord r = Number(1, -0.0f, kind);
    for (int16_t i = 0; i < 4; ++i) r.SetControl(i, 0.1f * float(i + 1) - 0.25f);
    const std::vector<uint8_t> bytes = RecordBytes(r, 1);
    // Version 2, value 4, kind 2, lock 2 and four controls of 4 bytes each: 26 bytes.
    ASSERT_EQ(bytes.size(), 2u + 4 + 2 + 2 + 16) << kind;
    ParameterRecord back;
    ASSERT_EQ(ReadRecord(back, 1, bytes), noErr);
    EXPECT_EQ(back.GetId(), 1u);
    EXPECT_EQ(back.GetValue(), r.GetValue());  // -0.0 stays -0.0
    EXPECT_EQ(back.GetKind(), kind);
    EXPECT_EQ(back.GetLock(), 1);
    for (int16_t i = 0; i < 4; ++i) EXPECT_EQ(back.GetControl(i), r.GetControl(i));
    // Writing again and comparing bytes also catches a changed sign of zero, which a float
    // comparison would miss.
    EXPECT_EQ(RecordBytes(back, 1), bytes);
  }
}

TEST(ParameterRecordStream, LayoutOfNumberAndColourRecords) {
  ParameterRecord n = Number(kNumber, 1.0f, 5);
  // After the version come 1.0 as 0x3F800000, kind 5 and lock 0. Kinds 4 and 5 carry no controls,
  // so these records end after 10 bytes.
  const std::vector<uint8_t> nb = {0x00, 0x0D, 0x3F, 0x80, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00};
  EXPECT_EQ(RecordBytes(n, kNumber), nb);
  ParameterRecord c = Colour(kColour, 0x44332211, 4);
  const std::vector<uint8_t> cb = {0x00, 0x0D, 0x44, 0x33, 0x22, 0x11, 0x00, 0x04, 0x00, 0x00};
  EXPECT_EQ(RecordBytes(c, kColour), cb);
  ParameterRecord back;
  ASSERT_EQ(ReadRecord(back, kColour, cb), noErr);
  EXPECT_EQ(back.GetValue().GetBits(), 0x44332211u);
}

TEST(ParameterRecordStream, Version13LockNeedsARing) {
  // Both records store 50.0 with lock 1. Parameter 3 has no master, so its lock is dropped on
  // reading; parameter 1 belongs to the ring 1, 2, 19 and keeps it.
  for (uint32_t id : {3u, 1u}) {
    std::vector<uint8_t> bytes = {0x00, 0x0D, 0x42, 0x48, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01};
    ParameterRecord r;
    ASSERT_EQ(ReadRecord(r, id, bytes), noErr);
    EXPECT_EQ(r.GetValue().GetFloat(), 50.0f);
    EXPECT_EQ(r.GetLock(), id == 1 ? 1 : 0) << id;
  }
}

TEST(ParameterRecordStream, BeforeVersion13TwoBytesAreSkipped) {
  // The last two bytes are nonzero and parameter 1 has a lock default of 1, yet the lock must read
  // as 0: neither the old bytes nor the table may supply it. The bytes still have to be consumed.
  std::vector<uint8_t> bytes = {0x00, 0x0C, 0x42, 0x48, 0x00, 0x00, 0x00, 0x05, 0x01, 0x01};
  ParameterRecord r;
  ASSERT_EQ(ReadRecord(r, 1, bytes), noErr);
  EXPECT_EQ(r.GetKind(), 5);
  EXPECT_EQ(r.GetLock(), 0);
}

TEST(ParameterRecordStream, NonFiniteNumbersBecomeTheDefault) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    uint32_t id;
    float stored, expected;
  };
  // Reading replaces only non-finite values. The last case, 1e38, is far outside 0..100 and still
  // comes back unchanged, so reading does not clamp.
  const Case cases[] = {{3, nan, 100.0f}, {4, -inf, 0.5f}, {3, inf, 100.0f}, {3, 1.0e38f, 1.0e38f}};
  const size_t rows = ParamDescription::Get().Count();
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = {0x00, 0x0D};
    for (uint8_t b : FloatBytes(c.stored)) bytes.push_back(b);
    // Kind 8 makes the reader expect controls. There is no default to fall back on for these, so a
    // NaN or infinite control becomes 0 and the finite ones are kept.
    for (uint8_t b : {0x00, 0x08, 0x00, 0x00}) bytes.push_back(b);
    for (float ctl : {nan, 1.0f, inf, -2.0f})
      for (uint8_t b : FloatBytes(ctl)) bytes.push_back(b);
    ParameterRecord r;
    ASSERT_EQ(ReadRecord(r, c.id, bytes), noErr);
    EXPECT_EQ(r.GetValue().GetFloat(), c.expected) << c.id << " " << c.stored;
    const float controls[] = {0.0f, 1.0f, 0.0f, -2.0f};
    for (int16_t i = 0; i < 4; ++i) EXPECT_EQ(r.GetControl(i), controls[i]);
  }
  // 300 is past the table's rows (a hosted plug-in's parameter): its record
  // is kept exactly as read, and written back so.
  std::vector<uint8_t> bytes = {0x00, 0x0D};
  for (uint8_t b : FloatBytes(nan)) bytes.push_back(b);
  for (uint8_t b : {0x00, 0x08, 0x00, 0x01}) bytes.push_back(b);
  for (float ctl : {nan, 1.0f, inf, -2.0f})
    for (uint8_t b : FloatBytes(ctl)) bytes.push_back(b);
  ParameterRecord r;
  ASSERT_EQ(ReadRecord(r, 300, bytes), noErr);
  // NaN never equals itself, so an equality check could not confirm that it was kept.
  EXPECT_TRUE(std::isnan(r.GetValue().GetFloat()));
  EXPECT_TRUE(std::isnan(r.GetControl(0)));
  EXPECT_EQ(r.GetControl(2), inf);
  // The ring rule does not apply to an id outside the table either: the stored lock stays 1,
  // whereas parameter 3 loses it.
  EXPECT_EQ(r.GetLock(), 1);
  EXPECT_EQ(ParamDescription::Get().Count(), rows);
}
