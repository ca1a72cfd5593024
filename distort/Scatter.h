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
#include "Vectors.h"

class LineOrder;
class ScatterMap;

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

class ScatterParticle : public Particle {
 public:
  bool ParticleVisible() const override;
  void Move(int32_t t) override;
  Particle* Next() override { return this + 1; }
  Particle* Part(int32_t n) override { return this + n; }
  // The full-quality drawing of a particle is not built yet: it answers
  // false and draws nothing.
  bool ResampleWithMap(Pix32* buffer, int32_t width, int32_t height, const PixWorld& source,
                       int32_t opacity, const ParticleAlphaMap& alphaMap) override;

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
};

class ScatterMap : public ParticleMap {
 public:
  ScatterMap(Host* host, const PixWorld& source, int32_t n, float ratio, int16_t overlap,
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

  int32_t RandomVelocity() const;
  double RandomAcceleration() const;
  void RandomAngle(double& sine, double& cosine, double minimum) const;
  void RandomAngleFixed(int32_t& sine, int32_t& cosine, int32_t minimum) const;
  void InitStraightAcceleration();

  // The transition state of a progress: trunc(65535 x progress).
  static int32_t TransitionState(float progress);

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
