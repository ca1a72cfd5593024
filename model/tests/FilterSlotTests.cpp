// Filter slots: the table of makers, names, categories and tab sets, the
// default options of new slots, the pixel-chooser settings of a slot, and
// the After Effects slot with its handler and the plug-in list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AEPluginFilter.h"
#include "AEPluginHandler.h"
#include "BankQueue.h"
#include "BaseFilter.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FilterMakers.h"
#include "FilterTrack.h"
#include "KeyFrameList.h"
#include "LString.h"
#include "ParamDescription.h"
#include "PixelChooser.h"
#include "PluginFilterList.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TrackDoubleRecords.h"
#include "UMemoryFaults.h"
#include "URandom.h"

namespace {

using StreamBytes::B16;
using StreamBytes::B32;
using StreamBytes::Bytes;
using StreamBytes::Cat;
using StreamBytes::Written;

const uint32_t kFilt = kFilterTrackFlavor;

std::string Text(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s) + 1, s[0]); }

struct IdRow {
  const char* name;
  const char* category;
  int16_t tabSet;  // -1: the After Effects slot (3600)
};

// The id table as the program's users know it: ids 0 to 43.
const IdRow kIds[44] = {
    {"Filter None", "-", 0},
    {"Edge Bevel", "Distortion", 3000},
    {"Basic Blur", "Blur", 3001},
    {"EMPTY Filter Slot", "-", -1},
    {"Ripple", "Distortion", 3002},
    {"Wave", "Distortion", 3006},
    {"Bulge", "Distortion", 3009},
    {"EMPTY Filter Slot", "-", -1},
    {"Color Correction", "Color", 3010},
    {"Invert/Solarize", "Color", 3011},
    {"Bright/Contrast", "Color", 3012},
    {"Color Balance", "Color", 3055},
    {"Tint", "Color", 3013},
    {"Tritone", "Color", 3014},
    {"Levels/Gamma", "Color", 3015},
    {"Hue/Sat/Lightness", "Color", 3016},
    {"Shift Channels", "Color", 3017},
    {"EMPTY Filter Slot", "-", -1},
    {"Make Alpha Key", "Keying", 3018},
    {"Chroma Key", "Keying", 3019},
    {"RGB Difference Key", "Keying", 3022},
    {"Luma Key", "Keying", 3023},
    {"Luma Darker Key", "Keying", 3024},
    {"Premultiplied Alpha", "Keying", 3025},
    {"Clean Up Alpha", "Keying", 3026},
    {"EMPTY Filter Slot", "-", -1},
    {"Corner Pin", "Distortion", -1},
    {"MultiTone", "Color", 3029},
    {"Linear Color Key", "Keying", 3032},
    {"Linear Luma Key", "Keying", 3035},
    {"Two Way Key", "Keying", 3037},
    {"Luma Pixel Noise", "Noise", 3039},
    {"RGB Pixel Noise", "Noise", 3040},
    {"Spray Paint Noise", "Noise", 3041},
    {"Alpha Pixel Noise", "Noise", 3042},
    {"Posterize", "Color", 3043},
    {"Advanced 2D Particles", "Particles", 3045},
    {"Scatterize", "General", 3049},
    {"Gaussian Blur", "General", 3050},
    {"Directional Blur", "General", 3052},
    {"Unsharp Mask", "General", 3054},
    {"2D Particles", "General", 3046},
    {"Plug-In Filter", "General", -1},
    {"SpotLight", "General", -1},
};

// An unbound plug-in record, and the slot's part after the action record.
const Bytes kUnbound = Cat({B16(42), B16(1)});
Bytes PluginSlot(const Bytes& handler = kUnbound, int16_t version = 76) {
  return Cat({TrackDoubles::Action(), B16(version), handler});
}
// A stored plug-in record: id, match and display names, a library file and
// three parameter pairs.
Bytes StoredPlugin(uint32_t id = 200) {
  const std::string path = "\x0D" "C:\\fx\\Glow.8bf";
  return Cat({B16(42), B16(0), B32(id), B32(9), Bytes{'V', 'K', ' ', 'G', 'l', 'o', 'w', ' ', '1'}, B32(4),
              Bytes{'G', 'l', 'o', 'w'}, B16(2), B32(uint32_t(path.size())), Bytes(path.begin(), path.end()), B32(3),
              B32(1), B32(11), B32(6), B32(12), B32(4), B32(13)});
}

class FilterSlotTest : public ::testing::Test {
 protected:
  FilterSlotTest() : context(&host, false), list(*context.GetTrackList()) {
    host.InitTotal(30);
    host.InitPart(10);
    TrackDoubles::ResetRecords();
  }
  ~FilterSlotTest() override { TrackDoubles::ResetRecords(); }

