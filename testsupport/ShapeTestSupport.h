// Keyframes with chosen parameter values, a lit test face and pixel helpers,
// for the tests and benchmarks of the shapes and of the renderers that light
// what they draw.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "KeyFrame.h"
#include "Lights.h"
#include "Matrix4.h"
#include "ParameterRecord.h"
#include "ParameterValue.h"
#include "PixWorld.h"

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

// A colour parameter set as used.
inline void SetColour(KeyFrame& k, uint32_t id, Pix32 c) {
  if (!k.GetParameterUsed(id)) k.ActivateParam(id, 5);
  k.SetParamValue(id, ParameterValue(Pix32Base(c)));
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
  TestLight(RenderServices* host, ShortRect frame, float ambient = 100.0f, float diffuse = 0.0f,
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

// Pixels of worlds, by image row (whatever the storage order).
namespace TestPixels {
inline std::vector<Pix32> Pixels(const PixWorld& w) {
  std::vector<Pix32> p;
  for (int32_t y = 0; y < w.Height(); ++y) p.insert(p.end(), w.RowAddress(y), w.RowAddress(y) + w.Width());
  return p;
}

inline Pix32 At(const PixWorld& w, int32_t row, int32_t col) { return w.RowAddress(row)[col]; }

inline void FillWith(const PixWorld& w, Pix32 c) { w.Fill(w.Box(), c); }

// The pixels of a world of the box's size filled with c.
inline std::vector<Pix32> Filled(ShortRect box, Pix32 c) {
  PixWorld w(box);
  FillWith(w, c);
  return Pixels(w);
}

// An opaque picture whose colours change with every row and column.
inline void OpaquePicture(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y) {
    Pix32* row = w.RowAddress(y);
    for (int32_t x = 0; x < w.Width(); ++x) row[x] = Pix32(255, uint8_t(x * 7), uint8_t(y * 5), uint8_t(x + y));
  }
}

// A 64-bit FNV-1a hash of the bytes of image rows first .. last - 1, row
// by row, leaving out the rows in `skip`.
inline uint64_t RowsChecksum(const PixWorld& w, int32_t first, int32_t last,
                             const std::vector<int32_t>& skip = {}) {
  uint64_t h = 14695981039346656037ull;
  for (int32_t y = first; y < last; ++y) {
    if (std::find(skip.begin(), skip.end(), y) != skip.end()) continue;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(w.RowAddress(y));
    for (size_t i = 0; i < size_t(w.Width()) * 4; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  return h;
}

// The same over every row, for golden values of whole frames.
inline uint64_t Checksum(const PixWorld& w) { return RowsChecksum(w, 0, w.Height()); }
}  // namespace TestPixels
