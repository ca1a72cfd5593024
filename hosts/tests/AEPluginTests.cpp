// The hosting of After Effects plug-ins, driven through a plug-in of our own
// (tests/plugin/TestPlugin.cpp, built next to this program): the parameter
// set-up and the program ids of the parameters, the values handed over for
// each frame, the commands of a sequence of frames, the conversion of the
// pixels both ways, and a stored slot that finds its plug-in while it is
// read.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AEParamList.h"
#include "AEPluginFilter.h"
#include "AEPluginHandler.h"
#include "AllocationHooks.h"
#include "Captured.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "DamagedBytes.h"
#include "FilterTrack.h"
#include "GuardedMemory.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "ParamDescription.h"
#include "PixWorld.h"
#include "PluginFilterList.h"
#include "SafeConvert.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TrackAction.h"
#include "UMemoryFaults.h"
#include "URandom.h"
#include "plugin/TestPluginLog.h"

namespace {

using namespace StreamBytes;

constexpr uint8_t kId = 45;  // the plug-in's filter id, and the slots'
constexpr uint32_t P(uint32_t i) { return uint32_t(kId) * 65536u + i; }

// The test plug-in's library, next to this program.
std::string PluginPath() {
  char path[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path);
  return s.substr(0, s.find_last_of("\\/") + 1) + "TestPlugin.dll";
}

class AEPluginTest : public ::testing::Test {
 protected:
  AEPluginTest() : context(new EffectContext(&host, false)), list(*context->GetTrackList()) {
    host.InitTotal(30);
    host.InitPart(12);
    host.SetFrameSize(720, 480);
    mModule = LoadLibraryA(PluginPath().c_str());
    if (mModule != nullptr) {
      mReset = reinterpret_cast<TestPluginResetFunc>(reinterpret_cast<void*>(GetProcAddress(mModule, "TestPluginReset")));
      mLog = reinterpret_cast<TestPluginLogFunc>(reinterpret_cast<void*>(GetProcAddress(mModule, "TestPluginLog")));
      mSteer = reinterpret_cast<TestPluginSteerFunc>(reinterpret_cast<void*>(GetProcAddress(mModule, "TestPluginSteer")));
    }
    if (mReset != nullptr) mReset();
    CAEPluginLibrary::sPluginLibList.push_back(CAEPluginLibrary(FileDescriptor(PluginPath().c_str())));
    mLibrary = int32_t(CAEPluginLibrary::sPluginLibList.size()) - 1;
    Register();
  }
  ~AEPluginTest() override {
    // The slots go first, while their plug-in is loaded.
    context.reset();
    CPluginFilterList::sPluginFilterMap.clear();
    CAEPluginLibrary::sPluginLibList.back().Unload();
    CAEPluginLibrary::sPluginLibList.pop_back();
    if (mModule != nullptr) FreeLibrary(mModule);
  }
  void SetUp() override {
    ASSERT_NE(mModule, nullptr) << PluginPath();
    ASSERT_NE(mLog, nullptr);
  }

  // The plug-in under the id, without a parameter list yet.
  void Register() {
    CPluginFilterList::sPluginFilterMap.erase(kId);
    CPluginFilterDescriptor d;
    std::strcpy(d.name, "Test Glow");
    std::strcpy(d.matchName, "VK Test Glow");
    d.library = mLibrary;
    d.filterId = kId;
    d.entryName = kTestPluginEntry;
    d.serialNumber = 4242;
    CPluginFilterList::sPluginFilterMap.emplace(kId, d);
  }

  std::vector<TestPluginCall> Calls() const {
    int32_t n = 0;
    const TestPluginCall* calls = mLog(&n);
    return std::vector<TestPluginCall>(calls, calls + n);
  }
  std::vector<int32_t> Commands() const {
    std::vector<int32_t> out;
    for (const TestPluginCall& c : Calls()) out.push_back(c.command);
    return out;
  }
  const TestPluginCall Last(int32_t command) const {
    TestPluginCall found{};
    found.command = -1;
    for (const TestPluginCall& c : Calls())
      if (c.command == command) found = c;
    return found;
  }
  void ClearLog() { mReset(); }
  void Steer(int32_t failCommand, int32_t failResult, int32_t messageCommand) {
    TestPluginControl c{failCommand, failResult, messageCommand};
    mSteer(&c);
  }

  // A new slot of the plug-in's id: made without a stream, it binds the
  // plug-in.
  FilterTrack* AddSlot() {
    list.AddTrack(kFilterTrackFlavor, kId, uint32_t(list.CountTracks()) + 1);
    return static_cast<FilterTrack*>(list.GetBaseTrack(list.CountTracks()));
  }
  static AEPluginHandler& HandlerOf(FilterTrack* track) {
    return dynamic_cast<AEPluginFilter*>(track->GetFilter())->GetHandler();
  }
  // The record of a new bound slot with two parameters keyed.
  Bytes KeyedSlotRecord() {
    FilterTrack* made = AddSlot();
    Key(made, P(1), ParameterValue(2.7f));
    Key(made, P(1002), ParameterValue(0.5f));
    HandlerOf(made).GetParamCount();
    return Written([&](Stream& s) { made->Write(s); });
  }
  // Renders the host's frame through the slot's handler.
  void Render(FilterTrack* track) {
    PixWorld frame = host.GetDestFrame();
    HandlerOf(track).Process(frame, track->GetKeyFrameList());
  }
  void FillFrame(Pix32 c) {
    const PixWorld& frame = host.GetDestFrame();
    frame.Fill(frame.Box(), c);
  }
  Pix32 FramePixel(int32_t row, int32_t column) { return host.GetDestFrame().RowAddress(row)[column]; }
  // The parameter held at the value in every keyframe of the track.
  static void Key(FilterTrack* track, uint32_t id, const ParameterValue& value) {
    KeyFrameList* keys = track->GetKeyFrameList();
    for (int32_t k = 1; k <= keys->GetCount(); ++k) {
      keys->SetParameterInterpolation(k, id, 5);
      keys->GetFrameRef(k)->SetParamValue(id, value);
    }
  }

