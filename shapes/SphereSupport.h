// The sphere's back end: the face image wrapped around a sphere in
// perspective. For one face draw the renderer builds a SphereSupport, which
// turns the geometry, crop, wrapping and light settings into fixed-point
// constants and allocates the map, the light map, the line borders and the
// rotations; MakeFixedSphereMap then fills the map: one 24.8 source point
// per destination pixel corner near the sphere and, when the face is
// shaded, the corner's light levels. The resampler reads the map, the light
// map and the line borders afterwards.
//
// Space: the origin is the sphere centre, the screen plane runs through it
// and the camera sits `cameraDistance` pixels in front of it. A corner at
// row y and column x is seen at dx = sphere centre h - x (positive to the
// left) and d = |y - sphere centre v| (doubled for fields); its sphere point
// p = (px, py, pz) has px along dx, py positive above the centre and pz
// toward the camera. The rotation (FixedMatrix3, and the Matrix4 of the
// outside points) turns p into the texture frame, where the latitude is the
// angle from the third axis and the longitude the angle around it;
// SphereSource turns those into a source point.
//
// The map is built from a ray table: the intersection of the ray through
// every screen offset (i, u), 0 <= i <= u, with the sphere, so each corner
// costs a lookup, a rotation and two table lookups. Symmetric spheres
// compute a quarter (no rotation, spin only) or half (tilt only) of the
// corners and mirror the rest; the others compute every corner, rows above
// and below the centre together.
//
// Threads: construction, the line borders and the ray table run on the
// calling thread; the geometry jobs then run at once on the host's workers,
// each writing only the map and light-map entries of its own rows (a row
// and its mirror) and reading everything else; the corners just outside the
// outline are made afterwards on the calling thread. Only a job on the
// calling thread asks the host for a stop.
//
// The last stage, ResampleFixed, cuts the destination into 16 bands of rows
// (on the host's pool when it has one) and fills each row: the texture
// sampled through the map (by area at full quality, else the nearest texel
// or a bilinear mix), the silhouette softened through alpha, the row lit and
// written or laid over the face drawn before.
#pragma once

#include <atomic>
#include <cstdint>

#include "AreaRowSums.h"
#include "FilterProcess.h"
#include "FilterUtil.h"
#include "FixedFilterUtil.h"
#include "HostDependent.h"
#include "LineGroup.h"
#include "ObjectLight.h"
#include "PixWorld.h"
#include "Pixel.h"
#include "Vectors.h"

class FixedMatrix3;
class LineLighter;
class Matrix4;

// A point on the sphere: latitude, then longitude, both in 16.16 degrees.
struct FixedSPoint {
  int32_t latitude;
  int32_t longitude;
};

// The columns of one destination row (corner row for the map) that the
// resampler reads, in destination pixels.
struct SphereLineBorder {
  uint8_t onSphere;  // the row has map points to resample
  uint8_t edgeRow;   // full quality: the row touches the outline
  uint8_t crosses;   // the row crosses the outline
  int32_t outerFirstMinus1;  // the span widened to the neighbour nearer the centre
  int32_t firstMinus1;
  int32_t lastPlus1;
  int32_t outerLastPlus1;
  int32_t first;  // the sphere's first and last column on this row
  int32_t last;
  // Full quality: the columns around the outline that need edge treatment;
  // two runs (spanStart..innerStart and innerEnd..spanEnd) when twoSpans.
  uint8_t twoSpans;
  int32_t spanStart;
  int32_t innerStart;
  int32_t innerEnd;
  int32_t spanEnd;
};

// A point in whole pixels, vertical first, in 32 bits.
struct LongPoint {
  int32_t v;
  int32_t h;
};

// The blocks a sphere's support owns. They are freed by this base, so that
// a support whose construction ends in an exception (an alert the host
// cannot record) gives back what it made before.
struct SphereSupportBlocks {
  SphereSupportBlocks() = default;
  ~SphereSupportBlocks();
  SphereSupportBlocks(const SphereSupportBlocks&) = delete;
  SphereSupportBlocks& operator=(const SphereSupportBlocks&) = delete;

  FixedDistortionMap* sphereMap = nullptr;  // (destination height + 1) x (width + 1) corners
  PointLightLevels* lightMap = nullptr;     // cleared; one per map corner; only when lit
  LineLighter* lighter = nullptr;           // only when lit
  SphereLineBorder* lineBorders = nullptr;  // one per destination row 0..height
  int32_t* specularCurve = nullptr;         // 110 entries 16.16; only with specular light
  Matrix4* floatMatrix = nullptr;
  FixedMatrix3* fixedMatrix = nullptr;
  Fixed24Point3* rayTable = nullptr;        // while the map is made
};

