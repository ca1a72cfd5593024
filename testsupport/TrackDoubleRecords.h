// What the track doubles (TrackDoubles.h) were asked, and the bytes of their
// records. Include it anywhere.
//
// The doubles stand for the shape, filter and 3D container tracks until those
// are built. Each is a real BaseTrack (keyframes, mask, node, references);
// its record keeps the frame of the track's own record, without the parts
// the doubles do not have:
//   shape track ('shap'):  int16 10, keyframes, uint8 shape type, node, mask
//   filter track ('filt'): int16 3, uint8 filter id, keyframes when the id
//                          is not 0, node, mask (id 0: default keyframes)
//   container ('cont'):    int16 1, keyframes, the children's list, node, mask
// Drawing records the track (and runs the hook) when the track is on; a
// container then draws its children.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BaseTrack.h"
#include "RenderTreeNode.h"
#include "StreamBytes.h"

namespace TrackDoubles {

struct Records {
  int32_t made = 0;
  int32_t destroyed = 0;
  // Calls of EffectTrack::ResetTrackCounters and EffectTrack::LoadPreview.
  int32_t counterResets = 0;
  int32_t loadPreviews = 0;
  // The tracks drawn, in order.
  std::vector<const BaseTrack*> processed;
  // Called by each track drawn (a test may draw into its destination).
  std::function<void(BaseTrack*)> processHook;
  // Called by each track before it reads its record (a test may throw).
  std::function<void(BaseTrack*)> readHook;
};
inline Records& Record() {
  static Records records;
  return records;
}
// Forgets what was recorded (keeps the room of the list of tracks drawn, so
// that counting allocations is not disturbed).
inline void ResetRecords() {
  Records& r = Record();
  r.made = r.destroyed = r.counterResets = r.loadPreviews = 0;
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
inline Bytes Shape(uint8_t shapeType, uint16_t state = kNewNodeState, const Bytes& keys = NoKeys(),
                   const Bytes& mask = Mask()) {
  return Cat({B16(10), keys, Bytes{shapeType}, Node(state), mask});
}
inline Bytes Filter(uint8_t id, uint16_t state = kNewNodeState, const Bytes& keys = NoKeys(),
                    const Bytes& mask = Mask()) {
  return id == 0 ? Cat({B16(3), Bytes{0}, Node(state), mask}) : Cat({B16(3), Bytes{id}, keys, Node(state), mask});
}
inline Bytes Container(const Bytes& children, uint16_t state = kNewNodeState, const Bytes& keys = NoKeys(),
                       const Bytes& mask = Mask()) {
  return Cat({B16(1), keys, children, Node(state), mask});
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
