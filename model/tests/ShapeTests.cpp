// The shape kinds made by shape type, their records (shape and text), the
// flat shape's drawing through its own image or straight into the track's
// destination, the text shape, and the placement through containers. The
// tracks, lists and channels are real; the filter slots are the doubles of
// TrackDoubles.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "BaseMedia.h"
#include "BaseShape.h"
#include "BenchSupport.h"
#include "Channel.h"
#include "ContainerTrack.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FlatShape.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "MultiFaceShapes.h"
#include "SettingsStream.h"
#include "ShapeTestSupport.h"
#include "StreamBytes.h"
#include "Text.h"
#include "TestHost.h"
#include "TrackDoubles.h"
#include "UMemoryFaults.h"
#include "UserPrefs.h"

namespace {

using StreamBytes::B16;
using StreamBytes::B32;
using StreamBytes::Bytes;
using StreamBytes::Cat;
using StreamBytes::Written;
using TestPixels::At;
using TestPixels::Pixels;
using TrackDoubles::Action;
using TrackDoubles::EmptyList;

constexpr int16_t kW = 16;
constexpr int16_t kH = 8;
constexpr uint16_t kLinearKind = 5;
const Pix32 kRed(255, 200, 0, 0);
const Pix32 kClear(0, 0, 0, 0);

std::string Str(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s) + 1, s[0]); }

// Sets the parameter to the value in every keyframe of the list.
void Key(KeyFrameList* keys, uint32_t id, float value) {
  for (int32_t k = 1; k <= keys->GetCount(); ++k) {
    keys->SetParameterInterpolation(k, id, kLinearKind);
    keys->GetFrameRef(k)->SetParamValue(id, ParameterValue(value));
  }
}

using ShapePtr = std::unique_ptr<BaseShape>;

class ShapeTest : public ::testing::Test {
 protected:
  ShapeTest() : context(&host, false), list(*context.GetTrackList()) {
    BaseShape::sMaker = nullptr;  // the real kinds
    TrackDoubles::ResetRecords();
    host.InitTotal(30);
    host.InitPart(10);
    host.SetFrameSize(kW, kH);
    host.GetPrefs().sourceImageMode = 1;  // set-up shows the sources themselves
    context.GetPixMap() = host.GetDestFrame();
    source.Size(ShortRect{0, 0, kH, kW});
    source.Fill(source.Box(), kRed);
    host.SetSource(0, source);
    host.SetSource(1, source);
  }
  ~ShapeTest() override {
    list.RemoveAllTracks();
    BaseShape::sMaker = &TrackDoubles::MakeShapeDouble;
    TrackDoubles::ResetRecords();
  }

  EffectTrack* AddTrack(uint32_t type, uint8_t shapeType, EffectTrackList* into = nullptr) {
    EffectTrackList& l = into != nullptr ? *into : list;
    l.AddTrack(type, shapeType, uint32_t(l.CountTracks()) + 1);
    return static_cast<EffectTrack*>(l.GetBaseTrack(l.CountTracks()));
  }
  EffectTrack* AddShape(uint8_t shapeType = 0) { return AddTrack(kShapeTrackFlavor, shapeType); }

  // A shape of the type read from the bytes for the track.
  ShapePtr Read(uint8_t type, const Bytes& bytes, OSErr* err, int32_t* consumed, EffectTrack* track = nullptr) {
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    ShapePtr shape(BaseShape::Construct(&context, type, track != nullptr ? track : Track(), &in));
    *err = in.GetError();
    *consumed = in.GetPosition();
    return shape;
  }
  EffectTrack* Track() {
    if (list.CountTracks() == 0) AddShape();
    return static_cast<EffectTrack*>(list.GetBaseTrack(1));
  }
  std::vector<Pix32> Dest() { return Pixels(host.GetDestFrame()); }
  std::vector<Pix32> Filled(Pix32 c) { return std::vector<Pix32>(size_t(kW) * kH, c); }

  TestHost host;
  EffectContext context;
  EffectTrackList& list;
  PixWorld source;
};

// ---- The kinds ----

TEST_F(ShapeTest, EachShapeTypeMakesItsKind) {
  struct Case {
    uint8_t type;
    const std::type_info& kind;
    int16_t id;
    const char* name;
    int16_t tabs, faces, menu;
    bool multi;
  } const cases[] = {
      {0, typeid(FlatShape), 0, "Flat 3D", 2000, 1, 1122, false},
      {1, typeid(CubeShape), 1, "Cube", 2100, 6, 1121, true},  // a new cube: a channel per face
      {2, typeid(SphereShape), 2, "Sphere", 2200, 1, 1122, true},
      {3, typeid(CylinderShape), 3, "Cylinder", 2300, 1, 1122, true},
      {4, typeid(PageTurnShape), 4, "PageTurn", 2400, 1, 1122, true},
      {5, typeid(FlatShape), 0, "Flat 3D", 2000, 1, 1122, false},
      {6, typeid(TextShape), 6, "Text", 2600, 1, 1122, false},
      {7, typeid(Flat2DShape), 7, "Flat 3D", 2800, 1, 1122, false},
      {8, typeid(Container3DShape), 8, "Flat 3D", 2900, 1, 1122, false},
  };
  for (const Case& c : cases) {
    ShapePtr shape(BaseShape::Construct(&context, c.type, Track(), nullptr));
    ASSERT_NE(shape, nullptr) << int(c.type);
    EXPECT_TRUE(typeid(*shape) == c.kind) << int(c.type);
    EXPECT_EQ(shape->GetId(), c.id) << int(c.type);
    Str255 name = "\x03" "old";
    shape->GetName(name);
    EXPECT_EQ(Str(name), c.name);
    EXPECT_EQ(shape->GetTabSetID(), c.tabs) << int(c.type);
    EXPECT_EQ(shape->GetFaceCount(), c.faces) << int(c.type);
    EXPECT_EQ(shape->GetFaceMenuId(), c.menu) << int(c.type);
    EXPECT_EQ(shape->SupportsMultiChannel(), c.multi) << int(c.type);
    EXPECT_EQ(shape->GetOwnerTrack(), Track());
    ASSERT_NE(shape->GetFilterList(), nullptr);
    EXPECT_EQ(shape->GetFilterList()->GetOwner(), shape.get());
  }
  for (uint8_t type : {9, 10, 255}) EXPECT_EQ(BaseShape::Construct(&context, type, Track(), nullptr), nullptr);
}

// Face names: one face of its own, or the kind's list when each face has a
// channel of its own.
TEST_F(ShapeTest, FaceNamesFollowTheKindAndTheOneChannelFlag) {
  struct Case {
    uint8_t type;
    uint8_t oneChannel;
    std::vector<std::string> names;
    int16_t menu;
  } const cases[] = {
      {0, 1, {"Face"}, 1122},
      {1, 0, {"Front", "Back", "Left", "Top", "Right", "Bottom"}, 1121},
      {1, 1, {"Face"}, 1122},
      {2, 0, {"Outside", "Inside"}, 1120},
      {3, 0, {"Outside", "Inside"}, 1120},
      {4, 0, {"Front", "Back"}, 1119},
      {4, 1, {"Face"}, 1122},
  };
  for (const Case& c : cases) {
    const Bytes record = Cat({Action(), B16(2), Bytes{0, 0, 0, c.oneChannel}});
    OSErr err;
    int32_t consumed;
    ShapePtr shape = Read(c.type, record, &err, &consumed);
    ASSERT_EQ(err, noErr);
    ASSERT_EQ(shape->GetFaceCount(), int16_t(c.names.size())) << int(c.type);
    EXPECT_EQ(shape->GetFaceMenuId(), c.menu) << int(c.type);
    for (int16_t f = 1; f <= shape->GetFaceCount(); ++f) {
      Str255 name;
      shape->GetFaceName(f, name);
      EXPECT_EQ(Str(name), c.names[size_t(f - 1)]) << int(c.type) << " face " << f;
    }
  }
}

