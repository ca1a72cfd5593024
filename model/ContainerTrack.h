// The 3D container track (type 'cont'): a shape track whose shape is the 3D
// container and which owns a list of child tracks. The children draw into
// the container shape's image, their placement follows the container's, and
// the container then lays that image over its destination. A container
// draws no trails, mask, border, shadow or channels of its own.
//
// The record, big-endian (version 1):
//   int16   version
//   name    length byte, then the characters
//   the keyframe-list record
//   uint8   shape type (8)
//   the shape's record
//   the track-list record of the children
//   the node record and the mask record
#pragma once

#include "EffectTrack.h"

class Stream;

class ContainerTrack : public EffectTrack {
 public:
  static const int16_t kVersion = 1;

  // A container in the parent list; with a stream it reads its record, else
  // it starts with no children and no channels. It always has a list of
  // children (empty when its record ended before them). During set-up a
  // container without a name of its own is named "3D Container n".
  ContainerTrack(EffectContext* context, EffectTrackList* parent, Stream* stream);
  // Deletes the children, releasing them.
  ~ContainerTrack() override;

  // ---- Node of the document tree ----
  int32_t GetNodeType() override;
  // The children, after the shape's parameter tree when the host's
  // preferences show parameters.
  int16_t GetItemCount() override;
  RenderTreeNode* GetItem(int32_t index) override;
  bool DeleteItem(int32_t index) override;
  MediaNode* GetMediaNode() override { return nullptr; }
  // The children.
  EffectTrackList* GetTrackList() override;
  bool IsAcceptable(int32_t index, uint32_t flavor) override;
  void PasteHandle(int32_t index, uint32_t flavor, Handle handle) override;
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;
  bool IsAcceptableTrack(uint32_t flavor) const override;

  // ---- Track ----
  // Lets the children draw into the shape's cleared image and lays it over
  // the destination.
  void Process() override;
  uint32_t GetTrackType() const override;
  // As a shape track; the children then draw into the new list's owner.
  void SetParentTrackList(EffectTrackList* list) override;
  void ResizeFrames(bool keep) override;

 private:
  // The first child index of the tree: 2 when the parameter tree is shown.
  int32_t TreeOffset() const;

  EffectTrackList* mChildren;
};
