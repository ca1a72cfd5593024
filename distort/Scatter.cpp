/*
 * Spreads the cells of an image over a grid of particles and moves each one along a line or a
 * spiral, with optional zoom, gravity and bounce. ConstructMap builds and lays out the particle
 * array, Initialize then stores the motion settings and has InitScatterList turn random draws into
 * per-particle periods, and MoveScatterList moves a range of particles for a given progress.
 * Positions, in 1/256 pixel, are worked out afresh from the home position for each state, so
 * states may be visited in any sequence. The particles read their shared settings from the owning
 * map, which must therefore be initialized before they move.
 */
#include "Scatter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "FilterMath.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "RandomOrder.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "URandom.h"
#include "Wavetables.h"

namespace {

// 32-bit sums and products that wrap.
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
// Integer division truncating toward zero; the one quotient beyond 32 bits
// (-2147483648 / -1) wraps.
inline int32_t Div(int64_t a, int64_t b) { return int32_t(uint32_t(uint64_t(a / b))); }

// The sine table at an angle of 0..92159 (1/256 degree).
int32_t SineAt(int32_t a) {
  // The fraction interpolates between whole degrees: 7744 is 30.25 degrees, a quarter of the way
  // from entry 30 to entry 31. At 359 degrees entry 360 is read too, so the table needs 361
  // entries.
  const int32_t* v = gSineWaveTable.value;
  const int32_t i = a >> 8;
  return v[i] + ((v[i + 1] - v[i]) * (a & 255)) / 256;
}

// The reflection of p off 0 and limit, as often as it takes: the position
// on a path that runs back and forth over 0..limit.
int32_t Bounce(int32_t p, int32_t limit) {
  // A limit below 1 leaves no room to move and would make the period zero or negative.
  if (limit < 1) return 0;
  const int64_t period = 2 * int64_t(limit);
  int64_t m = int64_t(p) % period;
  if (m < 0) m += period;
  // With limit 100 the period is 200: p = 130 folds back to 70, and p = -30 becomes 170 and then
  // 30.
  return int32_t(m > limit ? period - m : m);
}

}  // namespace

// ---------------------------------------------------------------------------
// Particles

ScatterMap* ScatterParticle::Owner() const { return static_cast<ScatterMap*>(map); }

void ScatterParticle::Move(int32_t t) {
  const PartDirection d = Owner()->direction;
  if (d == kSpiralOut || d == kSpiralIn)
    MoveSpiral(t);
  else
    MoveStraight(t);
}

// The periods are divisors, so a larger one means slower motion: at t = 65535 a period of 256
// gives 255 units, just under a pixel, and 2560000 gives none. InitScatterList replaces zero
// periods, which would divide by zero here.
void ScatterParticle::MoveStraight(int32_t t) {
  posX = Add(Div(t, periodX), homeX);
  posY = Add(Div(t, periodY), homeY);
  MoveCorrection();
}

// Here the two periods have other roles: periodX is the signed speed divisor, whose sign sets the
// sense of turning, and periodY is the starting angle in 1/256 degree.
void ScatterParticle::MoveSpiral(int32_t t) {
  const ScatterMap* m = Owner();
  const int32_t r = Mul(radius, m->spiralScale) >> 12;
  // The circumference of the particle's circle, scaled by the aspect, turns distance travelled
  // into an angle, so outer particles turn more slowly.
  float q = float(double(float(radius) * m->spiralAspect) * 6.28318530718);
  if (q == 0.0f) q = 1.0f;
  const float arc = float(t) / float(periodX);
  // 23592960 is a full turn of 92160 steps times 256, which cancels the 256 held in spiralAspect.
  const int32_t angle = Add(periodY, ParticleTrunc(23592960.0f * arc / q));
  // Adding 23040, a quarter turn, reads the cosine from the sine table.
  const int32_t c = SineAt(WrappedMod(Add(angle, 23040), 92160));
  const int32_t s = SineAt(WrappedMod(angle, 92160));
  // The shifts add up to 16. Taking 5 of them before the product leaves more room for the radius
  // in 32 bits.
  posX = Add(Mul(c >> 5, r) >> 11, m->centreX);
  int32_t y = Mul(s >> 5, r) >> 11;
  if (m->fieldRendering) y >>= 1;
  posY = Add(y, m->centreY);
  MoveCorrection();
}

