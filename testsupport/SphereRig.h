// A sphere face draw's settings and the support made from them, for the
// tests and benchmarks of the sphere: the geometry is derived from the
// sphere amount, scale and distance the way the renderer derives it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FilterUtil.h"
#include "PixWorld.h"
#include "SafeConvert.h"
#include "SphereRenderer.h"
#include "SphereSupport.h"
#include "TestHost.h"

struct SphereSettings {
  int16_t destWidth = 720, destHeight = 480;
  int16_t sourceWidth = 720, sourceHeight = 480;
  float amount = 1.0f;     // the sphere amount t, 0..1
  float scale = 1.0f;
  float distance = 5.0f;   // the distance parameter
  ShapeWrapping wrapping = kWrapNone;
  float tilt = 0.0f, roll = 0.0f, spin = 0.0f;
  RenderFace face = kRenderFront;
  uint8_t fullQuality = 1;
  float ambient = 100.0f, diffuse = 0.0f, specular = 0.0f;
  Pix32 colour = Pix32::White;
  float lightX = 200.0f, lightY = 100.0f, lightZ = 500.0f, exponent = 3.0f;
  SpecularApplyMode mode = kSpecularAdd;
  float offsetX = 0.0f, offsetY = 0.0f;
  float cropLeft = 0.0f, cropTop = 0.0f, cropRight = -1.0f, cropBottom = -1.0f;  // -1: the source's
  uint8_t composite = 0;
  uint16_t opacity = 255;
  // When not 0, the projected radius and radius are this many pixels (the
  // camera distance keeps its ratio to the radius).
  float forcedRadius = 0.0f;

  SphereSettings& Lit() {
    ambient = 60.0f;
    diffuse = 80.0f;
    specular = 50.0f;
    return *this;
  }
};

// The worlds, the sampler and the support of one face draw.
struct SphereRig {
  explicit SphereRig(const SphereSettings& inSettings, Host* inHost = nullptr, bool make = true)
      : settings(inSettings),
        host(inHost != nullptr ? inHost : &ownHost),
        source(ShortRect{0, 0, settings.sourceHeight, settings.sourceWidth}),
        destination(ShortRect{0, 0, settings.destHeight, settings.destWidth}),
        sampler(source, settings.sourceHeight, settings.sourceWidth,
                host->GetFieldRendering() ? 1 : 0,
                settings.fullQuality ? kFilterArea : kFilterNearest) {
    if (make) Make();
  }
  void Make() {
    const SphereSettings& s = settings;
    SphereGeometry g(s.sourceHeight, s.sourceWidth, s.amount, s.scale, s.distance, s.wrapping,
                     host->GetFieldRendering());
    if (s.forcedRadius > 0.0f) {
      g.cameraDistance = g.cameraDistance / g.radius * s.forcedRadius;
      g.radius = s.forcedRadius;
      g.projectedRadius =
          std::tan(std::asin(g.radius / g.cameraDistance)) * g.cameraDistance;
    }
    ShortPoint centre;
    centre.v = int16_t(TruncToInt32(float(s.destHeight) * 0.5f));
    centre.h = int16_t(TruncToInt32(float(s.destWidth) * 0.5f));
    support.reset(new SphereSupport(
        host, sampler, g.radius, g.cameraDistance, s.destHeight, s.destWidth, s.sourceHeight,
        s.sourceWidth, g.projectedRadius, s.face, centre, s.fullQuality, g.a, g.latitudeStart,
        g.longitudeStart, g.verticalPixelsPerRadian, g.horizontalPixelsPerRadian, s.wrapping,
        source, s.tilt, s.roll, s.spin, s.ambient, s.diffuse, s.specular, s.colour, s.lightX,
        s.lightY, s.lightZ, s.exponent, s.mode, s.offsetX, s.offsetY, s.cropLeft, s.cropTop,
        s.cropRight < 0.0f ? float(s.sourceWidth) : s.cropRight,
        s.cropBottom < 0.0f ? float(s.sourceHeight) : s.cropBottom, destination, s.composite,
        s.opacity));
  }
  SphereSupport& operator*() { return *support; }
  SphereSupport* operator->() { return support.get(); }

  SphereSettings settings;
  TestHost ownHost;
  Host* host;
  PixWorld source;
  PixWorld destination;
  FilterUtil sampler;
  std::unique_ptr<SphereSupport> support;
};

// Everything a map build writes: the map's points and row arrays, the light
// map and the line borders, for comparing two builds entry by entry.
struct SphereMapImage {
  explicit SphereMapImage(const SphereSupport& s) {
    const FixedDistortionMap& m = *s.sphereMap;
    const int64_t n = int64_t(m.lines) * m.width;
    points.assign(m.points, m.points + n);
    rows.insert(rows.end(), m.firstColumn, m.firstColumn + m.lines);
    rows.insert(rows.end(), m.lastColumn, m.lastColumn + m.lines);
    flags.assign(m.lineValid, m.lineValid + m.lines);
    if (s.lightMap != nullptr) levels.assign(s.lightMap, s.lightMap + n);
    borders.assign(s.lineBorders, s.lineBorders + s.destinationHeight + 1);
  }
  bool operator==(const SphereMapImage& o) const {
    if (borders.size() != o.borders.size()) return false;
    for (size_t i = 0; i < borders.size(); ++i)
      if (!SameBorder(borders[i], o.borders[i])) return false;
    return Same(points, o.points) && rows == o.rows && flags == o.flags && Same(levels, o.levels);
  }
  static bool SameBorder(const SphereLineBorder& a, const SphereLineBorder& b) {
    return a.onSphere == b.onSphere && a.edgeRow == b.edgeRow && a.crosses == b.crosses &&
           a.outerFirstMinus1 == b.outerFirstMinus1 && a.firstMinus1 == b.firstMinus1 &&
           a.lastPlus1 == b.lastPlus1 && a.outerLastPlus1 == b.outerLastPlus1 &&
           a.first == b.first && a.last == b.last && a.twoSpans == b.twoSpans &&
           a.spanStart == b.spanStart && a.innerStart == b.innerStart &&
           a.innerEnd == b.innerEnd && a.spanEnd == b.spanEnd;
  }
  template <typename T>
  static bool Same(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
  }

  std::vector<Fixed24Point> points;
  std::vector<int32_t> rows;
  std::vector<uint8_t> flags;
  std::vector<PointLightLevels> levels;
  std::vector<SphereLineBorder> borders;
};
