/*
 * Holds one parameter's value, kind, lock and controls, blends two such records into a third, and
 * moves a record through a stream. InterpolateParameter runs on the record that receives the
 * result; the table's type for the id picks the colour or the number rule. Read and Write have to
 * agree on the layout: the id decides the form of the value, and the kind decides whether the four
 * controls follow.
 */
#include "ParameterRecord.h"

#include <cmath>

#include "LException.h"
#include "SettingsStream.h"

namespace {
void CheckControlIndex(int16_t index) {
  if (index < 0 || index > 3) throw LException(err_AssertFailed);
}
}  // namespace

// Belongs to no parameter until Read or SetId gives it an id. Its first two controls are not 0,
// unlike those of the other constructors, and they survive a Read of any kind below the curve.
ParameterRecord::ParameterRecord()
    : mControls{-0.2f, 0.2f, 0.0f, 0.0f}, mKind(kInterpNone), mLock(0), mId(0), mValue(0.0f) {}

ParameterRecord::ParameterRecord(uint32_t id, uint16_t kind)
    : mKind(kind), mLock(GetLockDefault(id)), mId(id), mValue(GetDefValue(id)) {
  InitControls();
}

// Passing or inserting a record by copy therefore loses its controls; code that needs them has to
// assign, as KeyFrame's copy constructor does.
ParameterRecord::ParameterRecord(const ParameterRecord& other)
    : ParamDescriptionOwner(other),
      mKind(other.mKind),
      mLock(other.mLock),
      mId(other.mId),
      mValue(other.mValue) {
  InitControls();
}

void ParameterRecord::InitControls() {
  for (float& c : mControls) c = 0.0f;
}

float ParameterRecord::GetControl(int16_t index) const {
  CheckControlIndex(index);
  return mControls[index];
}

void ParameterRecord::SetControl(int16_t index, float v) {
  CheckControlIndex(index);
  mControls[index] = v;
}

float ParameterRecord::GetControlAbsolute(int16_t index, float reference) const {
  CheckControlIndex(index);
  float base = index < 2 ? mValue.GetFloat() : reference;
  return mKind == kInterpCurve ? base + mControls[index] : base;
}

void ParameterRecord::InterpolateParameter(const ParameterRecord& a, const ParameterRecord& b, uint32_t id,
                                           float t) {
  if (GetParameterType(id) == kParamColor)
    InterpolateColor(a, b, t);
  else
    InterpolateNumber(a, b, id, t);
}

void ParameterRecord::InterpolateNumber(const ParameterRecord& a, const ParameterRecord& b, uint32_t id,
                                        float t) {
  const float va = a.mValue.GetFloat();
  const float vb = b.mValue.GetFloat();
  float v;
  if (a.mKind == kInterpCurve || b.mKind == kInterpCurve) {
    const float u = 1.0f - t;
    // Controls 0 and 1 are offsets from their own record's value, so the reference passed is not
    // used. An end that is not a curve contributes its plain value: from 0 to 1, with a curve at a
    // whose control 0 is 0.4 and a linear b, t = 0.5 gives 0.15 + 0.375 + 0.125 = 0.65 before the
    // clamp.
    const float p1 = a.GetControlAbsolute(0, 0.0f);
    const float p2 = b.GetControlAbsolute(1, 0.0f);
    v = u * u * u * va + 3.0f * t * u * u * p1 + 3.0f * t * t * u * p2 + t * t * t * vb;
    // A curve may overshoot its ends: it is held to the parameter's range.
    v = ClampToRange(id, v);
  } else {
    switch (a.mKind) {
      case kInterpHold: v = va; break;
      case kInterpLinear: v = va + (vb - va) * t; break;
      case kInterpEaseIn: v = va + (vb - va) * (t * t); break;
      case kInterpEaseOut: {
        const float s = t - 1.0f;
        v = va + (vb - va) * (1.0f - s * s);
        break;
      }
      default: return;  // no rule: the value stays as it was
    }
  }
  // The other rules stay between the two ends: a segment from a default that
  // lies outside the range (as a few rows' do) runs from that default.
  mValue = ParameterValue(v);
}

