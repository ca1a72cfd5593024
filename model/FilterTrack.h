// The filter track (type 'filt'): one filter slot applied in place to the
// image of the list that holds the track. What the track list uses of it.
#pragma once

#include <cstdint>

#include "BaseTrack.h"

class Stream;

class FilterTrack : public BaseTrack {
 public:
  // A track of the filter id in the parent list; with a stream it reads its
  // record, else it starts with a new filter of the id and the default
  // keyframes. An id without a filter becomes 0.
  FilterTrack(EffectContext* context, EffectTrackList* parent, uint32_t filterId, Stream* stream);
  ~FilterTrack() override;

  int32_t GetNodeType() override;
  void GetNameStr(unsigned char* name) const override;
  bool IsSelectable() override;
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  void Process() override;
  uint32_t GetTrackType() const override;
  void SetActionID(uint32_t filterId) override;
  TrackAction* GetTrackAction() const override;
};