// The channels of a track take their names from its shape: a new cube track
// has six, channel 4 on the top face.
TEST_F(ShapeTest, ACubeTracksChannelsAreNamedByTheirFaces) {
  EffectTrack* cube = AddShape(1);
  ASSERT_EQ(cube->GetChannelList().GetCount(), 6);
  Str255 name;
  cube->GetChannelList().GetChannel(4)->GetNameStr(name);
  EXPECT_EQ(Str(name), "Top");
  cube->GetChannelList().GetChannel(5)->GetNameStr(name);
  EXPECT_EQ(Str(name), "Right");
}

// ---- The shape record ----

TEST_F(ShapeTest, ANewFlatShapeWritesItsRecordAfterTheAction) {
  ShapePtr shape(BaseShape::Construct(&context, 5, Track(), nullptr));
  const Bytes written = Written([&](Stream& s) { shape->Write(s); });
  const Bytes expected = Cat({Action(), Bytes{0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}});
  EXPECT_EQ(written, expected);
}

TEST_F(ShapeTest, ReservedBytesFlagAndSlotsTravelUnchanged) {
  const Bytes slots = TrackDoubles::List(1, {TrackDoubles::Typed(kFilterTrackFlavor, TrackDoubles::Filter(5))});
  for (uint8_t type : {0, 1, 2, 3, 4, 7, 8}) {
    const Bytes record = Cat({Action(), B16(3), Bytes{0x07, 0x80, 0xFF, 0x00}, slots});
    OSErr err;
    int32_t consumed;
    ShapePtr shape = Read(type, record, &err, &consumed);
    ASSERT_EQ(err, noErr) << int(type);
    EXPECT_EQ(consumed, int32_t(record.size())) << int(type);
    EXPECT_EQ(shape->GetOneChannel(), 0);
    EXPECT_EQ(shape->GetFilterList()->CountTracks(), 1);
    EXPECT_EQ(Written([&](Stream& s) { shape->Write(s); }), record) << int(type);
  }
}

// A version-1 record has no flag (it stays 1, also for a cube) and no
// slots; version 2 has the flag but no slots.
TEST_F(ShapeTest, OldRecordsKeepTheFlagAndHaveNoSlots) {
  for (uint8_t type : {0, 1}) {
    OSErr err;
    int32_t consumed;
    const Bytes v1 = Cat({Action(), B16(1), Bytes{1, 2, 3}, B16(0x7777)});
    ShapePtr shape = Read(type, v1, &err, &consumed);
    ASSERT_EQ(err, noErr);
    EXPECT_EQ(consumed, int32_t(v1.size()) - 2) << int(type);
    EXPECT_EQ(shape->GetOneChannel(), 1) << int(type);
    EXPECT_EQ(shape->GetFaceCount(), 1) << int(type);
    EXPECT_EQ(shape->GetFilterList()->CountTracks(), 0);
    EXPECT_EQ(Written([&](Stream& s) { shape->Write(s); }),
              Cat({Action(), B16(3), Bytes{1, 2, 3, 1}, EmptyList()}));

    const Bytes v2 = Cat({Action(), B16(2), Bytes{4, 5, 6, 0}, B16(0x7777)});
    shape = Read(type, v2, &err, &consumed);
    ASSERT_EQ(err, noErr);
    EXPECT_EQ(consumed, int32_t(v2.size()) - 2) << int(type);
    EXPECT_EQ(shape->GetOneChannel(), 0) << int(type);
    EXPECT_EQ(shape->GetFilterList()->CountTracks(), 0);
  }
}

// A refused version stops the reader with error 5 and alert 5 (once per
// stream); the shape keeps its constructed values.
TEST_F(ShapeTest, ARefusedShapeVersionStopsTheReader) {
  for (int16_t v : {0, 4, -1}) {
    host.ClearAlerts();
    const Bytes record = Cat({Action(), B16(v), Bytes{9, 9, 9, 0}});
    OSErr err;
    int32_t consumed;
    ShapePtr shape = Read(0, record, &err, &consumed);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(err, kRecordRefusedErr) << v;
    EXPECT_EQ(consumed, int32_t(Action().size()) + 2) << v;
    EXPECT_EQ(host.CountAlerts(5), 1) << v;
    EXPECT_EQ(shape->GetOneChannel(), 1);
    EXPECT_EQ(Written([&](Stream& s) { shape->Write(s); }), Cat({Action(), B16(3), Bytes{0, 0, 0, 1}, EmptyList()}));
  }
}

// Read (the action's slot) reads the action, then the shape record.
TEST_F(ShapeTest, ReadReplacesTheRecordOfAShape) {
  ShapePtr shape(BaseShape::Construct(&context, 2, Track(), nullptr));
  const Bytes record = Cat({Action(), B16(3), Bytes{1, 2, 3, 0}, EmptyList()});
  StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
  shape->Read(in);
  EXPECT_EQ(in.GetError(), noErr);
  EXPECT_EQ(in.GetPosition(), int32_t(record.size()));
  EXPECT_EQ(shape->GetFaceCount(), 2);
  EXPECT_EQ(Written([&](Stream& s) { shape->Write(s); }), record);
}

// ---- The text record ----

