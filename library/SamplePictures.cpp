#include "SamplePictures.h"

#include <cmath>
#include <cstdint>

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

}  // namespace

void PaintFirst(const PixWorld& world) {
  const Size s = SizeOf(world);
  if (s.width <= 0 || s.height <= 0) return;
  const float horizon = 0.62f;
  const Pix32 skyTop(255, 24, 60, 140), skyLow(255, 150, 205, 235);
  const Pix32 farRidge(255, 92, 112, 150), nearRidge(255, 44, 70, 96), snow(255, 236, 242, 250);
  const Pix32 lakeTop(255, 40, 96, 150), lakeLow(255, 12, 40, 80);
  for (int v = 0; v < s.height; ++v) {
    Pix32* row = world.RowAddress(v);
    const float y = (float(v) + 0.5f) / float(s.height);
    for (int h = 0; h < s.width; ++h) {
      const float x = (float(h) + 0.5f) / float(s.width);
      Pix32 c = Blend(skyTop, skyLow, y / horizon);
      // A pale sun high on the right.
      const float dx = (x - 0.76f) * float(s.width) / float(s.height), dy = y - 0.2f;
      if (dx * dx + dy * dy < 0.0081f) c = Pix32(255, 255, 244, 210);
      // Two ridges of mountains; the nearRidge one carries snow on its peaks.
      const float ridgeFar = horizon - 0.22f * std::fabs(std::sin(x * 7.0f + 0.6f)) - 0.06f;
      const float ridgeNear = horizon - 0.16f * std::fabs(std::sin(x * 4.3f + 2.0f)) + 0.02f;
      if (y > ridgeFar) c = farRidge;
      if (y > ridgeNear) c = y < ridgeNear + 0.035f && ridgeNear < horizon - 0.1f ? snow : nearRidge;
      if (y >= horizon) {
        // The lake, with bands of light on its water.
        c = Blend(lakeTop, lakeLow, (y - horizon) / (1.0f - horizon));
        const int band = int((y - horizon) * 40.0f);
        if (band % 3 == 0 && std::fabs(x - 0.76f) < 0.08f + 0.02f * float(band)) c = Blend(c, skyLow, 0.55f);
      }
      row[h] = c;
    }
  }
}

void PaintSecond(const PixWorld& world) {
  const Size s = SizeOf(world);
  if (s.width <= 0 || s.height <= 0) return;
  const Pix32 skyTop(255, 120, 40, 110), skyLow(255, 255, 170, 60);
  const Pix32 sun(255, 255, 236, 150), duneFar(255, 196, 96, 52), duneNear(255, 120, 46, 38);
  for (int v = 0; v < s.height; ++v) {
    Pix32* row = world.RowAddress(v);
    const float y = (float(v) + 0.5f) / float(s.height);
    for (int h = 0; h < s.width; ++h) {
      const float x = (float(h) + 0.5f) / float(s.width);
      Pix32 c = Blend(skyTop, skyLow, y / 0.7f);
      // A large low sun on the left.
      const float dx = (x - 0.32f) * float(s.width) / float(s.height), dy = y - 0.56f;
      if (dx * dx + dy * dy < 0.04f) c = sun;
      // Dunes in two rows, the nearRidge one darker.
      const float farRidge = 0.64f + 0.05f * std::sin(x * 9.0f + 1.0f);
      const float nearRidge = 0.78f + 0.07f * std::sin(x * 5.0f + 4.0f);
      if (y > farRidge) c = Blend(duneFar, duneNear, (y - farRidge) * 2.0f);
      if (y > nearRidge) c = Blend(duneNear, Pix32(255, 60, 20, 30), (y - nearRidge) * 3.0f);
      row[h] = c;
    }
  }
}

}  // namespace SamplePictures
