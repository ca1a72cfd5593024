// One moment of a track's animation: a time and, for each parameter set at
// that moment, its record. Parameters tied by a lock ring move together.
#pragma once

#include <cstdint>
#include <map>

#include "HostDependent.h"
#include "ParamDescription.h"
#include "ParameterRecord.h"
#include "Pixel.h"

class Stream;

class KeyFrame : public HostDependent, public ParamDescriptionOwner {
 public:
  static const int16_t kVersion = 13;
  // Lock flags of the parameter groups of a new keyframe (old record format).
  static const uint16_t kNewLockGroups = 0x383;

  explicit KeyFrame(RenderServices* host);
  // A full copy: every record with its controls, the flags and the time.
  KeyFrame(const KeyFrame& other);
  KeyFrame& operator=(const KeyFrame&) = delete;
  ~KeyFrame() override;

  virtual float GetParam(uint32_t id);
  virtual Pix32 GetParamPix32(uint32_t id);
  virtual ParameterValue GetParamValue(uint32_t id);

  uint8_t GetParameterUsed(uint32_t id) const { return mParams.count(id) ? 1 : 0; }
  int16_t GetParameterInterpolation(uint32_t id) const;
  // Sets (kind != 0) or clears (kind 0) the parameter, along its lock ring.
  void SetParameterInterpolation(uint32_t id, int16_t kind);
  void ActivateParam(uint32_t id, int16_t kind);
  void FlipParameterUsed(uint32_t id);
  void SetAssistParam(uint32_t id, float value);
  bool GetParamLock(uint32_t id) const;
  void SetParamValue(uint32_t id, const ParameterValue& value);
  void ResetParameters() { mParams.clear(); }
  // Snaps the time to the host's frame grid, within 0..1.
  void ConvertTime();
  // Snaps the time to the grid of `total` frames (above 0), within 0..1.
  void ConvertTime(int32_t total);

  // The record of a used parameter, null when the parameter is not used.
  ParameterRecord* GetRecord(uint32_t id);
  const ParameterRecord* GetRecord(uint32_t id) const;
  // Stores the record under its id, replacing any record of that id, with
  // every field as given (no lock ring is followed).
  void PutRecord(const ParameterRecord& record) { mParams[record.GetId()] = record; }
  const std::map<uint32_t, ParameterRecord>& Records() const { return mParams; }
  const std::map<uint32_t, ParameterRecord>& KeptRecords() const { return mKept; }
  // The record kept as read under a hosted plug-in's parameter id; null when
  // there is none.
  const ParameterRecord* GetKeptRecord(uint32_t id) const {
    auto it = mKept.find(id);
    return it == mKept.end() ? nullptr : &it->second;
  }

  float GetTime() const { return mTime; }
  void SetTime(float t) { mTime = t; }
  uint8_t GetSelected() const { return mSelected; }
  void SetSelected(uint8_t s) { mSelected = s; }
  uint8_t GetReserved() const { return mReserved; }
  uint16_t GetLockGroups() const { return mLockGroups; }

  friend Stream& operator<<(Stream& s, const KeyFrame& k);
  friend Stream& operator>>(Stream& s, KeyFrame& k);

 protected:
  // The interpolation kind that new records take: the user preference.
  int16_t DefaultKind() const;

 private:
  // Calls f(member) for every other member of the id's lock ring.
  template <typename F>
  void WalkRing(uint32_t id, F f) const;
  void Read(Stream& s);
  bool ReadParameterList(Stream& s, int16_t version);
  void ConvertOldValues(int16_t version);
  void ConvertLockGroups();

  std::map<uint32_t, ParameterRecord> mParams;
  // The records of ids past the table's fixed rows (a hosted plug-in's
  // parameters, f x 65536 + i): kept as read, written back after the others,
  // never looked up in the table; the list evaluates them for a plug-in that
  // is bound.
  std::map<uint32_t, ParameterRecord> mKept;
  uint8_t mSelected;
  uint8_t mReserved;
  uint16_t mLockGroups;
  float mTime;
};