  // A filter track read from its record (TrackDoubles::Filter form).
  std::unique_ptr<FilterTrack, void (*)(FilterTrack*)> ReadTrack(const Bytes& bytes, OSErr* err,
                                                                 int32_t* consumed = nullptr) {
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    FilterTrack* track = new FilterTrack(&context, &list, 0, &in);
    *err = in.GetError();
    if (consumed != nullptr) *consumed = in.GetPosition();
    return {track, [](FilterTrack* t) { t->ReleaseRef(); }};
  }
  FilterTrack* AddFilter(uint8_t id) {
    list.AddTrack(kFilt, id, uint32_t(list.CountTracks()) + 1);
    return static_cast<FilterTrack*>(list.GetBaseTrack(list.CountTracks()));
  }

  TestHost host;
  EffectContext context;
  EffectTrackList& list;
};

// ---- The table of makers ----

TEST_F(FilterSlotTest, EveryIdMakesItsClassWithItsNameCategoryAndTabSet) {
  for (int id = 0; id <= 255; ++id) {
    SCOPED_TRACE(id);
    OSErr err = 0;
    const Bytes record = TrackDoubles::Filter(uint8_t(id));
    auto track = ReadTrack(record, &err);
    ASSERT_EQ(err, noErr);
    BaseFilter* filter = track->GetFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetFilterId(), id);
    const bool plugin = id >= 42 || (id < 44 && kIds[id].tabSet == -1);
    EXPECT_EQ(dynamic_cast<AEPluginFilter*>(filter) != nullptr, plugin);
    EXPECT_EQ(filter->GetTabSetID(), id < 44 && !plugin ? kIds[id].tabSet : 3600);
    Str255 name, category;
    filter->GetNameStr(name);
    filter->GetCategoryStr(category);
    EXPECT_EQ(Text(name), plugin ? "Plugin Filter" : kIds[id].name);
    EXPECT_EQ(Text(category), id < 44 ? kIds[id].category : "General");
    // The slot writes back what it read: the action record (and the plug-in
    // record of the After Effects slot).
    EXPECT_EQ(Written([&](Stream& s) { track->Write(s); }), record);
    // Drawing leaves the image as it was, except for the slots that change
    // it at their stored defaults (options 0): the inversion (9), tint and
    // tritone (12, 13) and the channel shift taking every channel from red
    // (16); and, not looked at, the noise slots (31 to 34), which add noise,
    // MultiTone (27), which tones red, and the distortion and particle slots
    // (4 to 6, 36, 37 and 41). The edge bevel's band (0.4 pixels here)
    // reaches no pixel; Posterize (35) keeps opaque red, a level at its
    // defaults.
    if ((id >= 31 && id <= 34) || id == 27 || (id >= 4 && id <= 6) || id == 36 || id == 37 || id == 41)
      continue;
    const bool draws = id == 9 || id == 12 || id == 13 || id == 16;
    host.SetFrameSize(4, 2);
    context.GetPixMap() = host.GetDestFrame();
    host.GetDestFrame().Fill(host.GetDestFrame().Box(), Pix32::Red);
    filter->Process();
    EXPECT_EQ(host.GetDestFrame().RowAddress(1)[3] != Pix32::Red, draws);
  }
}

TEST_F(FilterSlotTest, TheNameListHoldsEveryIdsNameAndTheTabSetsTheirTabs) {
  for (int16_t id = 0; id < 44; ++id) {
    Str255 item = {0};
    GetString(414, int16_t(id + 1), item, 255);
    EXPECT_EQ(Text(item), kIds[id].name) << id;
  }
  Str255 item = {0};
  EXPECT_FALSE(GetString(414, 45, item, 255));
  const struct {
    int16_t list;
    std::vector<std::string> tabs;
  } sets[] = {{3000, {"Bevel"}},
              {3002, {"Basic", "Time/Space", "Chaos", "Light"}},
              {3019, {"Matte Controls", "Flare Suppression", "Garbage Matte"}},
              {3045, {"Particles", "Move", "Gravity", "Options", "PixelChooser"}},
              {3055, {"Color Balance", "PixelChooser"}},
              {3600, {"AE Plugin"}}};
  for (const auto& set : sets) {
    for (size_t i = 0; i < set.tabs.size(); ++i) {
      item[0] = 0;
      GetString(set.list, int16_t(i + 1), item, 255);
      EXPECT_EQ(Text(item), set.tabs[i]) << set.list;
    }
    EXPECT_FALSE(GetString(set.list, int16_t(set.tabs.size() + 1), item, 255)) << set.list;
  }
}

TEST_F(FilterSlotTest, TheMakersAreSearchedInTheirOrderWithIdEightAfterSixteen) {
  std::vector<uint32_t> ids;
  for (const FilterMakerEntry& e : kFilterMakers) ids.push_back(e.filterId);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0,  1,  2,  4,  5,  6,  9,  10, 11, 12, 13, 14, 15, 16, 8,  18, 19, 20, 21,
                                        22, 23, 24, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41}));
  // Only the low byte of an entry's id is compared.
  FilterTrack* track = AddFilter(8);
  EXPECT_EQ(track->GetFilter()->GetTabSetID(), 3010);
}