Bytes TextRecord(int32_t length, const std::string& text = "") {
  Bytes b = Cat({Action(), B16(3), Bytes{0, 0, 0, 1}, EmptyList(), B16(1), B32(uint32_t(length))});
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

std::string TextOf(const BaseShape& shape) {
  Handle h = static_cast<const TextShape&>(shape).GetText();
  return h == nullptr ? std::string() : std::string(*h, *h + GetHandleSize(h));
}

TEST_F(ShapeTest, ATextTravelsWithItsShape) {
  const Bytes record = TextRecord(5, "Hello");
  OSErr err;
  int32_t consumed;
  ShapePtr shape = Read(6, record, &err, &consumed);
  ASSERT_EQ(err, noErr);
  EXPECT_EQ(consumed, int32_t(record.size()));
  EXPECT_EQ(TextOf(*shape), "Hello");
  EXPECT_EQ(Written([&](Stream& s) { shape->Write(s); }), record);
  // A new text shape has no text and writes length 0.
  ShapePtr empty(BaseShape::Construct(&context, 6, Track(), nullptr));
  EXPECT_EQ(static_cast<TextShape&>(*empty).GetText(), nullptr);
  EXPECT_EQ(Written([&](Stream& s) { empty->Write(s); }), TextRecord(0));
}

TEST_F(ShapeTest, ALengthBelow1IsNoText) {
  for (int32_t length : {0, -1, -5, int32_t(0x80000000)}) {
    const Bytes record = Cat({TextRecord(length), B16(0x1234)});
    OSErr err;
    int32_t consumed;
    ShapePtr shape = Read(6, record, &err, &consumed);
    ASSERT_EQ(err, noErr) << length;
    EXPECT_EQ(consumed, int32_t(record.size()) - 2) << length;
    EXPECT_EQ(static_cast<TextShape&>(*shape).GetText(), nullptr) << length;
    EXPECT_EQ(Written([&](Stream& s) { shape->Write(s); }), TextRecord(0)) << length;
  }
}

// Reading again releases the text held before.
TEST_F(ShapeTest, ReadingAgainReplacesTheText) {
  OSErr err;
  int32_t consumed;
  ShapePtr shape = Read(6, TextRecord(3, "abc"), &err, &consumed);
  ASSERT_EQ(TextOf(*shape), "abc");
  for (const Bytes& record : {TextRecord(2, "xy"), TextRecord(0)}) {
    StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
    shape->Read(in);
    EXPECT_EQ(in.GetError(), noErr);
  }
  EXPECT_EQ(static_cast<TextShape&>(*shape).GetText(), nullptr);
}

// A length beyond the bytes left ends the stream in its error without
// allocating; a cut text is dropped.
TEST_F(ShapeTest, ATextLongerThanTheStreamIsNotRead) {
  ShapePtr shape(BaseShape::Construct(&context, 6, Track(), nullptr));
  for (int32_t length : {6, 1000, 0x7FFFFFFF}) {
    const Bytes record = TextRecord(length, "Hello");
    StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
    int32_t pending;
    {
      StMemoryFaults faults(0, 1);  // would refuse an allocation of the text
      shape->Read(in);
      pending = UMemoryFaults::Pending();
    }
    EXPECT_EQ(in.GetError(), eofErr) << length;
    EXPECT_EQ(pending, 1) << "nothing allocated for " << length;
    EXPECT_EQ(static_cast<TextShape&>(*shape).GetText(), nullptr);
  }
}

// A text that cannot be allocated is skipped: the reader stays in step.
TEST_F(ShapeTest, ATextThatCannotBeAllocatedIsSkipped) {
  ShapePtr shape(BaseShape::Construct(&context, 6, Track(), nullptr));
  const Bytes record = Cat({TextRecord(5, "Hello"), B16(0x1234)});
  StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
  {
    StMemoryFaults faults(0, 1);
    shape->Read(in);
    EXPECT_EQ(UMemoryFaults::Pending(), 0);  // the text's allocation failed
  }
  EXPECT_EQ(in.GetError(), noErr);
  EXPECT_EQ(static_cast<TextShape&>(*shape).GetText(), nullptr);
  int16_t next = 0;
  in >> next;
  EXPECT_EQ(next, 0x1234);
}

TEST_F(ShapeTest, ARefusedTextVersionStopsTheReader) {
  for (int16_t v : {0, 2}) {
    Bytes record = TextRecord(3, "abc");
    const size_t at = record.size() - 3 - 4 - 2;
    record[at] = uint8_t(v >> 8);
    record[at + 1] = uint8_t(v);
    OSErr err;
    int32_t consumed;
    ShapePtr shape = Read(6, record, &err, &consumed);
    EXPECT_EQ(err, kRecordRefusedErr) << v;
    EXPECT_EQ(consumed, int32_t(at) + 2) << v;
    EXPECT_EQ(static_cast<TextShape&>(*shape).GetText(), nullptr);
  }
}

// A text track reads and writes its shape's text record between the shape
// record and its node.
TEST_F(ShapeTest, ATextTrackKeepsItsText) {
  using namespace TrackDoubles;
  const Bytes shape = TextRecord(4, "Wipe");
  const Bytes track = Cat({B16(10), StreamBytes::PStr("T"), NoKeys(), Channels(), Bytes{6}, shape, Node(), Mask()});
  StreamInPointer<BigEndian> in(track.data(), int32_t(track.size()));
  EffectTrack* t = new EffectTrack(&context, &list, 0, &in);
  EXPECT_EQ(in.GetError(), noErr);
  EXPECT_EQ(in.GetPosition(), int32_t(track.size()));
  ASSERT_EQ(t->GetActionID(), 6);
  EXPECT_EQ(TextOf(*t->GetShape()), "Wipe");
  const Bytes written = Written([&](Stream& s) { t->Write(s); });
  t->ReleaseRef();
  const std::string all(written.begin(), written.end());
  EXPECT_NE(all.find(std::string("\x00\x01\x00\x00\x00\x04Wipe", 10)), std::string::npos);
  StreamInPointer<BigEndian> again(written.data(), int32_t(written.size()));
  t = new EffectTrack(&context, &list, 0, &again);
  EXPECT_EQ(again.GetError(), noErr);
  EXPECT_EQ(again.GetPosition(), int32_t(written.size()));
  EXPECT_EQ(Written([&](Stream& s) { t->Write(s); }), written);
  t->ReleaseRef();
}

// ---- Construction failures ----

// Each refused allocation while a shape is made and reads its record gives
// no shape or a whole one; nothing throws.
TEST_F(ShapeTest, RefusedAllocationsGiveNoShapeOrAWholeOne) {
  const Bytes slots = TrackDoubles::List(1, {TrackDoubles::Typed(kFilterTrackFlavor, TrackDoubles::Filter(5))});
  const Bytes record = Cat({Action(), B16(3), Bytes{1, 2, 3, 0}, slots, B16(1), B32(3), Bytes{'a', 'b', 'c'}});
  EffectTrack* track = Track();
  int32_t refused = 0;
  for (int32_t skip = 0;; ++skip) {
    StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
    ShapePtr shape;
    int32_t pending;
    {
      StMemoryFaults faults(skip, 1);
      ASSERT_NO_THROW(shape.reset(BaseShape::Construct(&context, 6, track, &in)));
      pending = UMemoryFaults::Pending();
    }
    if (pending != 0) break;  // every allocation had its turn
    ++refused;
    if (shape == nullptr) continue;
    ASSERT_NE(shape->GetFilterList(), nullptr);
    if (in.GetError() == noErr) {
      EXPECT_EQ(in.GetPosition(), int32_t(record.size())) << skip;
      // Only the text may be left out.
      const Bytes written = Written([&](Stream& s) { shape->Write(s); });
      if (TextOf(*shape).empty()) {
        EXPECT_EQ(written, Cat({Bytes(record.begin(), record.end() - 7), B32(0)})) << skip;
      } else {
        EXPECT_EQ(written, record) << skip;
      }
    }
  }
  EXPECT_GT(refused, 0);
}

// ---- Drawing ----

// A pixel of the destination after the face's pixel (red unless given) is
// laid over `under` at the opacity byte.
Pix32 Over(Pix32 under, uint16_t opacity, Pix32 top = kRed) {
  PixWorld face(ShortRect{0, 0, 1, 1}), dest(ShortRect{0, 0, 1, 1});
  face.Fill(face.Box(), top);
  dest.Fill(dest.Box(), under);
  face.Composite(dest, nullptr, face.Box(), dest.Box(), opacity, nullptr);
  return At(dest, 0, 0);
}

const Pix32 kBlue(255, 0, 0, 90);

// The own image is laid over the destination at parameter 3 x 2.555.
TEST_F(ShapeTest, TheOwnImageIsCompositedAtTheTracksOpacity) {
  host.SetRequest(TestHost::kSetUp);  // always through the own image
  ASSERT_NE(Over(kBlue, 127), Over(kBlue, 128));
  ASSERT_NE(Over(kBlue, 127), Over(kBlue, 126));
  struct Case {
    float opacity;
    uint16_t byte;
  } const cases[] = {{100, 255}, {50, 127}, {0, 0}};
  for (const Case& c : cases) {
    host.GetDestFrame().Fill(host.GetDestFrame().Box(), kBlue);
    EffectTrack* track = AddShape();
    Key(track->GetKeyFrameList(), 3, c.opacity);
    list.Process();
    EXPECT_EQ(Dest(), Filled(Over(kBlue, c.byte))) << c.opacity;
    // The face went into the own image whole.
    EXPECT_EQ(Pixels(track->GetShape()->GetPixMap()), Filled(kRed)) << c.opacity;
    list.RemoveAllTracks();
  }
  EXPECT_EQ(Over(kBlue, 255), kRed);
  EXPECT_EQ(Over(kBlue, 0), kBlue);
}

// Opacity and mask reach the destination once on either road: a half-opaque
// shape with a feathered mask gives the same picture in set-up (through the
// own image) as when rendering (straight into the destination).
TEST_F(ShapeTest, OpacityAndMaskApplyOnceOnEitherRoad) {
  std::vector<Pix32> pictures[2];
  for (int road = 0; road < 2; ++road) {
    host.SetRequest(road == 0 ? TestHost::kExecute : TestHost::kSetUp);
    host.GetDestFrame().Fill(host.GetDestFrame().Box(), kBlue);
    EffectTrack* track = AddShape();
    Key(track->GetKeyFrameList(), 3, 50.0f);
    Key(track->GetKeyFrameList(), 32, 0.25f);  // cut a quarter from each side
    Key(track->GetKeyFrameList(), 36, 0.25f);  // feathered
    list.Process();
    pictures[road] = Dest();
    list.RemoveAllTracks();
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  // The left columns are cut; the middle shows the face through the
  // feathered mask, fainter than the half opacity alone gives.
  EXPECT_EQ(pictures[1][size_t(3 * kW)], kBlue);
  const Pix32 middle = pictures[1][size_t(3 * kW + kW / 2)];
  EXPECT_GT(middle.red, 0);
  EXPECT_LT(middle.red, Over(kBlue, 127).red);
}

// When rendering without filter slots the face goes straight to the
// destination; a slot of the shape sends it through the own image, where
// the slot runs when the track's node lets it.
TEST_F(ShapeTest, TheShapesSlotsRunOnItsOwnImage) {
  EffectTrack* track = AddShape();
  Key(track->GetKeyFrameList(), 3, 50.0f);
  BaseShape* shape = track->GetShape();
  // The plain slot (id 0), which leaves the own image as the face drew it.
  BaseTrack* slot = TrackDoubles::AddRecordingFilter(shape->GetFilterList(), 1, 0);
  for (bool effectsOn : {true, false}) {
    TrackDoubles::Record().processed.clear();
    host.GetDestFrame().Fill(host.GetDestFrame().Box(), kClear);
    track->SetNodeState(uint16_t(effectsOn ? kNewNodeState : kNodeOn));
    list.Process();
    EXPECT_EQ(TrackDoubles::Record().processed, effectsOn ? std::vector<const BaseTrack*>{slot}
                                                          : std::vector<const BaseTrack*>{});
    EXPECT_EQ(At(host.GetDestFrame(), 1, 1), Over(kClear, 127)) << effectsOn;
    EXPECT_EQ(Pixels(shape->GetPixMap()), Filled(kRed));
  }
}

// A channel 1 switched off draws nothing and leaves the matrix.
TEST_F(ShapeTest, AFlatShapeWhoseChannelIsOffDrawsNothing) {
  for (TestHost::Request request : {TestHost::kExecute, TestHost::kSetUp}) {
    host.SetRequest(request);
    host.GetDestFrame().Fill(host.GetDestFrame().Box(), Pix32(255, 1, 2, 3));
    EffectTrack* track = AddShape();
    Channel* channel = track->GetChannelList().GetChannel(1);
    channel->SetNodeState(uint16_t(channel->GetNodeState() & ~kNodeOn));
    Key(track->GetKeyFrameList(), 6, 30.0f);
    track->GetShape()->GetMatrix().m[0][1] = 7.0f;
    list.Process();
    EXPECT_EQ(Dest(), Filled(Pix32(255, 1, 2, 3)));
    EXPECT_EQ(track->GetShape()->GetMatrix().m[0][1], 7.0f);
    list.RemoveAllTracks();
  }
}

// Without room for the own image the face is drawn straight into the
// destination at the track's opacity and through its mask.
TEST_F(ShapeTest, WithoutItsOwnImageAShapeDrawsStraightIntoTheDestination) {
  host.SetRequest(TestHost::kSetUp);
  EffectTrack* track = AddShape();
  Key(track->GetKeyFrameList(), 3, 50.0f);
  list.Process();  // the channel's frame is kept in set-up
  const std::vector<Pix32> expected = Dest();
  ASSERT_EQ(expected[0], Over(kClear, 127));
  host.GetDestFrame().Fill(host.GetDestFrame().Box(), kClear);
  track->GetShape()->SetContext(&context, &host);  // the own image loses its pixels
  {
    StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);  // the own image's pixels
    list.Process();
    EXPECT_EQ(UMemoryFaults::Pending(), 0);
  }
  EXPECT_EQ(Dest(), expected);
}

// A text shape clears and sizes its own image every frame and draws nothing.
TEST_F(ShapeTest, ATextShapeClearsItsImageAndDrawsNothing) {
  host.GetDestFrame().Fill(host.GetDestFrame().Box(), Pix32(255, 1, 2, 3));
  EffectTrack* track = AddShape(6);
  BaseShape* shape = track->GetShape();
  shape->GetPixMap().Fill(shape->GetPixMap().Box(), kRed);
  list.Process();
  EXPECT_EQ(Dest(), Filled(Pix32(255, 1, 2, 3)));
  EXPECT_EQ(Pixels(shape->GetPixMap()), Filled(kClear));
  host.SetFrameSize(20, 10);
  context.GetPixMap() = host.GetDestFrame();
  list.Process();
  EXPECT_EQ(shape->GetPixMap().Width(), 20);
  EXPECT_EQ(shape->GetPixMap().Height(), 10);
}

// The own image follows the host's destination frame.
TEST_F(ShapeTest, TheOwnImageHasTheSizeOfTheDestinationFrame) {
  ShapePtr shape(BaseShape::Construct(&context, 0, Track(), nullptr));
  PixWorld& image = shape->GetPixMap();
  EXPECT_EQ(image.Width(), kW);
  EXPECT_EQ(image.Height(), kH);
  const void* pixels = image.GetBaseAddr();
  EXPECT_EQ(shape->GetPixMap().GetBaseAddr(), pixels);  // kept while the size holds
  image.Fill(image.Box(), kRed);
  shape->PreparePixMap();
  EXPECT_EQ(Pixels(image), Filled(kClear));
}

// ---- Placement ----

// A track two containers deep: its own geometry, then its container's, then
// the outer container's.
TEST_F(ShapeTest, PlacementGoesThroughEveryEnclosingContainer) {
  EffectTrack* outer = AddTrack(kContainerTrackFlavor, 8);
  EffectTrack* inner = AddTrack(kContainerTrackFlavor, 8, outer->GetTrackList());
  EffectTrack* track = AddTrack(kShapeTrackFlavor, 0, inner->GetTrackList());
  Key(track->GetKeyFrameList(), 6, 10.0f);
  Key(track->GetKeyFrameList(), 4, 0.7f);
  Key(inner->GetKeyFrameList(), 6, 20.0f);
  Key(inner->GetKeyFrameList(), 1, 50.0f);
  Key(outer->GetKeyFrameList(), 6, 30.0f);
  Key(outer->GetKeyFrameList(), 5, 0.2f);
  list.GetMetaFrame().ResetFrame(outer->GetKeyFrameList());
  outer->GetTrackList()->GetMetaFrame().ResetFrame(inner->GetKeyFrameList());
  inner->GetTrackList()->GetMetaFrame().ResetFrame(track->GetKeyFrameList());

  for (bool centreOnDepth : {false, true}) {
    Matrix4 m(&host);
    m.Identity();
    track->GetShape()->InitMatrix(m, centreOnDepth);

    MetaFrame own(&host, track->GetKeyFrameList()), in(&host, inner->GetKeyFrameList()),
        out(&host, outer->GetKeyFrameList());
    Matrix4 expected(&host);
    expected.Identity();
    expected.PostGeometry(own, centreOnDepth);
    expected.PostGeometry(in, centreOnDepth);
    expected.PostGeometry(out, centreOnDepth);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], expected.m[r][c]) << r << "," << c;
    EXPECT_FLOAT_EQ(m.mRotationZ, 60.0f);
    EXPECT_FLOAT_EQ(m.mScaleX, 50.0f);  // percent
    // Not the same when the levels are taken the other way round.
    Matrix4 reversed(&host);
    reversed.Identity();
    reversed.PostGeometry(out, centreOnDepth);
    reversed.PostGeometry(in, centreOnDepth);
    reversed.PostGeometry(own, centreOnDepth);
    EXPECT_NE(std::memcmp(m.m, reversed.m, sizeof m.m), 0);
  }
}

