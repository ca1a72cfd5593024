// An ordered list of tracks: the effect's own tracks (held by the effect
// context), the children of a 3D container, the tracks of a mask and the
// filter tracks of a channel. Track 1 is the top of the stack: the list
// renders from the last track to the first. What the effect context, the
// image owners and the render tree use of it.
#pragma once

#include <cstdint>

#include "ContextDependent.h"
#include "RenderTreeNode.h"

class BaseTrack;
class PixMapOwner;
class Stream;

class EffectTrackList : public ContextDependent, public NodeTrackList {
 public:
  // A list of the owner's image, held by the parent track (null for the
  // effect's own list); with a stream it reads its record from it.
  EffectTrackList(EffectContext* context, PixMapOwner* owner, Stream* stream, BaseTrack* parent);
  // Releases every track.
  ~EffectTrackList() override;
  EffectTrackList(const EffectTrackList&) = delete;
  EffectTrackList& operator=(const EffectTrackList&) = delete;

  int16_t CountTracks() const override;
  RenderTreeNode* GetTrackNode(int32_t position) const override;
  void RemoveFromList(int32_t position) override;
  bool CanInsertTracks(int32_t position) const override;
  void InsertTracks(int32_t position, Handle tracks, bool select) override;
  uint32_t WriteSelection(Handle* out) override;

  // Makes a new track of the type ('shap', 'filt' or 'cont', the flavors of
  // RenderTreeNode.h; its action id is the shape type of a
  // shape track, the filter id of a filter track), resets it, selects it and
  // inserts it at the position.
  void AddTrack(uint32_t type, uint32_t actionId, uint32_t position);
  // Releases every track; the list is empty afterwards.
  void RemoveAllTracks();
  // Renders the tracks into the owner's image, from the last to the first.
  void Process();
  // Passes the value to every track's ResizeFrames, first to last.
  void ResizeFrames(uint8_t value);
  // The effect a new document gets: every track back to its starting
  // keyframes, only the first selected.
  void EmptyEffect();
  // The starting transition between two sources (needs two tracks).
  void DefaultEffect();

  // The track-list record: int16 2, int16 count, int16 current, then each
  // track's type code and record.
  friend Stream& operator<<(Stream& stream, const EffectTrackList& list);
};