TEST_F(FilterSlotTest, NewSlotsTakeTheDefaultsOfTheirClass) {
  struct Case {
    uint8_t id;
    std::vector<std::pair<uint32_t, uint32_t>> options;
  } const cases[] = {
      {4, {{10001, 1}, {10004, 1}, {10006, 8}}},
      {5, {{10001, 1}, {10004, 1}, {10006, 8}}},
      {16, {{10002, 0}, {10003, 1}, {10004, 2}, {10005, 3}}},
      {29, {{10002, 1}}},
      {31, {{10002, 1}, {10004, 1}}},
      {32, {{10002, 1}, {10004, 1}}},
      {33, {{10002, 1}}},
      {36, {{10002, 3}, {10003, 1}}},
      {38, {{10004, 1}}},
      {41, {{10002, 3}, {10003, 1}}},
      {1, {}},
      {2, {}},
      {34, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    FilterTrack* track = AddFilter(c.id);
    const EffectOptions& options = track->GetFilter()->GetOptions();
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const auto& o : options.Options()) got.emplace_back(o.first, o.second.GetBits());
    EXPECT_EQ(got, c.options) << int(c.id);
  }
}

TEST_F(FilterSlotTest, ASlotReadFromAStreamKeepsTheOptionsOfItsRecord) {
  // A ripple slot stored with option 10001 = 5 only.
  const Bytes action = Cat({B16(3), Bytes{0}, B16(1), B32(10001), B32(5), B32(0), B32(FourCC("empt"))});
  const Bytes record =
      Cat({B16(3), Bytes{4}, TrackDoubles::NoKeys(), action, TrackDoubles::Node(), TrackDoubles::Mask()});
  OSErr err = 0;
  auto track = ReadTrack(record, &err);
  ASSERT_EQ(err, noErr);
  const EffectOptions& options = track->GetFilter()->GetOptions();
  EXPECT_EQ(options.Options().size(), 1u);
  EXPECT_EQ(options.GetOption(10001), 5u);
  EXPECT_EQ(options.GetOption(10006), 0u);
  EXPECT_EQ(Written([&](Stream& s) { track->Write(s); }), record);
}

TEST_F(FilterSlotTest, ASlotThatCannotBeMadeIsNullAndTheTrackTakesThePlainSlot) {
  FilterTrack* track = AddFilter(9);
  for (uint8_t id : {uint8_t(0), uint8_t(4), uint8_t(8), uint8_t(200)}) {
    const Bytes record = PluginSlot();
    StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
    StMemoryFaults faults(0, 1);
    EXPECT_EQ(BaseFilter::Construct(&host, id, track, id == 200 ? &in : nullptr), nullptr) << int(id);
  }
  {
    StMemoryFaults faults(0, 1);
    track->SetActionID(4);
  }
  EXPECT_EQ(track->GetActionID(), 0);
  EXPECT_EQ(track->GetFilter()->GetFilterId(), 0);
  EXPECT_EQ(track->GetFilter()->GetTabSetID(), 0);
}

TEST_F(FilterSlotTest, ANewPluginSlotFindsNoPluginAndThrows) {
  // No plug-in is listed under any id: binding a new slot fails the
  // serial-number lookup.
  EXPECT_EQ(ThrownCode([&] { AddFilter(3); }), err_AssertFailed);
  EXPECT_EQ(list.CountTracks(), 0);
  FilterTrack* track = AddFilter(9);
  EXPECT_EQ(ThrownCode([&] { track->SetActionID(42); }), err_AssertFailed);
  EXPECT_EQ(track->GetActionID(), 9);
  EXPECT_EQ(track->GetFilter()->GetTabSetID(), 3011);
}

// ---- Pixel-chooser settings ----

class PcpProbe : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  using BaseFilter::GetPcp;
};

void Key(KeyFrameList* keys, uint32_t id, float value) {
  for (int32_t k = 1; k <= keys->GetCount(); ++k) {
    keys->SetParameterInterpolation(k, id, 5);
    keys->GetFrameRef(k)->SetParamValue(id, ParameterValue(value));
  }
}

class PcpTest : public FilterSlotTest {
 protected:
  PcpTest() {
    host.SetFrameSize(720, 480);
    track = AddFilter(0);
    probe.reset(new PcpProbe(&host, nullptr, track));
  }
  PcParms Pcp(uint32_t mode, uint32_t reverse = 0) {
    probe->GetOptions().SetOption(10000, mode);
    probe->GetOptions().SetOption(10001, reverse);
    return probe->GetPcp(host.GetDestFrame());
  }
  FilterTrack* track;
  std::unique_ptr<PcpProbe> probe;
};

