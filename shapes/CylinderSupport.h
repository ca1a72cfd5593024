// The cylinder's back end: the face image wrapped around a cylinder whose
// axis is vertical in the face, turned about that axis by the spin and
// tipped toward or away from the viewer by the tumble. For one face pass the
// renderer builds a CylinderSupport and, while it stays valid, calls
// MakeFixedCylinderGeometry (false) and MakeCylinderLight, then
// MakeTumbleCylinderMapEdges when the tumble is not 0, then a
// CylinderGeometryProcess, which fills the distortion map (one 24.8 source
// point per destination pixel corner) and the per-point light levels row by
// row; the resampler then draws the face through the map.
//
// Space: X across, Y down the rows, Z toward the viewer; the eye sits at
// viewDistance in front of the cylinder centre; the axis runs through the
// centre along (0, cosTumble, sinTumble). A destination point is measured
// from the centre (x = column - centreColumn, dy = row - centreRow, doubled
// for fields). An upright cylinder (tumble exactly 0) solves each column's
// ray once (MakeUntumbledLineArray) and fills its rows from those column
// records; a tumbled one solves a quadratic per column and row, over the
// rows and columns its silhouette reaches (MakeTumbleCylinderMapEdges).
//
// With a Z angle (rollAngle) the map covers the bounding box of the turned
// destination (rotationWorld, 3 pixels wider each side); the renderer turns
// that world into the destination afterwards.
//
// Threads: built and set up on the renderer's thread. The geometry jobs run
// at once on the host's workers; each writes only its own map rows, their
// per-row fields and light-level rows, and reads everything else. Only a
// job on the calling thread asks the host for a stop and sets `aborted`.
#pragma once

#include <cstdint>

#include "AreaRowSums.h"
#include "FilterProcess.h"
#include "FilterUtil.h"
#include "FixedFilterUtil.h"
#include "HostDependent.h"
#include "LineGroup.h"
#include "ObjectLight.h"
#include "PixWorld.h"
#include "SafeConvert.h"
#include "Vectors.h"
#include "Wavetables.h"  // the 16.16 angle constants

class LineLighter;


// a x b / 4096: a 24.8 value times a factor with 12 fraction bits, in
// integers while |a| < 2^18, else in single precision held at +-8388607.
int32_t Fixed24TimesFixed20(int32_t a, int32_t b);
// v brought into [min, max] by whole steps (step > 0; other steps leave v).
int32_t WrappedSignRange(int32_t v, int32_t max, int32_t min, int32_t step);
// A 24.8 value a scaled by a 16.16 factor t: (a x (t >> 4)) >> 12 while
// |a| < 2^19, else in single precision.
int32_t ScaleBy16(int32_t a, int32_t t);
// The arc sine of x24 / r24 in 16.16 radians, from the radian arc sine
// table; +-pi/2 at and beyond +-r24.
int32_t FixedArcSinOfRatio(int32_t x24, int32_t r24);

// One column of an upright cylinder: where its view ray meets the surface
// and the source column that lands there.
struct CylinderColumnRecord {
  int32_t x24;   // X, 24.8
  float x;       // X
  int32_t z24;   // Z, 24.8
  float z;       // Z
  int32_t angle;   // around the axis, 16.16 radians
  int32_t column;  // source column, 24.8
};

// The blocks a cylinder's support owns. They are freed by this base, so
// that a support whose construction ends in an exception (an alert the host
// cannot record) gives back what it made before.
struct CylinderSupportBlocks {
  CylinderSupportBlocks() = default;
  ~CylinderSupportBlocks();
  CylinderSupportBlocks(const CylinderSupportBlocks&) = delete;
  CylinderSupportBlocks& operator=(const CylinderSupportBlocks&) = delete;

  PixWorld* rotationWorld = nullptr;        // with a Z angle only
  FixedDistortionMap* map = nullptr;
  PointLightLevels* lightLevels = nullptr;  // mapRows x mapRowLength, cleared
  LineLighter* lineLighter = nullptr;
  CylinderLight* light = nullptr;
  CylinderColumnRecord* columnRecords = nullptr;  // upright only, one per map column
  // Per column at distance j from the centre column (offset when the centre
  // lies outside the map): -2 D^2 c^2 / x, s^2 / x^2, D^2 c^2 / x^2 with
  // x = -j; at x = 0 rowCoeff is 12345679 and the others 0.
  float* linearCoeff = nullptr;
  float* rowCoeff = nullptr;
  float* axisCoeff = nullptr;
};