  TestHost host;
  std::unique_ptr<EffectContext> context;
  EffectTrackList& list;
  HMODULE mModule = nullptr;
  int32_t mLibrary = -1;
  TestPluginResetFunc mReset = nullptr;
  TestPluginLogFunc mLog = nullptr;
  TestPluginSteerFunc mSteer = nullptr;
};

typedef std::vector<int32_t> Cmds;

// ---- Commands ----

TEST_F(AEPluginTest, ASlotBoundWithoutAListSendsTheSetUpsOnItsFirstFrame) {
  FilterTrack* track = AddSlot();
  ASSERT_TRUE(HandlerOf(track).IsBound());
  EXPECT_EQ(Commands(), Cmds{});  // binding calls nothing
  Render(track);
  EXPECT_EQ(Commands(), (Cmds{1, 4, 5, 9, 10, 11, 12}));
  ClearLog();
  Render(track);
  Render(track);
  EXPECT_EQ(Commands(), (Cmds{10, 11, 12, 10, 11, 12}));
}

TEST_F(AEPluginTest, ASecondSlotCopiesTheListAndCountsItsParameters) {
  FilterTrack* first = AddSlot();
  Render(first);
  ClearLog();
  FilterTrack* second = AddSlot();
  // A choice already made stays; the others take the plug-in's defaults.
  second->GetTrackAction()->GetOptions().SetOption(10004, 2);
  Render(second);
  EXPECT_EQ(second->GetTrackAction()->GetOptions().GetOption(10003), 1u);
  EXPECT_EQ(second->GetTrackAction()->GetOptions().GetOption(10004), 2u);
  EXPECT_EQ(Last(11).popup, 3);
  EXPECT_EQ(Commands(), (Cmds{1, 5, 9, 10, 11, 12}));
  EXPECT_EQ(HandlerOf(second).GetInData().num_params, kTestPluginParams);
  EXPECT_EQ(Last(11).num_params, kTestPluginParams);
  // Its record names every parameter, as the first slot's does.
  const Bytes a = Written([&](Stream& s) { s << HandlerOf(first); });
  const Bytes b = Written([&](Stream& s) { s << HandlerOf(second); });
  EXPECT_EQ(a, b);
}

TEST_F(AEPluginTest, DestroyingAHandlerSendsTheSequenceSetDownOnlyAfterItRendered) {
  FilterTrack* track = AddSlot();
  {
    AEPluginHandler idle(&host, track, kId);
    idle.Initialize();
    ASSERT_TRUE(idle.IsBound());
  }
  EXPECT_EQ(Commands(), Cmds{});
  {
    AEPluginHandler rendered(&host, track, kId);
    rendered.Initialize();
    PixWorld frame = host.GetDestFrame();
    rendered.Process(frame, track->GetKeyFrameList());
    ClearLog();
  }
  EXPECT_EQ(Commands(), Cmds{8});
}

TEST_F(AEPluginTest, AFailingSequenceSetUpLeavesTheFrameAndTheNextFrameRenders) {
  FilterTrack* track = AddSlot();
  FillFrame(Pix32(4, 3, 2, 1));
  Steer(5, 7, 0);
  Render(track);
  EXPECT_EQ(Commands(), (Cmds{1, 4, 5}));
  EXPECT_EQ(FramePixel(0, 0).Value(), Pix32(4, 3, 2, 1).Value());
  EXPECT_EQ(FramePixel(479, 719).Value(), Pix32(4, 3, 2, 1).Value());
  EXPECT_TRUE(HandlerOf(track).IsSequenceSetUp());
  ClearLog();
  Render(track);
  EXPECT_EQ(Commands(), (Cmds{10, 11, 12}));
  EXPECT_EQ(FramePixel(0, 0).Value(), Pix32(9, 8, 7, 6).Value());
}

TEST_F(AEPluginTest, AFailingFrameSetUpSkipsTheRenderAndLeavesTheFrame) {
  FilterTrack* track = AddSlot();
  FillFrame(Pix32(4, 3, 2, 1));
  Steer(10, 3, 0);
  Render(track);
  EXPECT_EQ(Commands(), (Cmds{1, 4, 5, 9, 10}));
  EXPECT_EQ(FramePixel(100, 100).Value(), Pix32(4, 3, 2, 1).Value());
}

TEST_F(AEPluginTest, ThePluginsMessageIsShownOnceAndItsFlagCleared) {
  FilterTrack* track = AddSlot();
  Steer(0, 0, 10);
  Captured::Clear();
  Render(track);
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The test plug-in speaks");
  // One box, titled as the program's alerts are (item 1 of the program's
  // STR# 424 is empty), though the plug-in's module was the resource module
  // during its call.
  EXPECT_EQ(boxes[0].caption, "Velko Travine Error");
  EXPECT_EQ(HandlerOf(track).GetOutData().out_flags & 0x100, 0);
}

TEST_F(AEPluginTest, TheInDataCarriesTheHostsFieldsAndTheDataThePluginKeeps) {
  FilterTrack* track = AddSlot();
  Render(track);
  const std::vector<TestPluginCall> calls = Calls();
  ASSERT_EQ(calls.size(), 7u);
  AEPluginHandler& h = HandlerOf(track);
  for (const TestPluginCall& c : calls) {
    EXPECT_EQ(c.effect_ref, static_cast<void*>(&h));
    EXPECT_EQ(c.inter, static_cast<const void*>(&kInteractiveAECallbacks));
    EXPECT_EQ(c.utils, static_cast<const void*>(&kPF_UtilCallbacks));
    EXPECT_EQ(c.serial_num, 4242);
    EXPECT_EQ(c.appl_id, int32_t(FourCC("VEfx")));
    EXPECT_EQ(c.version_major, 3);
    EXPECT_EQ(c.version_minor, 0);
  }
  // Global data: none for the global set-up, then what it answered.
  EXPECT_EQ(calls[0].global_data, nullptr);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_NE(calls[i].global_data, nullptr);
  EXPECT_EQ(calls[1].global_data, CPluginFilterList::GetGlobalData(kId));
  // Sequence data from the sequence set-up on; frame data from the frame
  // set-up on.
  EXPECT_EQ(calls[2].sequence_data, nullptr);
  EXPECT_NE(calls[3].sequence_data, nullptr);
  EXPECT_EQ(calls[4].frame_data, nullptr);
  EXPECT_NE(calls[5].frame_data, nullptr);
  // Sizes from the sequence set-up on.
  EXPECT_EQ(calls[1].width, 0);
  EXPECT_EQ(calls[2].width, 720);
  EXPECT_EQ(calls[2].height, 480);
  // The extent hint stays as set when the plug-in was bound.
  const PF_Rect hint = h.GetInData().extent_hint;
  EXPECT_EQ(hint.top | hint.left | hint.bottom | hint.right, 0);
}

// ---- Pixels and time ----

TEST_F(AEPluginTest, PixelsReachThePluginInItsByteOrderAndComeBack) {
  FilterTrack* track = AddSlot();
  FillFrame(Pix32(4, 3, 2, 1));  // alpha 4, red 3, green 2, blue 1
  const Pix32 before = FramePixel(0, 0);
  ASSERT_EQ(before.blue, 1);
  Render(track);
  const TestPluginCall render = Last(11);
  EXPECT_EQ(Bytes(render.input_first, render.input_first + 4), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(render.input_width, 720);
  EXPECT_EQ(render.input_height, 480);
  EXPECT_EQ(render.input_rowbytes, 720 * 4);
  EXPECT_EQ(render.output_width, 720);
  EXPECT_EQ(render.output_height, 480);
  // Each byte plus the slider's default 5: alpha 9, red 8, green 7, blue 6.
  for (int32_t row : {0, 1, 240, 479}) {
    for (int32_t column : {0, 359, 719}) {
      const Pix32 p = FramePixel(row, column);
      EXPECT_EQ(p.blue, 6);
      EXPECT_EQ(p.green, 7);
      EXPECT_EQ(p.red, 8);
      EXPECT_EQ(p.alpha, 9);
    }
  }
}

TEST_F(AEPluginTest, TheRenderSeesThePartAsItsTime) {
  FilterTrack* track = AddSlot();
  Render(track);
  const TestPluginCall render = Last(11);
  EXPECT_EQ(render.current_time, 12);
  EXPECT_EQ(render.time_step, 1);
  EXPECT_EQ(render.total_time, 30);
  EXPECT_EQ(render.local_time_step, 1);
  EXPECT_EQ(render.time_scale, 30u);
  host.InitPart(13);
  Render(track);
  EXPECT_EQ(Last(11).current_time, 13);
}

TEST_F(AEPluginTest, NoMemoryForTheWorkImageSendsNothing) {
  FilterTrack* track = AddSlot();
  Render(track);
  ClearLog();
  FillFrame(Pix32(4, 3, 2, 1));
  {
    StMemoryFaults faults(0, 1);
    Render(track);
  }
  EXPECT_EQ(Commands(), Cmds{});
  EXPECT_EQ(FramePixel(0, 0).Value(), Pix32(4, 3, 2, 1).Value());
}

// ---- Parameters ----

TEST_F(AEPluginTest, EachParameterGetsItsProgramIdsRowsAndOptions) {
  FilterTrack* track = AddSlot();
  AEPluginHandler& h = HandlerOf(track);
  EXPECT_EQ(h.GetParamCount(), kTestPluginParams);
  EXPECT_EQ(Commands(), (Cmds{1, 4}));
  const struct {
    int32_t index;
    int32_t type;
    uint32_t id, second;
  } rows[] = {
      {0, 0, 45u * 65536u, 0},                       // the input layer
      {1, 1, 45u * 65536u + 1u, 0},                  // slider
      {2, 6, 45u * 65536u + 2u, 45u * 65536u + 1002u},  // point
      {3, 4, 10003, 0},                              // check box
      {4, 7, 10004, 0},                              // popup
      {5, 2, 45u * 65536u + 5u, 0},                  // fixed slider
      {6, 3, 45u * 65536u + 6u, 0},                  // angle
      {7, 5, 45u * 65536u + 7u, 0},                  // colour
      {8, 10, 45u * 65536u + 8u, 0},                 // another kind
  };
  for (const auto& r : rows) {
    AEExtendedParamDescriptor d;
    h.GetFullParamDescriptor(r.index, d);
    EXPECT_EQ(d.def.param_type, r.type) << r.index;
    EXPECT_EQ(d.mProgramId, r.id) << r.index;
    EXPECT_EQ(d.mSecondProgramId, r.second) << r.index;
  }
  AEExtendedParamDescriptor layer;
  h.GetFullParamDescriptor(0, layer);
  EXPECT_STREQ(layer.def.name, "Input Layer");
  EXPECT_EQ(ThrownCode([&] {
              AEExtendedParamDescriptor d;
              h.GetFullParamDescriptor(9, d);
            }),
            err_AssertFailed);

  // Options: the check box's default 1, the popup's choice 2 less one.
  const EffectOptions& options = track->GetTrackAction()->GetOptions();
  EXPECT_EQ(options.GetOption(10003), 1u);
  EXPECT_EQ(options.GetOption(10004), 1u);

  const ParamDescription& table = ParamDescription::Get();
  const ParamDescriptor* slider = table.Find(45u * 65536u + 1u);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->mMin, -100.0f);
  EXPECT_EQ(slider->mMax, 100.0f);
  EXPECT_EQ(slider->mSliderMin, -50.0f);
  EXPECT_EQ(slider->mSliderMax, 50.0f);
  EXPECT_EQ(slider->mDefault.GetFloat(), 5.0f);
  EXPECT_EQ(slider->mType, 0);
  EXPECT_EQ(slider->mMaster, 45u * 65536u + 1u);
  EXPECT_EQ(slider->mLockDefault, 0);
  const ParamDescriptor* h2 = table.Find(45u * 65536u + 2u);
  const ParamDescriptor* v2 = table.Find(45u * 65536u + 1002u);
  ASSERT_NE(h2, nullptr);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(h2->mDefault.GetFloat(), 0.5f);
  EXPECT_EQ(v2->mDefault.GetFloat(), 0.25f);
  EXPECT_EQ(h2->mType, 2);
  EXPECT_EQ(v2->mType, 3);
  EXPECT_EQ(h2->mMin, -100.0f);
  EXPECT_EQ(v2->mMax, 100.0f);
  EXPECT_EQ(h2->mSliderMin, -1.5f);
  EXPECT_EQ(v2->mSliderMax, 2.0f);
  EXPECT_EQ(h2->mMaster, 45u * 65536u + 2u);
  EXPECT_EQ(v2->mMaster, 45u * 65536u + 1002u);
  EXPECT_EQ(h2->mLockDefault, 1);
  EXPECT_EQ(v2->mLockDefault, 1);
  const ParamDescriptor* fixed = table.Find(45u * 65536u + 5u);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->mDefault.GetFloat(), 1.5f);
  EXPECT_EQ(fixed->mMin, -10.0f);
  EXPECT_EQ(fixed->mSliderMax, 5.0f);
  const ParamDescriptor* angle = table.Find(45u * 65536u + 6u);
  ASSERT_NE(angle, nullptr);
  EXPECT_EQ(angle->mDefault.GetFloat(), 45.0f);
  EXPECT_EQ(angle->mMin, -35999.0f);
  EXPECT_EQ(angle->mMax, 35999.0f);
  EXPECT_EQ(angle->mType, 1);
  const ParamDescriptor* color = table.Find(45u * 65536u + 7u);
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->mType, 6);
  EXPECT_EQ(Pix32(color->mDefault.GetColor()).Value(), Pix32(200, 10, 20, 30).Value());
  // The input layer, the other kind and the options make no row.
  EXPECT_EQ(table.Find(45u * 65536u + 8u), nullptr);
  EXPECT_EQ(table.Find(45u * 65536u), nullptr);
  // The fixed rows never take a plug-in's row.
  EXPECT_FALSE(ParamDescriptionOwner::SetParamDescriptor(100, ParamDescriptor()));
  EXPECT_EQ(table.Find(100), nullptr);
}