TEST_F(PcpTest, RegionModesCentreOnTheImageAndShiftByTheField) {
  const struct {
    uint32_t mode;
    FieldRenderMode field;
    float centreV;
  } cases[] = {{10, kRenderFrames, 240.0f}, {10, kRenderField1, 240.5f}, {10, kRenderField2, 239.5f},
               {11, kRenderField1, 240.5f}, {13, kRenderFrames, 240.0f}, {13, kRenderField1, 240.0f},
               {13, kRenderField2, 240.0f}};
  for (const auto& c : cases) {
    host.SetFieldRenderMode(c.field);
    const PcParms p = Pcp(c.mode);
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.centreH, 360.0f) << c.mode;
    EXPECT_EQ(p.centreV, c.centreV) << c.mode << " " << c.field;
    EXPECT_EQ(p.flag, 1);
  }
  host.SetFieldRenderMode(kRenderFrames);
  // Regions 10 and 11 take sizes from 107 and 108 times the width as the
  // display shows it (720 x 0.8888889), the softness from 109 times the
  // width; 13 angles.
  const PcParms ellipse = Pcp(10);
  EXPECT_EQ(ellipse.low, -320.0f);
  EXPECT_EQ(ellipse.high, 160.0f);
  EXPECT_EQ(ellipse.softness, 0.0f);
  const PcParms wedge = Pcp(13);
  EXPECT_EQ(wedge.low, 0.0f);
  EXPECT_EQ(wedge.high, 90.0f);
}

TEST_F(PcpTest, BorderModeScalesItsSizesByTheWidthAndHasNoCentre) {
  const PcParms p = Pcp(12);
  EXPECT_EQ(p.low, -320.0f);
  EXPECT_EQ(p.high, 160.0f);
  EXPECT_EQ(p.softness, 0.0f);
  EXPECT_EQ(p.centreH, 0.0f);
  EXPECT_EQ(p.centreV, 0.0f);
  EXPECT_EQ(p.regionAspect, 0.0f);
}

TEST_F(PcpTest, ACentreTruncatesTowardZeroAndTheAspectIsTheHostsTurnedOver) {
  Key(track->GetKeyFrameList(), 113, -0.001f);
  Key(track->GetKeyFrameList(), 114, 0.2505f);
  Key(track->GetKeyFrameList(), 144, 35.0f);
  const PcParms p = Pcp(11);
  EXPECT_EQ(p.centreH, 0.0f);
  EXPECT_EQ(p.centreV, 120.0f);  // 120.24
  EXPECT_EQ(p.regionAspect, 35.0f);
  // A pixel's height over its width: the host's 0.8888889 turned over.
  EXPECT_EQ(host.GetPixelAspect(), 0.8888889f);
  EXPECT_EQ(p.pixelAspect, 1.125f);
}

// The selected columns of the chooser's row and rows of its column through
// the region's middle (weight over half).
struct RegionExtent {
  int32_t columns, rows;
};
RegionExtent Extent(const PcParms& p, const PixWorld& world) {
  PixelChooser chooser(0, p, world);
  RegionExtent e{0, 0};
  if (!chooser.Ready(nullptr)) return e;
  const int32_t width = world.Width(), height = world.Height();
  chooser.ComputeLineBlends(height / 2);
  for (int32_t c = 0; c < width; ++c) e.columns += chooser.lineBlends[c] > 128 ? 1 : 0;
  for (int32_t r = 0; r < height; ++r) {
    chooser.ComputeLineBlends(r);
    e.rows += chooser.lineBlends[width / 2] > 128 ? 1 : 0;
  }
  return e;
}

TEST_F(PcpTest, ARoundRegionIsRoundOnTheDisplayAndTheSameShareOfEitherStandardsFrame) {
  // An ellipse of size 0.25 in the middle: half a width across on the
  // display, as many rows down as the 4:3 display makes that (a third of
  // the frame's height), whatever the frame's pixels; a pixel of its soft
  // rim at either side is under half selected.
  Key(track->GetKeyFrameList(), 107, -1.0f);
  Key(track->GetKeyFrameList(), 108, 0.25f);
  const struct {
    int16_t width, height;
    int32_t columns, rows;
  } cases[] = {{720, 480, 358, 318}, {720, 576, 358, 382}, {640, 480, 318, 318}, {360, 240, 178, 158}};
  for (const auto& c : cases) {
    host.SetFrameSize(c.width, c.height);
    const RegionExtent e = Extent(Pcp(10), host.GetDestFrame());
    EXPECT_EQ(e.columns, c.columns) << c.width << " x " << c.height;
    EXPECT_EQ(e.rows, c.rows) << c.width << " x " << c.height;
  }
  // A box: half its size across and down on the display.
  host.SetFrameSize(720, 576);
  const RegionExtent box = Extent(Pcp(11), host.GetDestFrame());
  EXPECT_EQ(box.columns, 358);
  EXPECT_EQ(box.rows, 382);
}