// Only the kind of a counts here, and kinds without a case of their own, the curve among them,
// blend linearly instead of leaving the value unchanged.
void ParameterRecord::InterpolateColor(const ParameterRecord& a, const ParameterRecord& b, float t) {
  float w;
  switch (a.mKind) {
    case kInterpHold: w = 0.0f; break;
    case kInterpEaseIn: w = t * t; break;
    case kInterpEaseOut: {
      const float s = t - 1.0f;
      w = 1.0f - s * s;
      break;
    }
    default: w = t; break;
  }
  // The fraction stays within the segment, so the product below always fits.
  if (!(w >= 0.0f)) w = 0.0f;
  if (w > 1.0f) w = 1.0f;
  const uint32_t ca = a.mValue.GetBits();
  const uint32_t cb = b.mValue.GetBits();
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int32_t ea = int32_t((ca >> shift) & 0xFF);
    const int32_t eb = int32_t((cb >> shift) & 0xFF);
    // Each byte blends separately, and truncation favours the starting side: at w = 0.5, 10 to 13
    // gives 11, while 13 to 10 gives 12. At w = 1 the end byte is reached exactly.
    const int32_t step = int32_t(float(eb - ea) * w);  // truncated toward zero
    out |= uint32_t(uint8_t(ea + step)) << shift;
  }
  mValue = ParameterValue::FromBits(out);
}

// ---- Stream form ----

bool ParameterRecord::IsColor(uint32_t id) const {
  if (id > ParamDescription::kLastFixedId) {
    const ParamDescriptor* d = GetParamDescription()->Find(id);
    return d && d->mType == kParamColor;
  }
  return GetParameterType(id) == kParamColor;
}

uint32_t ParameterRecord::MasterOf(uint32_t id) const {
  if (id > ParamDescription::kLastFixedId) {
    const ParamDescriptor* d = GetParamDescription()->Find(id);
    return d ? d->mMaster : 0;
  }
  return GetMasterParamNo(id);
}

// The id itself is not written here; KeyFrame puts it in front. The lock is part of the layout
// from version 13 on, so this form suits only such a stream.
void ParameterRecord::Write(Stream& s, uint32_t id) const {
  if (id > ParamDescription::kLastFixedId)
    s << mValue.GetBits();  // kept as read
  else if (IsColor(id))
    s << mValue.GetColor();
  else
    s << mValue.GetFloat();
  s << mKind;
  s << mLock;
  if (mKind >= kInterpCurve)
    for (float c : mControls) s << c;
}

// Does not test the stream for errors, so the caller checks GetError before using the record, as
// KeyFrame does.
void ParameterRecord::Read(Stream& s, uint32_t id) {
  mId = id;
  // Past the table's fixed rows (a hosted plug-in's parameters) the record
  // is kept exactly as read: its four value bytes, controls and lock, with
  // no look-up in the table.
  const bool kept = id > ParamDescription::kLastFixedId;
  if (kept) {
    uint32_t bits = 0;
    s >> bits;
    mValue = ParameterValue::FromBits(bits);
  } else if (IsColor(id)) {
    Pix32Base c = {0, 0, 0, 0};
    s >> c;
    mValue = ParameterValue(c);
  } else {
    float f = 0.0f;
    s >> f;
    if (std::isfinite(f))
      mValue = ParameterValue(f);
    else
      mValue = id > ParamDescription::kLastFixedId && !GetParamDescription()->Find(id) ? ParameterValue(0.0f)
                                                                                       : GetDefValue(id);
  }
  s >> mKind;
  const int16_t version = s.GetCurrentVersion();
  if (version >= 13) {
    s >> mLock;
  } else {
    // Older layouts hold two bytes here that are not taken as a lock. mLock keeps its earlier
    // value, and KeyFrame derives locks from its group flags for versions up to 7.
    uint8_t skipped[2];
    s >> skipped[0];
    s >> skipped[1];
  }
  if (mKind >= kInterpCurve) {
    for (float& c : mControls) {
      s >> c;
      if (!kept && !std::isfinite(c)) c = 0.0f;
    }
  }
  // A lock means nothing for a parameter that is in no ring, so it is cleared; records past the
  // fixed rows keep theirs as read.
  if (!kept && mLock != 0 && MasterOf(id) == 0 && version == 13) mLock = 0;
}
