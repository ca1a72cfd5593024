/*
 * Builds control panes from in-memory resource records and checks how a pane shares its work with
 * its look, the object that draws it. A recording look is registered under one class ID, the
 * pane's constructor makes it through the registrar, and the tests then act on the pane. The look
 * and a listener append to one shared call log, so the order between them can be compared as a
 * single string. The fixture empties the class table and the log before a test and afterwards
 * requires the count of living looks to be zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "CScrollBarImp.h"
#include "ControlProbes.h"
#include "LCommander.h"
#include "LControlImp.h"
#include "LControlPane.h"
#include "LException.h"
#include "LStream.h"
#include "PaneProbes.h"
#include "TestTopView.h"
#include "Thrown.h"
#include "UReanimator.h"
#include "URegistrar.h"

namespace {
constexpr ClassIDT kLookID = FourCC("tlk ");
constexpr MessageT kValueMessage = MessageT(FourCC("vmsg"));

// Calls of the looks and broadcasts of the panes, in order.
std::string gCalls;

void Note(const std::string& call) {
  if (!gCalls.empty()) gCalls += ",";
  gCalls += call;
}

// A grayscale look that writes down its calls, reads the look record and
// paints its frame red while pressed, else blue.
class RecordingLook : public LGAControlImp {
 public:
  explicit RecordingLook(LStream* stream) : LGAControlImp(stream) { ++sLive; }
  ~RecordingLook() override { --sLive; }

  // The base is set up first, then the fields come in record order: two bytes, two bytes and the
  // counted title. A stream that ends early throws out of one of these reads, with the look
  // already counted in sLive.
  void Init(LControlPane* pane, LStream* stream) override {
    LGAControlImp::Init(pane, stream);
    kind = int16_t(stream->ReadBigEndian16());
    textTraits = ResIDT(stream->ReadBigEndian16());
    stream->ReadPString(title);
  }
  void Init(LControlPane* pane, int16_t controlKind, ConstStr255Param t, ResIDT traits, int32_t refCon) override {
    LGAControlImp::Init(pane, controlKind, t, traits, refCon);
    kind = controlKind;
    textTraits = traits;
    std::memcpy(title, t, t[0] + 1u);
  }
  bool GetValue(int32_t& ioValue) const override {
    // False leaves the answer to the pane's own value. Zero stands for no value here, so this look
    // can't answer with a zero of its own.
    if (ownValue == 0) return false;
    ioValue = ownValue;
    return true;
  }
  void SetValue(int32_t value) override { Note("S" + std::to_string(value)); }
  void PostSetValue() override { Note("P"); }
  void SetMinValue(int32_t value) override { Note("m" + std::to_string(value)); }
  void SetMaxValue(int32_t value) override { Note("M" + std::to_string(value)); }
  // Logs the pane's width at the moment of the call, which shows whether the pane changed its
  // frame before or after telling the look.
  void ResizeFrameBy(int16_t dw, int16_t dh) override {
    SDimension16 size;
    mControlPane->GetFrameSize(size);
    Note("r" + std::to_string(dw) + "/" + std::to_string(size.width));
  }
  void MoveBy(int32_t dh, int32_t dv) override {
    SPoint32 where;
    mControlPane->GetFrameLocation(where);
    Note("v" + std::to_string(dh) + "/" + std::to_string(where.h));
  }
  void FocusImp() override { ++focuses; }
  void DrawSelf() override {
    ++draws;
    Rect frame;
    if (!mControlPane->CalcLocalFrameRect(frame)) return;
    RGBColor c = IsPushed() ? Rgb8(255, 0, 0) : Rgb8(0, 0, 255);
    RGBForeColor(&c);
    PaintRect(&frame);
  }

  static int sLive;
  int16_t kind = 0;
  ResIDT textTraits = 0;
  Str255 title = {0};
  int32_t ownValue = 0;
  int draws = 0, focuses = 0;
};
int RecordingLook::sLive = 0;

// A look whose making changes the resource reader's defaults.
class MeddlingLook : public LControlImp {
 public:
  // Clears the defaults while the pane that asked for the look is still in its constructor.
  explicit MeddlingLook(LStream* stream) : LControlImp(stream) {
    LPane::sDefaultView = nullptr;
    LCommander::SetDefaultCommander(nullptr);
    LAttachable::SetDefaultAttachable(nullptr);
  }
};

class BroadcastNotes : public LListener {
 public:
  void ListenToMessage(int32_t, void* parameter) override {
    Note("B" + std::to_string(*static_cast<int32_t*>(parameter)));
  }
};

using LoggedPane = TLoggedControl<LControlPane>;

// The parts follow in the order the constructors read them: pane, control, look. The frame is 40
// wide and 30 high at (50, 40), so it covers x 50 to 90 and y 40 to 70; the pointer and pixel
// positions in the tests rest on that.
Record PaneRecord(PaneIDT id, int32_t value = 3, int32_t minValue = 0, int32_t maxValue = 10) {
  Record r;
  r.Pane(id, 40, 30, true, true, {0, 0, 0, 0}, 50, 40, 0, -1).Control(kValueMessage, value, minValue, maxValue);
  return r.Look(369, 130, "Title");
}

const unsigned char kTitle[] = {3, 'A', 'b', 'c'};

class ControlPanes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registrations outlive a test in the shared table, and one test counts its entries, so it is
    // emptied first.
    URegistrar::DisposeClassTable();
    TRegistrar<RecordingLook>::Register(kLookID);
    gCalls.clear();
  }
  void TearDown() override {
    URegistrar::DisposeClassTable();
    // Runs after the test body has returned, when its local top view is gone and has taken its
    // panes and their looks along.
    EXPECT_EQ(RecordingLook::sLive, 0);
  }
  // A finished pane from the record, in the top view.
  LoggedPane* Build(TestTopView& top, const Record& record, ClassIDT look = kLookID) {
    Record copy = record;
    LDataStream stream(copy.Bytes().data(), copy.Size());
    LPane::sDefaultView = &top;
    auto* pane = new LoggedPane(&stream, look);
    pane->FinishCreate();
    // The record must be read to its last byte, which shows that the look took exactly its own
    // share.
    EXPECT_EQ(stream.GetMarker(), copy.Size());
    return pane;
  }
  static RecordingLook* LookOf(const LControlPane* pane) {
    return static_cast<RecordingLook*>(pane->GetControlImp());
  }
};
}  // namespace

TEST_F(ControlPanes, TheLookReadsItsRecordAfterTheControlsAndIsOwned) {
  TestTopView top(200, 200);
  LoggedPane* pane = Build(top, PaneRecord(1));
  RecordingLook* look = LookOf(pane);
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->GetControlPane(), pane);
  EXPECT_EQ(look->kind, 369);
  EXPECT_EQ(look->textTraits, 130);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(look->title + 1), look->title[0]), "Title");
  EXPECT_EQ(pane->GetValue(), 3);
  // A look that keeps a value of its own answers for the pane.
  look->ownValue = 42;
  EXPECT_EQ(pane->GetValue(), 42);
  look->ownValue = 0;
  int32_t value = 0, minValue = -1, maxValue = -1;
  pane->GetAllValues(value, minValue, maxValue);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(minValue, 0);
  EXPECT_EQ(maxValue, 10);
  // The parameter form replaces the look.
  pane->MakeControlImp(kLookID, 5, kTitle, 131, 0);
  // One and not two: the first look was deleted when the second took its place.
  EXPECT_EQ(RecordingLook::sLive, 1);
  EXPECT_EQ(LookOf(pane)->kind, 5);
  EXPECT_EQ(LookOf(pane)->title[0], 3);
  delete pane;
  EXPECT_EQ(RecordingLook::sLive, 0);
}

// The class ID is looked up when a pane is built, so a pane made earlier keeps its look.
// Registering the same ID again replaces the entry, and the table still holds one.
TEST_F(ControlPanes, ARegistrationChangesTheLookOfTheControlsBuiltAfterIt) {
  TestTopView top(200, 200);
  LoggedPane* before = Build(top, PaneRecord(1));
  TRegistrar<CScrollBarImp>::Register(kLookID);
  LoggedPane* after = Build(top, PaneRecord(2));
  EXPECT_EQ(typeid(*before->GetControlImp()), typeid(RecordingLook));
  EXPECT_EQ(typeid(*after->GetControlImp()), typeid(CScrollBarImp));
  EXPECT_EQ(URegistrar::sClassTable->GetCount(), 1u);
}

TEST_F(ControlPanes, ALookIDWithoutCreatorFailsTheControl) {
  TestTopView top(200, 200);
  Record record = PaneRecord(1);
  LDataStream stream(record.Bytes().data(), record.Size());
  // The look is made after the pane part is built, so the failure has to take the pane out of its
  // view again; the count of zero below checks that.
  EXPECT_EQ(ThrownCode([&] { LControlPane pane(&stream, FourCC("none")); }), err_NilPointer);
  EXPECT_EQ(ThrownCode([&] {
              LControlPane pane(PaneInfo(&top, 0, 0, 10, 10), FourCC("none"), 0, kTitle, 0, 0, 0, 0, 0, 0);
            }),
            err_NilPointer);
  EXPECT_EQ(top.GetSubPanes().GetCount(), 0u);
  // Read from a resource stream, the control is dropped and the next
  // object is built.
  TRegistrar<LControlPane>::Register(FourCC("cpan"));  // no standard look: built without one
  URegistrar::RegisterClassA(FourCC("bad "), [](LStream* s) -> void* { return new LControlPane(s, FourCC("none")); });
  Record items;
  items.I16(2).Object(FourCC("bad "), PaneRecord(1)).Object(FourCC("cpan"), PaneRecord(2)).Tag(FourCC("end."));
  LDataStream objects(items.Bytes().data(), items.Size());
  objects.ReadBigEndian16();
  LPane::sDefaultView = &top;
  void* first = UReanimator::ObjectsFromStream(&objects);
  EXPECT_EQ(top.GetSubPanes().GetCount(), 1u);
  EXPECT_EQ(first, static_cast<void*>(top.FindPaneByID(2)));
}

TEST_F(ControlPanes, ALookRecordCutShortFailsTheControlAndDeletesTheLook) {
  TestTopView top(200, 200);
  Record record = PaneRecord(1);
  // The pane and control parts take 46 bytes, so the lengths 46 to 55 cut the look's 10 bytes (2 +
  // 2 + 6 for "Title"). The look exists by then and must be deleted, and the pane must leave the
  // view.
  for (int32_t length = 46; length < record.Size(); ++length) {
    LDataStream stream(record.Bytes().data(), length);
    LPane::sDefaultView = &top;
    EXPECT_EQ(ThrownCode([&] { LControlPane pane(&stream, kLookID); }), readErr) << length;
    EXPECT_EQ(RecordingLook::sLive, 0) << length;
    EXPECT_EQ(top.GetSubPanes().GetCount(), 0u) << length;
  }
}

TEST_F(ControlPanes, MakingTheLookLeavesTheReadersDefaultsAsTheyWere) {
  TestTopView top(200, 200);
  LCommander commander(nullptr);
  URegistrar::RegisterClassA(FourCC("mdl "), &TRegistrar<MeddlingLook>::CreateObject);
  LPane::sDefaultView = &top;
  LCommander::SetDefaultCommander(&commander);
  LAttachable::SetDefaultAttachable(&top);
  Record record = PaneRecord(1).Look(0, 0, "");
  LDataStream stream(record.Bytes().data(), record.Size());
  auto* pane = new LControlPane(&stream, FourCC("mdl "));
  EXPECT_EQ(pane->GetSuperView(), &top);
  EXPECT_EQ(LPane::sDefaultView, &top);
  EXPECT_EQ(LCommander::GetDefaultCommander(), &commander);
  // The pane itself became the default attachable before the look was made.
  EXPECT_EQ(LAttachable::GetDefaultAttachable(), static_cast<LAttachable*>(pane));
  // The commander is a local, so the static default must not point to it after the test.
  LCommander::SetDefaultCommander(nullptr);
}

TEST_F(ControlPanes, SetValueOfTheHeldValueCallsNothingAndANewOneGoesLookPaneLook) {
  TestTopView top(200, 200);
  LoggedPane* pane = Build(top, PaneRecord(1, 3, 0, 10));
  BroadcastNotes notes;
  pane->AddListener(&notes);
  gCalls.clear();
  pane->SetValue(3);
  pane->SetValue(-5);  // clamped to 0: a change
  // The look and the listener both get the clamped 0, not -5; the first call, with the held 3,
  // left no entry.
  EXPECT_EQ(gCalls, "S0,B0,P");
  gCalls.clear();
  pane->SetValue(-1);  // clamped to the held 0
  pane->SetValue(0);
  EXPECT_EQ(gCalls, "");
  pane->SetMinValue(6);
  pane->SetMaxValue(20);
  // The new minimum reaches the look first; then the held 0, now below 6, goes up to 6 through the
  // full sequence. The maximum of 20 leaves 6 alone, so it adds a single call.
  EXPECT_EQ(gCalls, "m6,S6,B6,P,M20");
  gCalls.clear();
  pane->IncrementValue(2);
  EXPECT_EQ(gCalls, "S8,B8,P");
}

TEST_F(ControlPanes, PlacementIsThePanesFirstThenTheLooks) {
  TestTopView top(200, 200);
  LoggedPane* pane = Build(top, PaneRecord(1));
  gCalls.clear();
  pane->ResizeFrameBy(5, 0, false);
  pane->MoveBy(7, 0, false);
  // The logged numbers are the new ones, 40 + 5 = 45 and 50 + 7 = 57, so the frame had changed
  // before the look was told.
  EXPECT_EQ(gCalls, "r5/45,v7/57");
  int focuses = LookOf(pane)->focuses;
  EXPECT_TRUE(pane->FocusDraw());
  EXPECT_EQ(LookOf(pane)->focuses, focuses + 1);
  top.Paint();
  EXPECT_EQ(LookOf(pane)->draws, 1);
  EXPECT_EQ(top.Pixel(60, 50), 0x0000FFu);
}

// The look is dimmed unless the control is both enabled and active. A change of one state
// therefore alters the picture, and invalidates the frame, only while the other is on.
TEST_F(ControlPanes, TheGrayscaleLookIsRefreshedOnlyWhenItsOtherStateIsOn) {
  TestTopView top(200, 200);
  ProbeView* box = AddView(&top, 0, 0, 200, 200);
  // The box must be the default view, so the pane is built by hand: Build would put it in the top
  // view.
  LPane::sDefaultView = box;
  Record record = PaneRecord(1);
  LDataStream stream(record.Bytes().data(), record.Size());
  auto* pane = new LControlPane(&stream, kLookID);
  pane->FinishCreate();
  Rect frame{40, 50, 70, 90};
  // In an inactive container enabling only changes the state...
  box->Deactivate();
  pane->Disable();
  top.Forget();
  pane->Enable();
  EXPECT_TRUE(pane->GetEnabledState() == triState_On);
  EXPECT_EQ(top.InvalCalls(), 0);
  // ... and the control is refreshed when the container becomes active.
  box->Activate();
  EXPECT_TRUE(top.InvalidIs(frame));
  top.Forget();
  pane->Disable();
  EXPECT_TRUE(top.InvalidIs(frame));
  top.Forget();
  pane->Deactivate();  // disabled: looks dimmed either way
  pane->Activate();
  EXPECT_EQ(top.InvalCalls(), 0);
}

TEST_F(ControlPanes, AGrayscaleLookRedrawsOnlyWhenThePointerCrossesTheFrame) {
  MouseWindow w(200, 150);
  LPane::sDefaultView = &w.top;
  LoggedPane* pane = Build(w.top, PaneRecord(1));
  RecordingLook* look = LookOf(pane);
  ASSERT_TRUE(w.dispatch.MovePointer(55, 45));
  ASSERT_TRUE(w.dispatch.Press());
  EXPECT_EQ(look->draws, 1);
  EXPECT_EQ(w.window.Pixel(60, 50), 0xFF0000u);  // pressed
  // Three positions in a row lie outside the frame and cost one drawing between them: (120, 60)
  // crosses out and makes it 2, (150, 100) and (10, 10) leave it. (85, 65) crosses in again for 3.
  struct Step {
    int x, y, draws;
  } steps[] = {{60, 50, 1}, {80, 60, 1}, {120, 60, 2}, {150, 100, 2}, {10, 10, 2}, {85, 65, 3}, {70, 50, 3}};
  for (const Step& s : steps) {
    ASSERT_TRUE(w.dispatch.MovePointer(s.x, s.y)) << s.x;
    EXPECT_EQ(look->draws, s.draws) << s.x << "," << s.y;
  }
  EXPECT_EQ(pane->log.text, "IOI");
  // The press and seven moves make eight calls; the system may send further moves, hence at least.
  EXPECT_GE(pane->log.actions, 8);
  ASSERT_TRUE(w.dispatch.Release());
  EXPECT_EQ(look->draws, 4);
  // The look takes its feedback back itself, not through the pane.
  EXPECT_EQ(pane->log.text, "IOI+R");
  EXPECT_EQ(w.window.Pixel(60, 50), 0x0000FFu);
}
