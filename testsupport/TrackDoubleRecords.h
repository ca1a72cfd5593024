// What the doubles of shapes and channels (TrackDoubles.h)
// were asked, and the bytes of the real tracks' records over them. Include
// it anywhere.
//
// The doubles stand for the shapes and channels until those are built (the
// filter slots are real: Filter() gives their records):
//   shape:   the action record, then the shape record (int16 3, three
//            reserved bytes, one-channel flag, the filter slots' list); one
//            face, or the real kinds' faces when the one-channel flag is
//            clear (a new cube); drawing records the track
//   channel: int16 9, int16 face flip, node, mask
// A track counts as made with its first action and as gone with its last.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BaseTrack.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "KeyFrameList.h"
#include "RenderTreeNode.h"
#include "StreamBytes.h"

namespace TrackDoubles {

constexpr uint8_t kCubeShape = 1;

struct Records {
  int32_t made = 0;
  int32_t destroyed = 0;
  // The tracks drawn, in order.
  std::vector<const BaseTrack*> processed;
  // Called by each track drawn (a test may draw into its destination).
  std::function<void(BaseTrack*)> processHook;
  // Called by each track's action before it reads its record (a test may
  // throw).
  std::function<void(BaseTrack*)> readHook;
  // Shape passes drawn; channels made, gone and resized.
  int32_t shapePasses = 0;
  int32_t channelsMade = 0;
  int32_t channelsGone = 0;
  int32_t channelResizes = 0;
  // Construct of shapes answers null (no memory).
  bool refuseActions = false;
};
inline Records& Record() {
  static Records records;
  return records;
}
// Forgets what was recorded (keeps the room of the list of tracks drawn, so
// that counting allocations is not disturbed).
inline void ResetRecords() {
  Records& r = Record();
  r.made = r.destroyed = 0;
  r.shapePasses = r.channelsMade = r.channelsGone = r.channelResizes = 0;
  r.refuseActions = false;
  r.processed.clear();
  r.processHook = nullptr;
  r.readHook = nullptr;
}

// A track of the base alone, for tests that need a track but none of the
// kinds: it reads and draws nothing, answers the action it is given, records
// what it is told to keep when its frames are resized and counts itself gone.
class BareTrack : public BaseTrack {
 public:
  BareTrack(EffectContext* context, EffectTrackList* parent, uint32_t actionId = 0, int32_t* gone = nullptr)
      : BaseTrack(context, parent, actionId), mGone(gone) {}
  ~BareTrack() override {
    if (mGone != nullptr) ++*mGone;
  }
  int32_t GetNodeType() override { return kShapeTrackNode; }
  void GetNameStr(unsigned char* name) const override { name[0] = 0; }
  bool IsSelectable() override { return true; }
  void Process() override {}
  uint32_t GetTrackType() const override { return kShapeTrackFlavor; }
  void SetActionID(uint32_t id) override { mActionId = uint8_t(id); }
  TrackAction* GetTrackAction() const override { return action; }
  void ResizeFrames(bool keep) override {
    resized.push_back(keep);
    BaseTrack::ResizeFrames(keep);
  }

  TrackAction* action = nullptr;
  std::vector<bool> resized;

