// Keyframes with chosen parameter values for the shape tests.
#pragma once

#include <initializer_list>
#include <utility>

#include "KeyFrame.h"
#include "ParameterRecord.h"
#include "ParameterValue.h"

// Sets each listed parameter as used with the given value.
inline void SetParams(KeyFrame& k, std::initializer_list<std::pair<uint32_t, float>> values) {
  for (const auto& v : values) {
    if (!k.GetParameterUsed(v.first)) k.ActivateParam(v.first, 5);
    k.SetParamValue(v.first, ParameterValue(v.second));
  }
}

// Sets every listed parameter to its table default.
inline void SetDefaults(KeyFrame& k, std::initializer_list<uint32_t> ids) {
  for (uint32_t id : ids) {
    if (!k.GetParameterUsed(id)) k.ActivateParam(id, 5);
    k.SetParamValue(id, k.GetDefValue(id));
  }
}

inline void SetLock(KeyFrame& k, uint32_t id, bool locked) {
  if (!k.GetParameterUsed(id)) k.ActivateParam(id, 5);
  k.GetRecord(id)->SetLock(locked ? 1 : 0);
}