TEST_F(PcpTest, PropertyModesReadTheirRangeAndKeyColour) {
  Key(track->GetKeyFrameList(), 104, 12.5f);
  Key(track->GetKeyFrameList(), 105, 200.0f);
  Key(track->GetKeyFrameList(), 106, 7.0f);
  for (uint32_t mode : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u}) {
    const PcParms p = Pcp(mode);
    EXPECT_EQ(p.low, 12.5f) << mode;
    EXPECT_EQ(p.high, 200.0f) << mode;
    EXPECT_EQ(p.softness, 7.0f) << mode;
    EXPECT_EQ(p.centreH, 0.0f);
  }
  // Mode 9 takes parameter 115 whole: at its default the alpha is 0.
  const PcParms key = Pcp(9);
  EXPECT_EQ(key.keyColour.alpha, 0);
  EXPECT_EQ(key.keyColour.red, 0);
  EXPECT_EQ(Pcp(1).keyColour.alpha, 255);
  // Mode 7 reads the angles.
  const PcParms hue = Pcp(7);
  EXPECT_EQ(hue.low, 0.0f);
  EXPECT_EQ(hue.high, 90.0f);
}

TEST_F(PcpTest, ModeZeroAndUnknownModesReadNothingButTheReverse) {
  for (uint32_t mode : {0u, 14u, 99u, 255u, 0x100u}) {
    const PcParms p = Pcp(mode, 0x101);
    EXPECT_EQ(p.mode, uint8_t(mode));
    EXPECT_EQ(p.low, 0.0f);
    EXPECT_EQ(p.high, 0.0f);
    EXPECT_EQ(p.softness, 0.0f);
    EXPECT_EQ(p.centreV, 0.0f);
    EXPECT_EQ(p.keyColour.alpha, 255);
    EXPECT_EQ(p.reverse, 1);
    EXPECT_EQ(p.flag, 1);
  }
}

// ---- The After Effects slot ----

Bytes Write(const AEPluginHandler& h) { return Written([&](Stream& s) { s << h; }); }

// Reads the handler's record as the slot does: inside the slot's record of
// version 76 (whose version the library file's reader follows). Answers
// the stream's error and the bytes of the handler's record consumed.
OSErr ReadHandler(AEPluginHandler& handler, const Bytes& record, int32_t* consumed = nullptr,
                  int16_t* next = nullptr, size_t length = SIZE_MAX) {
  const Bytes bytes = Cat({B16(76), record});
  StreamInPointer<BigEndian> in(bytes.data(), int32_t(length == SIZE_MAX ? bytes.size() : length + 2));
  VersionSetter version(in, 76);
  if (!version.Validate(&handler)) return in.GetError();
  in >> handler;
  if (consumed != nullptr) *consumed = in.GetPosition() - 2;
  if (next != nullptr && in.GetError() == noErr) in >> *next;
  return in.GetError();
}

TEST_F(FilterSlotTest, AnUnboundHandlerWritesItsFourBytes) {
  AEPluginHandler handler(&host, nullptr, 45);
  EXPECT_EQ(Write(handler), (Bytes{0x00, 0x2A, 0x00, 0x01}));
  Str255 name;
  handler.GetNameString(name);
  EXPECT_EQ(Text(name), "Plugin Filter");
  EXPECT_EQ(ThrownCode([] { AEPluginHandler h(nullptr, nullptr, 3); }), err_NilPointer);
  EXPECT_EQ(ThrownCode([&] { handler.Initialize(); }), err_AssertFailed);
  EXPECT_FALSE(handler.IsBound());
}

TEST_F(FilterSlotTest, HandlerRecordsReadTheirVersionAndFlag) {
  const Bytes marker = B16(0x1234);
  const struct {
    Bytes record;
    OSErr err;
    int32_t consumed;
  } cases[] = {
      {Cat({kUnbound, marker}), noErr, 4},
      {Cat({B16(41), B16(1), marker}), kRecordRefusedErr, 2},
      {Cat({B16(43), B16(1), marker}), kRecordRefusedErr, 2},
      {Cat({B16(42), B16(2), marker}), kRecordRefusedErr, 4},
      {Cat({StoredPlugin(), marker}), noErr, int32_t(StoredPlugin().size())},
  };
  for (const auto& c : cases) {
    AEPluginHandler handler(&host, nullptr, 45);
    int32_t consumed = 0;
    int16_t next = 0;
    EXPECT_EQ(ReadHandler(handler, c.record, &consumed, &next), c.err);
    EXPECT_EQ(consumed, c.consumed);
    if (c.err == noErr) {
      EXPECT_EQ(next, 0x1234);
    }
    EXPECT_FALSE(handler.IsBound());
  }
}

TEST_F(FilterSlotTest, AStoredPluginRecordIsWrittenBackAsItWasRead) {
  for (uint32_t id : {200u, 0u, 0x12345678u}) {
    AEPluginHandler handler(&host, nullptr, 200);
    const Bytes record = StoredPlugin(id);
    ASSERT_EQ(ReadHandler(handler, record), noErr);
    EXPECT_EQ(Write(handler), record);
  }
  // Empty names read as empty and come back so.
  const Bytes bare = Cat({B16(42), B16(0), B32(7), B32(0), B32(0), B16(2), B32(0), B32(0)});
  AEPluginHandler handler(&host, nullptr, 7);
  int32_t consumed = 0;
  EXPECT_EQ(ReadHandler(handler, bare, &consumed), noErr);
  EXPECT_EQ(consumed, int32_t(bare.size()));
  EXPECT_EQ(Write(handler), bare);
}

