#include "KeyFrameList.h"

#include <windows.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "EffectContext.h"
#include "Host.h"
#include "LException.h"
#include "SettingsStream.h"
#include "XTrackable.h"

namespace {
// Parameters that a track in a 3D container or a mask takes from its parent
// track: the trails and the placement in time that the parent sets.
bool IsInheritedParam(uint32_t id) {
  return id == 14 || id == 15 || id == 16 || id == 17 || id == 21 || id == 23;
}

// Limits a time to the effect, 0..1; a time that is not a number is 0.
float ClampTime(float t) {
  if (!(t >= 0.0f)) return 0.0f;
  return t > 1.0f ? 1.0f : t;
}

// Initial room of the keyframe array, in items.
const int32_t kInitialFrames = 4;
// Growth step of the clipboard handle.
const int32_t kClipboardGrowth = 512;
}  // namespace

KeyFrameList::KeyFrameList(EffectContext* context, KeyFrameTrack* track, Stream* stream)
    : ContextDependent(context), mFrames(nullptr), mTrack(track) {
  mFrames = new DynamicArray(DynamicArray::kPointerItemSize, kInitialFrames);
  if (stream != nullptr) {
    try {
      *stream >> *this;
    } catch (...) {
      DeleteAll();
      delete mFrames;
      throw;
    }
  }
}

KeyFrameList::~KeyFrameList() {
  DeleteAll();
  delete mFrames;
}

KeyFrame* KeyFrameList::GetFrameRef(int32_t index) const {
  return *static_cast<KeyFrame**>(mFrames->GetItemPtr(index));
}

float KeyFrameList::Now() const {
  const Host* host = GetHost();
  return float(host->GetPart()) / float(host->GetTotal());
}

int16_t KeyFrameList::DefaultKind() const { return GetHost()->GetPrefs().defaultInterpolation; }

void KeyFrameList::DeleteAll() {
  for (int32_t i = mFrames->GetCount(); i >= 1; --i) delete GetFrameRef(i);
  if (mFrames->GetCount() > 0) mFrames->RemoveItemsAt(mFrames->GetCount(), 1);
  mFrames->SetCurrent(0);
}

void KeyFrameList::Insert(KeyFrame* frame, int32_t index) {
  std::unique_ptr<KeyFrame> owned(frame);
  mFrames->InsertItemsAt(1, index, &frame);
  owned.release();
}

void KeyFrameList::Remove(int32_t index) {
  delete GetFrameRef(index);
  mFrames->RemoveItemsAt(1, index);
}

void KeyFrameList::AppendSlots(int32_t n) {
  if (n < 1) return;
  KeyFrame* const none = nullptr;
  mFrames->InsertItemsAt(n, GetCount() + 1, &none);
}

void KeyFrameList::SetFrameRef(int32_t index, KeyFrame* frame) {
  *static_cast<KeyFrame**>(mFrames->GetItemPtr(index)) = frame;
}

// ---- Evaluation ----

ParameterRecord KeyFrameList::InterpolateParam(uint32_t id) {
  if (IsInheritedParam(id) && mTrack != nullptr) {
    if (KeyFrameList* parent = mTrack->GetParentKeyFrameList()) return parent->InterpolateParam(id);
  }
  // Without a keyframe that uses the parameter the answer is its default as
  // the table gives it, inside its range or not.
  ParameterRecord out(id, uint16_t(DefaultKind()));
  ComputeParameter(Now(), id, out, 0.0f, true);
  return out;
}