TEST_F(AEPluginTest, APointInPercentIsScaledToTheFrameOnce) {
  FilterTrack* track = AddSlot();
  Render(track);
  // At the sequence set-up the plug-in sees 50 % of 720 and 25 % of 480.
  const TestPluginCall setup = Last(5);
  EXPECT_EQ(setup.point_x, 360 * 65536);
  EXPECT_EQ(setup.point_y, 120 * 65536);

  AEParamListHandler list;
  PF_ParamDef point;
  std::memset(&point, 0, sizeof point);
  point.param_type = PF_Param_POINT;
  point.u.td.x_value = 50 << 16;
  point.u.td.y_value = -25 * 65536;
  point.u.td.reserved[0] = 1;  // cleared when added
  list.AddParam(-1, AEExtendedParamDescriptor(PF_ParamDef(), 1, 0));
  list.AddParam(-1, AEExtendedParamDescriptor(point, 2, 3));
  EXPECT_FALSE(list.GetDescriptor(1).IsLocalizedPoint());
  list.LocalizeParams(ShortRect{0, 0, 480, 720});
  EXPECT_EQ(list.GetDescriptor(1).def.u.td.x_value, 360 * 65536);
  EXPECT_EQ(list.GetDescriptor(1).def.u.td.y_value, -120 * 65536);
  EXPECT_TRUE(list.GetDescriptor(1).IsLocalizedPoint());
  EXPECT_EQ(list.GetDescriptor(0).def.u.ld.width, 720);
  EXPECT_EQ(list.GetDescriptor(0).def.u.ld.height, 480);
  list.LocalizeParams(ShortRect{0, 0, 480, 720});
  EXPECT_EQ(list.GetDescriptor(1).def.u.td.x_value, 360 * 65536);
  EXPECT_EQ(list.GetDescriptor(1).def.u.td.y_value, -120 * 65536);
}