TEST_F(FilterSlotTest, HostileCountsStopAtTheEndOfTheStream) {
  const Bytes head = Cat({B16(42), B16(0), B32(5)});
  const Bytes tail = Cat({B32(0), B16(2), B32(0)});
  const Bytes cases[] = {
      Cat({head, B32(0x7FFFFFFF), Bytes{'a'}}),                     // a name past the end
      Cat({head, B32(0), B32(0x40000000)}),                         // the second name
      Cat({head, B32(0), B32(0), B16(2), B32(0), B32(0xFFFFFFFF)}),  // pairs
      Cat({head, B32(0), B32(0), B16(2), B32(0), B32(4), B32(1), B32(2)}),
      Cat({head, B32(0xFFFFFFFF), tail, B32(0)}),  // a negative count reads as empty
  };
  const OSErr errors[] = {readErr, readErr, readErr, readErr, noErr};
  for (size_t i = 0; i < 5; ++i) {
    AEPluginHandler handler(&host, nullptr, 5);
    EXPECT_EQ(ReadHandler(handler, cases[i]), errors[i]) << i;
    if (errors[i] != noErr) {
      EXPECT_TRUE(handler.GetStoredRecord().empty()) << i;
    }
  }
}

TEST_F(FilterSlotTest, EveryTruncationOfAStoredRecordFailsAndKeepsNothing) {
  const Bytes record = StoredPlugin();
  for (size_t n = 0; n < record.size(); ++n) {
    AEPluginHandler handler(&host, nullptr, 200);
    EXPECT_NE(ReadHandler(handler, record, nullptr, nullptr, n), noErr) << n;
    EXPECT_TRUE(handler.GetStoredRecord().empty()) << n;
    EXPECT_EQ(Write(handler), kUnbound) << n;
  }
}

TEST_F(FilterSlotTest, DamagedPluginSlotsReadToAnEndAndWriteBackWhatTheyRead) {
  const Bytes record =
      Cat({B16(3), Bytes{200}, TrackDoubles::NoKeys(), PluginSlot(StoredPlugin()), TrackDoubles::Node(),
           TrackDoubles::Mask()});
  URandom::srand(40);
  for (int round = 0; round < 1500; ++round) {
    Bytes damaged = record;
    const int changes = 1 + URandom::rand() % 4;
    for (int c = 0; c < changes; ++c) damaged[size_t(URandom::rand()) % damaged.size()] = uint8_t(URandom::rand());
    OSErr err = 0;
    auto track = ReadTrack(damaged, &err);
    ASSERT_NE(track->GetFilter(), nullptr);
    if (err != noErr) continue;
    const Bytes again = Written([&](Stream& s) { track->Write(s); });
    OSErr err2 = 0;
    auto reread = ReadTrack(again, &err2);
    EXPECT_EQ(err2, noErr) << round;
    EXPECT_EQ(Written([&](Stream& s) { reread->Write(s); }), again) << round;
  }
}

TEST_F(FilterSlotTest, ThePluginSlotKeepsItsStoredPluginThroughATrack) {
  const Bytes record = Cat({B16(3), Bytes{200}, TrackDoubles::NoKeys(), PluginSlot(StoredPlugin()),
                            TrackDoubles::Node(), TrackDoubles::Mask()});
  OSErr err = 0;
  int32_t consumed = 0;
  auto track = ReadTrack(Cat({record, B16(0x55AA)}), &err, &consumed);
  ASSERT_EQ(err, noErr);
  EXPECT_EQ(consumed, int32_t(record.size()));
  auto* slot = dynamic_cast<AEPluginFilter*>(track->GetFilter());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->GetTabSetID(), 3600);
  // The slot's part: 00 4C, then the handler's bytes.
  const Bytes written = Written([&](Stream& s) { slot->Write(s); });
  EXPECT_EQ(written, PluginSlot(StoredPlugin()));
  EXPECT_EQ(Written([&](Stream& s) { track->Write(s); }), record);
}

TEST_F(FilterSlotTest, ARefusedSlotVersionStopsTheRecordAndAlertsOnce) {
  for (int16_t version : {0, 77}) {
    host.ClearAlerts();
    const Bytes bad = Cat({B16(3), Bytes{200}, TrackDoubles::NoKeys(), PluginSlot(kUnbound, version),
                           TrackDoubles::Node(), TrackDoubles::Mask()});
    const Bytes both = Cat({bad, bad});
    StreamInPointer<BigEndian> in(both.data(), int32_t(both.size()));
    FilterTrack* first = new FilterTrack(&context, &list, 0, &in);
    FilterTrack* second = new FilterTrack(&context, &list, 0, &in);
    EXPECT_EQ(in.GetError(), kRecordRefusedErr) << version;
    EXPECT_EQ(host.CountAlerts(5), 1) << version;
    // The slot keeps the handler as made.
    EXPECT_EQ(Written([&](Stream& s) { first->GetFilter()->Write(s); }), PluginSlot());
    first->ReleaseRef();
    second->ReleaseRef();
  }
}

