// The shape, filter and 3D container tracks of the tests until the real ones
// are built: real BaseTracks whose records and drawing are described in
// TrackDoubleRecords.h.
//
// It defines members of EffectTrack, FilterTrack and ContainerTrack: include
// it in exactly one source file of a test or benchmark program.
#pragma once

#include <memory>

#include "BaseTrack.h"
#include "ContainerTrack.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "KeyFrameList.h"
#include "MaskChannel.h"
#include "SettingsStream.h"
#include "TrackDoubleRecords.h"

namespace TrackDoubles {

inline void Reading(BaseTrack* track) {
  if (Record().readHook) Record().readHook(track);
}

inline void Drawn(BaseTrack* track) {
  Record().processed.push_back(track);
  if (Record().processHook) Record().processHook(track);
}

// The parent track of a track's mask tracks is the parent track of the
// track's own list.
inline void FollowParent(MaskChannel* mask, EffectTrackList* list) {
  mask->GetTrackList()->SetParentTrack(list != nullptr ? list->GetParentTrack() : nullptr);
}

}  // namespace TrackDoubles

// ---- Shape track ----

EffectTrack::EffectTrack(EffectContext* context, EffectTrackList* parent, uint32_t shapeType, Stream* stream)
    : BaseTrack(context, parent, shapeType) {
  TrackDoubles::FollowParent(mMask, parent);
  if (stream != nullptr) Read(*stream);
  ++TrackDoubles::Record().made;
}

EffectTrack::~EffectTrack() { ++TrackDoubles::Record().destroyed; }

int32_t EffectTrack::GetNodeType() { return kShapeTrackNode; }
void EffectTrack::GetNameStr(unsigned char* name) const { name[0] = 0; }
bool EffectTrack::IsSelectable() { return true; }
bool EffectTrack::HasKeyFrameList() { return true; }

Stream& EffectTrack::Read(Stream& s) {
  TrackDoubles::Reading(this);
  VersionSetter version(s, 10);
  if (!version.Validate(this)) return s;
  SetKeyFrameList(new KeyFrameList(GetContext(), this, &s));
  if (s.GetError() != noErr) return s;
  uint8_t shapeType = 0;
  s >> shapeType;
  if (s.GetError() != noErr) return s;
  mActionId = shapeType;
  RenderTreeNode::Read(s);
  if (s.GetError() != noErr) return s;
  return mMask->Read(s);
}

Stream& EffectTrack::Write(Stream& s) const {
  s << int16_t(10) << *mKeyFrames << mActionId;
  RenderTreeNode::Write(s);
  return mMask->Write(s);
}

void EffectTrack::Process() {
  if (IsOn()) TrackDoubles::Drawn(this);
}
uint32_t EffectTrack::GetTrackType() const { return kShapeTrackFlavor; }
void EffectTrack::SetActionID(uint32_t shapeType) { mActionId = uint8_t(shapeType); }
TrackAction* EffectTrack::GetTrackAction() const { return nullptr; }

void EffectTrack::SetParentTrackList(EffectTrackList* list) {
  BaseTrack::SetParentTrackList(list);
  TrackDoubles::FollowParent(mMask, list);
}

void EffectTrack::LoadPreview() { ++TrackDoubles::Record().loadPreviews; }
void EffectTrack::ResetTrackCounters() { ++TrackDoubles::Record().counterResets; }

// ---- Filter track ----

FilterTrack::FilterTrack(EffectContext* context, EffectTrackList* parent, uint32_t filterId, Stream* stream)
    : BaseTrack(context, parent, filterId) {
  if (stream != nullptr)
    Read(*stream);
  else
    mKeyFrames->ResetTrack();
  ++TrackDoubles::Record().made;
}

FilterTrack::~FilterTrack() { ++TrackDoubles::Record().destroyed; }

int32_t FilterTrack::GetNodeType() { return kFilterTrackNode; }
void FilterTrack::GetNameStr(unsigned char* name) const { name[0] = 0; }
bool FilterTrack::IsSelectable() { return true; }

