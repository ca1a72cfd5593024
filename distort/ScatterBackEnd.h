// The particle effect's back end: a filter fills a ParticleDataBlock with
// its user-facing values (percentages, degrees, fractions of the frame) and
// DoScatter renders the frame from it. Nothing survives between calls: the
// whole particle field is rebuilt from the block, so a frame depends only on
// the block and the two images.
#pragma once

#include <cstdint>

#include "Scatter.h"

class RenderServices;
class PixWorld;

// How particles are built: 0 flat particles, the only mode there is.
typedef uint8_t ScatterMode;

// The record a particle filter fills for one frame. The fields marked
// "low byte" are 32-bit and the engine reads their low byte as the named
// type. The defaults are what "2D Particles" puts there with its default
// parameters and options.
struct ParticleDataBlock {
  int32_t count = 40000;        // particles asked for
  float gridBias = 500.0f;      // columns against rows: -1..1 square
  float progress = 1000.0f;     // 0 shows the source unchanged
  float speed = 500.0f;
  float speedVariation = 0.5f;
  float gravity = 0.0f;         // below 0.01 none
  int32_t direction = 0;        // low byte: PartDirection
  float pointX = 0.5f;          // fractions of the destination
  float pointY = 0.5f;
  float directionAngle = 90.0f;  // degrees, plus 90
  float spiralScale = 1.0f;
  float spiralAspect = 0.0f;
  int32_t gravityDirection = 1;  // low byte: PartDirection, codes 0..3
  float gravityPointX = 0.5f;
  float gravityPointY = 0.5f;
  float gravityAngle = 90.0f;    // degrees, plus 90
  bool vanishPastPoint = false;  // with direction 2
  bool sampleAtPosition = false;
  bool bounce = false;
  bool keepSource = false;       // the source under the particles
  int32_t shapeLoaded = 0;       // 0: square particles
  bool shapeUsesAlpha = true;
  bool shapeInvert = false;
  float sculptLength = 1000.0f;
  int32_t shapeMode = 0;         // low byte: ParticleShapeMode
  const PixWorld* shape = nullptr;  // owned by the filter
  int32_t seed = 0;
  int32_t overlap = 1;           // low 16 bits, signed
  float density = 1.0f;
  float scale = 1.0f;
  float opacity = 100.0f;        // percent
  int32_t orientation = 0;       // low byte: PartOrientation
  float orientationAngle = -90.0f;  // degrees
  float delaySpan = 10000.0f;
  int32_t drawOrder = 2;         // low byte: ZType
};

// The block's values in the particle engine's units, for a destination of
// W x H pixels and a source Ws pixels wide (Ws > 0).
struct ScatterSettings {
  double ratio;            // columns to rows of the grid
  float scale;             // exactly 1 when within 1e-17 of it
  float spiralRatio;
  int32_t opacity;         // 0..65280 (opaque)
  int32_t centreX, centreY;                // 24.8
  int32_t gravityCentreX, gravityCentreY;  // 24.8
  double directionAngle;   // radians
  double gravityAngle;     // radians, 0 without gravity
  float lineAngle;         // radians
  int32_t speedVariation;  // 1/256
  int32_t basePeriod;      // state units per 1/256 pixel at speed 1
  double acceleration;     // 0 without gravity; larger is weaker
};
ScatterSettings ScatterSettingsFromBlock(const ParticleDataBlock& block, int32_t W, int32_t H,
                                         int32_t Ws);

// Renders the block's particle effect from source into dest (which the
// filters have cleared to transparent). At progress 0 the source is laid
// over dest at the block's opacity and no particle is built. A source
// without width draws nothing. Runs on the calling thread (the pool flag is
// not read); allocation failures post the memory alert and leave dest
// partly drawn; a failure while the shape's map is built is thrown on.
void DoScatter(RenderServices* host, const PixWorld& source, const PixWorld& dest,
               const ParticleDataBlock* block, bool pooled, ScatterMode mode);
