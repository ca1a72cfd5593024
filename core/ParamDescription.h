// The global parameter table: for every parameter id its range, slider range,
// default value, type, lock default and the next member of its lock ring.
#pragma once

#include <cstdint>
#include <map>

#include "ParameterValue.h"

// What a parameter's number means.
enum ParameterType : uint8_t {
  kParamNumber = 0,   // plain number in the parameter's own unit
  kParamAngle = 1,    // degrees
  kParamHCoord = 2,   // horizontal coordinate, in frame widths
  kParamVCoord = 3,   // vertical coordinate, in frame heights
  kParamHLength = 4,  // horizontal length, in frame widths
  kParamVLength = 5,  // vertical length, in frame heights
  kParamColor = 6,    // a colour; the four bounds are 0
};

struct ParamDescriptor {
  // The neutral row: a plain number of default 0 within +-kNeutralBound, in
  // no lock ring. The table answers it for an id it does not hold.
  ParamDescriptor();
  ParamDescriptor(float min, float max, float def, uint8_t type);
  ParamDescriptor(float min, float max, float sliderMin, float sliderMax, float def, uint8_t type,
                  uint32_t master, uint32_t lockDefault);
  ParamDescriptor(float min, float max, float def, uint8_t type, uint32_t master, uint32_t lockDefault);
  // A colour parameter.
  ParamDescriptor(const Pix32Base& color, uint8_t type);

  float mMin;
  float mMax;
  float mSliderMin;
  float mSliderMax;
  uint8_t mType;
  uint8_t mLockDefault;
  uint32_t mMaster;
  ParameterValue mDefault;
};

// The table never changes once built, so any thread may read it without a
// lock: render jobs on the worker pool look parameters up too.
class ParamDescription {
 public:
  // Number of fixed rows of the table (ids 1 to 283 without 96, 100, 102).
  static constexpr uint32_t kFixedRows = 280;
  // Highest id of the fixed rows.
  static constexpr uint32_t kLastFixedId = 283;
  // The range of the neutral row (old track records use 96, 100 and 102 for
  // plain numbers, scale values among them).
  static constexpr float kNeutralBound = 35999.0f;

  ParamDescription();  // the fixed rows

  // Builds the global table; runs among the program's static initialisers
  // (the pixel type's named colours are constants, set before any of them),
  // and again harmlessly from a start-up that calls it.
  static void Startup();
  // The global table, built at its first use at the latest, once, whatever
  // the threads that ask.
  static const ParamDescription& Get();

  // The descriptor of the id; the neutral row for an id the table does not
  // hold. Never adds a row. Ids past the fixed rows are looked up among the
  // rows that hosted plug-ins added.
  const ParamDescriptor& operator[](uint32_t id) const;
  // The descriptor of the id, or null when the table does not hold it.
  const ParamDescriptor* Find(uint32_t id) const;
  static const ParamDescriptor& Neutral();

  // A hosted plug-in's parameter set-up adds rows for its parameters (ids
  // past the fixed rows, f x 65536 + i), replacing a row of the same id;
  // false, nothing changed, for an id of the fixed rows. The rows stay for
  // the life of the process. They are added on the rendering thread while
  // no render job runs; readers of other ids are never blocked for long.
  static bool SetPluginRow(uint32_t id, const ParamDescriptor& row);

  // The fixed rows.
  size_t Count() const { return mMap.size(); }
  const std::map<uint32_t, ParamDescriptor>& Rows() const { return mMap; }

 private:
  std::map<uint32_t, ParamDescriptor> mMap;
};

// Base of every class that looks parameters up by id.
class ParamDescriptionOwner {
 public:
  ParamDescriptionOwner() : mDescription(&ParamDescription::Get()) {}
  ParamDescriptionOwner(const ParamDescriptionOwner&) = default;
  ParamDescriptionOwner& operator=(const ParamDescriptionOwner&) = default;

  float GetDefFloat(uint32_t id) const { return Desc(id).mDefault.GetFloat(); }
  ParameterValue GetDefValue(uint32_t id) const { return Desc(id).mDefault; }
  float GetMinFloat(uint32_t id) const { return Desc(id).mMin; }
  float GetMaxFloat(uint32_t id) const { return Desc(id).mMax; }
  float GetMinSliderFloat(uint32_t id) const { return Desc(id).mSliderMin; }
  float GetMaxSliderFloat(uint32_t id) const { return Desc(id).mSliderMax; }
  uint8_t GetParameterType(uint32_t id) const { return Desc(id).mType; }
  uint8_t GetLockDefault(uint32_t id) const { return Desc(id).mLockDefault; }
  uint32_t GetMasterParamNo(uint32_t id) const { return Desc(id).mMaster; }

  // The value limited to the id's minimum and maximum (not the slider's);
  // NaN gives the minimum.
  float ClampToRange(uint32_t id, float v) const;
  // A value stored in a keyframe as evaluation takes it: limited to the
  // id's range widened to take in its default (a few rows' defaults lie
  // below their minimum, and a keyframe holding the default must read as no
  // keyframe does); NaN gives the lower end.
  float HoldStoredValue(uint32_t id, float v) const;

  const ParamDescription* GetParamDescription() const { return mDescription; }
  // Puts a hosted plug-in's row into the global table (ParamDescription::
  // SetPluginRow).
  static bool SetParamDescriptor(uint32_t id, const ParamDescriptor& row) {
    return ParamDescription::SetPluginRow(id, row);
  }

 private:
  const ParamDescriptor& Desc(uint32_t id) const { return (*mDescription)[id]; }
  const ParamDescription* mDescription;
};