Stream& FilterTrack::Read(Stream& s) {
  TrackDoubles::Reading(this);
  VersionSetter version(s, 3);
  if (!version.Validate(this)) return s;
  uint8_t id = 0;
  s >> id;
  if (s.GetError() != noErr) return s;
  mActionId = id;
  if (id != 0) {
    SetKeyFrameList(new KeyFrameList(GetContext(), this, &s));
  } else {
    std::unique_ptr<KeyFrameList> keys(new KeyFrameList(GetContext(), this, nullptr));
    keys->ResetTrack();
    SetKeyFrameList(keys.release());
  }
  if (s.GetError() != noErr) return s;
  RenderTreeNode::Read(s);
  if (s.GetError() != noErr) return s;
  return mMask->Read(s);
}

Stream& FilterTrack::Write(Stream& s) const {
  s << int16_t(3) << mActionId;
  if (mActionId != 0) s << *mKeyFrames;
  RenderTreeNode::Write(s);
  return mMask->Write(s);
}

void FilterTrack::Process() {
  if (IsOn()) TrackDoubles::Drawn(this);
}
uint32_t FilterTrack::GetTrackType() const { return kFilterTrackFlavor; }
void FilterTrack::SetActionID(uint32_t filterId) { mActionId = uint8_t(filterId); }
TrackAction* FilterTrack::GetTrackAction() const { return nullptr; }

// ---- 3D container track ----

ContainerTrack::ContainerTrack(EffectContext* context, EffectTrackList* parent, Stream* stream)
    : EffectTrack(context, parent, 8, nullptr), mChildren(nullptr) {
  try {
    if (stream != nullptr)
      Read(*stream);
    else
      mChildren = new EffectTrackList(GetContext(), parent != nullptr ? parent->GetOwner() : nullptr, nullptr, this);
  } catch (...) {
    delete mChildren;
    throw;
  }
}

ContainerTrack::~ContainerTrack() { delete mChildren; }

int32_t ContainerTrack::GetNodeType() { return kContainerTrackNode; }
EffectTrackList* ContainerTrack::GetTrackList() { return mChildren; }

Stream& ContainerTrack::Read(Stream& s) {
  TrackDoubles::Reading(this);
  VersionSetter version(s, 1);
  if (!version.Validate(this)) return s;
  SetKeyFrameList(new KeyFrameList(GetContext(), this, &s));
  if (s.GetError() != noErr) return s;
  delete mChildren;
  mChildren = nullptr;
  mChildren = new EffectTrackList(GetContext(), mParentList != nullptr ? mParentList->GetOwner() : nullptr, &s, this);
  if (s.GetError() != noErr) return s;
  RenderTreeNode::Read(s);
  if (s.GetError() != noErr) return s;
  return mMask->Read(s);
}

Stream& ContainerTrack::Write(Stream& s) const {
  s << int16_t(1) << *mKeyFrames;
  if (mChildren != nullptr)
    s << *mChildren;
  else
    s << EffectTrackList::kVersion << int16_t(0) << int16_t(0);
  RenderTreeNode::Write(s);
  return mMask->Write(s);
}

void ContainerTrack::Process() {
  if (!IsOn()) return;
  TrackDoubles::Drawn(this);
  if (mChildren != nullptr) mChildren->Process();
}
uint32_t ContainerTrack::GetTrackType() const { return kContainerTrackFlavor; }

void ContainerTrack::SetParentTrackList(EffectTrackList* list) {
  EffectTrack::SetParentTrackList(list);
  if (mChildren != nullptr) mChildren->SetOwner(list != nullptr ? list->GetOwner() : nullptr);
}

void ContainerTrack::ResizeFrames(bool keep) {
  EffectTrack::ResizeFrames(keep);
  if (mChildren != nullptr) mChildren->ResizeFrames(keep ? 1 : 0);
}
