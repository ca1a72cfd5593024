// What the track list double (EffectTrackListDouble.h) holds and was asked:
// its tracks, bare tree nodes of a type code and an action id each, and the
// calls its owners made, for each list alive. Include it anywhere.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EffectTrackList.h"
#include "RenderTreeNode.h"

namespace TrackListDouble {

// A track of the double: a selectable node without children.
class TrackNodeDouble : public RenderTreeNode {
 public:
  TrackNodeDouble(uint32_t trackType, uint8_t actionId) : type(trackType), action(actionId) {}
  int32_t GetNodeType() override { return type == kFilterTrackFlavor ? kFilterTrackNode : kShapeTrackNode; }
  void GetNameStr(unsigned char* name) const override { name[0] = 0; }
  bool IsSelectable() override { return true; }

  uint32_t type;
  uint8_t action;
};

// What one list holds and was asked.
struct ListRecordDouble {
  EffectContext* context = nullptr;
  PixMapOwner* owner = nullptr;
  BaseTrack* parent = nullptr;
  bool givenStream = false;
  std::vector<std::unique_ptr<TrackNodeDouble>> tracks;
  // "AddTrack <type> <action> <position>", "RemoveAllTracks", "Process",
  // "ResizeFrames <n>", "EmptyEffect", "DefaultEffect", in order.
  std::vector<std::string> calls;
  // The cursor shown while the list last rendered.
  HCURSOR cursorInProcess = nullptr;
};

inline std::map<const EffectTrackList*, ListRecordDouble>& Lists() {
  static std::map<const EffectTrackList*, ListRecordDouble> lists;
  return lists;
}
inline ListRecordDouble& Of(const EffectTrackList* list) { return Lists().at(list); }
inline bool Exists(const EffectTrackList* list) { return Lists().count(list) != 0; }
// Process-wide: lists made and destroyed so far, failures to come, calls of
// EffectTrack::ResetTrackCounters, and what Process calls after it is
// recorded (a test may draw into the owner's image there).
struct CountsDouble {
  int32_t made = 0;
  int32_t destroyed = 0;
  // The next n lists fail to be made (std::bad_alloc), as when memory runs out.
  int32_t failNext = 0;
  int32_t counterResets = 0;
  void (*processHook)(EffectTrackList*) = nullptr;
};
inline CountsDouble& Counts() {
  static CountsDouble counts;
  return counts;
}

inline std::string TypeName(uint32_t type) {
  const char c[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
  return c;
}

// The position of the first selected track, else the count.
inline int16_t Current(const ListRecordDouble& r) {
  for (size_t i = 0; i < r.tracks.size(); ++i)
    if (r.tracks[i]->IsSelected()) return int16_t(i + 1);
  return int16_t(r.tracks.size());
}

}  // namespace TrackListDouble