// A flat shape's Process places its matrix from the track and its
// containers.
TEST_F(ShapeTest, ProcessPlacesTheMatrix) {
  EffectTrack* track = AddShape();
  Key(track->GetKeyFrameList(), 6, 45.0f);
  list.Process();
  MetaFrame own(&host, track->GetKeyFrameList());
  Matrix4 expected(&host);
  expected.Identity();
  expected.PostGeometry(own, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(track->GetShape()->GetMatrix().m[r][c], expected.m[r][c]);
}

}  // namespace

namespace {

// The text shape places its matrix with the pivot at half the depth when the
// pivot is tied to the position (as the cube does); the flat shape does not.
TEST_F(ShapeTest, TheTextShapeCentresItsPivotOnTheDepth) {
  for (uint8_t type : {6, 0}) {
    EffectTrack* track = AddShape(type);
    KeyFrameList* keys = track->GetKeyFrameList();
    Key(keys, 19, 40.0f);  // depth
    Key(keys, 20, 0.1f);
    Key(keys, 7, 30.0f);   // turned about X, so that the pivot's depth shows
    Key(keys, 9, 0.5f);
    for (int32_t k = 1; k <= keys->GetCount(); ++k) keys->GetFrameRef(k)->GetRecord(9)->SetLock(1);
    list.Process();
    MetaFrame own(&host, keys);
    Matrix4 centred(&host), plain(&host);
    centred.Identity();
    centred.PostGeometry(own, 1);
    plain.Identity();
    plain.PostGeometry(own, 0);
    ASSERT_NE(std::memcmp(centred.m, plain.m, sizeof centred.m), 0);
    const Matrix4& expected = type == 6 ? centred : plain;
    EXPECT_EQ(std::memcmp(track->GetShape()->GetMatrix().m, expected.m, sizeof expected.m), 0) << int(type);
    list.RemoveAllTracks();
  }
}

}  // namespace

