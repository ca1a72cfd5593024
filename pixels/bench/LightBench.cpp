// Cost of lighting a 720 x 480 face, on the calling thread only (the lights
// have no pool of their own): ambient only, diffuse only, and diffuse plus
// specular, one pixel at a time (Process, as the distorter calls it) and a
// row at a time (the row forms, as the compositor calls them), against a
// plain copy of the frame. The ambient light also has a row for the plain
// formula called out of line for each pixel, the form the light had before
// its table and rows. (A light with every component at its default is off
// and does no work, so it has no row.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KeyFrame.h"
#include "Lights.h"
#include "Matrix4.h"
#include "ParamDescription.h"
#include "ParameterValue.h"
#include "TestHost.h"

namespace {
constexpr int kW = 720, kH = 480, kRuns = 15;

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void Set(KeyFrame& k, uint32_t id, float v) {
  if (!k.GetParameterUsed(id)) k.ActivateParam(id, 5);
  k.SetParamValue(id, ParameterValue(v));
}

template <typename F>
double Best(F frame) {
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    frame();
    double s = Seconds(t0);
    if (s < best) best = s;
  }
  return best;
}

// The ambient step as a plain formula, one call per pixel.
__attribute__((noinline)) void PlainAmbient(Pix32& p, uint32_t a) {
  p.red = uint8_t(std::min(255u, (p.red * a) >> 8));
  p.green = uint8_t(std::min(255u, (p.green * a) >> 8));
  p.blue = uint8_t(std::min(255u, (p.blue * a) >> 8));
}
}  // namespace

int main() {
  ParamDescription::Startup();
  TestHost host;
  host.SetFrameSize(kW, kH);
  Matrix4 m(&host);
  Plane normal{0.0f, 0.0f, -1.0f};
  ShortRect frame{0, 0, kH, kW};
  std::vector<Pix32> pixels(size_t(kW) * kH, Pix32(255, 120, 90, 60));
  std::vector<Pix32> copy(pixels.size());

  double copyBest = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), pixels.data(), pixels.size() * 4);
    double s = Seconds(t0);
    if (s < copyBest) copyBest = s;
  }
  const double px = double(kW) * kH;
  std::printf("plain copy: %.3f ms/frame, %.3f ns/pixel\n", copyBest * 1e3, copyBest * 1e9 / px);

  struct Case {
    const char* name;
    float ambient, diffuse, specular;
  } cases[] = {{"ambient only 50%", 50, 0, 0},
               {"diffuse 100%", 100, 100, 0},
               {"diffuse 100% + specular 100%", 100, 100, 100}};
  for (const Case& c : cases) {
    KeyFrame k(&host);
    for (uint32_t id : {40u, 41u, 42u, 50u, 51u, 52u, 56u, 57u}) {
      if (!k.GetParameterUsed(id)) k.ActivateParam(id, 5);
      k.SetParamValue(id, k.GetDefValue(id));
    }
    Set(k, 53, c.ambient);
    Set(k, 54, c.diffuse);
    Set(k, 55, c.specular);
    FlatLight light(&host, &m, &normal, frame, frame, k);
    if (!light.IsOn()) {
      std::printf("%-30s the light is off: nothing to time\n", c.name);
      continue;
    }
    auto report = [&](const char* form, double s) {
      std::printf("%-30s %-44s %.3f ms/frame, %.2f ns/pixel, %.1f x copy\n", c.name, form, s * 1e3,
                  s * 1e9 / px, s / copyBest);
    };
    report("per pixel (Process), calling thread", Best([&] {
             for (int v = 0; v < kH; ++v) {
               Pix32* row = &pixels[size_t(v) * kW];
               for (int h = 0; h < kW; ++h) light.Process(row[h], float(v), 1.0f, float(h), 1.0f);
             }
           }));
    report("rows (ProcessCompositeRow), calling thread", Best([&] {
             for (int v = 0; v < kH; ++v) light.ProcessCompositeRow(&pixels[size_t(v) * kW], kW, v, 0);
           }));
    if (light.IsAmbientOnly()) {
      report("rows (ProcessAmbientRow), calling thread", Best([&] {
               for (int v = 0; v < kH; ++v) light.ProcessAmbientRow(&pixels[size_t(v) * kW], kW);
             }));
      const uint32_t a = uint32_t(light.AmbientLevel());
      report("plain formula per pixel, out of line", Best([&] {
               for (size_t i = 0; i < pixels.size(); ++i) PlainAmbient(pixels[i], a);
             }));
    }
  }
  return 0;
}
