// A track of an effect: what the track actions use of it. A track holds its
// keyframes and does its work through its action (a shape or a filter slot),
// which reaches the keyframes through the track.
#pragma once

#include <cstdint>

#include "ContextDependent.h"
#include "KeyFrameList.h"
#include "RenderTreeNode.h"

class EffectTrackList;

class BaseTrack : public ContextDependent, public RenderTreeNode, public KeyFrameTrack {
 public:
  // Bound to the context, in the parent list, with an empty keyframe list of
  // the context and this track; the action id is the value's low byte.
  BaseTrack(EffectContext* context, EffectTrackList* parent, uint32_t actionId);
  ~BaseTrack() override;
  BaseTrack(const BaseTrack&) = delete;
  BaseTrack& operator=(const BaseTrack&) = delete;

  // The track's keyframes.
  KeyFrameList* GetKeyFrameList() override;

 private:
  KeyFrameList* mKeyFrames;
  EffectTrackList* mParentList;
  uint8_t mActionId;
};