TEST_F(AEPluginTest, TheSlotsValuesReachThePluginForEachFrame) {
  FilterTrack* track = AddSlot();
  FillFrame(Pix32(4, 3, 2, 1));
  Key(track, P(1), ParameterValue(2.7f));
  Key(track, P(2), ParameterValue(0.25f));
  Key(track, P(1002), ParameterValue(-0.5f));
  Key(track, P(5), ParameterValue(-1.25f));
  Key(track, P(6), ParameterValue(90.5f));
  Key(track, P(7), ParameterValue(Pix32(0, 1, 2, 3)));
  // After the parameter set-up, which gives the options their defaults.
  HandlerOf(track).GetParamCount();
  track->GetTrackAction()->GetOptions().SetOption(10003, 0);
  track->GetTrackAction()->GetOptions().SetOption(10004, 2);
  Render(track);
  const TestPluginCall render = Last(11);
  EXPECT_EQ(render.slider, 2);
  EXPECT_EQ(render.point_x, 180 * 65536);
  EXPECT_EQ(render.point_y, -240 * 65536);
  EXPECT_EQ(render.checkbox, 0);
  EXPECT_EQ(render.popup, 3);
  EXPECT_EQ(render.fixed, -81920);
  EXPECT_EQ(render.angle, 5931008);
  // Always opaque, in the plug-in's order.
  EXPECT_EQ(Bytes(render.color, render.color + 4), (Bytes{255, 1, 2, 3}));
  // Checked out, the slider holds the frame's value; outside the list the
  // check-out is refused.
  EXPECT_EQ(render.checkout_result, 0);
  EXPECT_EQ(render.checkout_value, 2);
  EXPECT_EQ(render.bad_checkout_result, kAEBadParamIndex);
  // Each byte plus 2.
  EXPECT_EQ(FramePixel(10, 10).Value(), Pix32(6, 5, 4, 3).Value());

  FillFrame(Pix32(4, 3, 2, 1));
  Key(track, P(1), ParameterValue(-2.3f));
  Render(track);
  EXPECT_EQ(Last(11).slider, -3);
  EXPECT_EQ(FramePixel(10, 10).Value(), Pix32(1, 0, 255, 254).Value());
}