// ---- The multi-face shapes' drawing ----

namespace {

// What a sphere or cylinder shape hands its renderer.
struct SurfaceCall {
  int32_t calls = 0;
  int32_t mode = -1;
  float opacity = -1.0f;
  bool matte = false;
  std::vector<Pix32> front, back;
};
SurfaceCall gSurface;

template <class Shape>
class RecordingSurface : public Shape {
 public:
  using Shape::Shape;

 protected:
  void DrawSurface(KeyFrame& frame, const PixWorld&, int32_t faceMode, const PixWorld& front, const PixWorld& back,
                   const PixWorld* matte) override {
    ++gSurface.calls;
    gSurface.mode = faceMode;
    gSurface.opacity = frame.GetParam(3);
    gSurface.matte = matte != nullptr;
    gSurface.front = Pixels(front);
    gSurface.back = Pixels(back);
  }
};

BaseShape* MakeRecordingSurface(EffectContext* context, uint8_t type, EffectTrack* track, Stream* stream) {
  if (type == BaseShape::kCylinderShape) return new RecordingSurface<CylinderShape>(context, stream, track);
  if (type == BaseShape::kSphereShape) return new RecordingSurface<SphereShape>(context, stream, track);
  return nullptr;
}

const uint8_t kSurfaces[] = {BaseShape::kCylinderShape, BaseShape::kSphereShape};

// FNV-1a over the pixels, row by row.
uint64_t Checksum(const PixWorld& w) {
  uint64_t h = 14695981039346656037ull;
  for (const Pix32& p : Pixels(w))
    for (uint8_t b : {p.alpha, p.red, p.green, p.blue}) h = (h ^ b) * 1099511628211ull;
  return h;
}

class SurfaceTest : public ShapeTest {
 protected:
  SurfaceTest() {
    BaseShape::sMaker = &MakeRecordingSurface;
    gSurface = SurfaceCall();
    mirrored.Size(ShortRect{0, 0, kH, kW});
    TestPixels::OpaquePicture(mirrored);
    host.SetSource(0, mirrored);
    host.SetSource(1, source);
  }
  EffectTrack* Surface(uint8_t type, bool oneChannel) {
    EffectTrack* track = AddShape(type);
    if (!oneChannel) {
      // The shape record with the flag clear, and a channel per face.
      const Bytes record = Cat({Action(), B16(3), Bytes{0, 0, 0, 0}, EmptyList()});
      StreamInPointer<BigEndian> in(record.data(), int32_t(record.size()));
      track->GetShape()->Read(in);
      track->GetChannelList().ChangeChannelCount(2);
      track->GetChannelList().GetChannel(2)->GetMediaNode()->SetMedia(new SolidColorMedia(&context, kRed));
    }
    return track;
  }
  void SetOn(EffectTrack* track, int16_t n, bool on) {
    Channel* c = track->GetChannelList().GetChannel(n);
    c->SetNodeState(uint16_t(on ? c->GetNodeState() | kNodeOn : c->GetNodeState() & ~kNodeOn));
  }
  PixWorld mirrored;
};

// An opaque one-channel surface whose channel ignores alpha shows only its
// outside: an upright, fully curled cylinder, a whole sphere. Any
// translucency or opening shows the inside too: the cylinder opens when
// tilted about X or not fully curled, the sphere when less than whole.
TEST_F(SurfaceTest, TheOutsideAloneUnlessTheInsideCanBeSeen) {
  struct Case {
    uint8_t type;
    float p3, p45, p7, p98, p103;
    int32_t mode;
  } const cases[] = {
      {BaseShape::kCylinderShape, 100, 100, 0, 100, 100, 0}, {BaseShape::kCylinderShape, 99, 100, 0, 100, 100, 2},
      {BaseShape::kCylinderShape, 100, 99, 0, 100, 100, 2},  {BaseShape::kCylinderShape, 100, 100, 10, 100, 100, 2},
      {BaseShape::kCylinderShape, 100, 100, 0, 99, 100, 2},  {BaseShape::kCylinderShape, 100, 100, 0, 100, 99, 0},
      {BaseShape::kSphereShape, 100, 100, 0, 100, 100, 0},   {BaseShape::kSphereShape, 99, 100, 0, 100, 100, 2},
      {BaseShape::kSphereShape, 100, 99, 0, 100, 100, 2},    {BaseShape::kSphereShape, 100, 100, 0, 100, 99, 2},
      {BaseShape::kSphereShape, 100, 100, 10, 100, 100, 0},  {BaseShape::kSphereShape, 100, 100, 0, 99, 100, 0},
  };
  for (const Case& c : cases) {
    gSurface = SurfaceCall();
    EffectTrack* track = Surface(c.type, true);
    ASSERT_EQ(track->GetChannelList().GetChannel(1)->GetUseAlpha(), kMakeOpaque);
    Key(track->GetKeyFrameList(), 3, c.p3);
    Key(track->GetKeyFrameList(), 45, c.p45);
    Key(track->GetKeyFrameList(), 7, c.p7);
    Key(track->GetKeyFrameList(), 98, c.p98);
    Key(track->GetKeyFrameList(), 103, c.p103);
    list.Process();
    SCOPED_TRACE(testing::Message() << int(c.type) << ": " << c.p3 << " " << c.p45 << " " << c.p7 << " " << c.p98
                                    << " " << c.p103);
    EXPECT_EQ(gSurface.calls, 1);
    EXPECT_EQ(gSurface.mode, c.mode);
    // One channel: the same image on both faces.
    EXPECT_EQ(gSurface.back, gSurface.front);
    list.RemoveAllTracks();
  }
}

// Channel 1 off and channel 2 on: the inside alone, showing channel 2 on
// both faces. Both off: nothing is drawn and the own image keeps its
// pixels.
TEST_F(SurfaceTest, TheInsideAloneShowsChannel2OnBothFaces) {
  for (uint8_t type : kSurfaces) {
    SCOPED_TRACE(int(type));
    gSurface = SurfaceCall();
    EffectTrack* track = Surface(type, false);
    SetOn(track, 1, false);
    list.Process();
    EXPECT_EQ(gSurface.mode, 1);
    EXPECT_EQ(gSurface.front, Filled(kRed));
    EXPECT_EQ(gSurface.back, Filled(kRed));

    SetOn(track, 2, false);
    gSurface = SurfaceCall();
    PixWorld& own = track->GetShape()->GetPixMap();
    own.Fill(own.Box(), kBlue);
    list.Process();
    EXPECT_EQ(gSurface.calls, 0);
    EXPECT_EQ(Pixels(own), Filled(kBlue));
    list.RemoveAllTracks();
  }
}

// Face flips 1 to 3 mirror the face image in place; 4 and 5 leave it.
TEST_F(SurfaceTest, FaceFlips4And5LeaveTheImageUnmirrored) {
  PixWorld flipped(mirrored.Box());
  for (uint8_t type : kSurfaces) {
    for (int16_t flip : {0, 1, 2, 3, 4, 5}) {
      TestPixels::OpaquePicture(mirrored);
      mirrored.CopyTo(flipped);
      flipped.FlipImage(flip);
      EffectTrack* track = Surface(type, true);
      track->GetChannelList().GetChannel(1)->SetFaceFlip(FaceFlip(flip));
      list.Process();
      EXPECT_EQ(gSurface.front, Pixels(flipped)) << int(type) << " " << flip;
      if (flip >= 4) {
        EXPECT_EQ(gSurface.front, Pixels(mirrored)) << int(type) << " " << flip;
      }
      list.RemoveAllTracks();
    }
  }
}

// The faces go into the own image at full strength and unmasked; the
// track's opacity reaches the destination once.
TEST_F(SurfaceTest, TheSurfaceIsDrawnAtFullStrengthIntoTheOwnImage) {
  for (uint8_t type : kSurfaces) {
    gSurface = SurfaceCall();
    EffectTrack* track = Surface(type, true);
    Key(track->GetKeyFrameList(), 3, 50.0f);
    list.Process();
    EXPECT_EQ(gSurface.calls, 1) << int(type);
    EXPECT_EQ(gSurface.opacity, 100.0f) << int(type);
    EXPECT_FALSE(gSurface.matte) << int(type);
    list.RemoveAllTracks();
  }
}

// A real sphere at opacity 50 (parameter 45 at 100) in set-up: its outside
// lies opaque over its inside in the own image, and the own image reaches
// the destination once, at 127/255.
TEST_F(ShapeTest, AHalfOpaqueSphereReachesTheDestinationOnce) {
  host.SetRequest(TestHost::kSetUp);
  host.SetFrameSize(64, 48);
  context.GetPixMap() = host.GetDestFrame();
  PixWorld picture(ShortRect{0, 0, 48, 64});
  picture.Fill(picture.Box(), kRed);
  host.SetSource(0, picture);
  host.GetDestFrame().Fill(host.GetDestFrame().Box(), kBlue);
  EffectTrack* track = AddShape(BaseShape::kSphereShape);
  Key(track->GetKeyFrameList(), 3, 50.0f);
  list.Process();
  const Pix32 own = At(track->GetShape()->GetPixMap(), 24, 32);
  EXPECT_EQ(own.alpha, 255);
  EXPECT_GT(own.red, 100);
  EXPECT_EQ(At(host.GetDestFrame(), 24, 32), Over(kBlue, 127, own));
  // Outside the sphere the destination is untouched.
  EXPECT_EQ(At(host.GetDestFrame(), 0, 0), kBlue);
}

}  // namespace

