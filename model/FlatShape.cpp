/*
 * Draws a channel's picture as one flat face, either straight into the track's destination or by
 * way of the shape's own image, and keeps the text of a text shape in its record. The matrix is
 * set up before the renderer is made, and the channel's memory is released only after the last use
 * of its picture. ReadText and WriteText have to agree byte for byte.
 */
#include "FlatShape.h"

#include "Channel.h"
#include "DVE.h"
#include "EditorHost.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FullOpacityFrame.h"
#include "KeyFrameList.h"
#include "LString.h"
#include "RenderTreeNode.h"
#include "SettingsStream.h"
#include "Text.h"

namespace {

// An owner without a filter list counts as having no slots.
int16_t SlotCount(const PixMapOwner& owner) {
  return owner.GetFilterList() != nullptr ? owner.GetFilterList()->CountTracks() : 0;
}

}  // namespace

// ---- FlatShape ----

void FlatShape::Process() {
  Channel* channel = GetChannel(1);
  if (channel == nullptr || (channel->GetNodeState() & kNodeOn) == 0) return;
  channel->ProcessFilters();
  const PixWorld& face = channel->GetPixMap();
  if (!face.HasPixels()) return;
  mMatrix.Identity();
  InitMatrix(mMatrix, false);

  bool throughOwnImage = GetEditorHost()->IsSetUp() || SlotCount(*this) > 0 || SlotCount(*channel) > 0;
  if (throughOwnImage) {
    PreparePixMap();
    // Without room for the own image the face goes straight to the
    // destination, where it must take the opacity and the mask itself.
    throughOwnImage = mPixMap.HasPixels();
  }
  const UseAlpha useAlpha = channel->GetUseAlpha();
  const FaceFlip faceFlip = channel->GetFaceFlip();
  MetaFrame& frame = GetVideoFrame();
  if (throughOwnImage) {
    // CompositeToDest applies the opacity and the mask later. Applied here as well, an opacity of
    // 50% would come out as 25%.
    FullOpacityFrame opaque(frame);
    DVE renderer(GetHost(), opaque, mMatrix, GetOptions(), mPixMap);
    renderer.DrawDVE(face, useAlpha, faceFlip, nullptr);
  } else {
    DVE renderer(GetHost(), frame, mMatrix, GetOptions(), mOwnerTrack->GetDestPixMap());
    renderer.DrawDVE(face, useAlpha, faceFlip, GetMask());
  }
  if (throughOwnImage) CompositeToDest();
  channel->FreeMemory();
}

void FlatShape::GetName(StringPtr name) const { C2PString("Flat 3D", name); }

// ---- TextShape ----

TextShape::TextShape(EffectContext* context, Stream* stream, EffectTrack* track)
    : FlatShape(context, stream, track), mTextObject(nullptr), mText(nullptr) {
  if (stream != nullptr) ReadText(*stream);
}

TextShape::~TextShape() {
  DisposeHandle(mText);
  delete mTextObject;
}

void TextShape::SetTextObject(Text* text) {
  // Giving the same object again must not delete it, or the shape would keep a dangling pointer.
  if (text == mTextObject) return;
  delete mTextObject;
  mTextObject = text;
}

void TextShape::DrawWireFrame(const PixWorld&, Pix32) {}

int16_t TextShape::GetControlPoints(Vector2*, int16_t) const { return 0; }

void TextShape::Process() {
  PreparePixMap();
  mMatrix.Identity();
  InitMatrix(mMatrix, true);
}

void TextShape::GetName(StringPtr name) const { C2PString("Text", name); }

Stream& TextShape::Read(Stream& s) {
  BaseShape::Read(s);
  ReadText(s);
  return s;
}

Stream& TextShape::Write(Stream& s) const {
  BaseShape::Write(s);
  WriteText(s);
  return s;
}

// The old text is dropped once the version is accepted, so a length of 0 or a failed read leaves
// the shape without text.
void TextShape::ReadText(Stream& s) {
  if (s.GetError() != noErr) return;
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return;
  int32_t length = 0;
  s >> length;
  DisposeHandle(mText);
  mText = nullptr;
  if (length < 1 || s.GetError() != noErr) return;
  const int32_t left = s.BytesLeft();
  // The length is checked before memory is asked for: with 500 announced and 20 bytes left,
  // nothing is allocated. A stream that cannot tell its length passes this test.
  if (left != Stream::kUnknownLength && length > left) {
    // The record is cut short: the stream ends in its error.
    s.Skip(length);
    return;
  }
  Handle text = NewHandle(length);
  if (text == nullptr || *text == nullptr) {
    // No room for the text: it is dropped, and the reader stays in step.
    DisposeHandle(text);
    s.Skip(length);
    return;
  }
  // The block is locked so that it cannot move while the stream writes through the pointer.
  HLock(text);
  s.Read(*text, length);
  HUnlock(text);
  if (s.GetError() != noErr) {
    DisposeHandle(text);
    return;
  }
  // The member is set only after a full read, so it never holds half a text.
  mText = text;
}

void TextShape::WriteText(Stream& s) const {
  // No text is written as length 0. A text of 5 bytes makes a record of 2 + 4 + 5 = 11 bytes.
  const int32_t length = mText != nullptr ? GetHandleSize(mText) : 0;
  s << kVersion << length;
  if (length > 0) {
    HLock(mText);
    s.Write(*mText, length);
    HUnlock(mText);
  }
}