TEST_F(AEPluginTest, AnIndexOutsideTheListIsRefusedAndChangesNothing) {
  FilterTrack* track = AddSlot();
  AEPluginHandler& h = HandlerOf(track);
  h.GetParamCount();
  // The plug-in's own attempt during its set-up.
  const TestPluginCall setup = Last(4);
  EXPECT_EQ(setup.bad_add_result, kAEBadParamIndex);
  EXPECT_EQ(setup.num_params_after_bad_add, kTestPluginParams);
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  def.param_type = PF_Param_CHECKBOX;
  def.u.bd.dephault = 1;
  for (int32_t index : {-2, 9, 10, 1000}) {
    EXPECT_EQ(h.AddParam(index, &def), kAEBadParamIndex) << index;
    EXPECT_EQ(h.GetInData().num_params, kTestPluginParams);
    EXPECT_EQ(CPluginFilterList::GetParamListHandler(kId)->CountDescriptors(), kTestPluginParams);
    EXPECT_EQ(track->GetTrackAction()->GetOptions().GetOption(10009), 0u);
  }
  EXPECT_EQ(h.AddParam(-1, nullptr), kAEBadParamIndex);
  PF_ParamDef out;
  for (int32_t index : {-1, 9, 100}) EXPECT_EQ(h.CheckoutParam(index, 0, 1, 30, &out), kAEBadParamIndex);
  EXPECT_EQ(h.CheckoutParam(1, 0, 1, 30, nullptr), kAEBadParamIndex);
  EXPECT_EQ(h.CheckoutParam(1, 0, 1, 30, &out), 0);
  EXPECT_EQ(out.param_type, PF_Param_SLIDER);
}