class CylinderSupport : public HostDependent, public CylinderSupportBlocks {
 public:
  // The 36 settings of one face pass (see the renderer): sampler (its field
  // flag is the field rendering; may be null), the destination's centre,
  // best quality, the face image and the destination, the wrapping, the
  // tumble and spin in degrees, the scales, the perspective, the curvature,
  // the axis flag (0), the face, the axis offset, the ambient, diffuse and
  // specular percentages, the light colour and position, the shininess and
  // specular mode, trigonometry wanted (1), the centre offsets, the filter
  // quality, the crop in source pixels, composite, opacity and the Z angle.
  // valid is 0 when the map or the rotation world cannot be had (no alert)
  // or a distance table cannot (the memory alert).
  CylinderSupport(RenderServices* host, FilterUtil* sampler, const ShortPoint& centre, uint8_t bestQuality,
                  const PixWorld& source, const PixWorld& destination, ShapeWrapping wrapping,
                  float tumbleAngle, float spinAngle, float scaleX, float scaleY,
                  float perspective, float curvature, uint8_t axisAcross, RenderFace face,
                  float axisOffset, float ambient, float diffuse, float specular,
                  Pix32 lightColour, float lightX, float lightY, float lightZ, float shininess,
                  SpecularApplyMode specularMode, uint8_t trigWanted, float centreOffsetX,
                  float centreOffsetY, FilterQuality quality, float cropLeft, float cropTop,
                  float cropRight, float cropBottom, uint8_t composite, uint16_t opacity,
                  float zAngle);
  ~CylinderSupport() override;
  CylinderSupport(const CylinderSupport&) = delete;
  CylinderSupport& operator=(const CylinderSupport&) = delete;

  // The cylinder's size, eye distance, angle range and fixed-point forms;
  // unless constantsOnly, the per-column distance tables and, upright, the
  // column records (valid cleared without an alert when they cannot be had).
  void MakeFixedCylinderGeometry(bool constantsOnly);
  // The last stage: samples the texture through the map into the
  // destination's rows, in bands (on the pool when the host has one). Does
  // nothing when a stop was asked while the map was built. False when
  // nothing was drawn (that stop, or memory refused to the pass).
  bool ResampleFixed(const PixWorld& destination);
  // count transparent pixels, or nothing when compositing over the
  // destination.
  void BlackPixels(Pix32* pixels, int32_t count) const;
  // The light, the line lighter and the per-point light levels; nothing for
  // ambient 100 %, diffuse and specular 0. The levels or the lighter that
  // cannot be had post the memory alert; the light clears valid without one.
  void MakeCylinderLight();
  // Per map row of a tumbled cylinder: the rows its ends can reach, and in
  // each the columns its silhouette spans, the edge columns and coverages;
  // then rows whose next row shows nothing are dropped, and each row's fill
  // span widened to the row above's columns.
  void MakeTumbleCylinderMapEdges();
  // Narrows [minRow, maxRow] to the rows between the projections of the
  // cylinder's end circles (never widens it).
  void MakeTumbleCylinderLimits(int32_t& minRow, int32_t& maxRow) const;
  // Lowers maxRow to the row of a point y frame pixels below the centre.
  void MakeTumbleCylinderMaximumI(float y, int32_t& maxRow) const;
  // Raises minRow to the row of a point y frame pixels above the centre.
  void MakeTumbleCylinderMinimumI(float y, int32_t& minRow) const;

  // Upright: each column's ray solved once, into columnRecords, and the
  // visible columns and silhouette edges.
  void MakeUntumbledLineArray();
  // Fills map row `row` of an upright cylinder from the column records.
  void MakeUntumbleCylinderMapLine(int32_t row, uint8_t onWorker);
  // Fills map row `row` of a tumbled cylinder. Off the workers, before rows
  // 0, 64, 128 ..., asks the host for a stop; a stop leaves the row
  // unwritten and sets `aborted` for good.
  void MakeTumbleCylinderMapLine(int32_t row, uint8_t onWorker);
  // The source column (24.8) for an angle around the axis (16.16 radians)
  // at the point p (X, Y, Z in 24.8): behind the axis the angle is mirrored,
  // then the spin is added and the wrapping applied.
  void XYfromAngleTumbleFixed(int32_t& column, int32_t angle, const Fixed24Point3& p) const;
  // The source column of an angle with the spin added and the wrapping.
  int32_t ColumnFromAngle(int32_t angle) const;
  // The source row (24.8) of an axis coordinate (24.8).
  int32_t SourceRow(int32_t axis24) const {
    const int64_t a = int64_t(axis24) - axisOffset24;
    const int32_t d = SaturateToInt32(a);
    return int32_t(int64_t(sourceCentreY24) + Fixed24TimesFixed20(d, inverseScaleY));
  }
  // The arc length (24.8) of an angle (16.16) on the source radius.
  int32_t ArcLength(int32_t angle) const;