void KeyFrameList::ComputeParameter(float time, uint32_t id, ParameterRecord& out, float excluded,
                                    bool includeAll) const {
  const int32_t count = GetCount();
  float first = 1.0f, last = 0.0f;
  for (int32_t i = 1; i <= count; ++i) {
    const float t = GetFrameRef(i)->GetTime();
    if (t < first) first = t;
    if (t > last) last = t;
  }
  if (first > last || time < first || time > last) return;

  const uint16_t kind = uint16_t(DefaultKind());
  const uint8_t type = GetParameterType(id);
  // Stored records are kept as read; a number evaluation takes from one is
  // held to the parameter's range (as a damaged or hostile stream may hold
  // anything), on an exact hit and at either end of a segment alike.
  auto take = [&](ParameterRecord& to, const ParameterRecord& stored) {
    to = stored;
    if (type != kParamColor) to.SetValue(ParameterValue(HoldStoredValue(id, stored.GetValue().GetFloat())));
  };
  ParameterRecord a(id, kind), b(id, kind);
  float ta = first, tb = last;
  for (int32_t i = 1; i <= count; ++i) {
    const KeyFrame* k = GetFrameRef(i);
    const ParameterRecord* rec = k->GetRecord(id);
    // A hosted plug-in's stored values are evaluated from the records kept.
    if (rec == nullptr && id > ParamDescription::kLastFixedId) rec = k->GetKeptRecord(id);
    if (rec == nullptr) continue;
    const float t = k->GetTime();
    if (!includeAll && t == excluded) continue;
    if (t == time) {
      take(out, *rec);
      return;
    }
    if (t > time && t <= tb) {
      take(b, *rec);
      tb = t;
    } else if (t < time && t >= ta) {
      take(a, *rec);
      ta = t;
    }
  }
  out = a;

  const bool curves = a.GetKind() == kInterpCurve || b.GetKind() == kInterpCurve;
  if (tb == ta || a.GetKind() == kInterpHold || time == ta) return;
  if (type == kParamColor && a.GetValue() == b.GetValue()) return;
  if (type != kParamColor && a.GetValue().GetFloat() == b.GetValue().GetFloat() && !curves) return;

  float fraction;
  if (a.GetKind() == kInterpCurve && b.GetKind() == kInterpCurve && type != kParamHCoord && type != kParamVCoord)
    fraction = CurveFraction(a, ta, b, tb, time);
  else
    fraction = (time - ta) / (tb - ta);
  out.InterpolateParameter(a, b, id, fraction);
}

// The parameter s at which the time along the Bezier curve through ta, the
// outgoing handle of a, the incoming handle of b and tb reaches the time.
float KeyFrameList::CurveFraction(const ParameterRecord& a, float ta, const ParameterRecord& b, float tb,
                                  float time) const {
  const float c2 = a.GetControlAbsolute(2, ta);
  const float c3 = b.GetControlAbsolute(3, tb);
  const float ca = 3.0f * (c2 - c3) - ta + tb;
  const float cb = 3.0f * (ta - 2.0f * c2 + c3);
  const float cc = 3.0f * (c2 - ta);
  const float epsilon = 0.025f / float(GetHost()->GetTotal());
  float s = 0.5f, low = 0.0f, high = 1.0f;
  for (int32_t i = 0; i < kMaxCurveHalvings; ++i) {
    const float d = ca * s * s * s + cb * s * s + cc * s + ta - time;
    if (!(std::fabs(d) > epsilon)) break;
    if (d < 0.0f) {
      low = s;
      s = s + (high - s) * 0.5f;
    } else {
      high = s;
      s = s - (s - low) * 0.5f;
    }
  }
  return s;
}

uint8_t KeyFrameList::IsChannelActive(float time) const {
  const int32_t count = GetCount();
  if (count == 0) return 0;
  float first = 1.0f, last = 0.0f;
  for (int32_t i = 1; i <= count; ++i) {
    const float t = GetFrameRef(i)->GetTime();
    if (t < first) first = t;
    if (t > last) last = t;
  }
  return first <= time && time <= last ? 1 : 0;
}

// ---- Keyframes ----

int32_t KeyFrameList::FindKeyFrame(float time, int32_t first) const {
  const int32_t count = GetCount();
  for (int32_t i = first < 1 ? 1 : first; i <= count; ++i)
    if (GetFrameRef(i)->GetTime() == time) return i;
  return 0;
}