TEST_F(AEPluginTest, ACheckBoxDefaultIsASignedByte) {
  FilterTrack* track = AddSlot();
  AEPluginHandler& h = HandlerOf(track);
  h.GetParamCount();
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  def.param_type = PF_Param_CHECKBOX;
  def.u.bd.dephault = 0xFF;
  EXPECT_EQ(h.AddParam(-1, &def), 0);
  EXPECT_EQ(h.GetInData().num_params, kTestPluginParams + 1);
  EXPECT_EQ(track->GetTrackAction()->GetOptions().GetOption(10009), 0xFFFFFFFFu);
  // Replacing the popup at index 4 counts one more parameter and keys its
  // option by the count.
  def.param_type = PF_Param_POPUP;
  def.u.pd.dephault = 3;
  EXPECT_EQ(h.AddParam(4, &def), 0);
  EXPECT_EQ(h.GetInData().num_params, kTestPluginParams + 2);
  EXPECT_EQ(track->GetTrackAction()->GetOptions().GetOption(10010), 2u);
  EXPECT_EQ(CPluginFilterList::GetParamListHandler(kId)->CountDescriptors(), kTestPluginParams + 1);
}

TEST_F(AEPluginTest, ValuesOutsideTheIntegerRangeReachThePluginAsTheLowestInteger) {
  FilterTrack* track = AddSlot();
  AEPluginHandler& h = HandlerOf(track);
  Render(track);  // the frame's size: 720 x 480
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    int32_t index;
    float v;
    ParamPointType point;
    int32_t expected;
  } cases[] = {
      {1, 2.7f, kParamPlainValue, 2},
      {1, -2.3f, kParamPlainValue, -3},
      {1, -2.0f, kParamPlainValue, -2},
      {1, 2147483520.0f, kParamPlainValue, 2147483520},
      {1, 2147483648.0f, kParamPlainValue, INT32_MIN},
      {1, -2147483648.0f, kParamPlainValue, INT32_MIN},
      {1, -2147483904.0f, kParamPlainValue, INT32_MIN},
      {1, nan, kParamPlainValue, INT32_MIN},
      {1, inf, kParamPlainValue, INT32_MIN},
      {5, -1.25f, kParamPlainValue, -81920},
      {5, 32767.99f, kParamPlainValue, TruncOrMinInt32(double(32767.99f) * 65536.0)},
      {5, 32768.0f, kParamPlainValue, INT32_MIN},
      {5, -32768.0f, kParamPlainValue, INT32_MIN},
      {6, -inf, kParamPlainValue, INT32_MIN},
      {6, nan, kParamPlainValue, INT32_MIN},
      {2, 0.5f, kParamPointH, 360 * 65536},
      {2, 1e6f, kParamPointH, INT32_MIN},
      {2, nan, kParamPointV, INT32_MIN},
      {2, -0.25f, kParamPointV, -120 * 65536},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.SetInterpolatedParam(c.index, c.v, c.point), 0);
    const PF_ParamDef& def = *h.GetParams()[c.index];
    const int32_t got = c.index == 2 ? (c.point == kParamPointH ? def.u.td.x_value : def.u.td.y_value) : def.u.sd.value;
    EXPECT_EQ(got, c.expected) << c.index << " " << c.v;
  }
  // A slider takes no point value; a point no plain value.
  const int32_t before = h.GetParams()[2]->u.td.x_value;
  h.SetInterpolatedParam(2, 0.75f, kParamPlainValue);
  EXPECT_EQ(h.GetParams()[2]->u.td.x_value, before);
  // Options: the check box as it is, the popup one higher.
  h.SetInterpolatedParam(3, 0xFFFFFFFFu);
  EXPECT_EQ(h.GetParams()[3]->u.bd.value, -1);
  h.SetInterpolatedParam(4, 1u);
  EXPECT_EQ(h.GetParams()[4]->u.pd.value, 2);
  h.SetInterpolatedParam(7, Pix32(0, 9, 8, 7));
  EXPECT_EQ(h.GetParams()[7]->u.cd.alpha, 255);
  EXPECT_EQ(h.GetParams()[7]->u.cd.red, 9);
  EXPECT_EQ(h.GetParams()[7]->u.cd.blue, 7);

  AEPluginHandler unset(&host, nullptr, kId);
  EXPECT_EQ(ThrownCode([&] { unset.SetInterpolatedParam(1, 1.0f, kParamPlainValue); }), err_AssertFailed);
  EXPECT_EQ(ThrownCode([&] { unset.SetInterpolatedParam(3, 1u); }), err_AssertFailed);
  EXPECT_EQ(ThrownCode([&] { unset.SetInterpolatedParam(7, Pix32()); }), err_AssertFailed);
  PF_ParamDef out;
  EXPECT_EQ(unset.CheckoutParam(1, 0, 1, 30, &out), kAENoParamList);
}

TEST(PluginConversionTest, TruncationAndFloorGiveTheLowestIntegerOutsideTheRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x;
    int32_t trunc, floor;
  } cases[] = {
      {0.0, 0, 0},
      {-0.5, 0, -1},
      {2.7, 2, 2},
      {-2.3, -2, -3},
      {2147483647.0, 2147483647, 2147483647},
      {2147483647.9, 2147483647, 2147483647},
      {2147483648.0, INT32_MIN, INT32_MIN},
      {-2147483648.0, INT32_MIN, INT32_MIN},
      {-2147483648.5, INT32_MIN, INT32_MIN},
      {-2147483647.5, -2147483647, -2147483648},
      {-2147483649.0, INT32_MIN, INT32_MIN},
      {1e300, INT32_MIN, INT32_MIN},
      {inf, INT32_MIN, INT32_MIN},
      {-inf, INT32_MIN, INT32_MIN},
      {nan, INT32_MIN, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncOrMinInt32(c.x), c.trunc) << c.x;
    EXPECT_EQ(FloorOrMinInt32(c.x), c.floor) << c.x;
  }
}

