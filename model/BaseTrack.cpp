/*
 * Keeps the parts a track has around its action: a key frame list and a mask channel, which it
 * owns, and a link to the parent list, which it does not. The reference count starts at 1, and the
 * ReleaseRef that brings it to 0 deletes the track, so a counted track must live on the heap.
 */
#include "BaseTrack.h"

#include <memory>

#include "EffectContext.h"
#include "EffectOptions.h"
#include "LException.h"
#include "MaskChannel.h"
#include "TrackAction.h"

BaseTrack::BaseTrack(EffectContext* context, EffectTrackList* parent, uint32_t actionId)
    : ContextDependent(context),
      mKeyFrames(nullptr),
      mParentList(parent),
      mMask(nullptr),
      mActionId(uint8_t(actionId)),
      mRefCount(1) {
  // If making the mask throws, the track's destructor does not run; the unique_ptr then frees the
  // key list.
  std::unique_ptr<KeyFrameList> keys(new KeyFrameList(GetContext(), this, nullptr));
  mMask = new MaskChannel(GetContext(), nullptr);
  mKeyFrames = keys.release();
}

BaseTrack::~BaseTrack() {
  delete mKeyFrames;
  delete mMask;
}

uint32_t BaseTrack::AddRef() { return ++mRefCount; }

uint32_t BaseTrack::ReleaseRef() {
  // Kept in a local because the member is gone once the track is deleted.
  const uint32_t left = --mRefCount;
  if (left == 0) delete this;
  return left;
}

KeyFrameList* BaseTrack::GetKeyFrameList() { return mKeyFrames; }

EffectTrackList* BaseTrack::GetParentTrackList() { return mParentList; }

void BaseTrack::SetKeyFrameList(KeyFrameList* keys) {
  // Without this test, setting the same list again would delete it and keep the dead pointer.
  if (keys == mKeyFrames) return;
  delete mKeyFrames;
  mKeyFrames = keys;
}

void BaseTrack::ResetNode() {
  const bool keysSelected = mKeyFrames != nullptr && mKeyFrames->GetSelected() != 0;
  RenderTreeNode::ResetNode();
  if (keysSelected) return;
  if (TrackAction* action = GetTrackAction()) action->ResetOptions();
}

void BaseTrack::SetName(ConstStringPtr) {}

void BaseTrack::SetParentTrackList(EffectTrackList* list) {
  if (list != nullptr && list->GetContext() != GetContext()) throw LException(err_AssertFailed);
  mParentList = list;
}

void BaseTrack::ResizeFrames(bool) {
  mMask->ReleaseImage();
  if (EffectTrackList* masks = mMask->GetTrackList()) masks->ResizeFrames(0);
}

KeyFrameList* BaseTrack::GetParentKeyFrameList() const {
  if (mParentList == nullptr) return nullptr;
  BaseTrack* holder = mParentList->GetParentTrack();
  return holder != nullptr ? holder->GetKeyFrameList() : nullptr;
}

uint32_t BaseTrack::GetActionOption(uint32_t key) const {
  const TrackAction* action = GetTrackAction();
  return action != nullptr ? action->GetOptions().GetOption(key) : 0;
}

PixWorld* BaseTrack::GetMaskWorld() const {
  PixWorld& image = mMask->GetPixMap();
  return image.HasPixels() ? &image : nullptr;
}

PixWorld& BaseTrack::GetDestPixMap() const { return ThrowIfNil(mParentList)->GetDestPixMap(); }

void BaseTrack::ConvertParameter(uint16_t recordVersion, uint16_t lastVersion, uint32_t oldId, uint32_t newId,
                                 float scale, float offset) {
  // Records newer than lastVersion are left alone. In the others each key using oldId gets newId
  // with the same interpolation; 50 with scale 2 and offset 10 becomes 110. The old value is not
  // removed here.
  if (recordVersion > lastVersion) return;
  for (int32_t k = 1; k <= mKeyFrames->GetCount(); ++k) {
    KeyFrame* frame = mKeyFrames->GetFrameRef(k);
    if (!frame->GetParameterUsed(oldId)) continue;
    const float value = frame->GetParam(oldId) * scale + offset;
    frame->ActivateParam(newId, frame->GetParameterInterpolation(oldId));
    frame->GetRecord(newId)->SetValue(ParameterValue(value));
  }
}
