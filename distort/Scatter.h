// The particle effect's map and its moving particles. Motion is a closed
// formula of the progress, not a simulation: every particle gets its speed,
// direction and gravity once from the seed, and a frame at any progress is
// placed on its own. The same block and seed give the same particles.
//
// Float-to-integer conversions here truncate toward zero, and a value
// outside the 32-bit range (or NaN) becomes -2147483648, which stored
// effects rely on (a near-zero sine gives a period that never moves).
// Angles for the sine table are in 1/256 degree (92160 = 360 degrees);
// y grows downward.
#pragma once

#include <cstdint>

#include "Particles.h"
#include "PixWorld.h"
#include "SafeConvert.h"
#include "URandom.h"
#include "Vectors.h"

class LineOrder;
class ScatterMap;

// Truncation toward zero; outside the 32-bit range, or NaN, -2147483648:
// every float-to-integer conversion of the particle engine.
inline int32_t ParticleTrunc(double x) { return TruncOrMinInt32(x); }

// How particles fly (and, codes 0..3, how gravity pulls): 0 each its own
// random way, 1 all at one angle, 2 toward the point, 3 away from it, 4 a
// spiral around the point with growing angle, 5 with shrinking angle.
typedef uint8_t PartDirection;
enum : PartDirection {
  kRandomDirection = 0,
  kOneDirection = 1,
  kTowardPoint = 2,
  kAwayFromPoint = 3,
  kSpiralOut = 4,
  kSpiralIn = 5
};
// When particles start: 0 together; 1 one after another in the map's line
// order, waiting at home; 2 the same, standing beyond home before the start.
typedef uint8_t PartOrientation;
// The order in which particles are drawn (later ones cover earlier ones):
// 0 array order (row by row from the top, left to right), 1 the reverse,
// 2 the map's seeded random order.
typedef uint8_t ZType;
enum : ZType { kDrawInOrder = 0, kDrawReversed = 1, kDrawRandomly = 2 };

class ScatterParticle : public Particle {
 public:
  bool ParticleVisible() const override;
  void Move(int32_t t) override;
  Particle* Next() override { return this + 1; }
  Particle* Part(int32_t n) override { return this + n; }
  // Full quality: the particle's square resampled at its sub-pixel offset
  // into a buffer one pixel larger each way (width x height, the map's drawn
  // size), weighted by the map's draw opacity (opaque when it is 1; the
  // opacity argument is not read), then shaped by the alpha map when it is
  // valid. False, with the buffer untouched, when the particle is not drawn.
  bool ResampleWithMap(Pix32* buffer, int32_t width, int32_t height, const PixWorld& source,
                       int32_t opacity, const ParticleAlphaMap& alphaMap) override;
  // The two fillings of that buffer: the transparent one scales every alpha
  // by the draw opacity, the opaque one only weights the edges. Reads stay
  // inside the source; what lies past it is transparent.
  bool ResampleTransparent(Pix32* buffer, int32_t width, int32_t height,
                           const PixWorld& source);
  bool ResampleOpaque(Pix32* buffer, int32_t width, int32_t height, const PixWorld& source);

  void MoveStraight(int32_t t);
  void MoveSpiral(int32_t t);
  // Zoom about the frame centre, gravity, and the bounce off the edges.
  void MoveCorrection();

  ScatterMap* Owner() const;

  int32_t periodX{};  // straight: state units per 1/256 pixel; spiral: arc period
  int32_t periodY{};  // straight: along y; spiral: start angle in 1/256 degree
  int32_t gravityX{};  // divisors of the gravity term; 0 none
  int32_t gravityY{};
  int32_t radius{};  // 24.8, at least 1

 private:
  bool Resample(Pix32* buffer, int32_t width, int32_t height, const PixWorld& source,
                bool opaque) const;
};

class ScatterMap : public ParticleMap {
 public:
  ScatterMap(RenderServices* host, const PixWorld& source, int32_t n, float ratio, int16_t overlap,
             float density, float scale, int16_t scatterMode);
  ~ScatterMap() override;

  // Applies the density, allocates the particles and lays them out. A
  // refused allocation posts the memory alert and leaves the map not valid.
  void ConstructMap();
  // The motion settings, then every particle's speed, direction and gravity
  // from the seed. Nothing happens when the map is not valid.
  void Initialize(int32_t seed, int32_t speedVariation, int32_t basePeriod,
                  PartDirection direction, int32_t pointX, int32_t pointY,
                  double directionAngle, PartDirection gravityDirection, int32_t gravityX,
                  int32_t gravityY, double acceleration, double gravityAngle, float spiralScale,
                  float spiralRatio);

