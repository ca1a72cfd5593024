// The particle engine's model: a frame cut into a grid of equal cells, each
// cell a particle (a small square of the source with a home position and a
// current position), the map that lays the grid out and holds the drawn
// size, and the alpha map that gives particles the outline of a shape.
//
// Positions and sizes marked 24.8 carry 8 fractional bits (256 = 1 pixel).
// Worlds are addressed in image rows (row 0 at the top) from their box's
// top-left corner.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "Job.h"
#include "Pixel.h"

class PixWorld;
class ParticleMap;
class RandomOrder;

// The coverage of a shape at the size of one particle's picture: one byte
// per pixel inside a ring of zeros, so that cell (r + 1, c + 1) holds the
// coverage of picture pixel (c, r).
class ParticleAlphaMap : public HostDependent {
 public:
  explicit ParticleAlphaMap(RenderServices* host);
  ~ParticleAlphaMap() override;
  ParticleAlphaMap(const ParticleAlphaMap&) = delete;
  ParticleAlphaMap& operator=(const ParticleAlphaMap&) = delete;
  using HostDependent::SetHost;

  // Builds the map for a w x h picture from the shape (copied when it has
  // exactly that size, else area-averaged), the coverage taken from its
  // alpha (255 - alpha, or alpha when inverted) or its brightness (the
  // mean of the colours, or 255 minus it), then spread (choke > 0) or
  // choked (choke < 0) by the 16.16 amount. A shape without pixels leaves
  // the map as it was. A refused allocation frees the map, leaves it not
  // valid and throws std::bad_alloc.
  void Init(const PixWorld& shape, int32_t w, int32_t h, bool useAlpha, bool invert,
            int32_t choke);
  // The particle's w x h square of the source from its home, each alpha
  // scaled by (coverage + 1) / 256 when the map is valid; what lies outside
  // the source is transparent. Always true.
  bool CookieCutParticle(const PixWorld& source, const class Particle* particle, Pix32* out,
                         int32_t w, int32_t h) const;
  // Multiplies the alpha of a w x h block by the coverage interpolated with
  // the 1/256 weights a (below-right cell), b (below), c (right), d (own
  // cell). False, changing nothing, when the map is not valid.
  bool SculptParticle(Pix32* pixels, int32_t w, int32_t h, int16_t a, int16_t b, int16_t c,
                      int16_t d) const;
  // The value at column x, row y of the map with its ring (0 outside it).
  uint8_t GetValue(int32_t x, int32_t y) const;

  uint8_t* map{};  // owned, stride x rows values
  int32_t stride{};
  int32_t rows{};
  int32_t size{};
  bool useAlpha{true};
  bool invert{};
  bool valid{};

 private:
  void Release();
  // The interior through the world's spread or choke (the ring stays 0).
  void SpreadInterior(int32_t choke);
};

// One cell of the grid. Particles live in arrays allocated by the derived
// map; Next and Part walk such an array without knowing the element size.
class Particle {
 public:
  Particle() = default;
  virtual ~Particle() = default;
  Particle(const Particle&) = default;
  Particle& operator=(const Particle&) = default;

  virtual bool ParticleVisible() const { return true; }
  virtual void Move(int32_t t) = 0;
  virtual Particle* Next() = 0;
  virtual Particle* Part(int32_t n) = 0;
  // The particle resized and shaped into buffer (width x height).
  virtual bool ResampleWithMap(Pix32* buffer, int32_t width, int32_t height,
                               const PixWorld& source, int32_t opacity,
                               const ParticleAlphaMap& alphaMap) = 0;

  // Home at (x, y) with the low 8 bits cleared (a whole pixel).
  void InitParticle(int32_t x, int32_t y, ParticleMap* owner);
  // Lays a drawn buffer (drawWidth x drawHeight) over the destination at
  // the particle's position.
  void DrawFinal(const PixWorld& dest, const Pix32* buffer) const;
  // Draft: copies the (drawWidth - 1) x (drawHeight - 1) square from the
  // source corner (home, or the position when the map samples there).
  void DrawDraft(const PixWorld& dest, const PixWorld& source) const;
  // Draft through the shape's coverage, laid over the destination.
  void DrawDraftWithMap(const PixWorld& dest, const PixWorld& source,
                        const ParticleAlphaMap& alphaMap) const;
  // At full quality the result of ResampleWithMap with the map's alpha map;
  // true without drawing at any other quality.
  bool ResampleParticle(Pix32* buffer, int32_t width, int32_t height, const PixWorld& source,
                        int32_t opacity);

  ParticleMap* map{};
  int32_t homeX{};  // 24.8
  int32_t homeY{};
  int32_t posX{};  // 24.8
  int32_t posY{};

 private:
  // The draft square's walk: destination start and end (exclusive) and the
  // source corner; false when nothing is drawn.
  struct DraftWalk {
    int32_t x0, x1, y0, y1, sx, sy;
  };
  bool DraftBounds(const PixWorld& dest, const PixWorld& source, DraftWalk& walk) const;
};

typedef int16_t ParticleShapeMode;  // 0 stretched, 1 fit the larger, 2 the smaller side

class ParticleMap : public HostDependent {
 public:
  // The grid of about n particles (columns to rows by the ratio when it is
  // above 0) over the source's box, with cells enlarged by overlap pixels
  // and the scaled extents.
  ParticleMap(RenderServices* host, const PixWorld& source, int32_t n, float ratio, int16_t overlap,
              float scale, int16_t scatterMode);
  ~ParticleMap() override;
  ParticleMap(const ParticleMap&) = delete;
  ParticleMap& operator=(const ParticleMap&) = delete;

  // Fixes the drawn size and, when the shape is used, builds the alpha map
  // from it; answers the alpha map's valid flag.
  bool UseShapeMap(RenderServices* host, const PixWorld& shape, bool useShape, bool shapeUsesAlpha,
                   bool invert, float progress, float sculpt, ParticleShapeMode mode,
                   bool sampleAtPosition);
  // The spread of the shape in 16.16 pixels at transition state t: a third
  // of the particle size at 0, shrinking to 0 at sculptLength.
  int32_t GetTransitionState(int32_t t) const;

  int32_t count{};
  int32_t columns{};
  int32_t rows{};
  ShortRect bounds{};
  bool sampleAtPosition{};
  RandomOrder* order{};  // owned
  ParticleAlphaMap alphaMap;
  bool valid{true};
  int32_t extentX{};  // 24.8
  int32_t extentY{};
  int32_t scaledExtentX{};
  int32_t scaledExtentY{};
  int16_t overlap{};
  int32_t drawWidth{};
  int32_t drawHeight{};
  int32_t drawArea{};
  int32_t frameWidth{};  // 24.8
  int32_t frameHeight{};
  int16_t quality{};
  int32_t drawOpacity{1};  // 1: opaque
  float sculptLength{1000.0f};
  float scale{1.0f};
  int16_t sizeMode{1};
};

// Lays the particles of a range of grid rows out, row by row, left to
// right, from the first particle on.
class ResetParticleList : public Job {
 public:
  void Initialize(int32_t firstColumn, int32_t firstRow, int32_t endColumn, int32_t endRow,
                  float xStep, float yStep, Particle* first, ParticleMap* map);
  void Process() override;

  int32_t firstColumn{};
  int32_t firstRow{};
  int32_t endColumn{};
  int32_t endRow{};
  float xStep{};
  float yStep{};
  Particle* first{};
  ParticleMap* map{};
};
