// The channels of a shape track, one per face of its shape, numbered from 1.
// The list owns its channels; the track sizes it to its shape's face count
// whenever the shape is made.
//
// The record, big-endian:
//   int16   version (3 written; 1..3 read)
//   int16   count
//   int16   not used (versions 1 and 2 only)
//   the channel records, channel 1 first (a version-1 record always holds
//   six, of which the first count are kept)
#pragma once

#include <cstdint>

#include "ContextDependent.h"
#include "DynamicArray.h"

class Channel;
class EffectTrack;
class Stream;

class ChannelList : public ContextDependent {
 public:
  static const int16_t kVersion = 3;

  // An empty list of the track's channels (the count is not used).
  ChannelList(EffectContext* context, int16_t count, EffectTrack* track);
  // Deletes every channel.
  ~ChannelList() override;
  ChannelList(const ChannelList&) = delete;
  ChannelList& operator=(const ChannelList&) = delete;

  virtual int16_t GetCount() const;
  // Channel n, null outside 1..count.
  Channel* GetChannel(int16_t n) const;
  // Appends the channel; the list owns it from then on (also when the list
  // cannot grow: the channel is deleted and -108 thrown).
  void AddChannel(Channel* channel);
  // Grows the list with new channels of the track, or deletes channels from
  // the end, to n channels.
  void ChangeChannelCount(int16_t n);

  // The record. A refused version leaves the channels as they were; the
  // reading stops at the first channel that leaves an error.
  virtual Stream& Read(Stream& s);
  virtual Stream& Write(Stream& s) const;

 private:
  void RemoveAllChannels();

  EffectTrack* mTrack;
  DynamicArray mChannels;
};

Stream& operator<<(Stream& s, const ChannelList& list);
Stream& operator>>(Stream& s, ChannelList& list);