TEST_F(FilterSlotTest, WritingASlotWhoseActionFailedWritesNothingOfItsOwn) {
  OSErr err = 0;
  auto track = ReadTrack(TrackDoubles::Filter(43), &err);
  ASSERT_EQ(err, noErr);
  std::vector<uint8_t> room(3);
  StreamOutPointer<BigEndian> out(room.data(), int32_t(room.size()));
  track->GetFilter()->Write(out);
  EXPECT_NE(out.GetError(), noErr);
  EXPECT_EQ(out.GetPosition(), 3);  // the action's version and id, nothing after
}

// ---- The plug-in list ----

class PluginListTest : public FilterSlotTest {
 protected:
  ~PluginListTest() override { CPluginFilterList::sPluginFilterMap.clear(); }
  static void Add(uint32_t id, const char* match) {
    CPluginFilterDescriptor d;
    std::strncpy(d.matchName, match, sizeof d.matchName - 1);
    std::strncpy(d.name, (std::string("Name of ") + match).c_str(), sizeof d.name - 1);
    d.filterId = uint8_t(id);
    d.serialNumber = int32_t(1000 + id);
    CPluginFilterList::sPluginFilterMap.emplace(id, d);
  }
};

TEST_F(PluginListTest, TheEmptyListsFindNothing) {
  EXPECT_EQ(CAEPluginLibrary::GetAEPluginLibrary(-1), nullptr);
  EXPECT_EQ(ThrownCode([] { CAEPluginLibrary::GetAEPluginLibrary(0); }), err_AssertFailed);
  CPluginFilterEntrypoint entry;
  uint8_t newId = 77;
  EXPECT_FALSE(CPluginFilterList::GetFilterEntrypoint(5, "VK Glow 1", FileDescriptor(), newId, entry));
  EXPECT_EQ(newId, 77);
  std::string name = "x";
  CPluginFilterList::GetFilterName(5, name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(ThrownCode([] { CPluginFilterList::GetSerialNumber(5); }), err_AssertFailed);
  EXPECT_FALSE(CPluginFilterList::GetFilterEntrypoint(5, entry));
  EXPECT_FALSE(entry.IsBound());
  FileDescriptor file("C:\\x");
  entry.GetFileDesc(file);
  EXPECT_FALSE(file.IsValid());
  EXPECT_TRUE(CPluginFilterList::sPluginFilterMap.empty());  // no lookup inserts
}

TEST_F(PluginListTest, StoredSlotsFindTheirPluginByIdThenByMatchName) {
  Add(9, "Other");
  Add(30, "Glow");
  Add(12, "Glow");
  CPluginFilterEntrypoint entry;
  uint8_t newId = 0;
  // By id when the entry there has the match name.
  CPluginFilterList::GetFilterEntrypoint(30, "Glow", FileDescriptor(), newId, entry);
  EXPECT_EQ(newId, 30);
  // Else by match name, the lowest id first; id 0 never binds directly.
  newId = 0;
  CPluginFilterList::GetFilterEntrypoint(9, "Glow", FileDescriptor(), newId, entry);
  EXPECT_EQ(newId, 12);
  newId = 0;
  CPluginFilterList::GetFilterEntrypoint(0, "Other", FileDescriptor(), newId, entry);
  EXPECT_EQ(newId, 9);
  newId = 55;
  EXPECT_FALSE(CPluginFilterList::GetFilterEntrypoint(30, "Missing", FileDescriptor(), newId, entry));
  EXPECT_EQ(newId, 55);
  uint8_t id = 0;
  EXPECT_TRUE(CPluginFilterList::MatchFilterName("Glow", id));
  EXPECT_EQ(id, 12);
  std::string name;
  CPluginFilterList::GetFilterName(12, name);
  EXPECT_EQ(name, "Name of Glow");
  EXPECT_EQ(CPluginFilterList::GetSerialNumber(30), 1030);
  // Descriptors without a library never bind.
  EXPECT_FALSE(entry.IsBound());
}

TEST_F(PluginListTest, AnEntryPointResolvesAnExportOfALoadedLibrary) {
  char system[MAX_PATH] = {0};
  GetSystemDirectoryA(system, MAX_PATH);
  CAEPluginLibrary::sPluginLibList.push_back(CAEPluginLibrary(FileDescriptor((std::string(system) + "\\kernel32.dll").c_str())));
  const int32_t index = int32_t(CAEPluginLibrary::sPluginLibList.size()) - 1;
  CPluginFilterEntrypoint entry;
  entry.ResolveEntrypoint(index, 7, "GetTickCount");
  EXPECT_TRUE(entry.IsBound());
  CPluginFilterEntrypoint copy;
  copy = entry;
  EXPECT_TRUE(copy.IsBound());
  EXPECT_EQ(copy.GetPluginId(), 7);
  FileDescriptor file;
  copy.GetFileDesc(file);
  EXPECT_TRUE(file.IsValid());
  EXPECT_EQ(ThrownCode([&] { entry.ResolveEntrypoint(index, 7, "NoSuchExportAnywhere"); }), err_NilPointer);
  EXPECT_FALSE(entry.IsBound());
  CPluginFilterEntrypoint fresh;
  copy = fresh;
  EXPECT_FALSE(copy.IsBound());
  CAEPluginLibrary::sPluginLibList.back().Unload();
  CAEPluginLibrary::sPluginLibList.pop_back();
}

}  // namespace