namespace {

// The mean row and column of the destination's pixels of one colour; -1
// when none shows.
struct Where {
  double row = -1.0, column = -1.0;
  int32_t count = 0;
};
Where Find(const PixWorld& w, Pix32 c) {
  Where at;
  double rows = 0.0, columns = 0.0;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      if (w.RowAddress(y)[x].Value() == c.Value()) {
        rows += y;
        columns += x;
        ++at.count;
      }
  if (at.count > 0) {
    at.row = rows / at.count;
    at.column = columns / at.count;
  }
  return at;
}

// A cube with a channel per face shows channel 4 on its top face and
// channel 5 on its right face: tipped to show its top, channel 4 shows
// above the front face; turned to show its right side, channel 5 shows
// right of it.
TEST_F(ShapeTest, AMultiChannelCubeShowsChannel4OnTopAnd5OnTheRight) {
  host.SetFrameSize(64, 48);
  context.GetPixMap() = host.GetDestFrame();
  const Pix32 colours[6] = {Pix32(255, 200, 0, 0), Pix32(255, 0, 200, 0), Pix32(255, 0, 0, 200),
                            Pix32(255, 200, 200, 0), Pix32(255, 0, 200, 200), Pix32(255, 200, 0, 200)};
  struct Case {
    uint32_t param;
    float angle;
  } const cases[] = {{7, 30.0f}, {7, -30.0f}, {8, 30.0f}, {8, -30.0f}};
  bool sawTop = false, sawRight = false;
  for (const Case& c : cases) {
    host.GetDestFrame().Fill(host.GetDestFrame().Box(), kClear);
    EffectTrack* track = AddShape(BaseShape::kCubeShape);
    ASSERT_EQ(track->GetChannelList().GetCount(), 6);
    for (int16_t n = 1; n <= 6; ++n)
      track->GetChannelList().GetChannel(n)->GetMediaNode()->SetMedia(new SolidColorMedia(&context, colours[n - 1]));
    Key(track->GetKeyFrameList(), 1, 40.0f);
    Key(track->GetKeyFrameList(), 2, 40.0f);
    Key(track->GetKeyFrameList(), c.param, c.angle);
    list.Process();
    const Where front = Find(host.GetDestFrame(), colours[0]);
    ASSERT_GT(front.count, 20) << c.param << " " << c.angle;
    for (int16_t n = 2; n <= 6; ++n) {
      const Where face = Find(host.GetDestFrame(), colours[n - 1]);
      if (face.count < 20) continue;
      SCOPED_TRACE(testing::Message() << "channel " << n << " at " << c.param << " " << c.angle);
      if (c.param == 7) {
        // Tipped: the face shown is above (channel 4) or below (6).
        EXPECT_TRUE(n == 4 || n == 6);
        EXPECT_EQ(face.row < front.row, n == 4);
        sawTop = sawTop || n == 4;
      } else {
        EXPECT_TRUE(n == 3 || n == 5);
        EXPECT_EQ(face.column > front.column, n == 5);
        sawRight = sawRight || n == 5;
      }
    }
    list.RemoveAllTracks();
  }
  EXPECT_TRUE(sawTop);
  EXPECT_TRUE(sawRight);
}

// Through the shape track at 720 x 480, every multi-face shape draws the
// same bytes with the pool on and off, and the pictures are kept (their
// checksums were taken from pictures looked at: the cube at its defaults
// shows its front face filling the frame; the sphere is whole, in the
// middle of the frame, the picture wrapped around its front; the cylinder
// stands upright, its tumbled form shows its inside over the top rim, the
// rolled one leans by 30 degrees; the page is lifted from the lower right
// corner).
TEST_F(ShapeTest, EveryMultiFaceShapeDrawsTheSameOnAndOffThePool) {
  host.SetFrameSize(720, 480);
  host.SetWorkers(2);
  context.GetPixMap() = host.GetDestFrame();
  PixWorld picture(ShortRect{0, 0, 480, 720});
  BenchSupport::PaintPicture(picture);
  host.SetSource(0, picture);
  host.SetSource(1, picture);
  struct Case {
    const char* name;
    uint8_t type;
    uint32_t param;
    float value;
    uint64_t checksum;
  } const cases[] = {
      {"cube", BaseShape::kCubeShape, 0, 0.0f, 0x41227a61e880b865ull},
      {"sphere", BaseShape::kSphereShape, 0, 0.0f, 0x86f66dd0d98dc2c5ull},
      {"cylinder", BaseShape::kCylinderShape, 0, 0.0f, 0x2d6b436beb2536a0ull},
      {"tumbled cylinder", BaseShape::kCylinderShape, 7, 30.0f, 0x777b2dfaa1bd0797ull},
      {"rolled cylinder", BaseShape::kCylinderShape, 6, 30.0f, 0xe2c0a5b16aca15a2ull},
      {"page turn", BaseShape::kPageTurnShape, 0, 0.0f, 0xab0d34f91a09da34ull},
  };
  for (const Case& c : cases) {
    uint64_t sums[2] = {};
    for (int pool = 0; pool < 2; ++pool) {
      host.UsePool(pool == 1);
      host.GetDestFrame().Fill(host.GetDestFrame().Box(), kClear);
      EffectTrack* track = AddShape(c.type);
      if (c.param != 0) Key(track->GetKeyFrameList(), c.param, c.value);
      list.Process();
      sums[pool] = Checksum(host.GetDestFrame());
      EXPECT_NE(Find(host.GetDestFrame(), kClear).count, 720 * 480) << c.name;
      list.RemoveAllTracks();
    }
    EXPECT_EQ(sums[0], sums[1]) << c.name;
    EXPECT_EQ(sums[1], c.checksum) << c.name << std::hex << " 0x" << sums[1];
  }
}

}  // namespace