// The steps depend on their order: gravity is added after the zoom and so is not scaled by it, and
// the bounce comes last so that the final position lies within the limits.
void ScatterParticle::MoveCorrection() {
  const ScatterMap* m = Owner();
  if (m->zoom != 1.0f) {
    posX = Add(ParticleTrunc(float(int64_t(posX) - m->frameCentreX) * m->zoom), m->destCentreX);
    posY = Add(ParticleTrunc(float(int64_t(posY) - m->frameCentreY) * m->zoom), m->destCentreY);
  }
  // A zero divisor stands for no pull on that axis.
  if (gravityX != 0) posX = Add(posX, Div(m->gravityTerm, gravityX));
  if (gravityY != 0) posY = Add(posY, Div(m->gravityTerm, gravityY));
  if (m->bounce) {
    posX = Bounce(posX, m->frameWidth - m->extentX);
    posY = Bounce(posY, m->frameHeight - m->extentY);
  }
}

// A particle vanishes only when it has passed the point on both axes, that is, when its position
// and its home lie on opposite sides. An axis with a period of 1280000 or more is counted as
// passed, because its straight motion is zero for the whole transition and it might never cross.
bool ScatterParticle::ParticleVisible() const {
  const ScatterMap* m = Owner();
  if (!m->vanishPastPoint) return true;
  const bool pastX = ((int64_t(posX) - m->centreX) < 0) != ((int64_t(homeX) - m->centreX) < 0) ||
                     periodX >= 1280000;
  const bool pastY = ((int64_t(posY) - m->centreY) < 0) != ((int64_t(homeY) - m->centreY) < 0) ||
                     periodY >= 1280000;
  return !(pastX && pastY);
}

// ---------------------------------------------------------------------------
// The map

ScatterMap::ScatterMap(RenderServices* host, const PixWorld& source, int32_t n, float ratio,
                       int16_t cellOverlap, float particleDensity, float particleScale,
                       int16_t scatterMode)
    : ParticleMap(host, source, n, ratio, cellOverlap, particleScale, scatterMode),
      zoom(particleScale),
      fieldRendering(host->GetFieldRendering()),
      frameCentreX(frameWidth >> 1),
      frameCentreY(frameHeight >> 1),
      density(particleDensity) {}

ScatterMap::~ScatterMap() {
  delete lineOrder;
  FreeParticles();
}

void ScatterMap::FreeParticles() {
  if (particles == nullptr) return;
  // The particles were made by placement new in a raw block, so they are destroyed one by one
  // before the block is released; count must still match that block.
  for (int32_t i = 0; i < count; ++i) particles[i].~ScatterParticle();
  DisposePtr(reinterpret_cast<Ptr>(particles));
  particles = nullptr;
}

void ScatterMap::ConstructMap() {
  FreeParticles();
  int64_t c = columns, r = rows;
  // Below 1 the density scales each axis, above 1 its square root does: for 40 by 30 cells, 0.5
  // gives 20 by 15, a quarter of the particles, while 4 gives 80 by 60, four times as many.
  if (density < 1.0f) {
    c = std::max<int64_t>(1, TruncToInt32(float(columns) * density));
    r = std::max<int64_t>(1, TruncToInt32(float(rows) * density));
  } else if (density > 1.0f) {
    const float root = float(std::sqrt(double(density)));
    c = std::max<int64_t>(0, TruncToInt32(float(columns) * root));
    r = std::max<int64_t>(0, TruncToInt32(float(rows) * root));
  }
  columns = int32_t(c);
  rows = int32_t(r);
  // The array's byte size is worked in 64 bits: a count whose bytes do not
  // fit 31 bits is refused, never wrapped into a small block.
  const int64_t n = c * r;
  ScatterParticle* block = n <= INT32_MAX ? NewPtrArray<ScatterParticle>(n) : nullptr;
  if (block == nullptr) {
    count = 0;
    // Initialize returns at once on an invalid map.
    valid = false;
    GetHost()->PostMemoryAlert();
    return;
  }
  count = int32_t(n);
  for (int32_t i = 0; i < count; ++i) new (block + i) ScatterParticle();
  particles = block;
  const int32_t W = bounds.right - bounds.left, H = bounds.bottom - bounds.top;
  // The spacing in 1/256 pixel, at least one unit: 640 pixels over 40 columns give 4096, or 16
  // pixels.
  const float xStep = columns > 0 ? std::max(1.0f, float(W * 256) / float(columns)) : 1.0f;
  const float yStep = rows > 0 ? std::max(1.0f, float(H * 256) / float(rows)) : 1.0f;
  if (count > 0) {
    ResetParticleList layout;
    layout.Initialize(0, 0, columns, rows, xStep, yStep, particles, this);
    layout.Process();
  }
}

