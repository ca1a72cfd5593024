// The shape track (type 'shap'): the track that draws something. It owns a
// shape chosen by its shape type (0 flat, 1 cube, 2 sphere, 3 cylinder,
// 4 page turn, 5 made as flat, 6 text, 7 flat 2D, 8 3D container), the
// channels that feed the shape's faces (as many as the shape has faces), a
// name and its mask. Once per frame its list calls Process: the track
// evaluates its keyframes, repeats the drawing for earlier frames as fading
// trails when asked, renders its mask, draws a border and shadow around the
// mask, and lets the shape draw itself into the list's destination.
//
// The record, big-endian (version 10 written; 1..10 read, older versions
// converted):
//   int16   version
//   name    length byte, then the characters
//   the keyframe-list record
//   the channel-list record
//   uint8   shape type
//   the shape's record
//   the node record (int16 1, int16 state)
//   the mask record
#pragma once

#include <cstdint>

#include "BaseTrack.h"
#include "ChannelList.h"

class BaseShape;
class Channel;
class MetaFrame;
class Stream;

class EffectTrack : public BaseTrack {
 public:
  static const int16_t kVersion = 10;
  // The shape type of the 3D container's shape.
  static const uint8_t kContainerShapeType = 8;

  // A track of the shape type in the parent list; with a stream it reads its
  // record, else it starts with a new shape of the type. It always has a
  // shape: a type no shape has, or a record that ends before its shape,
  // gives a flat shape (type 0); a shape type no shape has in a record also
  // stops the stream with error 5. During set-up a track without a name of
  // its own is named "Track n".
  EffectTrack(EffectContext* context, EffectTrackList* parent, uint32_t shapeType, Stream* stream);
  // Deletes the shape, then the channels, then keyframes and mask.
  ~EffectTrack() override;

  // ---- Node of the document tree ----
  int32_t GetNodeType() override;
  // The shape's filter slots, then (as the host's preferences ask) the mask
  // and the shape's parameter tree, then the channels.
  int16_t GetItemCount() override;
  RenderTreeNode* GetItem(int32_t index) override;
  void GetNameStr(unsigned char* name) const override;
  bool CanSetName() override { return true; }
  // The shape's own image.
  PixWorld* GetPreviewPixMap() override;
  // The media node of channel 1.
  MediaNode* GetMediaNode() override;
  // The shape's filter slots.
  EffectTrackList* GetTrackList() override;
  bool IsSelectable() override { return true; }
  bool HasKeyFrameList() override { return true; }
  bool IsViewable() override { return true; }
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;
  // Only filter tracks may be pasted into a shape track.
  bool IsAcceptableTrack(uint32_t flavor) const override;

  // ---- Track ----
  void Process() override;
  uint32_t GetTrackType() const override;
  // Changes the shape kind: a new shape of the type with its defaults; the
  // filter slots, keyframes and channels stay (the channels follow the new
  // shape's face count). A refused allocation throws with the track as it
  // was.
  void SetActionID(uint32_t shapeType) override;
  // The shape.
  TrackAction* GetTrackAction() const override;
  void SetName(ConstStringPtr name) override;
  // As the base; the mask's tracks then follow the new list's parent track.
  void SetParentTrackList(EffectTrackList* list) override;
  // Releases the mask's image, the channels' frames and the frames of the
  // shape's filter slots.
  void ResizeFrames(bool keep) override;

  // The evaluated frame of the parent list.
  MetaFrame& GetVideoFrame() const;
  // Draws one pass: the mask, the border and shadow around it, the shape.
  void ProcessFrame();
  // Whether the edge parameters (cut 32..35, feather 36..39) ask for a mask.
  bool IsMasked();
  // Appends a channel; the track owns it from then on.
  void AddChannel(Channel* channel);
  // The media of the channels load their frames again when next drawn.
  void LoadPreview();

  BaseShape* GetShape() const { return mShape; }
  ChannelList& GetChannelList() { return mChannels; }
  const ChannelList& GetChannelList() const { return mChannels; }

  // New shape and 3D container tracks are named from 1 again.
  static void ResetTrackCounters();
  static int32_t GetShapeCounter() { return sShapeCounter; }
  static int32_t GetContainerCounter() { return sContainerCounter; }

  // The counters as they are, given back at the end of a scope when
  // `giveBack` is set: a render (which names nothing, but resets them with
  // a default effect) changes nothing a set-up open meanwhile on another
  // thread numbers by. A render that lets another call go in (around the
  // host's code) gives them back first (GiveBack) and keeps what they are
  // when it takes over again (Keep).
  class StCounters {
   public:
    explicit StCounters(bool giveBack) : mGiveBack(giveBack), mShape(sShapeCounter), mContainer(sContainerCounter) {}
    ~StCounters() { GiveBack(); }
    void GiveBack() const {
      if (!mGiveBack) return;
      sShapeCounter = mShape;
      sContainerCounter = mContainer;
    }
    void Keep() {
      mShape = sShapeCounter;
      mContainer = sContainerCounter;
    }
    StCounters(const StCounters&) = delete;
    StCounters& operator=(const StCounters&) = delete;

   private:
    bool mGiveBack;
    int32_t mShape, mContainer;
  };

 protected:
  // Replaces the shape by a new one of the track's shape type, read from the
  // stream when one is given; the channel count then follows its faces.
  void ConstructShape(Stream* stream);
  // During set-up: a name that is empty or the bare default text becomes
  // the default text and the next number of the counter.
  void NameByDefault(int16_t defaultItem, int32_t& counter);

  static int32_t sShapeCounter;
  static int32_t sContainerCounter;

  ChannelList mChannels;
  Str255 mName;
  BaseShape* mShape;

 private:
  // A new shape of the track's shape type (a flat one for a type no shape
  // has, with error 5 on the stream when it was to be read); throws -108
  // when no memory can be had.
  BaseShape* MakeShape(Stream* stream);
  // The old parameter meanings of a record of version v.
  void ConvertOldParameters(int16_t v);
};
