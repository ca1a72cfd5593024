// The filter track (type 'filt'): one filter slot applied in place to the
// image of the list that holds the track, so a list of filter tracks is a
// stack of filters over one image (applied from the last to the first).
// Filter id 0 is the plain slot, which draws nothing.
//
// The record, big-endian (version 3 written; 1..3 read):
//   int16   version
//   uint16  not used, then uint8 on flag (versions 1 and 2)
//   uint8   filter id (version 1: after the keyframes)
//   the keyframe-list record and the filter's record (only for id != 0)
//   the node record and the mask record (version 3)
#pragma once

#include <cstdint>

#include "BaseTrack.h"

class BaseFilter;
class Stream;

class FilterTrack : public BaseTrack {
 public:
  static const int16_t kVersion = 3;

  // A track of the filter id in the parent list; with a stream it reads its
  // record, else it starts with a new filter of the id and the default
  // keyframes. It always has a filter: an id no filter can be made for, or
  // a record refused before its filter, gives the plain slot with id 0.
  FilterTrack(EffectContext* context, EffectTrackList* parent, uint32_t filterId, Stream* stream);
  // Deletes the filter, then keyframes and mask.
  ~FilterTrack() override;

  // ---- Node of the document tree ----
  int32_t GetNodeType() override;
  // The filter's parameter tree (the items of its single item when it has
  // one), when the host's preferences show parameters.
  int16_t GetItemCount() override;
  RenderTreeNode* GetItem(int32_t index) override;
  // The filter's name.
  void GetNameStr(unsigned char* name) const override;
  bool IsSelectable() override { return true; }
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;
  // Nothing may be pasted into a filter track.
  bool IsAcceptableTrack(uint32_t flavor) const override;

  // ---- Track ----
  // Applies the filter when the track is on and the time lies within its
  // keyframes.
  void Process() override;
  uint32_t GetTrackType() const override;
  // A new filter of the id with its defaults; the keyframes stay. A refused
  // allocation throws with the track as it was.
  void SetActionID(uint32_t filterId) override;
  // The filter.
  TrackAction* GetTrackAction() const override;
  BaseFilter* GetFilter() const { return mFilter; }

 private:
  // A new filter of the track's id, read from the stream when one is given.
  // When the id's filter cannot be made: a new slot is the plain slot (id
  // 0); a slot being read throws memFullErr.
  BaseFilter* MakeFilter(Stream* stream);
  // Replaces the filter by a new one of the track's id.
  void ConstructFilter(Stream* stream);
  // The parameter tree whose items the node shows: the filter's tree, or
  // its single item.
  RenderTreeNode* ShownTree();

  BaseFilter* mFilter;
};