// ---- What an editor shows: the demonstration pose, samples, wire frames
// and drag handles ----

namespace {

// The coloured pixels of a world, {row, column}, row by row.
std::vector<std::pair<int32_t, int32_t>> Coloured(const PixWorld& w, Pix32 c) {
  std::vector<std::pair<int32_t, int32_t>> at;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      if (At(w, y, x).Value() == c.Value()) at.emplace_back(y, x);
  return at;
}

// The outline of the rectangle with corners (top, left) and (bottom,
// right), pixel centres included, row by row.
std::vector<std::pair<int32_t, int32_t>> Outline(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  std::vector<std::pair<int32_t, int32_t>> at;
  for (int32_t y = top; y <= bottom; ++y)
    for (int32_t x = left; x <= right; ++x)
      if (y == top || y == bottom || x == left || x == right) at.emplace_back(y, x);
  return at;
}

PixWorld Blank(int16_t w, int16_t h) {
  PixWorld world;
  EXPECT_TRUE(world.Size(ShortRect{0, 0, h, w}));
  world.Fill(world.Box(), kClear);
  return world;
}

const Pix32 kWire(255, 0, 255, 0);

// Every shape but the text shape answers the four corners of the 16 x 8
// frame as its matrix places them; a new shape's matrix leaves them where
// they are.
TEST_F(ShapeTest, ANewShapesHandlesAreTheFramesCorners) {
  for (uint8_t type : {0, 1, 2, 3, 4, 7, 8}) {
    ShapePtr shape(BaseShape::Construct(&context, type, Track(), nullptr));
    Vector2 p[5];
    p[4] = Vector2(-7.0f, -7.0f);
    ASSERT_EQ(shape->GetControlPoints(p, 5), 4) << int(type);
    const float expected[4][2] = {{0, 0}, {0, 16}, {8, 16}, {8, 0}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p[i].v, expected[i][0]) << int(type) << " " << i;
      EXPECT_EQ(p[i].h, expected[i][1]) << int(type) << " " << i;
    }
    EXPECT_EQ(p[4].v, -7.0f) << "only four are written";
    // Fewer asked for: only those written, still four answered.
    Vector2 two[3];
    two[2] = Vector2(-7.0f, -7.0f);
    EXPECT_EQ(shape->GetControlPoints(two, 2), 4);
    EXPECT_EQ(two[1].h, 16.0f);
    EXPECT_EQ(two[2].v, -7.0f);
  }
}

