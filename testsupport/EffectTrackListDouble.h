// The track list of the tests until the real one is built: it keeps its
// tracks as bare tree nodes (a type code and an action id each) and records
// what its owners ask of it (TrackListDoubleRecords.h), so that the effect
// context, the image owners and the render tree can be tested through it. Its
// record is the track list's own frame (int16 version 1..2 through
// VersionSetter, int16 count, int16 current, then per track the type code in
// version 2) with one byte, the action id, standing in for each track's
// record; an unknown type code stops the reader with error 5.
//
// It defines members of EffectTrackList and EffectTrack: include it in exactly
// one source file of a test or benchmark program.
#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "SettingsStream.h"
#include "TrackListDoubleRecords.h"

namespace TrackListDouble {

inline void ReadList(EffectTrackList* list, Stream& s) {
  ListRecordDouble& r = Of(list);
  r.tracks.clear();
  VersionSetter version(s, 2);
  if (!version.Validate(list)) return;
  int16_t count = 0, current = 0;
  s >> count >> current;
  for (int32_t i = 1; i <= count && s.GetError() == noErr; ++i) {
    uint32_t type = kShapeTrackFlavor;
    if (s.GetCurrentVersion() == 2) s >> type;
    if (type != kShapeTrackFlavor && type != kFilterTrackFlavor && type != kContainerTrackFlavor) {
      s.SetError(kRecordRefusedErr);
      return;
    }
    uint8_t action = 0;
    s >> action;
    if (s.GetError() == noErr) r.tracks.emplace_back(new TrackNodeDouble(type, action));
  }
}

}  // namespace TrackListDouble

EffectTrackList::EffectTrackList(EffectContext* context, PixMapOwner* owner, Stream* stream, BaseTrack* parent)
    : ContextDependent(context) {
  if (TrackListDouble::Counts().failNext > 0) {
    --TrackListDouble::Counts().failNext;
    throw std::bad_alloc();
  }
  TrackListDouble::ListRecordDouble& r = TrackListDouble::Lists()[this];
  r = TrackListDouble::ListRecordDouble();
  r.context = context;
  r.owner = owner;
  r.parent = parent;
  r.givenStream = stream != nullptr;
  ++TrackListDouble::Counts().made;
  if (stream != nullptr) TrackListDouble::ReadList(this, *stream);
}

EffectTrackList::~EffectTrackList() {
  TrackListDouble::Lists().erase(this);
  ++TrackListDouble::Counts().destroyed;
}

int16_t EffectTrackList::CountTracks() const { return int16_t(TrackListDouble::Of(this).tracks.size()); }

RenderTreeNode* EffectTrackList::GetTrackNode(int32_t position) const {
  auto& tracks = TrackListDouble::Of(this).tracks;
  return position >= 1 && position <= int32_t(tracks.size()) ? tracks[size_t(position - 1)].get() : nullptr;
}

void EffectTrackList::RemoveFromList(int32_t position) {
  auto& tracks = TrackListDouble::Of(this).tracks;
  if (position >= 1 && position <= int32_t(tracks.size())) tracks.erase(tracks.begin() + (position - 1));
}

bool EffectTrackList::CanInsertTracks(int32_t) const { return true; }

void EffectTrackList::InsertTracks(int32_t, Handle, bool) {}

uint32_t EffectTrackList::WriteSelection(Handle*) { return FourCC("????"); }

void EffectTrackList::AddTrack(uint32_t type, uint32_t actionId, uint32_t position) {
  TrackListDouble::ListRecordDouble& r = TrackListDouble::Of(this);
  r.calls.push_back("AddTrack " + TrackListDouble::TypeName(type) + " " + std::to_string(actionId) + " " +
                    std::to_string(position));
  std::unique_ptr<TrackListDouble::TrackNodeDouble> track(
      new TrackListDouble::TrackNodeDouble(type, uint8_t(actionId)));
  track->SetSelected(true);
  const size_t at = position < 1 ? 0 : std::min<size_t>(position - 1, r.tracks.size());
  r.tracks.insert(r.tracks.begin() + ptrdiff_t(at), std::move(track));
}

void EffectTrackList::RemoveAllTracks() {
  TrackListDouble::ListRecordDouble& r = TrackListDouble::Of(this);
  r.calls.push_back("RemoveAllTracks");
  r.tracks.clear();
}

void EffectTrackList::Process() {
  TrackListDouble::ListRecordDouble& r = TrackListDouble::Of(this);
  r.calls.push_back("Process");
  r.cursorInProcess = GetCursor();
  if (TrackListDouble::Counts().processHook != nullptr) TrackListDouble::Counts().processHook(this);
}

void EffectTrackList::ResizeFrames(uint8_t value) {
  TrackListDouble::Of(this).calls.push_back("ResizeFrames " + std::to_string(value));
}

void EffectTrackList::EmptyEffect() {
  TrackListDouble::ListRecordDouble& r = TrackListDouble::Of(this);
  r.calls.push_back("EmptyEffect");
  for (size_t i = 0; i < r.tracks.size(); ++i) r.tracks[i]->SetSelected(i == 0);
}

void EffectTrackList::DefaultEffect() {
  TrackListDouble::ListRecordDouble& r = TrackListDouble::Of(this);
  r.calls.push_back("DefaultEffect");
  for (size_t i = 0; i < r.tracks.size(); ++i) r.tracks[i]->SetSelected(i == 0);
}

Stream& operator<<(Stream& s, const EffectTrackList& list) {
  const TrackListDouble::ListRecordDouble& r = TrackListDouble::Of(&list);
  s << int16_t(2) << int16_t(r.tracks.size()) << TrackListDouble::Current(r);
  for (const auto& t : r.tracks) s << t->type << t->action;
  return s;
}

void EffectTrack::ResetTrackCounters() { ++TrackListDouble::Counts().counterResets; }