  // ---- Angle range and curvature (MakeFixedCylinderGeometry)
  int32_t lowerAngleLimit;  // 16.16, -angleLimit
  int32_t angleLimit;       // 16.16, half the angle the cropped source spans
  int32_t angleSpan;        // 16.16
  int32_t spinOffset;       // 24.8, arc length of the spin on the source radius
  uint8_t partialCurl;      // curvature below 1

  uint8_t horizontalWrapMode;  // for the wrapping resampler
  uint8_t verticalTestMode;

  // ---- Fixed-point forms for the map lines
  int32_t spin16;         // 16.16 radians
  int32_t spinQuarter16;  // spin16 + pi/2
  int32_t sourceCentreX24;
  int32_t cropOffset24;   // sourceCentreX24 - cropLeft24
  int32_t pixelsPerRadian;  // source pixels per radian, 4 fraction bits
  int32_t cropLeft24;       // effective crop left
  int32_t cropWidth24;      // crop right - crop left
  int32_t sourceCentreY24;
  int32_t axisOffset24;     // axisOffsetRows
  int32_t inverseScaleY;    // 4096 / scaleYRows, 12 fraction bits
  int32_t cylinderRadius24;
  int32_t sourceRowUpperLimit;  // 24.8, 3.5 source heights (doubled for fields)
  int32_t sourceRowLowerLimit;  // 24.8, -2.5 source heights (doubled for fields)
  int32_t sinTumble16;
  int32_t cosTumble16;
  float sinSquared;
  float sinCos;
  float axisTerm;      // D^2 c^2 (the eye term)
  float constantTerm;  // D^2 c^2 - R^2 (the silhouette term)
  int32_t mapRowLength;   // map columns
  int32_t lastMapColumn;
  Vector2 centre;         // map coordinates; v doubled for fields
  int32_t mapRows;
  uint8_t hasLight;       // the line lighter is applied to every row
  uint8_t pointLighting;  // per-point levels are computed

  // ---- Upright silhouette (MakeUntumbledLineArray)
  int32_t firstVisibleColumn;
  int32_t lastVisibleColumn;
  int32_t leftEdgeOffset24;   // from the centre column; -9999999 without an edge
  int32_t rightEdgeOffset24;  // 9999999 without an edge
  float edgeOffset;           // the left edge from the centre column
  uint8_t hasEdgeColumn;
  uint8_t faceVisible;
  uint8_t edgeCoverage;

  float doubleAxisTerm;  // 2 D^2 c^2
  float cropWidth;
  float cropHeight;
  float cropLeft, cropTop, cropRight, cropBottom;
  int32_t cropLeftWhole, cropTopWhole, cropRightWhole, cropBottomWhole;
  float effectiveLeft, effectiveTop, effectiveRight, effectiveBottom;
  float usedFraction;  // (effective right - effective left) / source width
  float cropSpan;      // crop right - crop left
  uint16_t opacity;
  uint8_t composite;
  uint8_t cropped;
  uint8_t trigWanted;
  float spinDegrees;  // wrapped into 0..360
  float spinRadians;
  float rollAngle;    // the Z angle, degrees
  float cosTumble;
  float sinTumble;
  float perspective;  // as given; exp(0.9 p) / 32 after MakeFixedCylinderGeometry
  float curvature;
  float cylinderRadius;
  float cylinderRadiusSquared;
  float arcFactor;  // (1 - curvature) x 0.9672 + curvature
  float viewDistance;
  float viewDistanceSquared;
  uint8_t valid;
  uint8_t aborted;  // a stop was asked; never cleared; resampling skips
  uint8_t centred;
  uint8_t nudge;    // the exact centre is off the whole pixel (best quality)
  FilterUtil* sampler;  // not owned; may be null
  int32_t givenCentreRow, givenCentreColumn;
  int32_t centreRow, centreColumn;
  int32_t savedCentreRow, savedCentreColumn;
  float exactCentreRow, exactCentreColumn;
  float subPixelColumnOffset, subPixelRowOffset;
  float centreOffsetX, centreOffsetY;
  PixWorld sourceView;
  int32_t destWidth, destHeight, destWidthPlusOne;
  int32_t sourceWidth, sourceHeight;
  int32_t distanceTableLength;
  float sourceCentreColumn, sourceCentreRow;
  float sourceRadius;
  float scaleX, scaleY;
  float scaleYRows;      // doubled for fields
  float tumbleAngle;
  float axisOffset;
  float axisOffsetRows;  // doubled for fields
  float centreRowFloat;  // centreRow, doubled for fields
  float ambientPercent, diffusePercent, specularPercent;
  Pix32 lightColour;
  float lightX, lightY, lightZ;
  float shininess;
  SpecularApplyMode specularMode;
  ShapeWrapping wrapping;
  uint8_t wrapsAcross;  // wrapping 1 or 2
  uint8_t bestQuality;
  uint8_t wrappingOn;   // wrapping neither 0 nor 3
  uint8_t fieldRendering;
  uint8_t axisAcross;   // 0
  RenderFace renderFace;
  FilterQuality filterQuality;
  int32_t boxTop, boxLeft;  // the rotation box's corner in destination pixels

