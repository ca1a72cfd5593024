// Parameter values and options of a distortion filter slot, as the slot
// reads them: a parameter a test does not set takes the parameter table's
// default. The wave and ripple blocks are filled from these by the slots'
// own functions (DistortionFilters.h).
#pragma once

#include <cstdint>
#include <map>

#include "ParamDescription.h"
#include "PixelApplyModes.h"
#include "SlotValues.h"

template <class Self>
struct FilterSlotSettings : SlotValueSource {
  std::map<uint32_t, float> values;  // parameter id -> value
  uint8_t waveForm = 0;              // option 10000
  uint8_t pinMode = 1;               // option 10001
  uint8_t option10002 = 0;
  uint8_t units = 1;                 // option 10004
  uint8_t lightMode = 8;             // option 10006
  Pix32 colour = Pix32::White;       // parameter 237
  int32_t part = 0;                  // the host's frame
  float fps = 29.97f;

  float Value(uint32_t id) const {
    auto it = values.find(id);
    return it != values.end() ? it->second : ParamDescription::Get()[id].mDefault.GetFloat();
  }
  Self& Set(uint32_t id, float v) {
    values[id] = v;
    return static_cast<Self&>(*this);
  }

  float Float(uint32_t id) const override { return Value(id); }
  Pix32 Colour(uint32_t id) const override {
    return id == 237 ? colour : Pix32(ParamDescription::Get()[id].mDefault.GetColor());
  }
  uint32_t Option(uint32_t key) const override {
    switch (key) {
      case 10000: return waveForm;
      case 10001: return pinMode;
      case 10002: return option10002;
      case 10003: return static_cast<const Self&>(*this).Option10003();
      case 10004: return units;
      case 10006: return lightMode;
      default: return 0;
    }
  }
};