class SphereSupport : public HostDependent, public SphereSupportBlocks {
 public:
  // One face draw: the sampler (kept, not owned); the sphere's radius and
  // the camera distance in pixels; the destination's and the source's
  // height and width; the radius of the outline on the screen; the face;
  // the destination's centre (its halves, truncated); full quality; the
  // sphere amount (0 < a <= 1); the latitude and longitude where the source
  // starts (radians); source pixels per radian down and across; the
  // wrapping; the source (viewed, not owned); tilt, roll and spin
  // (degrees); the ambient, diffuse and specular percentages, the light's
  // colour and position and the specular exponent and mode; the centre's
  // offset from the destination's centre (pixels); the crop (source
  // pixels); the destination; whether this face is laid over one drawn
  // before (composite) and the opacity 0..255.
  // valid is 0 when something could not be had: the line borders and the
  // rotations post the memory alert, the map, the light map and the
  // lighter do not (a missing specular curve clears valid and construction
  // goes on).
  SphereSupport(RenderServices* host, FilterUtil& sampler, float radius, float cameraDistance,
                int32_t destinationHeight, int32_t destinationWidth, int32_t sourceHeight,
                int32_t sourceWidth, float projectedRadius, RenderFace face,
                ShortPoint destinationCentre, uint8_t fullQuality, float sphereAmount,
                float latitudeStart, float longitudeStart, float verticalPixelsPerRadian,
                float horizontalPixelsPerRadian, ShapeWrapping wrapping, const PixWorld& source,
                float tilt, float roll, float spin, float ambient, float diffuse, float specular,
                Pix32 lightColour, float lightX, float lightY, float lightZ,
                float specularExponent, SpecularApplyMode specularMode, float centreOffsetX,
                float centreOffsetY, float cropLeft, float cropTop, float cropRight,
                float cropBottom, const PixWorld& destination, uint8_t composite,
                uint16_t opacityLevel);
  ~SphereSupport() override = default;
  SphereSupport(const SphereSupport&) = delete;
  SphereSupport& operator=(const SphereSupport&) = delete;

  // Fills the map (and the light map when shaded): 1 when it is ready or
  // there is nothing to draw, 0 when the ray table or the jobs could not be
  // had (the memory alert) or a stop came while the table was made. A stop
  // during the rows still answers 1, with `cancelled` set.
  uint8_t MakeFixedSphereMap();
  // The rows the sphere covers (firstSphereRow, lastSphereRow) and each
  // row's columns. Needs projectedRadiusSquared (MakeFixedSphereMap sets it).
  void MakeLineborders();

  // The last stage: samples the texture through the map into the
  // destination's rows, in bands (on the pool when the host has one).
  // Nothing when a stop was asked while the map was built.
  void ResampleFixed(RenderServices* host, const PixWorld& destination);
  // count transparent pixels, or nothing when compositing over the face
  // drawn before.
  void BlackPixels(Pix32* pixels, int32_t count) const;
  // The silhouette alpha of destination pixel (row, column): 255 up to about
  // 0.7 pixel inside the projected radius, falling to 0 over the next 1.4
  // pixels (127 exactly on it).
  uint8_t SphereAlpha(int32_t row, int32_t column) const;

  // ---- The map's pieces (public for the geometry jobs and the tests)

  // The source point (24.8) of a sphere point.
  void SphereSource(const FixedSPoint* point, Fixed24Point* out) const;
  // The light levels of a sphere point p relative to the centre: in 24.8,
  // or in float pixels.
  void LightPoint(const Fixed24Point3& p, PointLightLevels* out) const;
  void LightPoint(const Vector3& p, PointLightLevels* out) const;
  // The ray table's entry for the screen offsets (u, i), 0 <= i <= u < N.
  const Fixed24Point3& RayEntry(int32_t u, int32_t i) const {
    return rayTable[intptr_t(u) * rayTableSize + i];
  }
  // Fills the ray table (N x N entries, those with i <= u); off the
  // workers, every 64th u asks the host for a stop: false when one came.
  bool FillRayTable();
  void FreeRayTable();
  // The row dispatchers of the geometry jobs: a symmetric sphere's row and
  // its mirror row; an off-centre sphere's rows k above and k below the
  // centre row.
  void MakeFixedSphereMapLines(int32_t y, int32_t y2);
  void MakeFixedOffsetSphereMapLines(int32_t ya, int32_t yb);
  // The row makers.
  void MakeFixedSphereMapLinesFront(int32_t y, int32_t y2, int32_t d, int32_t first, int32_t x0);
  void MakeFixedSphereMapLinesZ(int32_t y, int32_t y2, int32_t d, int32_t first, int32_t x0);
  void MakeFixedSphereMapLineX(int32_t y, int32_t d, int32_t first, int32_t x0);
  void MakeFixedSphereMapLineAboveCenter(int32_t y, int32_t d, int32_t first, int32_t x0,
                                         int32_t x1, int32_t last);
  void MakeFixedSphereMapLineBelowCenter(int32_t y, int32_t d, int32_t first, int32_t x0,
                                         int32_t x1, int32_t last);
  // The corners just outside the outline, left of each row's span and
  // mirrored, from the float matrix.
  void MakeFixedSphereMapOutsidePoints();

