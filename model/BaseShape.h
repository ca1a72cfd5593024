// A shape: the action of a shape track (and of a 3D container track). It is
// made by shape type through Construct whenever its track is made, read or
// changes kind; the track then sizes its channels to the shape's faces. The
// shape owns an image of its own (its PixMapOwner part) with its own filter
// slots, a one-channel flag, three reserved bytes that travel with the
// settings, and the matrix that places the track in perspective. Every frame
// the track calls Process, which draws the shape into the track's
// destination through the track's mask.
//
// The kinds: FlatShape (and Flat2DShape, Container3DShape, TextShape built
// on it) in FlatShape.h; CubeShape and the curved shapes in
// MultiFaceShapes.h.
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

class Channel;
class EffectContext;
class EffectTrack;
class MetaFrame;
class Stream;

class BaseShape : public TrackAction, public PixMapOwner {
 public:
  static const int16_t kVersion = 3;

  // The shape types.
  enum : uint8_t {
    kFlatShape = 0,
    kCubeShape = 1,
    kSphereShape = 2,
    kCylinderShape = 3,
    kPageTurnShape = 4,
    kOldFlatShape = 5,  // made as a flat shape
    kTextShape = 6,
    kFlat2DShape = 7,
    kContainer3DShape = 8,
  };

  // A new shape of the shape type for the track: 0 and 5 flat, 1 cube,
  // 2 sphere, 3 cylinder, 4 page turn, 6 text, 7 flat 2D, 8 3D container.
  // With a stream it reads its record, else it starts from its defaults.
  // Null for any other type and when no memory can be had.
  static BaseShape* Construct(EffectContext* context, uint8_t shapeType, EffectTrack* track, Stream* stream);

  // Tests make shapes of their own through this maker when it is set (it
  // answers what Construct answers); null in the program.
  using Maker = BaseShape* (*)(EffectContext* context, uint8_t shapeType, EffectTrack* track, Stream* stream);
  static Maker sMaker;

  // Deletes the matrix, then the filter slots and the image, then the
  // action's options.
  ~BaseShape() override;

  // Draws the shape for the current frame into the track's destination.
  void Process() override = 0;
  int16_t GetTabSetID() const override { return 0; }
  // The action's record, then the shape record.
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  // Runs the shape's own filter slots on its image when the track's node
  // has kNodeEffectsOn.
  void ProcessFilters() override;

  // The shape's name as a length-prefixed string; the base leaves it as it
  // is.
  virtual void GetName(StringPtr name) const;
  // The shape type.
  virtual int16_t GetId() const = 0;
  // The menu of the faces a channel can be put on.
  virtual int16_t GetFaceMenuId() const = 0;
  // The name of the face (1-based): "Face" in the base.
  virtual void GetFaceName(int16_t face, StringPtr name) const;
  // The number of face channels the shape draws (at least 1).
  virtual int16_t GetFaceCount() const = 0;
  // Whether each face can show a channel of its own.
  virtual bool SupportsMultiChannel() const = 0;

  // What an editor shows of a shape (the program itself draws none of it).
  // ShowOff puts the matrix in the demonstration pose: the default camera,
  // the face at half its size and turned 30 degrees about the vertical axis
  // through the frame's centre.
  virtual void ShowOff();
  // A sample of the shape: `sample` cleared to transparent black, then the
  // wire frame of the shape in its demonstration pose drawn in `colour`
  // (the matrix is left in that pose).
  virtual void MakeSample(const PixWorld& sample, Pix32 colour);

  // The shape's own image, sized to the host's destination frame (no
  // pixels when that size cannot be had).
  PixWorld& GetPixMap() override;

  // The outline of the face as the matrix places it: one-pixel lines
  // through the control points in turn and back to the first, the host's
  // destination frame scaled onto `world` (lines leaving it are clipped).
  virtual void DrawWireFrame(const PixWorld& world, Pix32 colour);
  // The drag handles: the corners of the face (the host's destination
  // frame) as the matrix places them, top-left, top-right, bottom-right,
  // bottom-left, in pixels of the destination frame, {row, column}. Writes
  // at most `capacity` of them and answers how many the shape has (4).
  virtual int16_t GetControlPoints(Vector2* points, int16_t capacity) const;

  // Clears the own image (GetPixMap) to transparent black.
  void PreparePixMap();
  // Posts the placement of the track, then of each container around it,
  // innermost first, on the matrix (which the caller has reset). The flag
  // puts the pivot at half the depth when it is tied to the position.
  void InitMatrix(Matrix4& matrix, bool centreOnDepth);

  // Channel n (1-based) of the track; null when it has none.
  Channel* GetChannel(int16_t n) const;
  // The track's mask image; null when the mask holds no pixels.
  PixWorld* GetMask() const;
  // The track's evaluated frame: its parameters at the frame being drawn.
  MetaFrame& GetVideoFrame() const;

  EffectTrack* GetOwnerTrack() const { return mOwnerTrack; }
  uint8_t GetOneChannel() const { return mOneChannel; }
  // 1: every face shows channel 1; 0: each face shows a channel of its own.
  // The owning track then sizes its channel list to GetFaceCount.
  void SetOneChannel(uint8_t oneChannel) { mOneChannel = oneChannel != 0 ? 1 : 0; }
  Matrix4& GetMatrix() { return mMatrix; }

 protected:
  // The action part with the stream and the track, the image-owner part
  // with the context; reserved bytes 0, one-channel flag 1; with a stream
  // the shape record is read. Throws -108 when the shape's list of filter
  // slots cannot be made.
  BaseShape(EffectContext* context, Stream* stream, EffectTrack* track);

  // The shape record. A refused version stops the reader (error 5, alert 5
  // once per stream).
  void ReadShape(Stream& s);
  void WriteShape(Stream& s) const;

  // Filters the own image and lays it over the track's destination, through
  // the track's mask, at the track's opacity (parameter 3 x 2.555).
  void CompositeToDest();
  // The same at an opacity of 0..255 (a shape whose renderer has applied
  // the track's opacity already passes 255).
  void CompositeToDest(uint16_t opacity);
  // Where the faces are drawn on the road through the own image: the own
  // image when it has pixels, else the track's destination.
  const PixWorld& GetDestPixMap();

  uint8_t mReserved1;
  uint8_t mOneChannel;
  EffectTrack* mOwnerTrack;
  uint8_t mReserved2;
  uint8_t mReserved3;
  Matrix4 mMatrix;
};
