// Cost of lighting a 720 x 480 face per pixel, one thread: ambient only,
// diffuse only, and diffuse plus specular, against a plain copy of the frame.
// (A light with every component at its default is off and does no work, so
// it has no row.)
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
constexpr int kW = 720, kH = 480, kRuns = 5;

// Reads the steady clock, which never steps back, so a change of the system's time during a run
// can't distort the result.
double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Activates the parameter only if the key frame doesn't use it yet, so the same id can be set
// again.
void Set(KeyFrame& k, uint32_t id, float v) {
  if (!k.GetParameterUsed(id)) k.ActivateParam(id, 5);
  k.SetParamValue(id, ParameterValue(v));
}

// Returns the seconds of the fastest of kRuns passes, since other load on the machine can only
// lengthen a run. The buffer isn't refilled between passes or cases.
double LightFrame(const FlatLight& light, std::vector<Pix32>& pixels) {
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    for (int v = 0; v < kH; ++v) {
      Pix32* row = &pixels[size_t(v) * kW];
      for (int h = 0; h < kW; ++h) light.Process(row[h], float(v), 1.0f, float(h), 1.0f);
    }
    double s = Seconds(t0);
    if (s < best) best = s;
  }
  return best;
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
    // Four bytes per pixel: 720 x 480 x 4 = 1,382,400 bytes a run.
    std::memcpy(copy.data(), pixels.data(), pixels.size() * 4);
    double s = Seconds(t0);
    if (s < copyBest) copyBest = s;
  }
  // 345,600 pixels, so 1 ms per frame is about 2.9 ns per pixel.
  const double px = double(kW) * kH;
  std::printf("plain copy: %.3f ms/frame, %.3f ns/pixel\n", copyBest * 1e3, copyBest * 1e9 / px);

  // The last row keeps the diffuse part of the row before it, so the difference between the two is
  // what specular adds.
  struct Case {
    const char* name;
    float ambient, diffuse, specular;
  } cases[] = {{"ambient only 50%", 50, 0, 0},
               {"diffuse 100%", 100, 100, 0},
               {"diffuse 100% + specular 100%", 100, 100, 100}};
  for (const Case& c : cases) {
    KeyFrame k(&host);
    // Ids 53 to 55 are left out because each case sets them itself below.
    for (uint32_t id : {40u, 41u, 42u, 50u, 51u, 52u, 56u, 57u}) {
      if (!k.GetParameterUsed(id)) k.ActivateParam(id, 5);
      k.SetParamValue(id, k.GetDefValue(id));
    }
    Set(k, 53, c.ambient);
    Set(k, 54, c.diffuse);
    Set(k, 55, c.specular);
    FlatLight light(&host, &m, &normal, frame, frame, k);
    // Without this check a light that is off would be reported as a very cheap one.
    if (!light.IsOn()) {
      std::printf("%-30s the light is off: nothing to time\n", c.name);
      continue;
    }
    double s = LightFrame(light, pixels);
    std::printf("%-30s %.3f ms/frame, %.2f ns/pixel, %.1f x copy\n", c.name, s * 1e3, s * 1e9 / px,
                s / copyBest);
  }
  return 0;
}
