/*
 * Reduces a light's settings to one formula number when the lighter is built, then runs that
 * formula over the pixels of a row. LightLine switches on the number once per row, outside the
 * pixel loop; models 1 to 6 pass their formula as a lambda to a shared loop that clamps and stores
 * the three colour channels. The fields are public, and changing one after construction does not
 * choose the model again.
 */
#include "LineLighter.h"

namespace {

// Takes the full 64-bit result so that overbright values are clamped before narrowing; 300 cast
// straight to a byte would wrap to 44.
inline uint8_t Limit(int64_t v) { return v > 254 ? 255 : v < 0 ? 0 : uint8_t(v); }

// Each colour channel of pixels first .. end - 1 becomes shade(c, cl, level).
template <typename Shade>
inline void ShadeRow(Pix32* line, const PointLightLevels* levels, int32_t first, int32_t end,
                     Pix32 colour, Shade shade) {
  for (int32_t x = first; x < end; ++x) {
    Pix32& p = line[x];
    const PointLightLevels& l = levels[x];
    p.blue = Limit(shade(int64_t(p.blue), int64_t(colour.blue), l));
    p.green = Limit(shade(int64_t(p.green), int64_t(colour.green), l));
    p.red = Limit(shade(int64_t(p.red), int64_t(colour.red), l));
  }
}

}  // namespace

LineLighter::LineLighter()
    : subtractSpecular(0),
      ambient(256),
      ambientShifted(256 * 256),
      hasDiffuse(0),
      hasSpecular(0),
      lightColour(Pix32::White),
      coloured(0),
      lightModel(0) {}

LineLighter::LineLighter(SpecularApplyMode mode, int32_t inAmbient, int32_t diffuseLevel,
                         int32_t specularLevel, Pix32 colour)
    : subtractSpecular(mode == kSpecularSubtract ? 1 : 0),
      ambient(inAmbient),
      ambientShifted(int32_t(int64_t(inAmbient) * 256)),
      hasDiffuse(diffuseLevel > 0 ? 1 : 0),
      hasSpecular(specularLevel > 0 ? 1 : 0),
      lightColour(colour),
      coloured(0),
      lightModel(0) {
  // White light is kept apart because multiplying by its 255 and shifting by 8 would darken
  // slightly: 200 x 255 >> 8 is 199, not 200.
  coloured = (hasDiffuse || hasSpecular) &&
                     (colour.red < 255 || colour.green < 255 || colour.blue < 255)
                 ? 1
                 : 0;
  lightModel = ChooseModel(subtractSpecular != 0, hasDiffuse != 0, hasSpecular != 0,
                           coloured != 0, ambient);
}

uint8_t LineLighter::ChooseModel(bool subtract, bool diffuse, bool specular, bool isColoured,
                                 int32_t ambientLevel) {
  if (specular) {
    // Model 6 is the one formula with a subtracting branch, so subtraction selects it even for
    // white light or without diffuse light.
    if (subtract) return 6;
    if (isColoured) return diffuse ? 6 : 4;
    return 5;
  }
  if (diffuse) {
    if (isColoured) return ambientLevel != 0 ? 3 : 2;
    return 1;
  }
  return 0;
}

void LineLighter::LightLine(Pix32* line, const PointLightLevels* levels, int32_t first,
                            int32_t end) const {
  // levels is not checked: models 1 to 6 read it at the same index x as the pixel, so it must
  // cover the same range.
  if (line == nullptr || first >= end) return;
  const int64_t a = ambient;
  const int64_t shifted = ambientShifted;
  switch (lightModel) {
    case 0:
      for (int32_t x = first; x < end; ++x) {
        Pix32& p = line[x];
        // Ambient 256 leaves the pixel as it is; 128 turns 200 into 100.
        p.blue = Limit((int64_t(p.blue) * a) >> 8);
        p.green = Limit((int64_t(p.green) * a) >> 8);
        p.red = Limit((int64_t(p.red) * a) >> 8);
      }
      break;
    case 1:
      ShadeRow(line, levels, first, end, lightColour, [&](int64_t c, int64_t, const PointLightLevels& l) {
        return (c * (a + l.diffuse)) >> 8;
      });
      break;
    case 2:
      ShadeRow(line, levels, first, end, lightColour,
               [&](int64_t c, int64_t cl, const PointLightLevels& l) { return (cl * c * l.diffuse) >> 16; });
      break;
    case 3:
      ShadeRow(line, levels, first, end, lightColour, [&](int64_t c, int64_t cl, const PointLightLevels& l) {
        return ((cl * l.diffuse + shifted) * c) >> 16;
      });
      break;
    case 4:
      ShadeRow(line, levels, first, end, lightColour, [&](int64_t c, int64_t cl, const PointLightLevels& l) {
        // With cl = 128, s = 128, c = 100 and ambient 128, the highlight gives 64 and the ambient
        // part 50, so the channel becomes 114.
        return (cl * l.specular * 256 + c * shifted) >> 16;
      });
      break;
    case 5:
      ShadeRow(line, levels, first, end, lightColour, [&](int64_t c, int64_t, const PointLightLevels& l) {
        return (c * (a + l.diffuse) + int64_t(l.specular) * 256) >> 8;
      });
      break;
    case 6:
      if (subtractSpecular) {
        ShadeRow(line, levels, first, end, lightColour, [&](int64_t c, int64_t cl, const PointLightLevels& l) {
          const int64_t t = (cl * l.diffuse + shifted) * c - cl * l.specular * 256;
          // A highlight stronger than the lit pixel folds back into brightness instead of clamping
          // to black: 50 of lit colour minus 255 of highlight gives 205.
          return (t < 0 ? -t : t) >> 16;
        });
      } else {
        ShadeRow(line, levels, first, end, lightColour, [&](int64_t c, int64_t cl, const PointLightLevels& l) {
          return ((cl * l.diffuse + shifted) * c + cl * l.specular * 256) >> 16;
        });
      }
      break;
    default:
      break;
  }
}