// ---- Stored slots ----

TEST_F(AEPluginTest, AStoredSlotFindsItsPluginWhileItIsReadAndRendersThroughIt) {
  // A slot made and saved with its plug-in, the slider keyed to 2.7.
  FilterTrack* made = AddSlot();
  Key(made, P(1), ParameterValue(2.7f));
  HandlerOf(made).GetParamCount();
  made->GetTrackAction()->GetOptions().SetOption(10003, 0);
  const Bytes saved = Written([&](Stream& s) { made->Write(s); });
  // The plug-in anew, with no list yet.
  Register();
  ClearLog();

  StreamInPointer<BigEndian> in(saved.data(), int32_t(saved.size()));
  FilterTrack* track = new FilterTrack(context.get(), &list, 0, &in);
  std::unique_ptr<FilterTrack, void (*)(FilterTrack*)> owned(track, [](FilterTrack* t) { t->ReleaseRef(); });
  ASSERT_EQ(in.GetError(), noErr);
  EXPECT_EQ(in.GetPosition(), int32_t(saved.size()));
  auto* slot = dynamic_cast<AEPluginFilter*>(track->GetFilter());
  ASSERT_NE(slot, nullptr);
  ASSERT_TRUE(slot->GetHandler().IsBound());
  EXPECT_EQ(Commands(), (Cmds{1, 4}));
  // The stored choice of the check box wins over the plug-in's default.
  EXPECT_EQ(slot->GetOptions().GetOption(10003), 0u);
  EXPECT_EQ(slot->GetOptions().GetOption(10004), 1u);
  Str255 name;
  slot->GetNameStr(name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "Test Glow");

  // The slot's own processing step passes the image unchanged.
  FillFrame(Pix32(4, 3, 2, 1));
  slot->Process();
  EXPECT_EQ(FramePixel(0, 0).Value(), Pix32(4, 3, 2, 1).Value());
  EXPECT_EQ(Commands(), (Cmds{1, 4}));

  // Called by the test, the handler renders with the stored value.
  ClearLog();
  Render(track);
  EXPECT_EQ(Commands(), (Cmds{5, 9, 10, 11, 12}));
  EXPECT_EQ(Last(11).slider, 2);
  EXPECT_EQ(FramePixel(0, 0).Value(), Pix32(6, 5, 4, 3).Value());

  // Saved again: the plug-in record, its parameters and the keyframes.
  EXPECT_EQ(Written([&](Stream& s) { track->Write(s); }), saved);
}

TEST_F(AEPluginTest, TheRecordOfABoundSlotNamesItsPluginAndParameters) {
  FilterTrack* track = AddSlot();
  AEPluginHandler& h = HandlerOf(track);
  h.GetParamCount();
  const Bytes record = Written([&](Stream& s) { s << h; });
  const std::string match = "VK Test Glow", display = "Test Glow";
  Bytes head = Cat({B16(42), B16(0), B32(kId), B32(uint32_t(match.size())), Bytes(match.begin(), match.end()),
                    B32(uint32_t(display.size())), Bytes(display.begin(), display.end())});
  ASSERT_GT(record.size(), head.size());
  EXPECT_EQ(Bytes(record.begin(), record.begin() + long(head.size())), head);
  // Ends with the count and each parameter's type and identifier.
  Bytes tail = B32(kTestPluginParams);
  for (int32_t type : {0, 1, 6, 4, 7, 2, 3, 5, 10}) tail = Cat({tail, B32(uint32_t(type)), B32(0)});
  ASSERT_GT(record.size(), tail.size());
  EXPECT_EQ(Bytes(record.end() - long(tail.size()), record.end()), tail);
}

