/*
 * Turns a described effect into live engine tracks and then into the bytes of its settings stream.
 * Settings makes a context on the host, Build replaces the context's tracks with the described
 * ones, and the filled context is streamed into a handle whose contents are copied out. Whatever
 * cannot be made throws from the depth where it is noticed, and Settings turns that into an error
 * text and empty bytes. Tracks, slots, faces and keyframes are all numbered from 1.
 */
#include "EffectBuilder.h"

#include <new>

#include "BaseFilter.h"
#include "BaseMedia.h"
#include "BaseShape.h"
#include "Channel.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "KeyFrame.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "LibraryHost.h"
#include "MemoryMgr.h"
#include "ParameterRecord.h"
#include "SettingsStream.h"
#include "SystemInfo.h"

namespace EffectBuilder {

namespace {

using EffectScript::Effect;
using EffectScript::Key;
using EffectScript::Slot;
using EffectScript::Track;

// The track's keyframes become the described keys; a slot without keys
// keeps the two empty keyframes of a new track, at the start and the end.
void PlaceKeys(KeyFrameList& list, const std::vector<Key>& keys, int32_t duration) {
  if (keys.empty()) return;
  while (list.GetCount() > 0) list.DeleteKeyFrame(list.GetFrameRef(list.GetCount())->GetTime(), 0);
  for (const Key& k : keys) {
    // A key's time is its share of the whole duration: frame 15 of 60 lands at 0.25. The duration
    // must not be zero.
    const int32_t index = list.AddKeyFrame(float(k.frame / double(duration)));
    // Index 0 means that no keyframe was made, since the list counts from 1.
    if (index == 0) throw LException(err_AssertFailed);
    KeyFrame* frame = list.GetFrameRef(index);
    for (const EffectScript::Value& v : k.values) {
      // The kind belongs to the key, so all values of one key share it.
      ParameterRecord record(v.id, k.kind);
      record.SetValue(ParameterValue::FromBits(v.bits));
      frame->PutRecord(record);
    }
  }
}

void SetOptions(TrackAction& action, const std::vector<EffectScript::Option>& options) {
  for (const EffectScript::Option& o : options) action.GetOptions().SetOption(o.key, o.value);
}

void AddSlot(EffectTrackList& list, const Slot& slot, int32_t position, int32_t duration) {
  list.AddTrack(kFilterTrackFlavor, slot.filter, uint32_t(position));
  // The new track is fetched back by the position it was just added at, which therefore has to fit
  // in 16 bits.
  FilterTrack* track = dynamic_cast<FilterTrack*>(list.GetBaseTrack(int16_t(position)));
  // A slot that could not be made stands in as the empty slot (id 0).
  if (track == nullptr || track->GetFilter() == nullptr || track->GetFilter()->GetFilterId() != slot.filter)
    throw LException(memFullErr);
  SetOptions(*track->GetFilter(), slot.options);
  PlaceKeys(*track->GetKeyFrameList(), slot.keys, duration);
}

BaseMedia* MakeMedium(EffectContext& context, const EffectScript::Picture& p) {
  const UseAlpha key = p.keepAlpha ? kKeepAlpha : kMakeOpaque;
  if (p.kind == EffectScript::Picture::kColor) {
    BaseMedia* m = new SolidColorMedia(&context, Pix32::FromValue(p.color));
    m->SetKeyType(key);
    return m;
  }
  // Sources are numbered from 0 and the media kinds they map to from 3, so source 1 asks for kind
  // 4.
  return BaseMedia::Create(&context, uint8_t(3 + p.source), key);
}

void AddShapeTrack(EffectContext& context, EffectTrackList& list, const Track& t, int32_t position,
                   int32_t duration) {
  list.AddTrack(kShapeTrackFlavor, t.shape, uint32_t(position));
  EffectTrack* track = dynamic_cast<EffectTrack*>(list.GetBaseTrack(int16_t(position)));
  if (track == nullptr || track->GetShape() == nullptr) throw LException(memFullErr);
  BaseShape& shape = *track->GetShape();
  // This comes before the face count is read, because the count depends on it; the channels and
  // the check of the described faces both use that count.
  shape.SetOneChannel(t.faceEach ? 0 : 1);
  track->GetChannelList().ChangeChannelCount(shape.GetFaceCount());
  // A face the shape does not have would show nothing: the description is
  // wrong, not quietly shortened.
  for (const EffectScript::Face& f : t.faces) {
    if (f.number > shape.GetFaceCount()) {
      throw Fault{std::to_string(t.line) + ": face " + std::to_string(f.number) + " is not a face of the shape, which has " +
                  std::to_string(shape.GetFaceCount()) + (t.faceEach ? "" : " (\"faces each\" gives each its own)")};
    }
  }
  // Face 1 shows the first picture unless the description names another;
  // the faces after it show what the face before them shows.
  EffectScript::Picture shown;
  // With three faces and only face 2 described, face 1 gets the default picture and faces 2 and 3
  // get that of face 2. Each face gets a medium of its own, even when the picture is the same.
  for (int16_t n = 1; n <= track->GetChannelList().GetCount(); ++n) {
    for (const EffectScript::Face& f : t.faces) {
      if (f.number == n) shown = f.picture;
    }
    Channel* channel = track->GetChannelList().GetChannel(n);
    if (channel == nullptr) throw LException(memFullErr);
    channel->GetMediaNode()->SetMedia(MakeMedium(context, shown));
  }
  SetOptions(shape, t.slot.options);
  PlaceKeys(*track->GetKeyFrameList(), t.slot.keys, duration);
  EffectTrackList* own = shape.GetFilterList();
  // A shape without a filter list is an error only if the description gives it filters.
  if (own == nullptr && !t.filters.empty()) throw LException(memFullErr);
  for (size_t i = 0; i < t.filters.size(); ++i) AddSlot(*own, t.filters[i], int32_t(i + 1), duration);
  if (own != nullptr) own->SetSelected(false);
}

}  // namespace

// The old tracks go first, so a throw midway leaves the context with just the tracks made so far.
void Build(const Effect& effect, EffectContext& context) {
  EditorHost* host = context.GetEditorHost();
  host->InitTotal(effect.duration);
  EffectTrackList* list = context.GetTrackList();
  if (list == nullptr) throw LException(memFullErr);
  list->RemoveAllTracks();
  for (size_t i = 0; i < effect.tracks.size(); ++i) {
    const Track& t = effect.tracks[i];
    if (t.kind == Track::kFilter) AddSlot(*list, t.slot, int32_t(i + 1), effect.duration);
    else AddShapeTrack(context, *list, t, int32_t(i + 1), effect.duration);
  }
  // As the starting effect leaves it: the top track is the current one.
  list->SetSelected(false);
  // An effect without tracks has no top track, and nothing is selected then.
  if (BaseTrack* top = list->GetBaseTrack(1)) top->SetSelected(true);
  Str255 name;
  c2pstrcpy(name, effect.name.c_str());
  context.SetEffectName(name);
}

Bytes Settings(LibraryHost& host, const Effect& effect, std::string& error) {
  Bytes bytes;
  Handle h = nullptr;
  // Alerts left from an earlier build would otherwise be blamed on this one.
  host.ClearAlerts();
  try {
    EffectContext context(&host, false);
    Build(effect, context);
    StreamOutHandle<BigEndian> out(h, 512);
    out << context;
    // The handle is read only after the stream has closed without error, and its bytes are copied
    // because it is disposed of below.
    if (out.Close() == noErr && h != nullptr) bytes.assign(*h, *h + GetHandleSize(h));
    else error = "the settings could not be written";
  } catch (const LException& e) {
    error = "the engine refused the effect (error " + std::to_string(e.GetErrorCode()) + ")";
    bytes.clear();
  } catch (const std::bad_alloc&) {
    error = "the engine refused the effect (no memory)";
    bytes.clear();
  } catch (const Fault& fault) {
    error = "line " + fault.what;
    bytes.clear();
  }
  // Declared outside the try block, the handle is released here after a throw as well.
  if (h != nullptr) DisposeHandle(h);
  // An alert rejects even a finished stream. If the bytes are already empty, the earlier error
  // text stays.
  if (!bytes.empty() && !host.Alerts().empty()) {
    error = "the engine posted alert " + std::to_string(host.Alerts().front()) + " while it built the effect";
    bytes.clear();
  }
  return bytes;
}

}  // namespace EffectBuilder
