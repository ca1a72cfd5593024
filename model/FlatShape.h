// The flat shapes: the track's channel 1 drawn as one flat face placed in
// perspective by the flat-plane renderer (DVE). Flat2DShape and
// Container3DShape draw as FlatShape and differ only in what they tell an
// editor; a 3D container track does not call its shape's Process but uses
// the shape's own image as its children's destination. TextShape keeps a
// text in its record and draws nothing.
//
// The text record follows the shape record, big-endian:
//   int16   version (1)
//   int32   length (0 when there is no text)
//   the text's bytes (no terminator)
#pragma once

#include <cstdint>

#include "BaseShape.h"
#include "MemoryMgr.h"

class Text;

class FlatShape : public BaseShape {
 public:
  FlatShape(EffectContext* context, Stream* stream, EffectTrack* track) : BaseShape(context, stream, track) {}

  // Draws channel 1 (nothing when it is off or has no picture). In set-up,
  // or when the shape or the channel has filter slots, the face is drawn
  // into the own image at full opacity and without the mask, and the image
  // is then laid over the track's destination through the mask at the
  // track's opacity; otherwise the face is drawn straight into the
  // destination at that opacity through the mask.
  void Process() override;
  int16_t GetTabSetID() const override { return 2000; }
  void GetName(StringPtr name) const override;
  int16_t GetId() const override { return kFlatShape; }
  int16_t GetFaceMenuId() const override { return 1122; }
  int16_t GetFaceCount() const override { return 1; }
  bool SupportsMultiChannel() const override { return false; }
};

class Flat2DShape : public FlatShape {
 public:
  using FlatShape::FlatShape;
  int16_t GetTabSetID() const override { return 2800; }
  int16_t GetId() const override { return kFlat2DShape; }
};

class Container3DShape : public FlatShape {
 public:
  using FlatShape::FlatShape;
  int16_t GetTabSetID() const override { return 2900; }
  int16_t GetId() const override { return kContainer3DShape; }
};

class TextShape : public FlatShape {
 public:
  static const int16_t kVersion = 1;

  // Without text; with a stream the text record follows the shape record.
  TextShape(EffectContext* context, Stream* stream, EffectTrack* track);
  // Releases the text, then deletes the text object.
  ~TextShape() override;

  // Clears the own image and places the matrix; draws nothing.
  void Process() override;
  int16_t GetTabSetID() const override { return 2600; }
  void GetName(StringPtr name) const override;
  int16_t GetId() const override { return kTextShape; }
  // The action's record, the shape record, then the text record.
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  // A text shape has no wire frame and no drag handles: nothing is drawn
  // and no point is answered (0).
  void DrawWireFrame(const PixWorld& world, Pix32 colour) override;
  int16_t GetControlPoints(Vector2* points, int16_t capacity) const override;

  // The text's bytes; null when the shape has no text.
  Handle GetText() const { return mText; }

  // The text object, owned: deleted with the shape or when another takes
  // its place. Null unless one was given (nothing in the program makes one).
  Text* GetTextObject() const { return mTextObject; }
  void SetTextObject(Text* text);

 private:
  // A refused version stops the reader (error 5). A length below 1 is no
  // text; a text longer than the bytes left ends the stream (nothing is
  // allocated), and a text that cannot be allocated is skipped.
  void ReadText(Stream& s);
  void WriteText(Stream& s) const;

  Text* mTextObject;
  Handle mText;
};
