// The state of one parameter at one keyframe: value, interpolation kind,
// lock and the four curve controls, and the interpolation between two
// keyframes' records.
#pragma once

#include <cstdint>

#include "ParamDescription.h"
#include "ParameterValue.h"

// Interpolation kinds of a record.
enum : uint16_t {
  kInterpNone = 0,    // not set: a keyframe holds no record of this kind
  kInterpHold = 4,
  kInterpLinear = 5,
  kInterpEaseIn = 6,
  kInterpEaseOut = 7,
  kInterpCurve = 8,   // kinds from here on carry their controls in the stream
};

class Stream;

class ParameterRecord : public ParamDescriptionOwner {
 public:
  ParameterRecord();
  // Value and lock from the parameter's descriptor.
  ParameterRecord(uint32_t id, uint16_t kind);
  // Copies id, value, kind and lock; the copy's controls start at 0.
  ParameterRecord(const ParameterRecord& other);
  // Copies every field, the controls included.
  ParameterRecord& operator=(const ParameterRecord& other) = default;

  // Reads the record of parameter id in the form of the stream's current
  // version; a stored number that is not finite becomes the default.
  void Read(Stream& s, uint32_t id);
  // Writes the record as parameter id.
  void Write(Stream& s, uint32_t id) const;

  // This record's value becomes the value between a (earlier keyframe) and
  // b (later keyframe) at fraction t: the colour rule for colour parameters,
  // else the number rule. A number result is limited to the parameter's range.
  void InterpolateParameter(const ParameterRecord& a, const ParameterRecord& b, uint32_t id, float t);

  // Control index in absolute form: base + control when the kind is the
  // curve, else the base; the base is the value for 0 and 1, reference for
  // 2 and 3.
  float GetControlAbsolute(int16_t index, float reference) const;

  uint32_t GetId() const { return mId; }
  void SetId(uint32_t id) { mId = id; }
  uint16_t GetKind() const { return mKind; }
  void SetKind(uint16_t kind) { mKind = kind; }
  uint16_t GetLock() const { return mLock; }
  void SetLock(uint16_t lock) { mLock = lock; }
  const ParameterValue& GetValue() const { return mValue; }
  void SetValue(const ParameterValue& v) { mValue = v; }
  float GetControl(int16_t index) const;
  void SetControl(int16_t index, float v);

 private:
  void InitControls();
  // Whether id is a colour parameter; ids past the table's fixed rows that
  // it does not hold count as numbers and are not added to it.
  bool IsColor(uint32_t id) const;
  uint32_t MasterOf(uint32_t id) const;
  void InterpolateNumber(const ParameterRecord& a, const ParameterRecord& b, uint32_t id, float t);
  void InterpolateColor(const ParameterRecord& a, const ParameterRecord& b, float t);

  float mControls[4];
  uint16_t mKind;
  uint16_t mLock;
  uint32_t mId;
  ParameterValue mValue;
};