  // Each draws from the thread's generator, or from a run of draws.
  int32_t RandomVelocity() const;
  int32_t RandomVelocity(URandom::Held& draws) const;
  double RandomAcceleration(URandom::Held& draws) const;
  void RandomAngle(URandom::Held& draws, double& sine, double& cosine, double minimum) const;
  void RandomAngleFixed(URandom::Held& draws, int32_t& sine, int32_t& cosine, int32_t minimum) const;
  void InitStraightAcceleration();

  // The transition state of a progress: trunc(65535 x progress).
  static int32_t TransitionState(float progress);

  // One frame: the destination quadrilateral, opacity, orders, the move to
  // the progress and every particle drawn into dest. opacity runs 0..65280
  // (opaque); lineAngle is in radians. False when nothing is drawn (the map
  // not valid, an opacity too low, no particles) or after a failure, which
  // posts the memory alert. Runs on the calling thread: the host's worker
  // pool is parked while the particles are drawn.
  bool DrawParticles(const PixWorld& dest, const PixWorld& source, float progress,
                     int32_t opacity, ZType zType, bool vanish, PartOrientation orientation,
                     float lineAngle, float delaySpan, bool bounceOff, bool keepSource);
  // The quadrilateral the zoom maps the box onto, centred on the point
  // (for the spirals moved toward it from the frame centre), and its centre.
  // False when nothing can be drawn.
  bool SetDestPoly(ShortRect box);
  // A particle at another scale, through the polygon distorter at the map's
  // drawAlpha and quality: in size mode 1 into the buffer (w x h, the drawn
  // size), shaped and laid over dest; in size mode 2 cut from its home and
  // mapped straight into dest. False when nothing is drawn. opacity and the
  // last argument are not read.
  bool DrawResize(ScatterParticle* particle, Pix32* buffer, int32_t w, int32_t h,
                  const PixWorld& source, const PixWorld& dest, int32_t opacity, bool);

  int32_t seed{};
  int32_t speedVariation{};
  int32_t basePeriod{};
  int32_t spiralScale{};  // 1/4096
  float spiralAspect{};   // x 256
  float zoom{1.0f};
  double directionAngle{};
  PartDirection direction{};
  PartDirection gravityDirection{};
  bool bounce{};
  int32_t gravityTerm{};
  bool vanishPastPoint{};
  bool fieldRendering{};
  int32_t centreX{};  // 24.8
  int32_t centreY{};
  int32_t gravityCentreX{};
  int32_t gravityCentreY{};
  int32_t destCentreX{};
  int32_t destCentreY{};
  int32_t frameCentreX{};
  int32_t frameCentreY{};
  double acceleration{};
  double gravityAngle{};
  int32_t drawAlpha{};
  Vector2 destQuad[4]{};
  LineOrder* lineOrder{};  // owned
  int32_t fixedGravityX{};
  int32_t fixedGravityY{};
  ScatterParticle* particles{};  // owned, count elements
  float density{};

 private:
  void FreeParticles();
};

// The set-up of a range of particles: seeds the thread's generator and
// skips the draws of the particles before the range, so any range gives
// its particles the numbers one pass from 0 gives them.
class InitScatterList : public Job {
 public:
  void Initialize(int32_t first, int32_t end, ScatterMap* map, int32_t seed,
                  PartDirection direction, PartDirection gravityDirection);
  void Process() override;

  bool failed{};
  int32_t first{};
  int32_t end{};
  ScatterMap* map{};
  int32_t seed{};
  int32_t drawsPerParticle{};
};

// Moves a range of particles to their places at a progress.
class MoveScatterList : public Job {
 public:
  void Initialize(int32_t first, int32_t end, ScatterMap* map, PartOrientation orientation,
                  float delaySpan, float progress);
  void Process() override;

  ScatterMap* map{};
  int32_t first{};
  int32_t end{};
  PartOrientation orientation{};
  float delaySpan{};
  float progress{};
  bool succeeded{true};
};

// Draws a range of particles, one after another, each by the path its
// quality and scale call for: resized, draft (with or without the shape) or
// resampled and laid over the destination. The buffer holds the map's
// drawArea pixels and belongs to the caller.
class ResampleDrawScatterList : public Job {
 public:
  void Initialize(int32_t first, int32_t end, Pix32* buffer, const PixWorld& dest,
                  const PixWorld& source, ScatterMap* map, ZType zType, int32_t opacity,
                  float scale);
  void Process() override;

  ScatterMap* map{};
  Pix32* buffer{};
  PixWorld dest;    // shares the destination's pixels
  PixWorld source;  // shares the source's pixels
  int32_t first{};
  int32_t end{};
  bool succeeded{true};
  ZType zType{};
  int32_t opacity{};
  float scale{1.0f};

 private:
  void DrawOne(ScatterParticle& p);
};
