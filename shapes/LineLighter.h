// Shades rows of a curved shape (sphere, cylinder) from one diffuse and one
// specular level per pixel (PointLightLevels, 256 = 100 %), the ambient
// level, the light colour and whether specular light adds or subtracts.
//
// The set-up picks one of seven formulas (lightModel) so that a row does no
// work the light does not need. For a colour channel c of a pixel, cl the
// light colour's channel, a the ambient level, A = a x 256, d and s the
// pixel's levels:
//   0  c x a >> 8                                   (no diffuse, no specular)
//   1  c x (a + d) >> 8                             (white diffuse)
//   2  cl x c x d >> 16                             (coloured diffuse, no ambient)
//   3  (cl x d + A) x c >> 16                       (coloured diffuse and ambient)
//   4  (cl x s x 256 + c x A) >> 16                 (coloured specular, no diffuse)
//   5  (c x (a + d) + s x 256) >> 8                 (white diffuse and specular)
//   6  ((cl x d + A) x c + cl x s x 256) >> 16      (coloured diffuse and specular;
//      with subtractSpecular the specular term is subtracted and the
//      magnitude taken before the shift)
// Results above 254 become 255, below 0 (only from negative levels) 0; the
// alpha stays.
//
// Threads: LightLine only reads the lighter, so line jobs share one.
#pragma once

#include <cstdint>

#include "ObjectLight.h"
#include "Pixel.h"

class LineLighter {
 public:
  // Ambient 256, no light: model 0.
  LineLighter();
  // The shapes' set-up: the apply mode (kSpecularSubtract subtracts), the
  // ambient level, the light's diffuse and specular levels (present when
  // above 0) and its colour (coloured when some light is present and any
  // of red, green, blue is below 255); then the model.
  LineLighter(SpecularApplyMode mode, int32_t ambient, int32_t diffuseLevel,
              int32_t specularLevel, Pix32 lightColour);

  // The model of a set-up: with specular light 6 when subtracting, else 6
  // coloured with diffuse, 4 coloured without, 5 white; without specular
  // light and with diffuse 3 coloured with ambient, 2 coloured without
  // ambient, 1 white; without either 0.
  static uint8_t ChooseModel(bool subtractSpecular, bool hasDiffuse, bool hasSpecular,
                             bool coloured, int32_t ambient);

  // Shades pixels first .. end - 1 of line with levels[first .. end - 1]
  // (model 0 reads no levels and may take null).
  void LightLine(Pix32* line, const PointLightLevels* levels, int32_t first, int32_t end) const;

  uint8_t subtractSpecular;
  int32_t ambient;
  int32_t ambientShifted;  // ambient x 256
  uint8_t hasDiffuse;
  uint8_t hasSpecular;
  Pix32 lightColour;
  uint8_t coloured;
  uint8_t lightModel;  // 0..6; other values leave the pixels
};
