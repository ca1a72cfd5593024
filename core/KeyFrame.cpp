/*
 * Stores, edits and serialises the parameter records of one keyframe. An entry in mParams is what
 * marks a parameter as set, so setting kind 0 erases it. When a record is locked,
 * SetParameterInterpolation and SetParamValue carry the change along the ring linked by the global
 * table. Reading takes the header fields, then the record list in the layout of its version, and
 * only a completely read list goes on to the conversions of old values and lock groups.
 */
#include "KeyFrame.h"

#include <cmath>

#include "LException.h"
#include "RenderServices.h"
#include "SettingsStream.h"
#include "UserPrefs.h"

namespace {
// No lock ring of the table is longer than this; a walk stops here even if
// rows were ever linked into a loop that does not come back to its start.
const int kMaxRingSteps = 64;
}  // namespace

KeyFrame::KeyFrame(RenderServices* host)
    : HostDependent(host), mSelected(0), mReserved(0), mLockGroups(kNewLockGroups), mTime(0.5f) {}

KeyFrame::KeyFrame(const KeyFrame& other)
    : HostDependent(other),
      ParamDescriptionOwner(other),
      mSelected(other.mSelected),
      mReserved(other.mReserved),
      mLockGroups(other.mLockGroups),
      mTime(other.mTime) {
  // Assignment, not the record's copy constructor, so the controls come along.
  for (const auto& p : other.mParams) mParams[p.first] = p.second;
  for (const auto& p : other.mKept) mKept[p.first] = p.second;
}

KeyFrame::~KeyFrame() = default;

// Follows the links of the table, not of mParams, so f may add or erase records during the walk.
// In a ring a, b, c that leads back to a, a walk from a calls f for b and c.
template <typename F>
void KeyFrame::WalkRing(uint32_t id, F f) const {
  uint32_t m = GetMasterParamNo(id);
  for (int step = 0; m != 0 && m != id && step < kMaxRingSteps; ++step) {
    f(m);
    m = GetMasterParamNo(m);
  }
}

float KeyFrame::GetParam(uint32_t id) { return GetParamValue(id).GetFloat(); }

Pix32 KeyFrame::GetParamPix32(uint32_t id) { return Pix32(GetParamValue(id).GetColor()); }

// An unset parameter gives a default-constructed value, not the table's default. GetParam and
// GetParamPix32 read through this virtual method, so an override changes them too.
ParameterValue KeyFrame::GetParamValue(uint32_t id) {
  auto it = mParams.find(id);
  return it == mParams.end() ? ParameterValue() : it->second.GetValue();
}

ParameterRecord* KeyFrame::GetRecord(uint32_t id) {
  auto it = mParams.find(id);
  return it == mParams.end() ? nullptr : &it->second;
}

const ParameterRecord* KeyFrame::GetRecord(uint32_t id) const {
  auto it = mParams.find(id);
  return it == mParams.end() ? nullptr : &it->second;
}

int16_t KeyFrame::GetParameterInterpolation(uint32_t id) const {
  auto it = mParams.find(id);
  return it == mParams.end() ? 0 : int16_t(it->second.GetKind());
}

void KeyFrame::SetParameterInterpolation(uint32_t id, int16_t kind) {
  ParameterRecord* rec = GetRecord(id);
  if (kind == 0) {
    if (!rec) return;
    if (rec->GetLock() != 0) WalkRing(id, [this](uint32_t m) { mParams.erase(m); });
    mParams.erase(id);
    return;
  }
  if (!rec) {
    rec = &mParams.emplace(id, ParameterRecord(id, uint16_t(kind))).first->second;
    // A new record takes its lock from the table. If a ring member already set is unlocked, the
    // newcomer joins unlocked; otherwise its default lock would overwrite the kinds of the others
    // below.
    if (rec->GetLock() != 0) {
      bool unlockedMember = false;
      WalkRing(id, [&](uint32_t m) {
        auto it = mParams.find(m);
        if (it != mParams.end() && it->second.GetLock() == 0) unlockedMember = true;
      });
      if (unlockedMember) {
        rec->SetKind(uint16_t(kind));
        rec->SetLock(0);
        return;
      }
    }
  }
  rec->SetKind(uint16_t(kind));
  if (rec->GetLock() != 0) {
    WalkRing(id, [&](uint32_t m) {
      auto it = mParams.find(m);
      if (it == mParams.end()) it = mParams.emplace(m, ParameterRecord(m, uint16_t(kind))).first;
      it->second.SetKind(uint16_t(kind));
    });
  }
}

