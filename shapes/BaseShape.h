// A shape: the action of a shape track (and of a 3D container track). It is
// made by shape type through Construct whenever its track is made, read or
// changes kind; the track then sizes its channels to the shape's faces. The
// shape owns an image of its own (its PixMapOwner part) with its own filter
// slots, a one-channel flag, three reserved bytes that travel with the
// settings, and the matrix that places the track in perspective. Every frame
// the track calls Process, which draws the shape into the track's
// destination through the track's mask.
//
// What the tracks use of it; the shape kinds and their drawing are built on
// this base.
//
// The shape record follows the action's record, big-endian:
//   int16   version (3 written; 1..3 read)
//   uint8   reserved bytes 1, 2, 3
//   uint8   one-channel flag (from version 2)
//   the track-list record of the shape's filter slots (from version 3)
#pragma once

#include <cstdint>

#include "Matrix4.h"
#include "PixMapOwner.h"
#include "TrackAction.h"

class EffectContext;
class EffectTrack;
class Stream;

class BaseShape : public TrackAction, public PixMapOwner {
 public:
  static const int16_t kVersion = 3;

  // A new shape of the shape type for the track: 0 and 5 flat, 1 cube,
  // 2 sphere, 3 cylinder, 4 page turn, 6 text, 7 flat 2D, 8 3D container.
  // With a stream it reads its record, else it starts from its defaults.
  // Null for any other type and when no memory can be had.
  static BaseShape* Construct(EffectContext* context, uint8_t shapeType, EffectTrack* track, Stream* stream);

  ~BaseShape() override;

  // Draws the shape for the current frame into the track's destination.
  void Process() override = 0;
  // The action's record, then the shape record.
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  // Runs the shape's own filter slots on its image when the track's node
  // has kNodeEffectsOn.
  void ProcessFilters() override;
  // The shape's own image, sized to the host's destination frame (no
  // pixels when that size cannot be had).
  PixWorld& GetPixMap() override;

  // The shape type.
  virtual int16_t GetId() const = 0;
  // The number of face channels the shape draws (at least 1).
  virtual int16_t GetFaceCount() const = 0;
  // The name of the face (1-based).
  virtual void GetFaceName(int16_t face, StringPtr name) const;

  // Clears the own image (GetPixMap) to transparent black.
  void PreparePixMap();
  EffectTrack* GetOwnerTrack() const { return mOwnerTrack; }
  uint8_t GetOneChannel() const { return mOneChannel; }

 protected:
  // The action part with the stream and the track, the image-owner part
  // with the context; reserved bytes 0, one-channel flag 1; with a stream
  // the shape record is read.
  BaseShape(EffectContext* context, Stream* stream, EffectTrack* track);

  uint8_t mReserved1;
  uint8_t mOneChannel;
  EffectTrack* mOwnerTrack;
  uint8_t mReserved2;
  uint8_t mReserved3;
  Matrix4 mMatrix;
};
