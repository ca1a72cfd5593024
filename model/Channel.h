// A channel: the picture one face of a shape shows. It takes its medium's
// frame, cuts its alpha to the channel's mask, runs its own filter slots
// over it and tells the shape how the frame lies on the destination. A shape
// track holds one channel per face in its ChannelList. What the channel list
// and the shape track use of it.
#pragma once

#include <cstdint>

#include "PixMapOwner.h"
#include "RenderTreeNode.h"

class EffectTrack;
class MaskChannel;
class Stream;

class Channel : public PixMapOwner, public RenderTreeNode {
 public:
  static const int16_t kVersion = 9;

  // Channel `number` (1-based) of the track; with a stream it reads the
  // channel record, else it shows the host's default source.
  Channel(EffectContext* context, int16_t number, EffectTrack* track, Stream* stream);
  // Deletes the mask, releases the medium, then the filter list and frame.
  ~Channel() override;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int32_t GetNodeType() override;
  // The name of the face the channel feeds.
  void GetNameStr(unsigned char* name) const override;

  // Frees the channel's frames and marks its medium to be loaded again; with
  // reload set the medium loads at once.
  void ResizeFrames(bool reload);
  int16_t GetNumber() const { return mNumber; }
  EffectTrack* GetTrack() const { return mTrack; }

  friend Stream& operator<<(Stream& s, const Channel& channel);
  friend Stream& operator>>(Stream& s, Channel& channel);

 private:
  int16_t mNumber;
  int16_t mFaceFlip;
  EffectTrack* mTrack;
  MaskChannel* mMask;
};