void KeyFrame::ActivateParam(uint32_t id, int16_t kind) {
  auto it = mParams.find(id);
  if (it == mParams.end()) it = mParams.emplace(id, ParameterRecord(id, uint16_t(kind))).first;
  it->second.SetKind(uint16_t(kind));
}

void KeyFrame::FlipParameterUsed(uint32_t id) {
  SetParameterInterpolation(id, GetParameterUsed(id) ? 0 : DefaultKind());
}

void KeyFrame::SetAssistParam(uint32_t id, float value) {
  // The kind comes first, since SetParamValue ignores a parameter that has no record.
  SetParameterInterpolation(id, DefaultKind());
  SetParamValue(id, ParameterValue(value));
}

bool KeyFrame::GetParamLock(uint32_t id) const {
  auto it = mParams.find(id);
  if (it != mParams.end()) return it->second.GetLock() != 0;
  // Without a record of its own, the parameter takes the lock of the first ring member that is
  // set. WalkRing cannot be stopped early, so found turns the remaining calls into no-ops.
  bool found = false, lock = false;
  WalkRing(id, [&](uint32_t m) {
    if (found) return;
    auto r = mParams.find(m);
    if (r != mParams.end()) {
      found = true;
      lock = r->second.GetLock() != 0;
    }
  });
  return found ? lock : GetLockDefault(id) != 0;
}

void KeyFrame::SetParamValue(uint32_t id, const ParameterValue& value) {
  ParameterRecord* rec = GetRecord(id);
  if (!rec) return;
  rec->SetValue(value);
  if (rec->GetLock() != 0) {
    // Unlike setting a kind, this creates no records: unset members stay unset.
    WalkRing(id, [&](uint32_t m) {
      auto it = mParams.find(m);
      if (it != mParams.end()) it->second.SetValue(value);
    });
  }
}

void KeyFrame::ConvertTime() { ConvertTime(GetHost()->GetTotal()); }

void KeyFrame::ConvertTime(int32_t total) {
  const float n = float(total);
  // Outside 0..1 the result is clamped to the nearer end anyway; limiting the
  // time first keeps the integer conversion in range (NaN counts as 0).
  float t = mTime;
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  const float x = t * n;
  // Rounds to the nearest frame: with 30 frames, time 0.51 gives 15.3, then 15.8, cut to frame 15
  // and time 0.5. A zero x gives -0.5, which is also cut to 0.
  const float r = x > 0.0f ? x + 0.5f : x - 0.5f;
  const int64_t frame = int64_t(r);
  t = float(frame) / n;
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  mTime = t;
}

// ---- The keyframe record ----

int16_t KeyFrame::DefaultKind() const { return GetHost()->GetPrefs().defaultInterpolation; }

Stream& operator<<(Stream& s, const KeyFrame& k) {
  s << KeyFrame::kVersion;
  s << k.mReserved;
  s << k.mLockGroups;
  s << k.mTime;
  s << k.mSelected;
  for (const auto& p : k.mParams) {
    s << p.first;
    p.second.Write(s, p.first);
  }
  for (const auto& p : k.mKept) {
    // An id held in both maps is written once, from mParams.
    if (k.mParams.count(p.first) != 0) continue;
    s << p.first;
    p.second.Write(s, p.first);
  }
  s << uint32_t(0);
  return s;
}

Stream& operator>>(Stream& s, KeyFrame& k) {
  k.Read(s);
  return s;
}

// Adds to the records already held, replacing those of the same id. After a stream failure,
// whatever was read so far stays, unconverted.
void KeyFrame::Read(Stream& s) {
  VersionSetter vs(s, kVersion);
  if (!vs.Validate(this)) return;
  const int16_t version = s.GetCurrentVersion();
  s >> mReserved;
  s >> mLockGroups;
  float time = 0.5f;
  s >> time;
  // A time that is not a number reads as the time of a new keyframe.
  mTime = std::isfinite(time) ? time : 0.5f;
  if (version >= 7) s >> mSelected;
  if (s.GetError() != 0) return;
  if (!ReadParameterList(s, version)) return;
  ConvertOldValues(version);
  if (version <= 7) ConvertLockGroups();
}