 private:
  int32_t* mGone;
};

// A real filter track of the slot of the id (9, Invert/Solarize, unless
// given) that records when its list draws it and its slot would draw (on,
// and within its keyframes), and counts itself made and gone. The slot
// draws as its class does; id 0, the plain slot, draws nothing.
class RecordingFilterTrack : public FilterTrack {
 public:
  RecordingFilterTrack(EffectContext* context, EffectTrackList* parent, uint8_t filterId = 9)
      : FilterTrack(context, parent, filterId, nullptr) {
    ++Record().made;
  }
  ~RecordingFilterTrack() override { ++Record().destroyed; }
  void Process() override {
    if (IsOn() && GetKeyFrameList()->IsChannelActive(GetKeyFrameList()->Now()) != 0) {
      Record().processed.push_back(this);
      if (Record().processHook) Record().processHook(this);
    }
    FilterTrack::Process();
  }
};
// Puts a new recording filter track into the list at the position (from 1).
inline RecordingFilterTrack* AddRecordingFilter(EffectTrackList* list, uint32_t position = 1, uint8_t filterId = 9) {
  RecordingFilterTrack* track = new RecordingFilterTrack(list->GetContext(), list, filterId);
  list->InsertInList(track, position);
  track->ReleaseRef();
  return track;
}

// A type code as text: "shap".
inline std::string TypeName(uint32_t type) {
  const char c[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
  return c;
}

// The tracks of a list in order: type and action id, "*" when selected, "!"
// when locked ("shap3*", "filt7!").
inline std::vector<std::string> Tracks(const EffectTrackList& list) {
  std::vector<std::string> t;
  for (int16_t i = 1; i <= list.CountTracks(); ++i) {
    BaseTrack* track = list.GetBaseTrack(i);
    t.push_back(TypeName(track->GetTrackType()) + std::to_string(track->GetActionID()) +
                (track->IsSelected() ? "*" : "") + (track->IsLocked() ? "!" : ""));
  }
  return t;
}

// ---- Bytes of records ----

using StreamBytes::B16;
using StreamBytes::B32;
using StreamBytes::Bytes;
using StreamBytes::Cat;

// A keyframe list without keyframes.
inline Bytes NoKeys() { return Cat({B16(3), B16(0), B16(0)}); }
inline Bytes Node(uint16_t state = kNewNodeState) { return Cat({B16(1), B16(state)}); }
inline Bytes EmptyList() { return Cat({B16(2), B16(0), B16(0)}); }
inline Bytes Mask(const Bytes& tracks = EmptyList(), uint16_t state = kNewNodeState) {
  return Cat({B16(1), tracks, Node(state)});
}
// The action record without options or parameter tree.
inline Bytes Action(uint8_t id = 0) { return Cat({B16(3), Bytes{id}, B16(1), B32(0), B32(FourCC("empt"))}); }
// The shape's record after its action's: one channel, the filter slots.
inline Bytes ShapeRecord(const Bytes& slots = EmptyList()) {
  return Cat({Action(), B16(3), Bytes{0, 0, 0, 1}, slots});
}
// A host medium record: type 3, version 1, key type, version 1, source index.
inline Bytes HostMediumRecord(uint16_t index = 0, uint8_t key = 0) {
  return Cat({Bytes{3}, B16(1), Bytes{key}, B16(1), B16(index)});
}
inline Bytes MediaNodeRecord(const Bytes& medium = HostMediumRecord(), uint16_t state = kNewNodeState) {
  return Cat({B16(1), Node(state), medium});
}
// A channel record: face flip 0, the media node, no filters, the node, the mask.
inline Bytes ChannelRecord(uint16_t state = kNewNodeState, const Bytes& mediaNode = MediaNodeRecord()) {
  return Cat({B16(9), B16(0), mediaNode, EmptyList(), Node(state), Mask()});
}
inline Bytes Channels(int16_t count = 1) {
  Bytes b = Cat({B16(3), B16(count)});
  for (int16_t i = 0; i < count; ++i) b = Cat({b, ChannelRecord()});
  return b;
}
inline Bytes Shape(uint8_t shapeType, uint16_t state = kNewNodeState, const Bytes& keys = NoKeys(),
                   const Bytes& mask = Mask(), const std::string& name = "") {
  return Cat({B16(10), StreamBytes::PStr(name), keys, Channels(), Bytes{shapeType}, ShapeRecord(), Node(state), mask});
}
// Whether the filter id makes the After Effects slot (no class of its own).
inline bool IsPluginSlot(uint8_t id) {
  return id == 3 || id == 7 || id == 17 || id == 25 || id == 26 || id >= 42;
}
// A filter slot's record: the action record, and for the After Effects slot
// its version 76 and an unbound plug-in record (42, 1).
inline Bytes Slot(uint8_t id) { return IsPluginSlot(id) ? Cat({Action(), B16(76), B16(42), B16(1)}) : Action(); }
inline Bytes Filter(uint8_t id, uint16_t state = kNewNodeState, const Bytes& keys = NoKeys(),
                    const Bytes& mask = Mask()) {
  return id == 0 ? Cat({B16(3), Bytes{0}, Node(state), mask})
                 : Cat({B16(3), Bytes{id}, keys, Slot(id), Node(state), mask});
}
inline Bytes Container(const Bytes& children, uint16_t state = kNewNodeState, const Bytes& keys = NoKeys(),
                       const Bytes& mask = Mask(), const std::string& name = "") {
  return Cat({B16(1), StreamBytes::PStr(name), keys, Bytes{8}, ShapeRecord(), children, Node(state), mask});
}
// A track's record behind its type code, as version-2 lists hold them.
inline Bytes Typed(uint32_t type, const Bytes& record) { return Cat({B32(type), record}); }
// A list record of the version: the tracks as given (typed for version 2).
inline Bytes List(int16_t current, const std::vector<Bytes>& tracks, int16_t version = 2) {
  Bytes b = Cat({B16(version), B16(int32_t(tracks.size())), B16(current)});
  for (const Bytes& t : tracks) b.insert(b.end(), t.begin(), t.end());
  return b;
}

}  // namespace TrackDoubles
