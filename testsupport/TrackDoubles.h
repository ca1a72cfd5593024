// The shapes, filter slots and channels of the tests until the real ones are
// built: the tracks are real, their actions and channels are these doubles,
// whose records and drawing are described in TrackDoubleRecords.h.
//
// It defines members of BaseShape and BaseFilter: include it in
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
      : BaseShape(context, stream, track), mType(type) {
    if (type == kCubeShape && stream == nullptr) mOneChannel = 0;
  }
  void Process() override {
    ++Record().shapePasses;
    Drawn(GetOwnerTrack());
  }
  int16_t GetId() const override { return mType == 5 ? 0 : mType; }
  int16_t GetFaceCount() const override {
    if (mOneChannel != 0) return 1;
    if (mType == kCubeShape) return 6;
    return mType >= 2 && mType <= 4 ? 2 : 1;
  }

 private:
  uint8_t mType;
};

// A filter of any id but 0: its record is the action's, drawing recorded.
class FilterDouble : public BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  void Process() override { Drawn(GetFilterTrack()); }
};

}  // namespace TrackDoubles

// ---- Shapes ----

BaseShape* BaseShape::Construct(EffectContext* context, uint8_t shapeType, EffectTrack* track, Stream* stream) {
  if (shapeType > 8 || TrackDoubles::Record().refuseActions) return nullptr;
  return new TrackDoubles::ShapeDouble(context, stream, track, shapeType);
}

BaseShape::BaseShape(EffectContext* context, Stream* stream, EffectTrack* track)
    : TrackAction(TrackDoubles::ReadingFrom(track, stream), track),
      PixMapOwner(context),
      mReserved1(0),
      mOneChannel(1),
      mOwnerTrack(track),
      mReserved2(0),
      mReserved3(0),
      mMatrix(GetHost()) {
  // Every shape has its list of filter slots.
  if (GetFilterList() == nullptr) throw LException(memFullErr);
  TrackDoubles::ActionMade(track);
  if (stream == nullptr || stream->GetError() != noErr) return;
  VersionSetter version(*stream, kVersion);
  if (!version.Validate(this)) return;
  const int16_t v = stream->GetCurrentVersion();
  *stream >> mReserved1 >> mReserved2 >> mReserved3;
  if (v >= 2) *stream >> mOneChannel;
  if (v >= 3 && stream->GetError() == noErr) GetFilterList()->Read(*stream, false);
}

BaseShape::~BaseShape() { TrackDoubles::ActionGone(mOwnerTrack, this); }

Stream& BaseShape::Read(Stream& s) { return TrackAction::Read(s); }

Stream& BaseShape::Write(Stream& s) const {
  TrackAction::Write(s);
  s << kVersion << mReserved1 << mReserved2 << mReserved3 << mOneChannel;
  return s << *GetFilterList();
}

void BaseShape::ProcessFilters() {
  if ((mOwnerTrack->GetNodeState() & kNodeEffectsOn) != 0) GetFilterList()->Process();
}

PixWorld& BaseShape::GetPixMap() {
  const ShortRect frame = GetHost()->GetDestFrame().Box();
  const ShortRect box = mPixMap.Box();
  if (!mPixMap.HasPixels() || box.top != frame.top || box.left != frame.left || box.bottom != frame.bottom ||
      box.right != frame.right) {
    mPixMap.Size(frame);
    mPixMap.Cache();
  }
  return mPixMap;
}

void BaseShape::GetFaceName(int16_t, StringPtr name) const { name[0] = 0; }

void BaseShape::PreparePixMap() {
  PixWorld& image = GetPixMap();
  if (image.HasPixels()) image.Fill(image.Box(), Pix32(0, 0, 0, 0));
}

// ---- Filter slots ----

BaseFilter* BaseFilter::Construct(EditorHost* host, uint8_t filterId, FilterTrack* track, Stream* stream) {
  if (TrackDoubles::Record().refuseActions) return nullptr;
  if (filterId == 0) return new BaseFilter(host, stream, track);
  return new TrackDoubles::FilterDouble(host, stream, track);
}

BaseFilter::BaseFilter(EditorHost* host, Stream* stream, FilterTrack* track)
    : TrackAction(TrackDoubles::ReadingFrom(track, stream), track), HostDependent(host), mFilterTrack(track) {
  TrackDoubles::ActionMade(track);
}

BaseFilter::~BaseFilter() { TrackDoubles::ActionGone(mFilterTrack, this); }

void BaseFilter::Process() {}

void BaseFilter::GetNameStr(StringPtr name) const {
  static const unsigned char kName[] = "\x06" "Filter";
  for (int i = 0; i <= kName[0]; ++i) name[i] = kName[i];
}

uint8_t BaseFilter::GetFilterId() const { return mFilterTrack->GetActionID(); }

const PixWorld& BaseFilter::GetPixMap() const { return mFilterTrack->GetDestPixMap(); }

