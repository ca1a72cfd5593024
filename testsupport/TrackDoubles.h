// The shapes of the tests of the tracks and lists: the tracks, channels and
// filter slots are real, the shapes are these doubles, whose records and
// drawing are described in TrackDoubleRecords.h. A shape double is built on
// the real base (its record is the real shape record) and draws nothing but
// records its track.
//
// It makes the shapes doubles (through BaseShape::sMaker): include it in
// exactly one source file of a test or benchmark program.
#pragma once

#include "BaseFilter.h"
#include "BaseShape.h"
#include "BaseTrack.h"
#include "Channel.h"
#include "EditorHost.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "LException.h"
#include "MaskChannel.h"
#include "SettingsStream.h"
#include "TrackDoubleRecords.h"

namespace TrackDoubles {

inline void Reading(BaseTrack* track) {
  if (Record().readHook) Record().readHook(track);
}

// The stream, after the read hook has run when there is one.
inline Stream* ReadingFrom(BaseTrack* track, Stream* stream) {
  if (stream != nullptr) Reading(track);
  return stream;
}

inline void Drawn(BaseTrack* track) {
  Record().processed.push_back(track);
  if (Record().processHook) Record().processHook(track);
}

// A track counts as made with its first action and as gone with the action
// it holds when it goes (a replaced action is no longer the track's).
inline void ActionMade(BaseTrack* track) {
  if (track != nullptr && track->GetTrackAction() == nullptr) ++Record().made;
}
inline void ActionGone(BaseTrack* track, const TrackAction* action) {
  if (track != nullptr && track->GetTrackAction() == action) ++Record().destroyed;
}

// A shape of any type: its faces as the real kinds have them, drawing
// recorded.
class ShapeDouble : public BaseShape {
 public:
  ShapeDouble(EffectContext* context, Stream* stream, EffectTrack* track, uint8_t type)
      : BaseShape(context, ReadingFrom(track, stream), track), mType(type) {
    if (type == kCubeShape && stream == nullptr) mOneChannel = 0;
    ActionMade(track);
  }
  ~ShapeDouble() override { ActionGone(GetOwnerTrack(), this); }
  void Process() override {
    ++Record().shapePasses;
    Drawn(GetOwnerTrack());
  }
  int16_t GetId() const override { return mType == 5 ? 0 : mType; }
  int16_t GetFaceMenuId() const override { return 1122; }
  int16_t GetFaceCount() const override {
    if (mOneChannel != 0) return 1;
    if (mType == kCubeShape) return 6;
    return mType >= 2 && mType <= 4 ? 2 : 1;
  }
  bool SupportsMultiChannel() const override { return mType >= 1 && mType <= 4; }

 private:
  uint8_t mType;
};

inline BaseShape* MakeShapeDouble(EffectContext* context, uint8_t shapeType, EffectTrack* track, Stream* stream) {
  if (shapeType > 8 || Record().refuseActions) return nullptr;
  return new ShapeDouble(context, stream, track, shapeType);
}

// The programs that include this file make their shapes as doubles; a test
// of the real shapes sets BaseShape::sMaker back to null.
static const bool kShapeDoublesInstalled = (BaseShape::sMaker = &MakeShapeDouble, true);

}  // namespace TrackDoubles
