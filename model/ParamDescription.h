// The global parameter table: for every parameter id its range, slider range,
// default value, type, lock default and the next member of its lock ring.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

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
  // An empty descriptor; the table fills one in for an id it does not hold.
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

class ParamDescription {
 public:
  // Number of fixed rows of the table (ids 1 to 283 without 96, 100, 102).
  static constexpr uint32_t kFixedRows = 280;
  // Highest id of the fixed rows.
  static constexpr uint32_t kLastFixedId = 283;
  // The range given to an id that the table does not hold when it is first
  // looked up (old track records use 96, 100 and 102 for plain numbers).
  static constexpr float kAddedBound = 35999.0f;

  ParamDescription();  // the fixed rows

  // Builds the global table once; the program's start-up calls it after the
  // pixel type's named colours are set, before any parameter is looked up.
  static void Startup();
  // The global table. A program that skipped the start-up step (a benchmark,
  // say) gets it built here, at its first look-up.
  static ParamDescription& Get();
  static bool IsStarted();

  // The descriptor of the id; an id the table does not hold is added as a
  // number row with default 0.
  ParamDescriptor& operator[](uint32_t id);
  // The descriptor of the id, or null when the table does not hold it.
  const ParamDescriptor* Find(uint32_t id) const;

  size_t Count() const { return mMap.size(); }
  const std::map<uint32_t, ParamDescriptor>& Rows() const { return mMap; }

 private:
  std::map<uint32_t, ParamDescriptor> mMap;
  static std::unique_ptr<ParamDescription> sTable;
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

  ParamDescription* GetParamDescription() const { return mDescription; }

 private:
  ParamDescriptor& Desc(uint32_t id) const { return (*mDescription)[id]; }
  ParamDescription* mDescription;
};