int32_t KeyFrameList::MyClosestNeighbor(float time, int32_t count) const {
  if (count == 0) return 0;
  int32_t best = 1;
  float bestDistance = 1.0f;
  for (int32_t i = 1; i <= count; ++i) {
    const float d = std::fabs(time - GetFrameRef(i)->GetTime());
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

int32_t KeyFrameList::InsertIndex(float time, int32_t count) const {
  const int32_t n = MyClosestNeighbor(time, count);
  if (n == 0) return 1;
  return GetFrameRef(n)->GetTime() < time ? n + 1 : n;
}

int32_t KeyFrameList::AddKeyFrame(float time) {
  // A time past either end lands on that end; checking the limited time
  // keeps two keyframes from sharing it.
  const float stored = ClampTime(time);
  if (FindKeyFrame(stored, 1) != 0) return 0;
  const int32_t index = InsertIndex(time, GetCount());
  KeyFrame* frame = new KeyFrame(GetHost());
  frame->SetTime(stored);
  Insert(frame, index);
  return index;
}

void KeyFrameList::DeleteKeyFrame(float time, uint32_t id) {
  const int32_t k = FindKeyFrame(time, 1);
  if (k == 0) return;
  if (id == 0)
    Remove(k);
  else
    GetFrameRef(k)->SetParameterInterpolation(id, 0);
}

void KeyFrameList::DeleteSelectedKeyFrames(uint32_t id) {
  for (int32_t i = GetCount(); i >= 1; --i) {
    KeyFrame* k = GetFrameRef(i);
    if (!k->GetSelected()) continue;
    if (id == 0)
      Remove(i);
    else
      k->SetParameterInterpolation(id, 0);
  }
}

int32_t KeyFrameList::ActivateParam(uint32_t id, float time, int16_t kind) {
  int32_t k = FindKeyFrame(time, 1);
  if (k == 0) k = AddKeyFrame(time);
  if (k == 0) k = FindKeyFrame(ClampTime(time), 1);
  KeyFrame* frame = GetFrameRef(k);
  if (!frame->GetParameterUsed(id)) {
    frame->SetParameterInterpolation(id, kind);
    if (ParameterRecord* rec = frame->GetRecord(id)) {
      const uint16_t lock = rec->GetLock();
      ComputeParameter(time, id, *rec, frame->GetTime(), false);
      rec->SetLock(lock);
      rec->SetKind(uint16_t(kind));
    }
  }
  return k;
}

uint8_t KeyFrameList::GetParameterUsed(int32_t index, uint32_t id) const {
  return GetCount() == 0 ? 0 : GetFrameRef(index)->GetParameterUsed(id);
}

uint16_t KeyFrameList::GetParameterInterpolation(uint32_t id, int32_t index) const {
  return GetCount() == 0 ? 0 : uint16_t(GetFrameRef(index)->GetParameterInterpolation(id));
}

void KeyFrameList::SetParameterInterpolation(int32_t index, uint32_t id, uint16_t kind) {
  if (GetCount() != 0) GetFrameRef(index)->SetParameterInterpolation(id, int16_t(kind));
}

float KeyFrameList::GetFrameParam(int32_t index, uint32_t id) const {
  if (index != 0 && GetFrameRef(index)->GetParameterUsed(id)) return GetFrameRef(index)->GetParam(id);
  return GetDefFloat(id);
}

uint32_t KeyFrameList::GetOption(uint32_t key) const {
  return mTrack != nullptr ? mTrack->GetActionOption(key) : 0;
}

void KeyFrameList::ResetTrack() {
  // The two empty keyframes are made and given their places before any
  // keyframe goes, so a refused allocation leaves the list as it was.
  std::unique_ptr<KeyFrame> first(new KeyFrame(GetHost()));
  std::unique_ptr<KeyFrame> last(new KeyFrame(GetHost()));
  first->SetTime(0.0f);
  last->SetTime(1.0f);
  const int32_t old = GetCount();
  AppendSlots(2);
  SetFrameRef(old + 1, first.release());
  SetFrameRef(old + 2, last.release());
  for (int32_t i = old; i >= 1; --i) delete GetFrameRef(i);
  if (old > 0) mFrames->RemoveItemsAt(old, 1);
}

void KeyFrameList::ResetParam(uint32_t id) {
  if (id == 0) {
    ResetTrack();
    return;
  }
  for (int32_t i = 1; i <= GetCount(); ++i) {
    KeyFrame* k = GetFrameRef(i);
    if (k->GetParameterUsed(id)) k->FlipParameterUsed(id);
  }
}

void KeyFrameList::ResetSelectedParam(uint32_t id) {
  for (int32_t i = 1; i <= GetCount(); ++i) {
    KeyFrame* k = GetFrameRef(i);
    if (!k->GetSelected()) continue;
    if (id == 0)
      k->ResetParameters();
    else if (k->GetParameterUsed(id))
      k->PutRecord(ParameterRecord(id, uint16_t(DefaultKind())));
  }
}

void KeyFrameList::DeselectAllKeyFrames() {
  for (int32_t i = 1; i <= GetCount(); ++i) GetFrameRef(i)->SetSelected(0);
}

int32_t KeyFrameList::GetSelected() const {
  for (int32_t i = 1; i <= GetCount(); ++i)
    if (GetFrameRef(i)->GetSelected()) return i;
  return 0;
}

// ---- Clipboard ----

uint32_t KeyFrameList::WriteSelection(Handle* out, uint32_t id) {
  if (GetSelected() == 0) return kNothingWrittenFlavor;
  if (out == nullptr) return kKeyFrameFlavor;
  KeyFrameList copies(GetContext(), mTrack, nullptr);
  for (int32_t i = 1; i <= GetCount(); ++i) {
    const KeyFrame* k = GetFrameRef(i);
    if (k->GetSelected() && (id == 0 || k->GetParameterUsed(id)))
      copies.Insert(new KeyFrame(*k), copies.GetCount() + 1);
  }
  // A clipboard that could not be written whole holds nothing to paste, and
  // the caller's handle stays as it was.
  const OSErr err = WriteWholeRecord(out, kClipboardGrowth, [&](Stream& s) { s << copies; });
  return err == noErr ? kKeyFrameFlavor : kNothingWrittenFlavor;
}

void KeyFrameList::PasteHandle(Handle handle, uint32_t id) {
  KeyFrameList clip(GetContext(), mTrack, nullptr);
  OSErr err;
  {
    StreamInHandle<BigEndian> stream(handle);
    stream >> clip;
    err = stream.GetError();
  }
  if (err != noErr) {
    // A clipboard that did not read whole (a refused version, a cut or
    // damaged record) pastes nothing: its keyframes could be plausible but
    // wrong. The selection is cleared as for any paste.
    DeselectAllKeyFrames();
    return;
  }

  // First everything that can fail, on keyframes of the paste's own: the
  // copies of whole keyframes; for one parameter, working copies of the
  // keyframes it goes into and new keyframes for the times without one.
  // The list changes only once they are all made and the array has room for
  // the new keyframes.
  std::vector<std::unique_ptr<KeyFrame>> added;
  std::vector<std::pair<int32_t, std::unique_ptr<KeyFrame>>> changed;
  auto addedAt = [&](float t) -> KeyFrame* {
    for (const auto& k : added)
      if (k->GetTime() == t) return k.get();
    return nullptr;
  };
  int32_t beeps = 0;
  const float now = Now();
  float base = 0.0f;
  for (int32_t i = 1; i <= clip.GetCount(); ++i) {
    const KeyFrame* source = clip.GetFrameRef(i);
    if (id != 0 && !source->GetParameterUsed(id)) continue;
    if (i == 1) base = source->GetTime();
    // Keyframes that would fall past either end land on it.
    const float t = ClampTime(now + (source->GetTime() - base));
    if (id == 0) {
      if (FindKeyFrame(t, 1) != 0 || addedAt(t) != nullptr) {
        ++beeps;
        continue;
      }
      std::unique_ptr<KeyFrame> copy(new KeyFrame(*source));
      copy->SetTime(t);
      copy->SetSelected(1);
      added.push_back(std::move(copy));
      continue;
    }
    KeyFrame* target = addedAt(t);
    if (target == nullptr) {
      if (const int32_t k = FindKeyFrame(t, 1)) {
        for (const auto& c : changed)
          if (c.first == k) target = c.second.get();
        if (target == nullptr) {
          std::unique_ptr<KeyFrame> copy(new KeyFrame(*GetFrameRef(k)));
          copy->SetSelected(0);
          target = copy.get();
          changed.emplace_back(k, std::move(copy));
        }
      } else {
        std::unique_ptr<KeyFrame> fresh(new KeyFrame(GetHost()));
        fresh->SetTime(t);
        target = fresh.get();
        added.push_back(std::move(fresh));
      }
    }
    if (!target->GetParameterUsed(id)) target->SetParameterInterpolation(id, DefaultKind());
    if (ParameterRecord* rec = target->GetRecord(id)) *rec = *source->GetRecord(id);
  }
  const int32_t old = GetCount();
  AppendSlots(int32_t(added.size()));

  // Nothing below can fail.
  for (int32_t i = 1; i <= old; ++i) GetFrameRef(i)->SetSelected(0);
  for (auto& c : changed) {
    delete GetFrameRef(c.first);
    SetFrameRef(c.first, c.second.release());
  }
  int32_t count = old;
  for (auto& k : added) {
    // Whole keyframes go at the end; new keyframes of one parameter where
    // AddKeyFrame puts them.
    const int32_t index = id == 0 ? count + 1 : InsertIndex(k->GetTime(), count);
    for (int32_t j = count; j >= index; --j) SetFrameRef(j + 1, GetFrameRef(j));
    SetFrameRef(index, k.release());
    ++count;
  }
  if (id == 0 && !added.empty()) SetCurrent(GetCount());
  for (int32_t b = 0; b < beeps; ++b) SysBeep(30);
}

// ---- The list record ----

Stream& operator<<(Stream& s, const KeyFrameList& list) {
  s << KeyFrameList::kVersion;
  s << int16_t(list.GetCount());
  s << int16_t(list.GetCurrent());
  for (int32_t i = 1; i <= list.GetCount(); ++i) s << *list.GetFrameRef(i);
  return s;
}

Stream& operator>>(Stream& s, KeyFrameList& list) {
  list.Read(s);
  return s;
}

void KeyFrameList::Read(Stream& s) {
  DeleteAll();
  VersionSetter vs(s, kVersion);
  if (!vs.Validate(this)) return;
  const int16_t version = s.GetCurrentVersion();
  int16_t count = 0, current = 0;
  s >> count >> current;
  if (version == 2) s.Skip(3);
  if (version == 1) {
    int16_t ignored;
    s >> ignored;
  }
  for (int32_t i = 1; i <= count && s.GetError() == noErr; ++i) {
    KeyFrame* frame = new KeyFrame(GetHost());
    Insert(frame, i);
    s >> *frame;
    frame->ConvertTime(GetContext()->FrameGrid());
  }
  // A current index that names no keyframe is none.
  SetCurrent(current >= 0 && current <= GetCount() ? current : 0);
}

// ---- The evaluated frame ----

MetaFrame::MetaFrame(Host* editorHost, KeyFrameList* source)
    : KeyFrame(editorHost), mSource(source), mOwnerThread(GetCurrentThreadId()), mCacheLock(SRWLOCK_INIT) {}

void MetaFrame::ResetFrame(KeyFrameList* source) {
  AcquireSRWLockExclusive(&mCacheLock);
  mSource = source;
  mOwnerThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
  ResetParameters();
  ReleaseSRWLockExclusive(&mCacheLock);
}

void MetaFrame::Store(const ParameterRecord& rec) {
  AcquireSRWLockExclusive(&mCacheLock);
  try {
    PutRecord(rec);
  } catch (...) {
    ReleaseSRWLockExclusive(&mCacheLock);
    throw;
  }
  ReleaseSRWLockExclusive(&mCacheLock);
}

ParameterValue MetaFrame::Fetch(uint32_t id) {
  if (GetCurrentThreadId() == mOwnerThread.load(std::memory_order_relaxed)) {
    // Only this thread writes, so it reads without the lock.
    if (const ParameterRecord* cached = GetRecord(id)) return cached->GetValue();
    if (mSource == nullptr) return GetDefValue(id);
    const ParameterRecord rec = mSource->InterpolateParam(id);
    Store(rec);
    return rec.GetValue();
  }
  AcquireSRWLockShared(&mCacheLock);
  const ParameterRecord* cached = GetRecord(id);
  const bool found = cached != nullptr;
  const ParameterValue value = found ? cached->GetValue() : ParameterValue(0.0f);
  KeyFrameList* source = mSource;
  ReleaseSRWLockShared(&mCacheLock);
  if (found) return value;
  if (source == nullptr) return GetDefValue(id);
  return source->InterpolateParam(id).GetValue();
}

float MetaFrame::GetParam(uint32_t id) { return Fetch(id).GetFloat(); }

Pix32 MetaFrame::GetParamPix32(uint32_t id) { return Pix32(Fetch(id).GetColor()); }

void MetaFrame::SetParamFloat(uint32_t id, float value) {
  ParameterRecord rec(id, uint16_t(DefaultKind()));
  rec.SetValue(ParameterValue(value));
  Store(rec);
}

void MetaFrame::Prefetch(const uint32_t* ids, int32_t count) {
  for (int32_t i = 0; i < count; ++i) (void)Fetch(ids[i]);
}
