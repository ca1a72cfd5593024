// The mask of a track or a channel: an image of the destination's size and a
// list of mask tracks that draw into it. Where a mask is in use, the alpha of
// its image decides pixel by pixel how much of the masked drawing reaches
// the destination. The mask tracks are ordinary tracks, so a mask can be any
// shape with its own keyframes, channels, filters and masks.
//
// A mask is in use when it has tracks and its on flag (kNodeOn) is set. Its
// owner sizes the image and fills it with transparent black before the mask
// tracks draw (ProcessFilters); the image is never stored.
//
// The record, big-endian:
//   int16   version (1)
//   the track-list record of the mask tracks
//   the node record (int16 1, int16 state)
#pragma once

#include <cstdint>

#include "EffectTrackList.h"
#include "PixMapOwner.h"
#include "RenderTreeNode.h"

class Stream;

class MaskChannel : public PixMapOwner, public RenderTreeNode {
 public:
  static const int16_t kVersion = 1;

  // An empty image and an empty list of mask tracks of the context, drawing
  // into this mask; node state 0x18. With a stream the record is read. No
  // memory for the list throws -108.
  MaskChannel(EffectContext* context, Stream* stream);
  ~MaskChannel() override;
  MaskChannel(const MaskChannel&) = delete;
  MaskChannel& operator=(const MaskChannel&) = delete;

  // ---- Node of the document tree ----
  int32_t GetNodeType() override;
  // "Mask".
  void GetNameStr(unsigned char* name) const override;
  // The mask image.
  PixWorld* GetPreviewPixMap() override;
  // The mask tracks.
  EffectTrackList* GetTrackList() override;
  bool IsSelectable() override { return true; }
  bool IsViewable() override { return true; }
  // The record. A refused version leaves the mask as it was.
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  // Whether the owner draws through the mask: it has tracks and is on.
  bool IsInUse() const;
  // Frees the image's pixels (a view of another image is forgotten).
  void ReleaseImage() { FreePixels(); }

  friend Stream& operator<<(Stream& stream, const MaskChannel& mask);
  friend Stream& operator>>(Stream& stream, MaskChannel& mask);
};
