// A channel: the picture one face of a shape shows. It takes its medium's
// frame, cuts its alpha to the channel's mask, runs its own filter slots
// over it and tells the shape how the frame lies on the destination. A shape
// track holds one channel per face in its ChannelList. The media node is the
// channel's counted link to its medium in the effect's shared media list.
//
// The channel record, big-endian (version 9 written; 1..9 read):
//   int16 9, int16 face flip, the media node record, the filter list
//   record, the node record, the mask record
// The media node record: int16 1, the node record, the medium's record.
#pragma once

#include <cstdint>

#include "MediaTypes.h"
#include "PixMapOwner.h"
#include "RenderTreeNode.h"

class BaseMedia;
class Channel;
class EffectTrack;
class EffectTrackList;
class MaskChannel;
class MetaFrame;
class Stream;
struct Vector2;

class MediaNode : public RenderTreeNode {
 public:
  static const int16_t kVersion = 1;

  explicit MediaNode(Channel* owner) : mMedia(nullptr), mOwner(owner) {}
  // Releases the medium.
  ~MediaNode() override;
  MediaNode(const MediaNode&) = delete;
  MediaNode& operator=(const MediaNode&) = delete;

  int32_t GetNodeType() override;
  int16_t GetItemCount() override { return 0; }
  void GetNameStr(unsigned char* name) const override;
  PixWorld* GetPreviewPixMap() override;
  MediaNode* GetMediaNode() override { return this; }
  bool IsSelectable() override { return true; }
  bool IsViewable() override { return true; }
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  // Registers the medium, drops the old one, takes a reference to the
  // registered one and frees the channel's frame.
  void SetMedia(BaseMedia* media);
  BaseMedia* GetMedia() const { return mMedia; }

 private:
  BaseMedia* mMedia;
  Channel* mOwner;
};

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

  // PixMapOwner: the picture for the current time; the frame, refreshed from
  // the medium when it is empty or of other bounds.
  void ProcessFilters() override;
  PixWorld& GetPixMap() override;

  // Node of the document tree: the filter tracks, then the mask, then the
  // media node.
  int32_t GetNodeType() override;
  int16_t GetItemCount() override;
  RenderTreeNode* GetItem(int32_t index) override;
  // The name of the face the channel feeds.
  void GetNameStr(unsigned char* name) const override;
  PixWorld* GetPreviewPixMap() override;
  MediaNode* GetMediaNode() override { return &mMediaNode; }
  NodeTrackList* GetTrackList() override;
  bool IsSelectable() override { return true; }
  bool IsViewable() override { return true; }

  // The evaluated frame of the track's parent list.
  MetaFrame& GetVideoFrame() const;
  // Non-zero when the face is shaped by its alpha.
  UseAlpha GetUseAlpha();
  // Where the medium's cropped frame lies on the destination (or on a
  // destination of the given size): top-left, top-right, bottom-right,
  // bottom-left, each as (vertical, horizontal).
  void SetPolyToFrame(Vector2* corners);
  void SetPolyToFrame(Vector2* corners, int16_t width, int16_t height);
  // Softens the alpha at the cropped picture's edges when blended.
  void ProcessBlend(PixWorld& world);

  // Frees the channel's frames and marks its medium to be loaded again; with
  // reload set the medium loads at once.
  void ResizeFrames(bool reload);
  int16_t GetNumber() const { return mNumber; }
  FaceFlip GetFaceFlip() const { return FaceFlip(mFaceFlip); }
  void SetFaceFlip(int16_t flip) { mFaceFlip = flip; }
  EffectTrack* GetTrack() const { return mTrack; }
  MaskChannel* GetMask() const { return mMask; }
  // Frees the frame's pixels (the media node, when the medium changes).
  void ReleaseFrame() { FreePixels(); }

  friend Stream& operator<<(Stream& s, const Channel& channel);
  friend Stream& operator>>(Stream& s, Channel& channel);

 private:
  bool IsBlended() const;
  BaseMedia* GetMedia() const { return mMediaNode.GetMedia(); }
  // A medium from the legacy fields of a record below version 8.
  void ReadLegacyMedia(Stream& s, uint8_t kind, int32_t start, int32_t head, UseAlpha key);

  int16_t mNumber;
  int16_t mFaceFlip;
  MediaNode mMediaNode;
  EffectTrack* mTrack;
  MaskChannel* mMask;
};
