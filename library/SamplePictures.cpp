#include "SamplePictures.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace SamplePictures {

namespace {

uint8_t Mix(int a, int b, float t) {
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return uint8_t(float(a) + float(b - a) * t + 0.5f);
}

Pix32 Blend(Pix32 a, Pix32 b, float t) {
  return Pix32(255, Mix(a.red, b.red, t), Mix(a.green, b.green, t), Mix(a.blue, b.blue, t));
}

struct Size {
  int width;
  int height;
};

Size SizeOf(const PixWorld& w) {
  const ShortRect box = w.Box();
  return Size{box.right - box.left, box.bottom - box.top};
}

// Each pixel is the mean of kSamples x kSamples points spread evenly over
// it, as a camera's picture is, so that the shapes' edges are soft (a
// picture sampled at the pixels' middles only would have hard stair steps
// on every slanted edge, and a magnifying effect would enlarge them).
constexpr int kSamples = 4;

// Paints the world from the colour at a point: colourAt(x, y, column)
// with x and y in 0..1 of the width and the height, and column the index
// of the point's column of samples (0 .. width x kSamples - 1), for values
// that depend on x alone and are worked out once a column.
template <typename ColourAt>
void PaintSampled(const PixWorld& world, Size s, const ColourAt& colourAt) {
  const int n = kSamples * kSamples;
  for (int v = 0; v < s.height; ++v) {
    Pix32* row = world.RowAddress(v);
    for (int h = 0; h < s.width; ++h) {
      int red = 0, green = 0, blue = 0;
      for (int j = 0; j < kSamples; ++j) {
        const float y = (float(v) + (float(j) + 0.5f) / float(kSamples)) / float(s.height);
        for (int i = 0; i < kSamples; ++i) {
          const int column = h * kSamples + i;
          const float x = (float(h) + (float(i) + 0.5f) / float(kSamples)) / float(s.width);
          const Pix32 c = colourAt(x, y, column);
          red += c.red;
          green += c.green;
          blue += c.blue;
        }
      }
      row[h] = Pix32(255, uint8_t((red + n / 2) / n), uint8_t((green + n / 2) / n), uint8_t((blue + n / 2) / n));
    }
  }
}

// A value of x for each column of samples.
template <typename Of>
std::vector<float> Columns(Size s, const Of& of) {
  std::vector<float> values(size_t(s.width) * kSamples);
  for (size_t c = 0; c < values.size(); ++c) {
    const float x = (float(c / kSamples) + (float(c % kSamples) + 0.5f) / float(kSamples)) / float(s.width);
    values[c] = of(x);
  }
  return values;
}

}  // namespace

void PaintFirst(const PixWorld& world) {
  const Size s = SizeOf(world);
  if (s.width <= 0 || s.height <= 0) return;
  const float horizon = 0.62f;
  const Pix32 skyTop(255, 24, 60, 140), skyLow(255, 150, 205, 235);
  const Pix32 farRidge(255, 92, 112, 150), nearRidge(255, 44, 70, 96), snow(255, 236, 242, 250);
  const Pix32 lakeTop(255, 40, 96, 150), lakeLow(255, 12, 40, 80);
  // Two ridges of mountains; the near one carries snow on its peaks.
  const std::vector<float> ridgesFar =
      Columns(s, [&](float x) { return horizon - 0.22f * std::fabs(std::sin(x * 7.0f + 0.6f)) - 0.06f; });
  const std::vector<float> ridgesNear =
      Columns(s, [&](float x) { return horizon - 0.16f * std::fabs(std::sin(x * 4.3f + 2.0f)) + 0.02f; });
  PaintSampled(world, s, [&](float x, float y, int column) {
    Pix32 c = Blend(skyTop, skyLow, y / horizon);
    // A pale sun high on the right.
    const float dx = (x - 0.76f) * float(s.width) / float(s.height), dy = y - 0.2f;
    if (dx * dx + dy * dy < 0.0081f) c = Pix32(255, 255, 244, 210);
    const float ridgeFar = ridgesFar[size_t(column)], ridgeNear = ridgesNear[size_t(column)];
    if (y > ridgeFar) c = farRidge;
    if (y > ridgeNear) c = y < ridgeNear + 0.035f && ridgeNear < horizon - 0.1f ? snow : nearRidge;
    if (y >= horizon) {
      // The lake, with bands of light on its water.
      c = Blend(lakeTop, lakeLow, (y - horizon) / (1.0f - horizon));
      const int band = int((y - horizon) * 40.0f);
      if (band % 3 == 0 && std::fabs(x - 0.76f) < 0.08f + 0.02f * float(band)) c = Blend(c, skyLow, 0.55f);
    }
    return c;
  });
}

void PaintSecond(const PixWorld& world) {
  const Size s = SizeOf(world);
  if (s.width <= 0 || s.height <= 0) return;
  const Pix32 skyTop(255, 120, 40, 110), skyLow(255, 255, 170, 60);
  const Pix32 sun(255, 255, 236, 150), duneFar(255, 196, 96, 52), duneNear(255, 120, 46, 38);
  // Dunes in two rows, the near one darker.
  const std::vector<float> ridgesFar = Columns(s, [](float x) { return 0.64f + 0.05f * std::sin(x * 9.0f + 1.0f); });
  const std::vector<float> ridgesNear = Columns(s, [](float x) { return 0.78f + 0.07f * std::sin(x * 5.0f + 4.0f); });
  PaintSampled(world, s, [&](float x, float y, int column) {
    Pix32 c = Blend(skyTop, skyLow, y / 0.7f);
    // A large low sun on the left.
    const float dx = (x - 0.32f) * float(s.width) / float(s.height), dy = y - 0.56f;
    if (dx * dx + dy * dy < 0.04f) c = sun;
    const float farRidge = ridgesFar[size_t(column)], nearRidge = ridgesNear[size_t(column)];
    if (y > farRidge) c = Blend(duneFar, duneNear, (y - farRidge) * 2.0f);
    if (y > nearRidge) c = Blend(duneNear, Pix32(255, 60, 20, 30), (y - nearRidge) * 3.0f);
    return c;
  });
}

}  // namespace SamplePictures