namespace {

// A keyframe (version 13) at the time holding the records given as
// {id, value bits}, kind 5, unlocked.
Bytes PluginKeyFrame(uint32_t timeBits, const std::vector<std::pair<uint32_t, uint32_t>>& records) {
  Bytes b = Cat({B16(13), Bytes{0}, B16(0x383), B32(timeBits), Bytes{0}});
  for (const auto& r : records) b = Cat({b, B32(r.first), B32(r.second), B16(5), B16(0)});
  return Cat({b, B32(0)});
}

TEST_F(FilterSlotTest, AStoredPluginSlotKeepsTheKeyframesOfItsParameters) {
  // Filter 200: parameter 1 (a number, 0.5 then NaN bits) and the vertical
  // value of a point at parameter 2 (200 x 65536 + 1002).
  const uint32_t p1 = 200u * 65536u + 1u, p2v = 200u * 65536u + 1002u;
  const Bytes keys = Cat({B16(3), B16(2), B16(0), PluginKeyFrame(0x00000000u, {{p1, 0x3F000000u}, {p2v, 0x3E800000u}}),
                          PluginKeyFrame(0x3F800000u, {{p1, 0x7FC00001u}})});
  const Bytes record =
      Cat({B16(3), Bytes{200}, keys, PluginSlot(StoredPlugin()), TrackDoubles::Node(), TrackDoubles::Mask()});
  const size_t rows = ParamDescription::Get().Count();
  OSErr err = 0;
  auto track = ReadTrack(record, &err);
  ASSERT_EQ(err, noErr);
  EXPECT_EQ(Written([&](Stream& s) { track->Write(s); }), record);
  EXPECT_EQ(ParamDescription::Get().Count(), rows);
}

}  // namespace

// The unfiltered copy is made without clearing (every pixel is copied over
// at once), here into a block that held other pixels just before: it holds
// the image's pixels and nothing of the block's, on this thread and on
// pools.
TEST(UnfilteredCopy, HoldsTheImageWhateverItsMemoryHeldBefore) {
  const ShortRect box{0, 0, 480, 720};
  PixWorld image(box);
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x)
      image.RowAddress(y)[x] = Pix32(uint8_t(x ^ y), uint8_t(x), uint8_t(y), uint8_t(x + 3 * y));
  for (int32_t workers : {0, 1, 4}) {
    std::unique_ptr<BankQueue> pool(workers > 0 ? new BankQueue(workers) : nullptr);
    {
      // A frame-sized block of other pixels, given back to be taken next.
      PixWorld before(box);
      for (int32_t y = 0; y < before.Height(); ++y)
        std::memset(static_cast<void*>(before.RowAddress(y)), 0xEE, size_t(before.Width()) * 4);
    }
    TestHost host;
    host.LendPool(pool.get());
    const std::unique_ptr<PixWorld> copy = BaseFilter::UnfilteredCopy(image, &host);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(host.GetAlerts().empty());
    ASSERT_EQ(copy->Width(), 720);
    ASSERT_EQ(copy->Height(), 480);
    for (int32_t y = 0; y < image.Height(); ++y)
      ASSERT_EQ(std::memcmp(copy->RowAddress(y), image.RowAddress(y), size_t(image.Width()) * 4), 0)
          << workers << " workers, row " << y;
  }
}

// A copy whose memory cannot be had is no copy: the slot leaves the image as
// it was, and the host is told so with the memory alert (3), once, rather
// than shown a frame without the slot's step as if nothing had failed.
TEST(UnfilteredCopy, WithoutMemoryAnswersNoneAndShowsTheMemoryAlert) {
  PixWorld image(ShortRect{0, 0, 12, 16});
  TestHost host;
  {
    StMemoryFaults refuseAll(0, 1000000);
    EXPECT_EQ(BaseFilter::UnfilteredCopy(image, &host), nullptr);
  }
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
  host.ClearAlerts();
  ASSERT_NE(BaseFilter::UnfilteredCopy(image, &host), nullptr);
  EXPECT_TRUE(host.GetAlerts().empty());
}
