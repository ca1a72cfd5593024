// An ordered list of tracks: the effect's own tracks (held by the effect
// context), the children of a 3D container, the tracks of a mask and the
// filter tracks of a channel or an image owner. Track 1 is the top of the
// stack: the list renders from the last track to the first, so track 1 is
// drawn last, over the others.
//
// The list holds one reference of each track (BaseTrack::AddRef and
// ReleaseRef): inserting an existing track takes one, removing it drops one.
// A track made by the list (AddTrack, Read) gives the list the reference it
// was made with.
//
// The track-list record, big-endian:
//   int16   version (2 written; 1..2 read)
//   int16   count
//   int16   current (the first selected track, else the count; not used
//           when read)
//   per track: uint32 its type 'shap', 'filt' or 'cont' (version 2 only),
//           then the track's own record
// A version-1 list has no type codes: its tracks are shape tracks, or filter
// tracks when the reader says so; a shape track of shape type 5 after the
// first becomes a mask track of the track before it.
#pragma once

#include <cstdint>

#include "ContextDependent.h"
#include "DynamicArray.h"
#include "KeyFrameList.h"
#include "RenderTreeNode.h"

class BaseTrack;
class PixMapOwner;
class PixWorld;
class Stream;

class EffectTrackList : public ContextDependent, public NodeTrackList {
 public:
  static const int16_t kVersion = 2;
  // The shape type that old lists stored for a mask of the track before.
  static const uint8_t kOldMaskShapeType = 5;

  // A list that draws into the owner's image, held by the parent track (null
  // for a list no track holds); with a stream it reads its record from it.
  EffectTrackList(EffectContext* context, PixMapOwner* owner, Stream* stream, BaseTrack* parent);
  // Releases every track.
  ~EffectTrackList() override;
  EffectTrackList(const EffectTrackList&) = delete;
  EffectTrackList& operator=(const EffectTrackList&) = delete;

  // ---- What the document tree uses ----
  int16_t CountTracks() const override;
  // The track at the position (1..count), null outside.
  RenderTreeNode* GetTrackNode(int32_t position) const override;
  // Takes the track at the position out and releases it; nothing outside
  // 1..count.
  void RemoveFromList(int32_t position) override;
  // True before the first and from the last track on; between two tracks
  // false when both are locked.
  bool CanInsertTracks(int32_t position) const override;
  // Inserts the tracks of a clipboard handle (a root record) after the
  // position (at most the count), gives them to this list and sets their
  // selected and locked flags to the flag. A clipboard that does not read
  // whole inserts nothing; so does a refused allocation, which throws. The
  // effect's duration stays as it is.
  void InsertTracks(int32_t position, Handle tracks, bool select) override;
  // Copies the selected tracks (also those inside unselected tracks' lists):
  // one track with selected keyframes copies those keyframes ('VEkf'); else
  // the tracks go into *out as a root record (a new handle when *out is
  // null) and the answer is their type, or 'VTrv' for tracks of different
  // types. '????' when nothing was copied; *out changes only when something
  // was written whole.
  uint32_t WriteSelection(Handle* out) override;

  // ---- Records ----
  // Replaces the tracks by those of a track-list record. In a version-1
  // record the tracks are filter tracks when filterTracks is set. Stops at
  // the first error of the stream (an unknown type code is error 5); the
  // tracks read whole before it stay.
  Stream& Read(Stream& s, bool filterTracks);
  friend Stream& operator<<(Stream& stream, const EffectTrackList& list);
  // The record of an empty list, written for an owner that has no list (no
  // memory could be had for one).
  static void WriteEmpty(Stream& s);

  // ---- Editing ----
  // Makes a new track of the type ('shap', 'filt' or 'cont'; another type
  // throws 'asrt'), its action id being the shape type of a shape track and
  // the filter id of a filter track; resets it, selects it and inserts it at
  // the position (after the last when the position is above the count).
  // Other tracks keep their selection. A refused allocation throws with the
  // list as it was.
  void AddTrack(uint32_t type, uint32_t actionId, uint32_t position);
  // Inserts an existing track at the position and takes a reference to it;
  // throws -108 with nothing changed when the list cannot grow.
  void InsertInList(BaseTrack* track, uint32_t position);
  // Releases every track, from the last to the first; the list is empty
  // afterwards.
  void RemoveAllTracks();
  // Appends the selected tracks of this list, and of the lists of its
  // unselected tracks, to the destination; answers their common type, 'VTrv'
  // when they differ, '????' when none was added.
  uint32_t AddSelectedTracks(EffectTrackList* destination);
  // Selects or deselects every track.
  void SetSelected(bool selected);

  // ---- Rendering ----
  // Renders the tracks into the owner's image, from the last to the first.
  void Process();
  // Passes the value to every track's ResizeFrames, first to last.
  void ResizeFrames(uint8_t keep);
  // Every shape track loads its preview frames again.
  void LoadPreview();
  // The owner's image: what the tracks draw into (no owner throws 'nilP').
  PixWorld& GetDestPixMap() const;

  // ---- The starting effects ----
  // Every track back to its starting keyframes, only the first selected.
  void EmptyEffect();
  // The starting transition between two sources (the first two tracks move
  // in from the sides), made with linear interpolation whatever the
  // preference, which is put back afterwards. Only the first track selected.
  void DefaultEffect();

  // ---- Accessors ----
  // The track at the position (1..count), null outside.
  BaseTrack* GetBaseTrack(int16_t position) const;
  // The keyframes of the track at the position; null when there is none.
  KeyFrameList* GetKeyFrameList(int16_t position) const;
  // The first selected track; the count when none is selected.
  int16_t GetCurrent() const;
  // The evaluated frame the list's tracks share: a track binds it to its
  // keyframes before it draws.
  MetaFrame& GetMetaFrame() { return mMetaFrame; }
  PixMapOwner* GetOwner() const { return mOwner; }
  void SetOwner(PixMapOwner* owner) { mOwner = owner; }
  BaseTrack* GetParentTrack() const { return mParentTrack; }
  void SetParentTrack(BaseTrack* parent) { mParentTrack = parent; }

 private:
  // Makes a track of the type, reading its record when a stream is given;
  // null for a type that is not a track's.
  BaseTrack* MakeTrack(uint32_t type, uint32_t actionId, Stream* stream);
  // Puts a track the list already owns a reference of at the position;
  // releases it and throws when the list cannot grow.
  void Adopt(BaseTrack* track, int32_t position);

  MetaFrame mMetaFrame;
  PixMapOwner* mOwner;
  BaseTrack* mParentTrack;
  DynamicArray mTracks;
};
