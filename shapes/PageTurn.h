// The page turn: the track's image as a page lifted from one side, curled
// over a cylinder and laid back flat over itself.
//
// PageTurnRenderer draws each face image with the shape's matrix, crop, flip
// and opacity into a transparent world of the destination's size, lets a
// PageTurnEffect remap those worlds row by row into a result world, then
// gives the result the track's alpha-shaped drop shadow and composites it
// into the destination.
//
// PageTurnEffect works in 1-based pixel coordinates (the pixel in row j,
// column i from the top-left sits at x = i + 1, y = j + 1) and in "curl"
// coordinates: the page turned so that the curl line is vertical at x' = L.
// Before the line (u = x' - L <= 0) the front face lies in place and the
// part that has gone over lies on it, seen from behind; over the cylinder
// (0 < u <= R) the front rises and darkens while the back comes down and
// brightens; beyond it the page is gone. The arc angle comes from the shared
// arcsine table and the shading from two 1025-entry tables indexed by
// trunc(1024 u / R). When fields are rendered the worlds hold a field's rows
// and the page is placed in frame rows (its rows doubled), so that a field's
// curl is its frame's.
#pragma once

#include <cstdint>

#include "DVE.h"
#include "Job.h"
#include "LineGroup.h"
#include "Transform2D.h"

class PageTurnEffect;

// The shading tables: whole percentages from the curl line (entry 0) to the
// outer edge of the curl (entry 1024). The highlight brightens the back face,
// the shadow (the arc angle as a share of a quarter turn) darkens the front.
constexpr int32_t kPageTurnShadeEntries = 1025;
extern const float kPageTurnHighlight[kPageTurnShadeEntries];
extern const float kPageTurnShadow[kPageTurnShadeEntries];

// One band of result rows, remapped in order.
class PageTurnLine : public Job {
 public:
  void Process() override;

  PageTurnEffect* effect = nullptr;
  int32_t row = 0;           // the first row's coordinate y (1-based)
  Pix32* line = nullptr;     // the first pixel of that result row
  int32_t count = 0;         // rows in the band
  ptrdiff_t rowStep = 0;     // bytes from one result row to the next
};

class PageTurnEffect : public LineGroup {
 public:
  // front, back and result are worlds of the same size (back may be front
  // itself). Percentages and degrees as the page-turn parameters give them;
  // backTransparency is 100 - the back face's opacity. With a worker pool
  // the band jobs are allocated here; when they cannot be, the memory alert
  // is posted and the rows will be remapped on the calling thread.
  PageTurnEffect(RenderServices* host, int16_t quality, const PixWorld& front, const PixWorld& back, const PixWorld& result,
                 float highlight, float shadow, float backTransparency, float progress, float radius, float angle);
  ~PageTurnEffect() override;
  PageTurnEffect(const PageTurnEffect&) = delete;
  PageTurnEffect& operator=(const PageTurnEffect&) = delete;

  // Writes every row of the result, asking the host's progress before each
  // band handed to the pool (before each row on the calling thread); a stop
  // leaves that band (row) and all later ones as they were.
  void Render();
  void Process() override { Render(); }

  // One result row at y (1 to the row count): the samples at x = 0 .. width,
  // the first dropped.
  void RemapLine(float y, Pix32* line) const;
  // The same row computed sample by sample through ResamplePixel and
  // PixWorld::CheckPixel: the reference of RemapLine's faster reads.
  void RemapLineReference(float y, Pix32* line) const;
  // One sample of the back (back != 0) or front face at (x, y), shaded; the
  // coverage is preset in pixel's alpha. A position of 1e10 marks no sample.
  void ResamplePixel(uint8_t back, Pix32& pixel, float x, float y, int16_t shade) const;

  float GetRadius() const { return radius; }
  float GetQuarterArc() const { return quarterArc; }
  float GetLinePosition() const { return linePosition; }
  uint16_t GetBackOpacity() const { return backOpacity; }
  float GetHighlight() const { return highlight; }
  float GetShadow() const { return shadow; }
  bool HasJobs() const { return jobs != nullptr; }
  const Transform2D& GetForward() const { return forward; }
  const Transform2D& GetInverse() const { return inverse; }

  static constexpr float kNoSample = 1e10f;

 private:
  void InitTransform(float progress, float angle, float radius, uint8_t fields);
  Pix32 GetPixel(const PixWorld& world, float x, float y) const;
  // Columns first .. width of a row, one sample at a time.
  template <typename Sampler>
  void Remap(float y, Pix32* line, const Sampler& sampler, int32_t first) const;
  // Columns 1 .. 4n of a row, four samples at a time; answers 4n + 1.
  template <typename Sampler>
  int32_t RemapFour(float y, Pix32* line, const Sampler& sampler) const;

  PixWorld front;
  PixWorld back;
  PixWorld result;
  Transform2D forward;
  Transform2D inverse;
  float highlight;
  float shadow;
  float radius;
  float quarterArc;
  float inverseRadius;
  float linePosition;
  float minX;
  float minY;
  float maxX;
  float maxY;
  int32_t rows;
  int32_t columns;
  PageTurnLine* jobs;
  int16_t quality;
  uint16_t backOpacity;
  // The shades by table index: trunc(highlight x highlight table) and
  // trunc(shadow x shadow table).
  int16_t backShades[kPageTurnShadeEntries];
  int16_t frontShades[kPageTurnShadeEntries];
};

class PageTurnRenderer : public DVE {
 public:
  using DVE::DVE;
  ~PageTurnRenderer() override;

  // The image on both sides of the page.
  bool DrawPageTurn(const PixWorld& src, UseAlpha useAlpha, FaceFlip faceFlip, const PixWorld* matte);
  // A front and a back image; one-sided (twoSided false), the front image
  // shows on both sides. The face and result worlds are made here (a world
  // that cannot be made throws and nothing is drawn). Answers true.
  bool DrawPageTurn(const PixWorld& front, UseAlpha frontAlpha, FaceFlip frontFlip, const PixWorld& back,
                    UseAlpha backAlpha, FaceFlip backFlip, const PixWorld* matte, bool twoSided);

  bool IsBlended() override;
  bool HasSoftBorder() override;

 private:
  // Draws src into the transparent face world with the matrix, crop, flip
  // and opacity, never by a straight copy, unlit and without the matte.
  void PrepareFace(const PixWorld& face, const PixWorld& src, UseAlpha useAlpha, FaceFlip faceFlip);
};