  // The longitude of the mirror column for a longitude (16.16 degrees),
  // within 0..360 degrees.
  int32_t MirroredLongitude(int32_t longitude) const;
  // The texture-frame point's latitude and longitude (16.16 degrees).
  FixedSPoint SphereAngles(const Fixed24Point3& rotated) const;
  // The 24.8 sphere point of the table entry for offsets (dx, d) of a corner
  // left of the centre column and above the centre row.
  Fixed24Point3 LeftAbovePoint(int32_t dx, int32_t d) const;

  // ---- Fields, in the order the resampler and the map read them (the
  // owned blocks are SphereSupportBlocks')
  uint8_t partialWrapping = 0;  // sphere amount below 1 and the texture repeats or mirrors across
  uint8_t lit = 0;              // ambient not 100 %, or some diffuse or specular light
  uint8_t shaded = 0;           // the front face with diffuse or specular light: LightPoint runs
  FilterUtil* sampler = nullptr;            // the caller's
  // The crop in whole source pixels (truncated).
  int32_t cropRectTop = 0, cropRectLeft = 0, cropRectBottom = 0, cropRectRight = 0;
  int32_t cropLeft24 = 0, cropTop24 = 0, cropRight24 = 0, cropBottom24 = 0;
  int32_t textureLeft24 = 0, textureTop24 = 0;  // where the cropped texture starts
  int32_t sourceWidth24 = 0, halfSourceWidth24 = 0, sourceHeight24 = 0;
  int32_t sourceWidth24Minus1 = 0, sourceHeight24Minus1 = 0;
  int32_t sphereRadius24 = 0;  // trunc(1.001 x radius x 256): every z / radius within -1..1
  int32_t cropWidth24 = 0, cropHeight24 = 0;
  uint8_t composite = 0;   // laid over the face drawn before; cleared when nudged
  int32_t opacityLevel = 0;  // 0..255
  uint8_t symmetric = 0;   // centred on an even destination with a source of its size
  uint8_t subPixel = 0;    // full quality and the exact centre off the whole pixel: nudged
  LongPoint destinationCentre{0, 0};
  LongPoint sphereCentre{0, 0};  // rounded, in destination pixels
  float fractionalOffsetX = 0.0f, fractionalOffsetY = 0.0f;  // exact minus rounded centre
  uint8_t cropped = 0;
  int32_t verticalPixelsPerDegree = 0, horizontalPixelsPerDegree = 0;  // 16.16
  int32_t mirrorLongitude = 0;  // 16.16 degrees: twice the longitude facing the viewer
  uint8_t emptyCrop = 0;
  int32_t diffuseLevel = 0, specularLevel = 0;  // 0 on the back face
  Vector3 lightVector;  // the light from the sphere centre
  Vector3 eyeVector;    // the camera from the sphere centre
  int32_t destinationWidthPlus1 = 0, destinationHeightPlus1 = 0;
  int32_t destinationWidth = 0, destinationHeight = 0;
  int32_t sourceWidth = 0, sourceHeight = 0;
  float radius = 0.0f, radius1001 = 0.0f, cameraDistance = 0.0f, projectedRadius = 0.0f;
  uint8_t fields = 0;
  RenderFace face = kRenderFront;
  uint8_t fullQuality = 0;
  int32_t firstSphereRow = 0, lastSphereRow = 0;
  float projectedRadiusSquared = 0.0f;
  int32_t latitudeStart = 0, longitudeStart = 0;  // 16.16 degrees
  ShapeWrapping wrapping = kWrapNone;
  PixWorld source;  // a view
  int32_t lastColumn = 0, lastRow = 0;
  uint8_t wrapAtOutline = 0;  // the resampler wraps the texture at the outline
  uint8_t valid = 0;
  std::atomic<uint8_t> cancelled{0};  // a stop was asked; never cleared
  uint8_t symmetryMode = 0;  // 0 none, 1 spin only, 2 tilt only, 3 roll only, 4 any
  int32_t rayTableSize = 0;        // N
  int64_t rayTableEntries = 0;     // N x N
  uint8_t plainWrap = 0;           // wrapping 0

