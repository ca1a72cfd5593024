// What every track of an effect has: its keyframes, its mask, its place in a
// track list, a reference count and its node in the document tree. A track
// does its work through its action (a shape or a filter slot), which reaches
// the keyframes through the track. The shape track, the filter track and the
// 3D container track derive from it.
//
// Tracks are reference counted: the code that makes a track holds its first
// reference, every list that holds it one more; the last ReleaseRef deletes
// it.
#pragma once

#include <cstdint>

#include "ContextDependent.h"
#include "EffectTrackList.h"
#include "KeyFrameList.h"
#include "RenderTreeNode.h"

class MaskChannel;
class PixWorld;
class TrackAction;

class BaseTrack : public ContextDependent, public RenderTreeNode, public KeyFrameTrack {
 public:
  // Bound to the context, in the parent list, with new empty keyframes and
  // an empty mask of the context; the action id is the value's low byte. One
  // reference, the maker's; node state 0x18.
  BaseTrack(EffectContext* context, EffectTrackList* parent, uint32_t actionId);
  // Deletes the keyframes and the mask.
  ~BaseTrack() override;
  BaseTrack(const BaseTrack&) = delete;
  BaseTrack& operator=(const BaseTrack&) = delete;

  // Adds a reference; answers the new count.
  virtual uint32_t AddRef();
  // Drops a reference and deletes the track when it was the last; answers
  // the new count.
  virtual uint32_t ReleaseRef();
  KeyFrameList* GetKeyFrameList() override;
  // The list that holds the track.
  EffectTrackList* GetParentTrackList() override;
  // The track's own list (a container's children, a shape's filter slots);
  // none in the base.
  EffectTrackList* GetTrackList() override { return nullptr; }
  // The selected keyframes' parameters back to their defaults, or the whole
  // track when none is selected; then, when no keyframe is selected, the
  // action's options too.
  void ResetNode() override;
  // Draws the track into the destination of its list for the host's
  // current frame.
  virtual void Process() = 0;
  // 'shap', 'filt' or 'cont'.
  virtual uint32_t GetTrackType() const = 0;
  // Changes the action: the shape type of a shape track, the filter id of a
  // filter track.
  virtual void SetActionID(uint32_t actionId) = 0;
  // The shape or filter slot; null when the track has none.
  virtual TrackAction* GetTrackAction() const = 0;
  // Names the track; the base keeps no name.
  virtual void SetName(ConstStringPtr name);
  // Moves the track into the list, which must belong to the track's context
  // ('asrt' otherwise, nothing changed).
  virtual void SetParentTrackList(EffectTrackList* list);
  // Releases the mask's image and the images of the mask's tracks (keep is
  // for the images derived classes hold).
  virtual void ResizeFrames(bool keep);

  // ---- What the keyframes ask of their track ----
  // The keyframes of the track that holds the list this track sits in; null
  // when that list has no parent track.
  KeyFrameList* GetParentKeyFrameList() const override;
  // The option of the track's action; 0 without an action.
  uint32_t GetActionOption(uint32_t key) const override;

  // Resets the whole node (ResetNode); the track list calls it on every new
  // track.
  void ResetTrack() { ResetNode(); }
  uint32_t GetRefCount() const { return mRefCount; }
  uint8_t GetActionID() const { return mActionId; }
  // Changes the stored action id without making a new action (a shape made
  // as a flat plane that becomes a flat track).
  void SetStoredActionID(uint8_t actionId) { mActionId = actionId; }
  MaskChannel* GetMaskChannel() const { return mMask; }
  // The mask's image when it holds pixels; null otherwise.
  PixWorld* GetMaskWorld() const;
  // The image the track draws into: its list's destination.
  PixWorld& GetDestPixMap() const;
  bool IsOn() const { return (GetNodeState() & kNodeOn) != 0; }
  // Sets or clears the on flag of the node state.
  void SetOn(bool on) { SetNodeState(uint16_t(on ? GetNodeState() | kNodeOn : GetNodeState() & ~kNodeOn)); }

  // For a record of version recordVersion <= lastVersion: in every keyframe
  // that uses oldId, newId takes oldId's interpolation and the value
  // (oldId's value) x scale + offset. With the same id the value is
  // rewritten in place.
  void ConvertParameter(uint16_t recordVersion, uint16_t lastVersion, uint32_t oldId, uint32_t newId, float scale,
                        float offset);

 protected:
  // Replaces the keyframes (a record read a new list).
  void SetKeyFrameList(KeyFrameList* keys);

  KeyFrameList* mKeyFrames;
  EffectTrackList* mParentList;
  MaskChannel* mMask;
  uint8_t mActionId;
  uint32_t mRefCount;
};