// Reads the stored records until the list's end mark; false when the stream
// failed first.
bool KeyFrame::ReadParameterList(Stream& s, int16_t version) {
  // Assignment brings the controls along, which copy construction would zero. A fixed parameter of
  // kind 0 is dropped, since an entry would count as used.
  auto keep = [this](uint32_t id, const ParameterRecord& rec) {
    // Ids past the table's fixed rows are a hosted plug-in's parameters:
    // kept as read and written back, never evaluated.
    if (id > ParamDescription::kLastFixedId)
      mKept[id] = rec;
    else if (rec.GetKind() != 0)
      mParams[id] = rec;
  };
  ParameterRecord rec;
  if (version == 1) {
    int16_t n = 0;
    s >> n;
    if (s.GetError() != 0) return false;
    // Version 1 stores no ids: the records run from id 1 upwards, so n = 24 yields ids 1, 2 and 3.
    // A negative n yields none.
    const int32_t count = n / 8;
    for (int32_t i = 1; i <= count; ++i) {
      rec = ParameterRecord();
      rec.Read(s, uint32_t(i));
      if (s.GetError() != 0) return false;
      keep(uint32_t(i), rec);
    }
    return true;
  }
  for (;;) {
    int32_t field = 0;
    if (version <= 5) {
      int16_t f16 = 0;
      s >> f16;
      field = f16;
    } else {
      s >> field;
    }
    if (s.GetError() != 0) return false;
    uint32_t id;
    // Before version 13 the field is the id less one, and -1 ends the list. A field of 0 thus
    // means id 1 in version 12 but the end of the list in version 13.
    if (version < 13) {
      if (field == -1) return true;
      id = uint32_t(field) + 1;
    } else {
      if (field == 0) return true;
      id = uint32_t(field);
    }
    // A fresh record each time: Read leaves the lock alone below version 13 and the controls alone
    // for kinds below the curve, so the previous record's would carry over.
    rec = ParameterRecord();
    rec.Read(s, id);
    if (s.GetError() != 0) return false;
    keep(id, rec);
  }
}

// The steps accumulate: version 2 goes through all of them, while version 4 has only id 210
// scaled, a stored 5 becoming 0.5.
void KeyFrame::ConvertOldValues(int16_t version) {
  auto scale = [this](uint32_t id, float f) {
    if (ParameterRecord* r = GetRecord(id)) SetParamValue(id, ParameterValue(r->GetValue().GetFloat() * f));
  };
  if (version <= 2) {
    scale(86, -1.0f);
    scale(78, -1.0f);
  }
  if (version <= 3) scale(67, 0.5f);
  if (version <= 4) scale(210, 0.1f);
}

void KeyFrame::ConvertLockGroups() {
  // Changes only records that exist. With mLockGroups 0x0005, ids 1, 2 and 24 to 27 are locked and
  // 28 to 39 unlocked.
  auto lockAll = [this](std::initializer_list<uint32_t> ids, uint16_t bit) {
    const uint16_t lock = (mLockGroups & bit) ? 1 : 0;
    for (uint32_t id : ids)
      if (ParameterRecord* r = GetRecord(id)) r->SetLock(lock);
  };
  lockAll({1, 2}, 0x0001);
  // The first of each pair leads: its partner takes its kind and value and is created if need be,
  // so 4 at kind 5 with value 0.3 gives 9 the same. Without the first, the pair is skipped.
  if (mLockGroups & 0x0002) {
    const uint32_t pairs[3][2] = {{4, 9}, {5, 10}, {20, 18}};
    for (const auto& pr : pairs) {
      ParameterRecord* first = GetRecord(pr[0]);
      if (!first) continue;
      first->SetLock(1);
      const uint16_t kind = first->GetKind();
      const ParameterValue value = first->GetValue();
      ActivateParam(pr[1], int16_t(kind));
      GetRecord(pr[1])->SetValue(value);
    }
  }
  lockAll({24, 25, 26, 27}, 0x0004);
  lockAll({28, 29, 30, 31}, 0x0008);
  lockAll({32, 33, 34, 35}, 0x0010);
  lockAll({36, 37, 38, 39}, 0x0020);
}