 private:
  // The corner's source point and, when shaded, light level from a sphere
  // point p (before the rotation) and its rotated form.
  void PutCorner(int32_t y, int32_t c, const Fixed24Point3& p, const Fixed24Point3& rotated);
  // One row of the general makers; sign -1 below the centre.
  void MakeGeneralLine(int32_t y, int32_t d, int32_t first, int32_t x0, int32_t x1, int32_t last,
                       int32_t sign);
  // The corners of one row of the outside points (with its mirror row r2
  // when that lies inside).
  void OutsideCorner(int32_t r, int32_t r2, int32_t c);
  Fixed24Point& MapPoint(int32_t y, int32_t c) const {
    return sphereMap->points[intptr_t(y) * destinationWidthPlus1 + c];
  }
  PointLightLevels& LightAt(int32_t y, int32_t c) const {
    return lightMap[intptr_t(y) * destinationWidthPlus1 + c];
  }
  bool InsideCorner(int32_t y, int32_t c) const {
    return y >= 0 && y <= destinationHeight && c >= 0 && c <= destinationWidth;
  }
};

// Fills a sphere's map in bands of rows: 16 with a worker pool, one
// without. A symmetric sphere's job rows are the rows 0 to the centre row
// (each with its mirror row); an off-centre sphere's are the distances from
// the centre row.
class SphereGeometryProcess : public LineGroup {
 public:
  SphereGeometryProcess(RenderServices* host, SphereSupport* support);
  ~SphereGeometryProcess() override;
  // Makes one job per band and runs them; the memory alert and ready 0 when
  // the jobs cannot be had.
  void Process() override;

  SphereSupport* support;  // not owned
};

class SphereGeometryLineSequence : public LineSequence {
 public:
  SphereGeometryLineSequence();
  ~SphereGeometryLineSequence() override;
  void Initialize(RenderServices* host, SphereSupport* support, uint8_t queued);
  // Each job row of the band in order; off the workers, before rows 0,
  // 128, 256 ..., asks the host for a stop; stops once the support's
  // `cancelled` is set.
  void Process() override;

  SphereSupport* support;  // not owned
  uint8_t queued;
  RenderServices* host;
};

// The bilinear footprint of a 24.8 texture position: the weights (1/256)
// of the upper-left, upper-right, lower-left and lower-right texels and
// their columns and rows. Columns outside the source are brought back by
// the support's wrapping (repeated or mirrored; the other wrappings leave
// them); rows are never wrapped.
struct SphereInterpMatrix {
  SphereInterpMatrix(Fixed24Point position, const SphereSupport* support);

  int32_t upperLeft, upperRight, lowerLeft, lowerRight;
  int32_t h0, h1;
  int32_t r0, r1;
};

class ShapePixelArea;

// The sphere's resampling pass over the destination's rows.
class SphereResampleProcess : public FilterProcess {
 public:
  SphereResampleProcess(RenderServices* host, const PixWorld& destination, const PixWorld& source,
                        FixedDistortionMap* map, FilterUtil* sampler, uint8_t areaFlag,
                        SphereSupport* support);
  // One job per band; the memory alert when the job array cannot be had,
  // nothing rendered (and no alert) when a job cannot get its buffers.
  void Process() override;

  FixedDistortionMap* map;
  FilterUtil* sampler;
  uint8_t areaFlag;  // 1: area resampling; 0: the point sampler
  SphereSupport* support;
  // The face's running row sums, which the jobs' resamplers share.
  AreaRowSums rowSums{*source};
};

class SphereResampleLineSequence : public LineSequence {
 public:
  SphereResampleLineSequence();
  ~SphereResampleLineSequence() override;
  SphereResampleLineSequence(const SphereResampleLineSequence&) = delete;
  SphereResampleLineSequence& operator=(const SphereResampleLineSequence&) = delete;
  // Ties the job to its process; makes the blend buffer (when compositing)
  // and the area resampler with the area modes of the support's wrapping.
  // ok 0 when either cannot be had.
  void Initialize(SphereResampleProcess* process);
  // Rows first to last; off the pool every 64th row asks the host for a
  // stop, which sets the support's `cancelled` and ends the job.
  void Process() override;

  SphereResampleProcess* process;
  RenderServices* host;
  int32_t lineWidth;
  uint8_t ok;
  uint8_t queued;
  Pix32* blendBuffer;         // owned; only when compositing
  ShapePixelArea* resampler;  // owned
  SphereSupport* support;
  FixedDistortionMap* map;
  FilterUtil* sampler;
  uint8_t areaFlag;

 private:
  // The point samplers over columns from .. to - 1 of map row y.
  void SampleNearest(const Fixed24Point* points, Pix32* out, int32_t from, int32_t to) const;
  void SampleBilinear(const Fixed24Point* points, Pix32* out, int32_t from, int32_t to) const;
  Pix32 Bilinear(Fixed24Point p) const;

  // The texture limits of the point samplers: the crop, held inside the
  // sampler's rows and columns.
  int32_t limitTop = 0, limitLeft = 0, limitBottom = 0, limitRight = 0;
};