void ScatterMap::Initialize(int32_t newSeed, int32_t variation, int32_t period,
                            PartDirection dir, int32_t pointX, int32_t pointY, double angle,
                            PartDirection gravityDir, int32_t gravityX, int32_t gravityY,
                            double accel, double gAngle, float spiral, float spiralRatio) {
  if (!valid) return;
  speedVariation = variation;
  basePeriod = period;
  direction = dir;
  centreX = pointX;
  centreY = pointY;
  directionAngle = angle;
  gravityDirection = gravityDir;
  gravityCentreX = gravityX;
  gravityCentreY = gravityY;
  // Tiny or negative accelerations become exactly zero, which InitStraightAcceleration tests for.
  acceleration = accel > 0.00001 ? accel : 0.0;
  gravityAngle = gAngle;
  // Fixed point with 4096 as one; MoveSpiral shifts it out again by 12.
  spiralScale = ParticleTrunc(4096.0f * spiral);
  spiralAspect = 256.0f * spiralRatio;
  // The sine and arc-sine tables are built before main runs.
  if (gravityDirection == 1) InitStraightAcceleration();
  seed = newSeed;
  URandom::srand(uint32_t(seed));
  if (count > 0 && particles != nullptr) {
    InitScatterList init;
    bool failed = false;
    try {
      init.Initialize(0, count, this, seed, direction, gravityDirection);
      init.Process();
      failed = init.failed;
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    if (failed) {
      GetHost()->PostMemoryAlert();
      valid = false;
    }
  }
}

int32_t ScatterMap::RandomVelocity() const {
  URandom::Held draws;
  return RandomVelocity(draws);
}

// The result spreads evenly about basePeriod by p / 512 either way. With variation 128 and period
// 1000, p is 128000, r runs from 0 to 500, and the velocity from 1250 down to 750.
int32_t ScatterMap::RandomVelocity(URandom::Held& draws) const {
  const int32_t p = Mul(speedVariation, basePeriod);
  int32_t r;
  // The branches keep the product with a draw of up to 32767 within 32 bits: large p divides
  // first, middle p drops 8 bits first, and small p multiplies at full precision.
  if (p > 16777216)
    r = ((p >> 8) / 32767) * draws.rand();
  else if (p >= 32768)
    r = (draws.rand() * (p >> 8)) / 32767;
  else
    r = ((draws.rand() * p) / 32767) >> 8;
  const int32_t v = Add(Add(p >> 9, basePeriod), -r);
  // Velocities end up as divisors, so zero is not allowed.
  return v == 0 ? 1 : v;
}

// For an acceleration of 10 this gives 5 to 15: the truncated half plus a random share of the
// whole.
double ScatterMap::RandomAcceleration(URandom::Held& draws) const {
  return acceleration * draws.rand() * (1.0 / 32767.0) + (ParticleTrunc(acceleration) >> 1);
}

void ScatterMap::RandomAngle(URandom::Held& draws, double& sine, double& cosine, double minimum) const {
  ::RandomAngle(draws, sine, cosine);
  // A value too near zero becomes the positive minimum even if it was negative, so that callers
  // can divide by it.
  if (std::fabs(sine) < minimum) sine = minimum;
  if (std::fabs(cosine) < minimum) cosine = minimum;
}

void ScatterMap::RandomAngleFixed(URandom::Held& draws, int32_t& sine, int32_t& cosine, int32_t minimum) const {
  ::RandomAngleFixed(draws, sine, cosine);
  // The 64-bit absolute value also holds for -2147483648.
  if (std::abs(int64_t(sine)) < minimum) sine = minimum;
  if (std::abs(int64_t(cosine)) < minimum) cosine = minimum;
}

// Works out the gravity divisors shared by all particles under one-direction gravity; it has to
// run before InitScatterList copies them.
void ScatterMap::InitStraightAcceleration() {
  fixedGravityX = fixedGravityY = 0;
  if (acceleration == 0.0) return;
  const double sy = -std::sin(gravityAngle), cx = -std::cos(gravityAngle);
  const auto axis = [this](double part, int32_t& divisor) {
    if (part == 0.0) return;
    const double q = acceleration / part;
    // Beyond 80000 the pull is treated as none and the divisor stays 0; the negated test also
    // catches a quotient that is not a number.
    if (!(std::fabs(q) <= 80000.0)) return;
    const int32_t t = ParticleTrunc(q);
    // Acceleration 100 at angle 0 gives cx = -1 and a divisor of -200 across, with none down. A
    // quotient truncated to 0 becomes 1, since 0 would mean no pull.
    divisor = t == 0 ? 1 : 2 * t;
  };
  axis(cx, fixedGravityX);
  axis(sy, fixedGravityY);
}

int32_t ScatterMap::TransitionState(float progress) {
  return ParticleTrunc(double(65535.0f) * double(progress));
}

// ---------------------------------------------------------------------------
// Set-up

void InitScatterList::Initialize(int32_t f, int32_t e, ScatterMap* m, int32_t s,
                                 PartDirection direction, PartDirection gravityDirection) {
  failed = false;
  first = f;
  end = e;
  map = m;
  seed = s;
  // One draw for the velocity, one more for a random direction, two for random gravity (angle and
  // strength). Process skips this many per particle before first, so a draw added to its loop must
  // be counted here.
  drawsPerParticle = 1 + (direction == kRandomDirection ? 1 : 0) +
                     (gravityDirection == kRandomDirection ? 2 : 0);
}

void InitScatterList::Process() {
  // The particles' draws in a run of their own, written back as it ends.
  URandom::Held draws{uint32_t(seed)};
  if (map == nullptr || map->particles == nullptr || first < 0 || end > map->count) {
    // Without particles an empty range still succeeds; a range outside the array fails.
    failed = map == nullptr || map->particles == nullptr ? end > first : true;
    return;
  }
  draws.Skip(uint64_t(first) * uint64_t(drawsPerParticle));
  const ScatterMap& m = *map;
  const bool fields = m.fieldRendering;
  // One direction for every particle: its sine and cosine are the same
  // calls on the same angle for each, so they are taken once.
  double oneSine = 0.0, oneCosine = 0.0;
  if (m.direction == kOneDirection) {
    oneSine = std::sin(m.directionAngle);
    oneCosine = std::cos(m.directionAngle);
  }
  for (int32_t i = first; i < end; ++i) {
    ScatterParticle& p = m.particles[i];
    switch (m.direction) {
      case kRandomDirection: {
        int32_t s, c;
        // The minimum of 32 keeps both s >> 5 and c >> 4 from becoming zero. The angle is drawn
        // before the velocity, and swapping them would change the pattern a seed gives.
        m.RandomAngleFixed(draws, s, c, 32);
        const int32_t v = m.RandomVelocity(draws);
        // The factor 4096 matches the sine's scale after its shift by 4: v = 1000 and c = 32768
        // give 4096000 / 2048 = 2000. For fields the extra shift doubles the vertical period,
        // halving the motion in rows.
        const int32_t speed = Mul(v, 4096);
        p.periodY = Div(speed, fields ? s >> 5 : s >> 4);
        p.periodX = Div(speed, c >> 4);
        break;
      }
      case kOneDirection: {
        const double v = m.RandomVelocity(draws);
        const double s = oneSine, c = oneCosine;
        // An axis without motion gets a period far above the largest state, 65535.
        p.periodY = std::fabs(s) < 1e-33 ? 2560000 : ParticleTrunc(v / s);
        p.periodX = std::fabs(c) < 1e-33 ? 2560000 : ParticleTrunc(v / c);
        break;
      }
      case kTowardPoint:
      case kAwayFromPoint: {
        const double v = m.RandomVelocity(draws);
        double dx = double(int64_t(m.centreX) - p.homeX) * (1.0 / 256.0);
        double dy = double(int64_t(m.centreY) - p.homeY) * (fields ? 1.0 / 128.0 : 1.0 / 256.0);
        if (m.direction == kAwayFromPoint) {
          dx = -dx;
          dy = -dy;
        }
        // Distance over delta is one over the cosine or sine, so the speed along the path is the
        // same in any direction: dx = 3, dy = 4 and v = 1000 give periods 1666 and 1250.
        const double d = std::sqrt(dx * dx + dy * dy) * v;
        const auto period = [](double dist, double delta) {
          if (std::fabs(delta) < 1e-33) return 2560000;
          const double q = dist / delta;
          return std::fabs(q) > 256000000.0 ? 2560000 : ParticleTrunc(q);
        };
        p.periodX = period(d, dx);
        p.periodY = period(fields ? 2 * d : d, dy);
        break;
      }
      case kSpiralOut:
      case kSpiralIn: {
        const int32_t v = m.RandomVelocity(draws);
        p.periodX = m.direction == kSpiralIn ? Mul(v, -1) : v;
        const double ddx = double(int64_t(m.centreX) - p.homeX);
        double ddy = double(int64_t(m.centreY) - p.homeY);
        if (fields) ddy *= 2.0;
        double r = std::sqrt(ddx * ddx + ddy * ddy);
        // A particle at the centre gets the smallest radius, which keeps the division below
        // defined.
        if (r < 1.0) {
          r = 1.0;
          p.radius = 1;
        } else {
          p.radius = ParticleTrunc(r);
        }
        // The sine of the particle's angle about the centre, clamped so that rounding cannot index
        // outside the table.
        const int32_t s = std::max(-65536, std::min(65536, ParticleTrunc(-ddy / r * 65536.0)));
        const int32_t* table = gFixedArcSinDegrees.values;
        // k runs from 0 to 512 and entry k + 1 is read even at the top, where its weight is zero,
        // so the table needs 514 entries.
        const int32_t k = (s + 65536) >> 8;
        const int32_t a = table[k] + (((table[k + 1] - table[k]) * (s & 255)) >> 8);
        p.periodY = a >> 8;
        // The arc sine covers only the right half. A particle left of the centre is mirrored about
        // 90 degrees: 7680 (30 degrees) becomes 38400 (150 degrees).
        if (ddx > 0) p.periodY = 46080 - p.periodY;
        break;
      }
      default:
        // No motion: periods that keep the particle at home over the whole
        // range of transition states.
        p.periodX = p.periodY = 2560000;
        break;
    }
    if (p.periodX == 0) p.periodX = 1;
    if (p.periodY == 0) p.periodY = 1;

    switch (m.gravityDirection) {
      case kRandomDirection: {
        double s, c;
        m.RandomAngle(draws, s, c, 0.001);
        // Doubled like the other gravity divisors, which are all twice the acceleration over the
        // direction's component.
        const double a = m.RandomAcceleration(draws) * 2;
        p.gravityY = ParticleTrunc((fields ? 2 * a : a) / s);
        p.gravityX = ParticleTrunc(a / c);
        break;
      }
      case kOneDirection:
        p.gravityX = m.fixedGravityX;
        p.gravityY = m.fixedGravityY;
        break;
      case kTowardPoint:
      case kAwayFromPoint: {
        double dx = double(int64_t(m.gravityCentreX) - p.homeX) / 256.0;
        double dy =
            double(int64_t(m.gravityCentreY) - p.homeY) * (fields ? 1.0 / 128.0 : 1.0 / 256.0);
        if (m.gravityDirection == kAwayFromPoint) {
          dx = -dx;
          dy = -dy;
        }
        double g = std::sqrt(dx * dx + dy * dy) * m.acceleration;
        // With zero acceleration the quotients below truncate to 0, which means no pull.
        if (std::fabs(g) < 1e-33) g = 1e-33;
        p.gravityX = std::fabs(dx) < 1e-33 ? 0 : ParticleTrunc(2 * g / dx);
        p.gravityY = std::fabs(dy) < 1e-33 ? 0 : ParticleTrunc((fields ? 4 * g : 2 * g) / dy);
        break;
      }
      default:
        p.gravityX = p.gravityY = 0;
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Motion

void MoveScatterList::Initialize(int32_t f, int32_t e, ScatterMap* m, PartOrientation o,
                                 float span, float p) {
  map = m;
  first = f;
  end = e;
  orientation = o;
  delaySpan = span;
  progress = p;
  succeeded = true;
}

void MoveScatterList::Process() {
  if (map == nullptr || map->particles == nullptr) return;
  const int32_t t = ScatterMap::TransitionState(progress);
  const int32_t lo = std::max(0, first), hi = std::min(end, map->count);
  try {
    LineOrder order(map->lineOrder);
    // Without a usable order, or with an orientation other than 1 or 2, the whole range moves
    // together at the same state.
    if (orientation == 0 || orientation > 2 || !order.valid) {
      for (int32_t i = lo; i < hi; ++i) map->particles[i].Move(t);
      return;
    }
    const float step = delaySpan / float(map->count);
    int32_t i = first;
    int32_t n = order.GetElement(i);
    while (n != -1 && i < end) {
      // Each place in the line order starts a little later: with a span of 4 over 100 particles,
      // place 50 waits 2 units, or 131072 states.
      const int32_t delay = ParticleTrunc(float(i) * step);
      // The cap equals 32000 * 65536, so the product cannot wrap.
      const int32_t d = delay <= 32000 ? Mul(delay, 65536) : 2097152000;
      int32_t u = int32_t(std::max<int64_t>(INT32_MIN, int64_t(t) - d));
      // Orientation 1 holds a waiting particle at state 0 until its turn; orientation 2 passes
      // negative states on, which run its motion backwards from home.
      if (orientation == 1 && u <= 0) u = 0;
      if (n >= 0 && n < map->count) map->particles[n].Move(u);
      n = order.Next();
      ++i;
    }
  } catch (...) {
    // Exceptions end here and are reported through the flag; particles already moved keep their
    // new positions.
    succeeded = false;
  }
}
