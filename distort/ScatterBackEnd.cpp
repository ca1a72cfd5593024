/*
 * Turns a filter's user values into one rendered frame. ScatterSettingsFromBlock converts them to
 * fixed point, radians and periods, with speed and gravity scaled by the source width. DoScatter
 * then composites the plain source at progress 0, or else takes a map local to the call through
 * layout, shape, motion and drawing, in that order.
 */
#include "ScatterBackEnd.h"

#include <cmath>
#include <limits>

#include "PixWorld.h"
#include "RenderServices.h"

namespace {

// The columns-to-rows ratio of n particles for a bias v: square for
// |v| <= 1, otherwise growing (v > 1) or shrinking (v < -1) toward a single
// row or column at the ends of the bias's range, held to 1/(n - 1) .. n - 1.
double GridRatio(double v, int32_t count) {
  const double n = count;
  double f = 1.0;
  // The exponent reaches ln(2n/3) at |v| = 10001. With 40000 particles and a bias of 500, f is
  // exp(499 x 10.19 x 0.0001), about 1.66 columns per row.
  if (std::fabs(v) > 1.0)
    f = std::exp((std::fabs(v) - 1.0) * std::log(n * 2.0 * (1.0 / 3.0)) * 0.0001);
  if (v < 0.0) f = 1.0 / f;
  // A count of 0 or 1 has no finite bound here: its limit is infinite, as
  // the division by zero would give, and the ratio ends at n - 1.
  const double infinite = std::numeric_limits<double>::infinity();
  if (f <= (n != 0.0 ? 1.0 / n : infinite)) f = n - 1.0 != 0.0 ? 1.0 / (n - 1.0) : infinite;
  if (f >= n) f = n - 1.0;
  return f;
}

}  // namespace

ScatterSettings ScatterSettingsFromBlock(const ParticleDataBlock& b, int32_t W, int32_t H,
                                         int32_t Ws) {
  ScatterSettings s{};
  s.ratio = GridRatio(b.gridBias, b.count);
  s.scale = std::fabs(double(b.scale) - 1.0) < 1e-17 ? 1.0f : b.scale;
  const float w = b.spiralAspect;
  // A value of -4 gives 4, and 4 gives 0.25.
  s.spiralRatio = std::fabs(w) <= 1.0f ? 1.0f : w < -1.0f ? -w : 1.0f / w;
  // The excess over 2.55 keeps 100 percent from truncating below 65280, the value from which
  // DrawParticles treats the particles as opaque: 2.55001 x 100 x 256 = 65280.256.
  s.opacity = ParticleTrunc(2.55001 * double(b.opacity) * 256.0);
  s.centreX = ParticleTrunc(256.0 * double(float(W) * b.pointX));
  s.centreY = ParticleTrunc(256.0 * double(float(H) * b.pointY));
  s.gravityCentreX = ParticleTrunc(256.0 * double(float(W) * b.gravityPointX));
  s.gravityCentreY = ParticleTrunc(256.0 * double(float(H) * b.gravityPointY));
  const double twoPi = 6.28318530718, halfPi = 1.570796326795;
  s.directionAngle = twoPi * double(b.directionAngle) * (1.0 / 360.0) + 3.0 * halfPi;
  s.lineAngle = float(double(b.orientationAngle) * twoPi * (1.0 / 360.0) + halfPi);
  s.speedVariation = b.speedVariation > 0.001f ? ParticleTrunc(256.0 * b.speedVariation) : 0;
  const double speed = double(b.speed) * 0.001;
  // A longer period is slower: speed 500 on a source 1000 wide gives 2560000 / 500 = 5120.
  s.basePeriod = speed == 0.0 ? 2560000 : ParticleTrunc(2560000.0 / (double(Ws) * speed));
  // Truncation gives 0 once width times speed exceeds 2560000.
  if (s.basePeriod == 0) s.basePeriod = 1;
  const double g = double(b.gravity) * 0.001;
  // NaN fails the first comparison, so the self-comparison is what sends it here; negative gravity
  // also counts as none.
  if (g < 0.00001 || !(g == g)) {
    s.acceleration = 0.0;
    s.gravityAngle = 0.0;
  } else {
    s.acceleration = 80000.0 / (double(Ws) * g);
    s.gravityAngle = twoPi * double(b.gravityAngle) * (1.0 / 360.0) + halfPi;
  }
  return s;
}

void DoScatter(RenderServices* host, const PixWorld& source, const PixWorld& dest,
               const ParticleDataBlock* block, bool, ScatterMode mode) {
  if (host == nullptr || block == nullptr) return;
  const ParticleDataBlock& b = *block;
  const ShortRect sourceBox = source.Box(), destBox = dest.Box();
  const int32_t Ws = sourceBox.right - sourceBox.left;
  // The settings divide by this width, so the test must come before them.
  if (Ws <= 0) return;
  const ScatterSettings s = ScatterSettingsFromBlock(b, destBox.right - destBox.left,
                                                     destBox.bottom - destBox.top, Ws);

  if (b.progress == 0.0f) {
    // The composite's opacity runs 0..255.
    const int32_t opacity = ParticleTrunc(double(b.opacity) * 2.55);
    // Clamping comes before the cast because a negative value would wrap to a large unsigned one.
    source.Composite(dest, nullptr, sourceBox, destBox,
                     uint16_t(opacity < 0 ? 0 : opacity > 255 ? 255 : opacity), nullptr);
    return;
  }
  if (mode != 0) return;  // flat particles are the only kind

  ScatterMap map(host, source, b.count, float(s.ratio), int16_t(b.overlap), b.density, s.scale,
                 0);
  // Failure needs no test here: the map stays not valid, and Initialize and DrawParticles then do
  // nothing.
  map.ConstructMap();
  const PartDirection direction = PartDirection(b.direction);
  const PartDirection gravityDirection = PartDirection(b.gravityDirection);
  if (b.shapeLoaded != 0 && b.shape != nullptr && b.shape->HasPixels()) {
    map.UseShapeMap(host, *b.shape, true, b.shapeUsesAlpha, b.shapeInvert, b.progress,
                    b.sculptLength, ParticleShapeMode(uint8_t(b.shapeMode)), b.sampleAtPosition);
  } else {
    // Without a usable shape the call is still made with an empty world, so that the map receives
    // the progress, sculpt length and sampling choice.
    const PixWorld none;
    map.UseShapeMap(host, none, false, false, false, b.progress, b.sculptLength, 0,
                    b.sampleAtPosition);
  }
  map.Initialize(b.seed, s.speedVariation, s.basePeriod, direction, s.centreX, s.centreY,
                 s.directionAngle, gravityDirection, s.gravityCentreX, s.gravityCentreY,
                 s.acceleration, s.gravityAngle, b.spiralScale, s.spiralRatio);
  // The destination goes first here, unlike in DoScatter's own parameters. The result is dropped
  // because DrawParticles posts its own memory alerts.
  map.DrawParticles(dest, source, b.progress, s.opacity, ZType(b.drawOrder), b.vanishPastPoint,
                    PartOrientation(b.orientation), s.lineAngle, b.delaySpan, b.bounce,
                    b.keepSource);
}