// Every cut and 10,000 seeded mutations of the record, each read from memory
// that ends at an inaccessible page: a read ends cleanly, leaves the
// effect's list as it was and no block behind, and a record read whole
// writes back bytes that read again into the same bytes.
TEST_F(AEPluginTest, DamagedRecordsOfABoundSlotEndCleanlyAndWriteBackWhatTheyRead) {
  const Bytes saved = KeyedSlotRecord();
  // Reads the bytes as a track: answers false when the reading threw (only
  // 'asrt', for more stored parameters than the plug-in has), else whether
  // the stream ended without error.
  const int16_t tracks = list.CountTracks();
  const Bytes listBefore = Written([&](Stream& s) { s << list; });
  BaseMedia* const media = context->GetMediaList();
  // The host's alert list has its room before anything is counted.
  host.PostAlert(1);
  host.ClearAlerts();
  auto read = [&](const Bytes& bytes, Bytes* written) {
    Bytes out;
    const int64_t live = LiveAllocations();
    bool whole = false;
    {
      GuardedBlock guarded(bytes);
      StreamInPointer<BigEndian> in(guarded.Data(), int32_t(bytes.size()));
      FilterTrack* track = nullptr;
      try {
        track = new FilterTrack(context.get(), &list, 0, &in);
      } catch (const LException& e) {
        EXPECT_EQ(e.GetErrorCode(), err_AssertFailed);
      }
      if (track != nullptr) {
        std::unique_ptr<FilterTrack, void (*)(FilterTrack*)> owned(track, [](FilterTrack* t) { t->ReleaseRef(); });
        EXPECT_NE(track->GetFilter(), nullptr);
        EXPECT_LE(in.GetPosition(), int32_t(bytes.size()));
        whole = in.GetError() == noErr;
        if (whole) out = Written([&](Stream& s) { track->Write(s); });
      }
    }
    // The media the track's channels listed in the effect go as the
    // effect's own unused media go.
    context->DropNewMedia(media);
    host.ClearAlerts();
    Captured::Clear();
    EXPECT_EQ(list.CountTracks(), tracks);
    // What is left is the record written back, one block.
    EXPECT_EQ(LiveAllocations(), live + (out.capacity() > 0 ? 1 : 0)) << "a block outlived the read";
    *written = std::move(out);
    return whole;
  };
  Bytes again;
  ASSERT_TRUE(read(saved, &again));
  EXPECT_EQ(again, saved);
  int32_t clean = 0, failedForms = 0;
  DamagedBytes::ForEachDamaged(saved, 10000, 72, [&](const Bytes& damaged, bool truncated) {
    if (failedForms > 10) return;
    const int failedBefore = DamagedBytes::FailedChecks();
    Bytes written;
    const bool whole = read(damaged, &written);
    if (truncated) {
      EXPECT_FALSE(whole) << "cut at " << damaged.size();
    }
    if (whole) {
      ++clean;
      Bytes twice;
      EXPECT_TRUE(read(written, &twice));
      EXPECT_EQ(twice, written);
    }
    if (DamagedBytes::FailedChecks() != failedBefore) ++failedForms;
  });
  EXPECT_GT(clean, 0);
  EXPECT_EQ(Written([&](Stream& s) { s << list; }), listBefore);
  // Nothing read was rendered, so nothing but the first binding's set-ups
  // reached the plug-in.
  for (int32_t command : Commands()) EXPECT_TRUE(command == 1 || command == 4) << command;
}

// The record of a bound slot read with the N-th allocation refused, and
// with every one from the N-th on refused, of the memory manager's blocks and
// of the C++ allocator in turn: a read ends whole or with the memory error,
// leaves the effect's list as it was and no block of any kind behind; the
// read that meets no refusal writes back the record.
TEST_F(AEPluginTest, RefusedAllocationsWhileReadingTheRecordOfABoundSlotLeaveNoBlock) {
  const Bytes saved = KeyedSlotRecord();
  const int16_t tracks = list.CountTracks();
  BaseMedia* const media = context->GetMediaList();
  host.PostAlert(1);  // the alert list's room, before anything is counted
  host.ClearAlerts();
  typedef std::unique_ptr<FilterTrack, void (*)(FilterTrack*)> Owned;
  const auto release = [](FilterTrack* t) {
    if (t != nullptr) t->ReleaseRef();
  };
  for (uint32_t kinds : {uint32_t(UMemoryFaults::kBlocks), uint32_t(UMemoryFaults::kObjects)}) {
    for (int32_t count : {int32_t(1), UMemoryFaults::kFromThereOn}) {
      int32_t refused = 0;
      for (int32_t skip = 0;; ++skip) {
        const int64_t live = LiveBlocks();
        AllocationHooks::TraceLeft();
        Owned track(nullptr, release);
        int32_t thrown = 0;
        bool met = false;
        {
          StreamInPointer<BigEndian> in(saved.data(), int32_t(saved.size()));
          StMemoryFaults faults(skip, count, kinds);
          thrown = ThrownCode([&] { track.reset(new FilterTrack(context.get(), &list, 0, &in)); });
          met = UMemoryFaults::Refused() > 0;
          if (thrown == 0 && in.GetError() != noErr) {
            EXPECT_EQ(in.GetError(), memFullErr) << kinds << " " << count << " " << skip;
            thrown = in.GetError();
          }
        }
        EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << kinds << " " << count << " " << skip << ": " << thrown;
        if (thrown == 0) {
          EXPECT_EQ(Written([&](Stream& s) { track->Write(s); }), saved) << kinds << " " << count << " " << skip;
        } else {
          ++refused;
        }
        track.reset();
        context->DropNewMedia(media);
        host.ClearAlerts();
        Captured::Clear();
        EXPECT_EQ(list.CountTracks(), tracks);
        EXPECT_EQ(LiveBlocks(), live) << "kinds " << kinds << ", count " << count << ": allocation " << skip
                                       << " refused left blocks behind";
        AllocationHooks::PrintLeft(LiveBlocks() != live ? "slot record" : nullptr);
        if (!met) break;
        ASSERT_LT(skip, 2000);
      }
      EXPECT_GT(refused, 0) << kinds << " " << count;
    }
  }
}

TEST_F(AEPluginTest, APluginNotInTheListThrowsWhenItWouldBeCalled) {
  FilterTrack* track = AddSlot();
  AEPluginHandler& h = HandlerOf(track);
  CPluginFilterList::sPluginFilterMap.clear();
  PixWorld frame = host.GetDestFrame();
  EXPECT_EQ(ThrownCode([&] { h.Process(frame, track->GetKeyFrameList()); }), err_AssertFailed);
  EXPECT_EQ(Commands(), Cmds{});
}

}  // namespace