 private:
  // The map, with a Z angle over the turned destination's box (and the
  // rotation world of that box); false when either cannot be had.
  bool MakeMapAndRotationBox();
  // The walk of a map row over its left half: the last column of the left
  // half, and the distance-table index of a column is `base` - column.
  void LeftHalf(int32_t& limit, int32_t& base) const;
};

// Fills the map of a CylinderSupport in bands of rows: 16 with a worker
// pool, one without.
class CylinderGeometryProcess : public LineGroup {
 public:
  CylinderGeometryProcess(RenderServices* host, CylinderSupport* support);
  ~CylinderGeometryProcess() override;
  // Makes one job per band and runs them; the memory alert and ready 0
  // when the jobs cannot be had.
  void Process() override;

  CylinderSupport* support;  // not owned
};

class CylinderGeometryLineSequence : public LineSequence {
 public:
  CylinderGeometryLineSequence();
  void Initialize(CylinderSupport* support, uint8_t onWorkers);
  // Each row of the band: upright, every row of a visible face; tumbled,
  // every row marked active.
  void Process() override;

  CylinderSupport* support;  // not owned
  uint8_t onWorkers;
};

class ShapePixelArea;

// The cylinder's resampling pass over the destination's rows.
class CylinderResampleProcess : public FilterProcess {
 public:
  CylinderResampleProcess(RenderServices* host, const PixWorld& destination, const PixWorld& source,
                          FixedDistortionMap* map, FilterUtil* sampler, uint8_t areaFlag,
                          CylinderSupport* support);
  // One job per band; the memory alert when the job array cannot be had,
  // nothing rendered (and no alert) when a job cannot get its buffers.
  void Process() override;

  FixedDistortionMap* map;
  FilterUtil* sampler;
  uint8_t areaFlag;  // 1: area resampling; 0: the point sampler
  CylinderSupport* support;
  uint8_t drawn;  // the bands ran
  // The face's running row sums, which the jobs' resamplers share.
  AreaRowSums rowSums{*source};
};

class CylinderResampleLineSequence : public LineSequence {
 public:
  CylinderResampleLineSequence();
  ~CylinderResampleLineSequence() override;
  CylinderResampleLineSequence(const CylinderResampleLineSequence&) = delete;
  CylinderResampleLineSequence& operator=(const CylinderResampleLineSequence&) = delete;
  // Ties the job to its process; makes the blend buffer (when compositing)
  // and the area resampler. ok 0 when either cannot be had.
  void Initialize(CylinderResampleProcess* process);
  void Process() override;

  CylinderResampleProcess* process;
  RenderServices* host;
  int32_t lineWidth;
  uint8_t ok;
  uint8_t queued;
  Pix32* blendBuffer;        // owned; only when compositing
  ShapePixelArea* resampler;  // owned
  CylinderSupport* support;
  FixedDistortionMap* map;
  FilterUtil* sampler;
  uint8_t areaFlag;

 private:
  void SampleRow(int32_t y, Pix32* out, int32_t from, int32_t to, bool& firstOfRun);
};
