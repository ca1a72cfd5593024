// A filter slot: the action of a filter track. It is made by filter id
// through Construct (the table of makers) and works in place on the image of
// the list that holds its track. Id 0 is the plain slot, which draws
// nothing. What the filter track uses of it.
//
// Its record is the action's record, extended by the filter class.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "TrackAction.h"

class EditorHost;
class FilterTrack;
class PixWorld;
class Stream;

class BaseFilter : public TrackAction, public HostDependent {
 public:
  // The slot of the filter id for the track; with a stream it reads its
  // record, else it takes its default options. Null only when no object
  // could be made.
  static BaseFilter* Construct(EditorHost* host, uint8_t filterId, FilterTrack* track, Stream* stream);

  // The plain slot: the action part (which reads the action record when a
  // stream is given) and the host.
  BaseFilter(EditorHost* host, Stream* stream, FilterTrack* track);
  ~BaseFilter() override;

  // Draws nothing; the filter classes filter GetPixMap in place.
  void Process() override;
  // The filter's display name.
  void GetNameStr(StringPtr name) const override;

  // The filter id stored in the owning track.
  uint8_t GetFilterId() const;
  // The image the slot works on: its track's destination.
  const PixWorld& GetPixMap() const;
  FilterTrack* GetFilterTrack() const { return mFilterTrack; }

 private:
  FilterTrack* mFilterTrack;
};