// Placed at half size (scale x and y 50) the face's corners are (2, 4),
// (2, 12), (6, 12), (6, 4); the wire frame joins them in the frame's own
// size and, scaled, in a world twice as large.
TEST_F(ShapeTest, TheWireFrameJoinsTheHandlesAsTheMatrixPlacesThem) {
  EffectTrack* track = AddShape();
  Key(track->GetKeyFrameList(), 1, 50.0f);
  Key(track->GetKeyFrameList(), 2, 50.0f);
  list.Process();
  BaseShape* shape = track->GetShape();
  Vector2 p[4];
  ASSERT_EQ(shape->GetControlPoints(p, 4), 4);
  const float expected[4][2] = {{2, 4}, {2, 12}, {6, 12}, {6, 4}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p[i].v, expected[i][0]) << i;
    EXPECT_EQ(p[i].h, expected[i][1]) << i;
  }

  PixWorld same = Blank(16, 8);
  shape->DrawWireFrame(same, kWire);
  EXPECT_EQ(Coloured(same, kWire), Outline(2, 4, 6, 12));
  EXPECT_EQ(Coloured(same, kWire).size() + Coloured(same, kClear).size(), size_t(16 * 8));

  PixWorld twice = Blank(32, 16);
  shape->DrawWireFrame(twice, kWire);
  EXPECT_EQ(Coloured(twice, kWire), Outline(4, 8, 12, 24));
  EXPECT_EQ(Coloured(twice, kWire).size() + Coloured(twice, kClear).size(), size_t(32 * 16));
}

// The demonstration pose: the camera of a track's default placement (over
// the frame's centre, twice the frame's width away), the face at half size
// turned 30 degrees about the vertical axis through the frame's centre, so
// that its left edge (a quarter of the width left of the centre) comes an
// eighth of the width nearer and its right edge goes as much further. In
// pixels of the 16 x 8 frame: x = 8 -/+ 4 cos 30 x 2 / (2 -/+ 1/8),
// y = 4 -/+ 2 x 2 / (2 -/+ 1/8), to 1/256 pixel, whatever the track's own
// placement and camera were.
TEST_F(ShapeTest, ShowOffTurnsTheFaceIntoTheDemonstrationPose) {
  EffectTrack* track = AddShape();
  Key(track->GetKeyFrameList(), 6, 45.0f);  // whatever the track did
  Key(track->GetKeyFrameList(), 42, 5.0f);
  list.Process();
  BaseShape* shape = track->GetShape();
  shape->ShowOff();
  Vector2 p[4];
  ASSERT_EQ(shape->GetControlPoints(p, 4), 4);
  const float expected[4][2] = {
      {2.1171875f, 4.73828125f}, {1.8671875f, 11.6953125f}, {6.1328125f, 11.6953125f}, {5.8828125f, 4.73828125f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(p[i].v, expected[i][0], 1.0f / 256) << i;
    EXPECT_NEAR(p[i].h, expected[i][1], 1.0f / 256) << i;
  }
}

// A sample: the world cleared, then the pose's wire frame scaled onto it.
// In a 32 x 16 world the corners fall in the pixels (4, 9), (3, 23), (12,
// 23) and (11, 9): the two upright sides whole, the top and the bottom one
// pixel in each column between them.
TEST_F(ShapeTest, ASampleIsThePosesWireFrameOnAClearedWorld) {
  ShapePtr shape(BaseShape::Construct(&context, 0, Track(), nullptr));
  PixWorld sample = Blank(32, 16);
  sample.Fill(sample.Box(), kRed);
  shape->MakeSample(sample, kWire);
  std::vector<std::pair<int32_t, int32_t>> expectedSides;
  for (int32_t y = 3; y <= 12; ++y) {
    if (y >= 4 && y <= 11) expectedSides.emplace_back(y, 9);
    expectedSides.emplace_back(y, 23);
  }
  std::vector<std::pair<int32_t, int32_t>> sides;
  std::vector<int32_t> top(32, 0), bottom(32, 0);
  for (const auto& at : Coloured(sample, kWire)) {
    if (at.second == 9 || at.second == 23) {
      sides.push_back(at);
    } else {
      ASSERT_TRUE(at.second > 9 && at.second < 23) << at.first << "," << at.second;
      ASSERT_TRUE(at.first == 3 || at.first == 4 || at.first == 11 || at.first == 12) << at.first << "," << at.second;
      ++(at.first <= 4 ? top : bottom)[size_t(at.second)];
    }
  }
  std::sort(sides.begin(), sides.end());
  std::sort(expectedSides.begin(), expectedSides.end());
  EXPECT_EQ(sides, expectedSides);
  for (int32_t x = 10; x < 23; ++x) {
    EXPECT_EQ(top[size_t(x)], 1) << x;
    EXPECT_EQ(bottom[size_t(x)], 1) << x;
  }
  EXPECT_EQ(Coloured(sample, kWire).size() + Coloured(sample, kClear).size(), size_t(32 * 16));
}

// The text shape has no handles and no wire frame; its sample is only the
// cleared world.
TEST_F(ShapeTest, TheTextShapeHasNoHandlesAndNoWireFrame) {
  ShapePtr shape(BaseShape::Construct(&context, 6, Track(), nullptr));
  Vector2 p[4];
  p[0] = Vector2(-7.0f, -7.0f);
  EXPECT_EQ(shape->GetControlPoints(p, 4), 0);
  EXPECT_EQ(p[0].v, -7.0f);
  PixWorld world = Blank(16, 8);
  world.Fill(world.Box(), kRed);
  shape->DrawWireFrame(world, kWire);
  EXPECT_EQ(Coloured(world, kRed).size(), size_t(16 * 8));
  shape->MakeSample(world, kWire);
  EXPECT_EQ(Coloured(world, kClear).size(), size_t(16 * 8));
}

// A text object that counts its deletions.
int gTextsDeleted = 0;
class CountedText : public Text {
 public:
  explicit CountedText(const char* s) : Text(s) {
    Points().Adopt(new GeoPoint{1.0f, 2.0f});
    Edges().Adopt(new GeoEdge{0, 0});
    Polygons().Adopt(new GeoPolygon{{0}});
  }
  ~CountedText() override { ++gTextsDeleted; }
};

// A text shape starts without a text object; one given to it is deleted
// when another takes its place and with the shape; neither travels with
// the record.
TEST_F(ShapeTest, TheTextShapesTextObjectIsOwned) {
  gTextsDeleted = 0;
  auto* text = static_cast<TextShape*>(BaseShape::Construct(&context, 6, Track(), nullptr));
  ShapePtr shape(text);
  EXPECT_EQ(text->GetTextObject(), nullptr);
  const Bytes before = Written([&](Stream& s) { shape->Write(s); });
  auto* first = new CountedText("Velko");
  text->SetTextObject(first);
  EXPECT_EQ(text->GetTextObject(), first);
  EXPECT_EQ(first->GetString(), "Velko");
  EXPECT_EQ(first->Points().Count(), 1);
  text->SetTextObject(first);  // the same one again: kept
  EXPECT_EQ(gTextsDeleted, 0);
  text->SetTextObject(new CountedText("Travine"));
  EXPECT_EQ(gTextsDeleted, 1);
  EXPECT_EQ(Written([&](Stream& s) { shape->Write(s); }), before);
  shape.reset();
  EXPECT_EQ(gTextsDeleted, 2);
}

}  // namespace
