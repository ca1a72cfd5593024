// The 3D container track (type 'cont'): a shape track whose shape is the 3D
// container and which owns a list of child tracks; the children draw into
// the container's image and follow its placement. What the track list uses
// of it.
#pragma once

#include "EffectTrack.h"

class Stream;

class ContainerTrack : public EffectTrack {
 public:
  // A container in the parent list; with a stream it reads its record, else
  // it starts with no children.
  ContainerTrack(EffectContext* context, EffectTrackList* parent, Stream* stream);
  // Deletes the children, releasing them.
  ~ContainerTrack() override;

  int32_t GetNodeType() override;
  // The children.
  EffectTrackList* GetTrackList() override;
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  void Process() override;
  uint32_t GetTrackType() const override;
  // As a shape track; the children then draw into the new list's owner.
  void SetParentTrackList(EffectTrackList* list) override;
  void ResizeFrames(bool keep) override;

 protected:
  EffectTrackList* mChildren;
};
