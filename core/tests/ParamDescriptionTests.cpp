/*
 * Pins the built-in parameter table: which ids it holds, and the ranges, defaults, types and lock
 * rings of its rows. FixedIds is the shared yardstick: the build tests compare the table's ids
 * with it, and the fixture tests walk it to collect rows of one type or rows outside a ring. The
 * build tests use tables of their own as well as the global one, which the fixture reads through a
 * ParamDescriptionOwner made afresh for each test. Adding or retyping a row means changing the id
 * set, the row counts and the matching literal lists together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "ParamDescription.h"

namespace {

// Ids of the fixed rows: 1 to 283 without 96, 100 and 102.
std::set<uint32_t> FixedIds() {
  // The three gaps leave 283 - 3 = 280 ids, the figure the row counts below repeat.
  std::set<uint32_t> ids;
  for (uint32_t id = 1; id <= 283; ++id)
    if (id != 96 && id != 100 && id != 102) ids.insert(id);
  return ids;
}

// A closed chain of parameters in which the master of one member is the next one and the last
// points back to the first. A ring of one, such as 113, is its own master; a master of 0 means no
// ring at all.
struct Ring {
  std::vector<uint32_t> members;  // in master order
  // The lock default shared by the members. It can be 0, so a lock default of 0 does not show that
  // a parameter is outside a ring.
  uint8_t lock;
};

const std::vector<Ring> kRings = {
    {{1, 2, 19}, 1},         {{4, 9}, 1},           {{5, 10}, 1},           {{18, 20}, 1},
    {{24, 25, 26, 27}, 1},   {{28, 29, 30, 31}, 1}, {{32, 33, 34, 35}, 1},  {{36, 37, 38, 39}, 1},
    {{70, 201}, 1},          {{113}, 0},            {{114}, 0},             {{153, 154, 155, 156}, 0},
    {{162, 163, 164, 165}, 1}, {{180, 181, 182, 183}, 1}, {{202, 203, 204}, 1}, {{206, 207, 208}, 1},
    {{223, 224}, 1},
};

class ParamTable : public ::testing::Test {
 protected:
  ParamDescriptionOwner owner;
};

}  // namespace

TEST(ParamTableBuild, HoldsExactlyTheFixedIds) {
  ParamDescription table;
  EXPECT_EQ(table.Count(), 280u);
  std::set<uint32_t> ids;
  for (const auto& row : table.Rows()) ids.insert(row.first);
  EXPECT_EQ(ids, FixedIds());
}

TEST(ParamTableBuild, StartupBuildsTheGlobalTableOnce) {
  // Taking the address before calling Startup shows that a further Startup keeps the existing
  // table, so pointers and owners that already refer to it stay valid.
  const ParamDescription* first = &ParamDescription::Get();
  ParamDescription::Startup();
  EXPECT_EQ(&ParamDescription::Get(), first);
  for (uint32_t id : FixedIds()) EXPECT_NE(first->Find(id), nullptr) << id;
  ParamDescriptionOwner owner;
  EXPECT_EQ(owner.GetParamDescription(), first);
  // A copied owner refers to the same global table; no second table is made for it.
  ParamDescriptionOwner copy(owner);
  EXPECT_EQ(copy.GetParamDescription(), first);
}

// An id the table does not hold answers one fixed neutral row and the table
// stays as built, so that readers on several threads never see it change.
TEST(ParamTableBuild, AnUnknownIdAnswersTheNeutralRowAndAddsNothing) {
  // Find and the index operator differ on a missing id: Find answers null, the operator answers a
  // reference to the neutral row.
  const ParamDescription table;
  EXPECT_EQ(table.Find(100), nullptr);
  // The list takes the ids just outside both ends (0 and 284), the three gaps, a distant id and
  // the largest 32-bit value.
  for (uint32_t id : {0u, 96u, 100u, 102u, 284u, 5000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    const ParamDescriptor& d = table[id];
    // Comparing addresses proves that one shared row is answered, not an equal copy made for the
    // id.
    EXPECT_EQ(&d, &ParamDescription::Neutral());
    EXPECT_EQ(d.mDefault.GetBits(), 0u);
    EXPECT_EQ(d.mType, kParamNumber);
    EXPECT_EQ(d.mMaster, 0u);
    EXPECT_EQ(d.mLockDefault, 0);
    // Wide enough for the old scale values that ids 96, 100 and 102 carry.
    EXPECT_EQ(d.mMin, -35999.0f);
    EXPECT_EQ(d.mMax, 35999.0f);
    EXPECT_EQ(d.mSliderMin, -35999.0f);
    EXPECT_EQ(d.mSliderMax, 35999.0f);
  }
  EXPECT_EQ(table.Count(), 280u);
  EXPECT_EQ(table.Find(100), nullptr);

  // The same through an owner of the global table.
  ParamDescriptionOwner owner;
  const size_t rows = ParamDescription::Get().Count();
  EXPECT_EQ(owner.GetDefFloat(100), 0.0f);
  EXPECT_EQ(owner.GetParameterType(5000), kParamNumber);
  // The neutral row's range applies to unknown ids too, so 1e9 comes down to 35999 and does not
  // pass through unchanged.
  EXPECT_EQ(owner.ClampToRange(5000, 1e9f), 35999.0f);
  EXPECT_EQ(owner.GetMasterParamNo(0xFFFFFFFFu), 0u);
  EXPECT_EQ(ParamDescription::Get().Count(), rows);
  EXPECT_EQ(ParamDescription::Get().Find(100), nullptr);
}

TEST_F(ParamTable, NamedRows) {
  EXPECT_EQ(owner.GetMinFloat(6), -35999.0f);
  EXPECT_EQ(owner.GetMaxFloat(6), 35999.0f);
  EXPECT_EQ(owner.GetMinSliderFloat(6), -360.0f);
  EXPECT_EQ(owner.GetMaxSliderFloat(6), 360.0f);
  EXPECT_EQ(owner.GetMinSliderFloat(3), 0.0f);
  EXPECT_EQ(owner.GetMaxSliderFloat(3), 100.0f);
  EXPECT_EQ(owner.GetParameterType(13), kParamColor);
  EXPECT_EQ(owner.GetDefValue(13).GetBits(), 0x00000000u);
  // Colour bits run alpha, red, green, blue from the top byte down, so 0x003C50A0 has alpha 0, red
  // 0x3C, green 0x50 and blue 0xA0, as the channel checks below confirm.
  EXPECT_EQ(owner.GetDefValue(59).GetBits(), 0x003C50A0u);
  EXPECT_EQ(owner.GetDefValue(268).GetBits(), 0xFFFFFFFFu);
  EXPECT_EQ(Pix32(owner.GetDefValue(268).GetColor()), Pix32::White);
  const Pix32Base c59 = owner.GetDefValue(59).GetColor();
  EXPECT_EQ(c59.alpha, 0x00);
  EXPECT_EQ(c59.red, 0x3C);
  EXPECT_EQ(c59.green, 0x50);
  EXPECT_EQ(c59.blue, 0xA0);
  EXPECT_EQ(owner.GetMasterParamNo(113), 113u);
  EXPECT_EQ(owner.GetMasterParamNo(3), 0u);
  for (uint32_t id : {1u, 2u, 19u}) EXPECT_EQ(owner.GetLockDefault(id), 1) << id;
  for (uint32_t id : {153u, 154u, 155u, 156u}) EXPECT_EQ(owner.GetLockDefault(id), 0) << id;
}

TEST_F(ParamTable, SpotRowsAcrossTheTable) {
  struct Row {
    uint32_t id;
    uint8_t type;
    float min, max, sliderMin, sliderMax, def;
  };
  // Columns follow Row: id, type, range, slider range, default. A default need not lie inside its
  // range: parameter 140 has the range 10..140 and the default 0, and GetDefFloat must answer that
  // 0 unclamped.
  const Row rows[] = {
      {1, 0, 0, 600, 0, 600, 100},          {4, 2, -100, 100, -1.5f, 2, 0.5f},
      {18, 4, -1, 20, -1, 20, 0},           {42, 4, 0.5f, 10, 0.5f, 10, 2},
      {52, 4, -1, 5, -1, 5, 0.5f},          {67, 5, 0, 0.5f, 0, 0.5f, 0.2f},
      {71, 2, 0, 0.25f, 0, 0.25f, 0.03125f}, {88, 2, -0.25f, 0.25f, -0.25f, 0.25f, 0.0195f},
      {95, 0, 1, 100, 1, 100, 80},          {97, 0, 100, 1000, 100, 1000, 100},
      {99, 3, -2, 2, -2, 2, 0},             {104, 0, -128, 256, -128, 256, 0},
      {105, 0, 0, 400, 0, 400, 256},        {107, 2, -0.5f, 1, -0.5f, 1, -0.5f},
      {111, 1, -35999, 35999, -360, 360, 90}, {113, 2, -10, 10, -1.5f, 2, 0.5f},
      {140, 0, 10, 140, 10, 140, 0},        {155, 4, 0, 1, 0, 1, 1},
      {166, 4, 0, 0.2f, 0, 0.2f, 0},        {185, 0, 0, 255, 0, 255, 127},
      {190, 0, 0, 999, 0, 999, 0},          {202, 0, 2, 50, 2, 50, 6},
      {210, 0, 0, 3000, 0, 3000, 100},      {233, 0, -10000, 10000, -10000, 10000, 500},
      {235, 0, -25, 25, -25, 25, 0},        {245, 2, -100, 100, -100, 100, 1},
      {262, 0, 1, 400, 1, 400, 100},        {266, 0, 5, 100, 5, 100, 10},
      {269, 4, -100, 5, -100, 5, -99.5f},   {274, 0, 0, 1, 0, 1, 0.5f},
      {280, 0, 0, 3200, 0, 3200, 100},      {283, 0, 0, 3600, 0, 360, 180},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(owner.GetParameterType(r.id), r.type);
    EXPECT_EQ(owner.GetMinFloat(r.id), r.min);
    EXPECT_EQ(owner.GetMaxFloat(r.id), r.max);
    EXPECT_EQ(owner.GetMinSliderFloat(r.id), r.sliderMin);
    EXPECT_EQ(owner.GetMaxSliderFloat(r.id), r.sliderMax);
    EXPECT_EQ(owner.GetDefFloat(r.id), r.def);
  }
}

TEST_F(ParamTable, ColourRows) {
  const std::pair<uint32_t, uint32_t> colours[] = {
      {13, 0x00000000},  {17, 0x00000000},  {56, 0xFFFFFFFF},  {59, 0x003C50A0},  {115, 0x00000000},
      {122, 0x00000000}, {123, 0xFFFFFFFF}, {125, 0xFF397394}, {146, 0x00000000}, {168, 0x00000000},
      {170, 0xFF1B394E}, {171, 0xFFA55210}, {184, 0x00000000}, {186, 0x00000000}, {194, 0x00000000},
      {237, 0xFFFFFFFF}, {248, 0xFFA5A5A5}, {268, 0xFFFFFFFF},
  };
  // The check runs both ways: the loop above compares the listed colours, and the scan below
  // collects the rows that have the colour type. Equal sets mean that no colour row is missing
  // from the list and no listed row has another type.
  std::set<uint32_t> expected;
  for (const auto& c : colours) {
    expected.insert(c.first);
    EXPECT_EQ(owner.GetDefValue(c.first).GetBits(), c.second) << c.first;
  }
  std::set<uint32_t> found;
  for (uint32_t id : FixedIds()) {
    if (owner.GetParameterType(id) != kParamColor) continue;
    found.insert(id);
    // Colour rows have no numeric range, so all four limits are 0; clamping a colour as a number
    // would destroy it.
    EXPECT_EQ(owner.GetMinFloat(id), 0.0f) << id;
    EXPECT_EQ(owner.GetMaxFloat(id), 0.0f) << id;
    EXPECT_EQ(owner.GetMinSliderFloat(id), 0.0f) << id;
    EXPECT_EQ(owner.GetMaxSliderFloat(id), 0.0f) << id;
  }
  EXPECT_EQ(found, expected);
}

TEST_F(ParamTable, AngleRowsShareOneRange) {
  const std::set<uint32_t> angles = {6,   7,   8,   16,  48,  69,  77,  78,  84, 86,
                                     90,  110, 111, 132, 213, 217, 226, 240, 242};
  std::set<uint32_t> found;
  for (uint32_t id : FixedIds()) {
    if (owner.GetParameterType(id) != kParamAngle) continue;
    found.insert(id);
    EXPECT_EQ(owner.GetMinFloat(id), -35999.0f) << id;
    EXPECT_EQ(owner.GetMaxFloat(id), 35999.0f) << id;
    EXPECT_EQ(owner.GetMinSliderFloat(id), -360.0f) << id;
    EXPECT_EQ(owner.GetMaxSliderFloat(id), 360.0f) << id;
  }
  EXPECT_EQ(found, angles);
}

TEST_F(ParamTable, SliderRangeDiffersOnlyWhereGiven) {
  const std::set<uint32_t> withSlider = {4,  5,  9,  10, 40, 41, 50, 51, 113, 114, 283};
  size_t types[7] = {};
  for (uint32_t id : FixedIds()) {
    uint8_t type = owner.GetParameterType(id);
    // The type indexes the seven counters, so a larger value must end the test before the
    // increment.
    ASSERT_LE(type, 6) << id;
    ++types[type];
    EXPECT_LE(owner.GetMinFloat(id), owner.GetMaxFloat(id)) << id;
    // A colour default is a bit pattern and need not be a finite float: 0xFFFFFFFF read as a float
    // is NaN.
    EXPECT_TRUE(std::isfinite(owner.GetDefFloat(id)) || type == kParamColor) << id;
    // Angle rows have a slider of -360..360 inside a much wider range and are checked in their own
    // test, so they stay out of this list.
    if (type == kParamAngle) continue;
    bool differs = owner.GetMinSliderFloat(id) != owner.GetMinFloat(id) ||
                   owner.GetMaxSliderFloat(id) != owner.GetMaxFloat(id);
    EXPECT_EQ(differs, withSlider.count(id) == 1) << id;
  }
  // Row counts indexed by type number. They add up to 280, so retyping one row changes two of
  // them.
  const size_t expected[7] = {155, 19, 32, 19, 21, 16, 18};
  for (int t = 0; t < 7; ++t) EXPECT_EQ(types[t], expected[t]) << "type " << t;
}

TEST_F(ParamTable, LockRingsAndLockDefaults) {
  std::set<uint32_t> inRing;
  for (const Ring& ring : kRings) {
    const size_t n = ring.members.size();
    for (size_t i = 0; i < n; ++i) {
      uint32_t id = ring.members[i];
      inRing.insert(id);
      // The modulo closes the ring: in {1, 2, 19} the masters are 2, 19 and then 1, while in {113}
      // the index wraps at once and the master is 113.
      EXPECT_EQ(owner.GetMasterParamNo(id), ring.members[(i + 1) % n]) << id;
      EXPECT_EQ(owner.GetLockDefault(id), ring.lock) << id;
    }
    // Following the masters from the first member comes back to it.
    uint32_t m = ring.members[0];
    for (size_t step = 0; step < n; ++step) m = owner.GetMasterParamNo(m);
    EXPECT_EQ(m, ring.members[0]);
  }
  for (uint32_t id : FixedIds()) {
    if (inRing.count(id)) continue;
    EXPECT_EQ(owner.GetMasterParamNo(id), 0u) << id;
    EXPECT_EQ(owner.GetLockDefault(id), 0) << id;
  }
}

TEST(ParamDescriptorCtors, EachSetsEveryField) {
  // Without separate slider limits the slider takes over the full range, and without lock
  // arguments the row has master 0 and lock default 0.
  ParamDescriptor plain(-1.0f, 2.0f, 0.5f, kParamHLength);
  EXPECT_EQ(plain.mMin, -1.0f);
  EXPECT_EQ(plain.mMax, 2.0f);
  EXPECT_EQ(plain.mSliderMin, -1.0f);
  EXPECT_EQ(plain.mSliderMax, 2.0f);
  EXPECT_EQ(plain.mDefault.GetFloat(), 0.5f);
  EXPECT_EQ(plain.mType, kParamHLength);
  EXPECT_EQ(plain.mMaster, 0u);
  EXPECT_EQ(plain.mLockDefault, 0);

  // The argument order is range, slider range, default, type, master, lock default. The shorter
  // form below leaves out only the slider pair.
  ParamDescriptor full(-3.0f, 3.0f, -1.0f, 1.0f, 2.0f, kParamAngle, 7, 1);
  EXPECT_EQ(full.mSliderMin, -1.0f);
  EXPECT_EQ(full.mSliderMax, 1.0f);
  EXPECT_EQ(full.mMaster, 7u);
  EXPECT_EQ(full.mLockDefault, 1);

  ParamDescriptor locked(0.0f, 9.0f, 4.0f, kParamNumber, 12, 1);
  EXPECT_EQ(locked.mSliderMin, 0.0f);
  EXPECT_EQ(locked.mSliderMax, 9.0f);
  EXPECT_EQ(locked.mMaster, 12u);
  EXPECT_EQ(locked.mLockDefault, 1);

  ParamDescriptor colour(Pix32(0x80, 0x11, 0x22, 0x33), kParamColor);
  EXPECT_EQ(colour.mMin, 0.0f);
  EXPECT_EQ(colour.mSliderMax, 0.0f);
  EXPECT_EQ(colour.mDefault.GetBits(), 0x80112233u);
  EXPECT_EQ(colour.mType, kParamColor);
}

TEST_F(ParamTable, ClampUsesTheFullRange) {
  EXPECT_EQ(owner.ClampToRange(4, 50.0f), 50.0f);    // beyond the slider, inside the range
  EXPECT_EQ(owner.ClampToRange(4, 150.0f), 100.0f);
  EXPECT_EQ(owner.ClampToRange(4, -1e30f), -100.0f);
  // Infinity clamps to the maximum like a large number. NaN answers 0, not the parameter's default
  // of 100, so callers that want the default must test for NaN themselves.
  EXPECT_EQ(owner.ClampToRange(3, INFINITY), 100.0f);
  EXPECT_EQ(owner.ClampToRange(3, NAN), 0.0f);
}
