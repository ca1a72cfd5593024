// Keyframes with chosen parameter values, and a lit test face, for the tests
// of the shapes and of the renderers that light what they draw.
#pragma once

#include <initializer_list>
#include <utility>

#include "KeyFrame.h"
#include "Lights.h"
#include "Matrix4.h"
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

// The parameters a flat light reads.
inline const std::initializer_list<uint32_t> kFlatLightParams = {40, 41, 42, 50, 51, 52,
                                                                 53, 54, 55, 56, 57};

// A light facing the viewer over a frame, with the given ambient, diffuse and
// specular percentages and every other light parameter at its default; the
// defaults (100, 0, 0) make a light that is off.
struct TestLight {
  TestLight(Host* host, ShortRect frame, float ambient = 100.0f, float diffuse = 0.0f,
            float specular = 0.0f)
      : keys(host),
        matrix(host),
        facing{0.0f, 0.0f, -1.0f},
        light(host, &matrix, &facing, frame, frame, Prepared(keys, ambient, diffuse, specular)) {}

  static KeyFrame& Prepared(KeyFrame& k, float ambient, float diffuse, float specular) {
    SetDefaults(k, kFlatLightParams);
    SetParams(k, {{53, ambient}, {54, diffuse}, {55, specular}});
    return k;
  }

  KeyFrame keys;
  Matrix4 matrix;
  Plane facing;
  FlatLight light;
};
