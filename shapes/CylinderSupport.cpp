/*
 * Turns the settings of one cylinder face into the numbers from which a distortion map is filled
 * row by row. The constructor settles the centre, the map's size, the crop and the fixed-point
 * constants. MakeFixedCylinderGeometry then derives the radius, the viewing distance and the
 * column tables, and MakeCylinderLight must follow it because it uses that radius and distance. A
 * tumbled cylinder also needs MakeTumbleCylinderMapEdges to find each row's silhouette before
 * CylinderGeometryProcess spreads the rows over bands. These steps share the support object, whose
 * valid flag drops to 0 when memory runs short and makes the later steps return at once.
 */
#include "CylinderSupport.h"

#include <cmath>
#include <new>

#include "FilterMath.h"
#include "LException.h"
#include "LineLighter.h"
#include "Lights.h"
#include "MemoryMgr.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "Wavetables.h"

namespace {

const float kPi = 3.14159265f;
// The centre is held this far from the frame at most, so that twice it and
// the distances from it stay well inside 32 bits.
const int32_t kCentreLimit = 1 << 24;

int32_t HoldCentre(int32_t v) {
  return v > kCentreLimit ? kCentreLimit : v < -kCentreLimit ? -kCentreLimit : v;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(float v) { return TruncToInt32(std::round(v)); }
int32_t FloorOf(float v) { return TruncToInt32(std::floor(v)); }
int32_t CeilOf(float v) { return TruncToInt32(std::ceil(v)); }

// For blocks that came from NewPtrArrayClear; objects made with new are deleted instead. The
// pointer is cleared, so a second call does nothing.
template <typename T>
void Dispose(T*& p) {
  if (p != nullptr) DisposePtr(reinterpret_cast<Ptr>(p));
  p = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fixed-point products

int32_t Fixed24TimesFixed20(int32_t a, int32_t b) {
  // The result is a * b / 4096, so with 8 fraction bits in a and 12 in b it keeps 8: a = 256 and b
  // = 4096 give 16 * 4096 >> 8 = 256. The integer path drops the low 4 bits of a; larger values of
  // a go through float and are held within 8388607 either way.
  if (a > -262144 && a < 262144) return SaturateToInt32((int64_t(a >> 4) * b) >> 8);
  const float f = (float(a) / 4096.0f) * float(b);
  if (f >= 8388608.0f) return 8388607;
  if (f <= -8388608.0f) return -8388607;
  return TruncToInt32(f);
}

// Brings v into min .. max by whole steps: 370 with the range -180 .. 180 and step 360 becomes 10.
// The range must be at least one step wide, since the second correction could otherwise carry the
// value below min again. A step of zero or less returns v unchanged and keeps the divisions valid.
int32_t WrappedSignRange(int32_t v, int32_t max, int32_t min, int32_t step) {
  if (step <= 0) return v;
  // Whole steps at once: the same as adding (or taking away) one step at a
  // time while v lies outside.
  int64_t r = v;
  if (r < min) r += ((int64_t(min) - r + step - 1) / step) * step;
  if (r > max) r -= ((r - int64_t(max) + step - 1) / step) * step;
  return SaturateToInt32(r);
}

// Gives a * t / 65536, t having 16 fraction bits: a = 512 with t = 32768 (one half) is 512 * 2048
// >> 12 = 256.
int32_t ScaleBy16(int32_t a, int32_t t) {
  if (a > -524288 && a < 524288) return int32_t((int64_t(a) * (t >> 4)) >> 12);
  return TruncToInt32(float(t) * (float(a) / 65536.0f));
}

// Ratios at or beyond 1 either way give a quarter turn, so rounding just past the silhouette does
// no harm. A zero r24 also ends in one of these two returns and is never divided by. The table
// must have been initialized, which the constructor does only when trigWanted is set.
int32_t FixedArcSinOfRatio(int32_t x24, int32_t r24) {
  if (x24 >= r24) return kFixedHalfPi;
  if (x24 <= -r24) return -kFixedHalfPi;
  return gFixedArcSinRadians.Lerp(Fix24Ratio(x24, r24));
}

// ---------------------------------------------------------------------------
// Construction

CylinderSupport::CylinderSupport(
    RenderServices* host, FilterUtil* inSampler, const ShortPoint& inCentre, uint8_t inBest,
    const PixWorld& source, const PixWorld& destination, ShapeWrapping inWrapping,
    float inTumble, float inSpin, float inScaleX, float inScaleY, float inPerspective,
    float inCurvature, uint8_t inAxisAcross, RenderFace face, float inAxisOffset,
    float inAmbient, float inDiffuse, float inSpecular, Pix32 inColour, float inLightX,
    float inLightY, float inLightZ, float inShininess, SpecularApplyMode inMode,
    uint8_t inTrig, float inOffsetX, float inOffsetY, FilterQuality inQuality,
    float inCropLeft, float inCropTop, float inCropRight, float inCropBottom,
    uint8_t inComposite, uint16_t inOpacity, float inZAngle)
    : HostDependent(host),
      lowerAngleLimit(0), angleLimit(0), angleSpan(0), spinOffset(0), partialCurl(0),
      horizontalWrapMode(0), verticalTestMode(0),
      spin16(0), spinQuarter16(0), sourceCentreX24(0), cropOffset24(0), pixelsPerRadian(0),
      cropLeft24(0), cropWidth24(0), sourceCentreY24(0), axisOffset24(0), inverseScaleY(0),
      cylinderRadius24(0), sourceRowUpperLimit(0), sourceRowLowerLimit(0),
      sinTumble16(0), cosTumble16(65536), sinSquared(0), sinCos(0), axisTerm(0),
      constantTerm(0), mapRowLength(0), lastMapColumn(-1), centre(),
      mapRows(0), hasLight(0), pointLighting(0),
      firstVisibleColumn(0), lastVisibleColumn(-1), leftEdgeOffset24(-9999999),
      rightEdgeOffset24(9999999), edgeOffset(0), hasEdgeColumn(0), faceVisible(0),
      edgeCoverage(0), doubleAxisTerm(0), cropWidth(0), cropHeight(0),
      cropLeft(inCropLeft), cropTop(inCropTop), cropRight(inCropRight), cropBottom(inCropBottom),
      cropLeftWhole(TruncToInt32(inCropLeft)), cropTopWhole(TruncToInt32(inCropTop)),
      cropRightWhole(TruncToInt32(inCropRight)), cropBottomWhole(TruncToInt32(inCropBottom)),
      effectiveLeft(0), effectiveTop(0), effectiveRight(0), effectiveBottom(0),
      usedFraction(0), cropSpan(0), opacity(inOpacity), composite(inComposite), cropped(0),
      trigWanted(inTrig), spinDegrees(0), spinRadians(0), rollAngle(inZAngle),
      cosTumble(1.0f), sinTumble(0.0f), perspective(inPerspective), curvature(inCurvature),
      cylinderRadius(0), cylinderRadiusSquared(0), arcFactor(0), viewDistance(0),
      viewDistanceSquared(0), valid(1), aborted(0), centred(0), nudge(0), sampler(inSampler),
      givenCentreRow(inCentre.v), givenCentreColumn(inCentre.h), centreRow(0), centreColumn(0),
      savedCentreRow(0), savedCentreColumn(0), exactCentreRow(0), exactCentreColumn(0),
      subPixelColumnOffset(0), subPixelRowOffset(0), centreOffsetX(inOffsetX),
      centreOffsetY(inOffsetY), sourceView(source),
      destWidth(int16_t(destination.Box().right - destination.Box().left)),
      destHeight(int16_t(destination.Box().bottom - destination.Box().top)),
      destWidthPlusOne(0),
      sourceWidth(int16_t(source.Box().right - source.Box().left)),
      sourceHeight(int16_t(source.Box().bottom - source.Box().top)),
      distanceTableLength(0), sourceCentreColumn(0), sourceCentreRow(0), sourceRadius(0),
      scaleX(inScaleX), scaleY(inScaleY), scaleYRows(inScaleY), tumbleAngle(inTumble),
      axisOffset(inAxisOffset), axisOffsetRows(inAxisOffset), centreRowFloat(0),
      ambientPercent(inAmbient), diffusePercent(inDiffuse), specularPercent(inSpecular),
      lightColour(inColour), lightX(inLightX), lightY(inLightY), lightZ(inLightZ),
      shininess(inShininess), specularMode(inMode), wrapping(inWrapping),
      wrapsAcross(inWrapping == kWrapRepeat || inWrapping == kWrapMirror ? 1 : 0),
      bestQuality(inBest),
      wrappingOn(inWrapping != kWrapNone && inWrapping != kWrapNoneEdged ? 1 : 0),
      fieldRendering(inSampler != nullptr ? inSampler->creatorFlag : 0),
      axisAcross(inAxisAcross), renderFace(face), filterQuality(inQuality),
      boxTop(0), boxLeft(0) {
  // The steps of the constructor depend on each other: the centre places the rotation box, the box
  // sizes the map, and the map sizes the column tables. A failed allocation clears valid and
  // leaves the remaining fields at their initial values.
  destWidthPlusOne = destWidth + 1;

  // The centre: the destination's own when both offsets are within 0.01,
  // else the offset one rounded to whole pixels; at best quality a centre
  // off the whole pixel is reached by the sub-pixel nudge afterwards.
  centred = std::fabs(centreOffsetX) <= 0.01f && std::fabs(centreOffsetY) <= 0.01f ? 1 : 0;
  if (centred) {
    centreRow = givenCentreRow;
    centreColumn = givenCentreColumn;
    exactCentreRow = float(centreRow);
    exactCentreColumn = float(centreColumn);
  } else {
    exactCentreColumn = float(destWidth) * 0.5f + centreOffsetX;
    exactCentreRow = float(destHeight) * 0.5f + centreOffsetY;
    centreColumn = HoldCentre(RoundHalfAway(exactCentreColumn));
    centreRow = HoldCentre(RoundHalfAway(exactCentreRow));
    if (bestQuality && (std::fabs(exactCentreColumn - float(centreColumn)) > 0.01f ||
                        std::fabs(exactCentreRow - float(centreRow)) > 0.01f))
      nudge = 1;
    // The face is drawn around the whole pixel and the remainder is kept for the later shift: an
    // exact column of 100.3 gives column 100 and an offset of 0.3. Compositing is switched off
    // because the rows have to be shifted before they may be laid over anything.
    if (nudge) {
      subPixelColumnOffset = exactCentreColumn - float(centreColumn);
      subPixelRowOffset = exactCentreRow - float(centreRow);
      composite = 0;
    } else {
      exactCentreColumn = float(centreColumn);
      exactCentreRow = float(centreRow);
    }
  }
  // The centre is kept in frame rows, v first and h second. With field rendering one map row
  // stands for two frame rows, hence the doubling.
  centre = Vector2(float(centreRow) * (fieldRendering ? 2.0f : 1.0f), float(centreColumn));

  if (!MakeMapAndRotationBox()) {
    GetHost()->PostMemoryAlert();
    valid = 0;
    return;
  }
  // The sizes come from the map and not from the destination, because a roll makes the map cover
  // the larger turned box.
  mapRowLength = map->width;
  lastMapColumn = mapRowLength - 1;
  mapRows = map->lines;

  // The crop, and the part of the source the curvature uses: without
  // wrapping a partial curl widens the crop toward the whole source.
  cropWidth = cropRight - cropLeft;
  cropHeight = cropBottom - cropTop;
  const float c = curvature;
  const float w = float(sourceWidth);
  const float h = float(sourceHeight);
  if (wrappingOn) {
    effectiveLeft = cropLeft;
    effectiveTop = cropTop;
    effectiveRight = cropRight;
    effectiveBottom = cropBottom;
  } else {
    // With c = 0.5, a source 400 wide and a crop from 100 to 300, the left edge becomes 50 and the
    // right one 150 + 200 = 350. At c = 1 the crop is used as given, at c = 0 the whole source.
    effectiveLeft = cropLeft * c;
    effectiveTop = cropTop * c;
    effectiveRight = cropRight * c + (1.0f - c) * w;
    effectiveBottom = cropBottom * c + (1.0f - c) * h;
  }
  // Only the sizes are compared, with 0.01 pixel of tolerance.
  cropped = std::fabs(w - cropWidth) <= 0.01f && std::fabs(h - cropHeight) <= 0.01f ? 0 : 1;
  // The fraction comes from the widened crop while cropSpan keeps the given one: in the example
  // above 300 / 400 = 0.75 against a span of 200.
  usedFraction = (effectiveRight - effectiveLeft) / w;
  cropSpan = cropRight - cropLeft;
  if (cropped) {
    sourceCentreColumn = (effectiveLeft + effectiveRight) * 0.5f;
    sourceCentreRow = (effectiveTop + effectiveBottom) * 0.5f;
  } else {
    sourceCentreColumn = w * 0.5f;
    sourceCentreRow = h * 0.5f;
  }
  if (fieldRendering) {
    axisOffsetRows = axisOffset * 2.0f;
    scaleYRows = scaleY * 2.0f;
  }
  centreRowFloat = centre.v;

  // From here on, names ending in 24 hold pixels with 8 fraction bits, 256 to the pixel.
  sourceCentreX24 = TruncToInt32(sourceCentreColumn * 256.0f);
  sourceCentreY24 = TruncToInt32(sourceCentreRow * 256.0f);
  cropLeft24 = TruncToInt32(effectiveLeft * 256.0f);
  cropWidth24 = TruncToInt32(cropSpan * 256.0f);
  cropOffset24 = SaturateToInt32(int64_t(sourceCentreX24) - cropLeft24);
  axisOffset24 = TruncToInt32(axisOffsetRows * 256.0f);
  // The reciprocal has 12 fraction bits, the form Fixed24TimesFixed20 takes as its second factor:
  // a scale of 1 gives 4096.
  inverseScaleY = TruncToInt32(65536.0f / scaleYRows) >> 4;
  // The limits lie three source heights either side of the source's middle row: for a height of
  // 100 they are 350 and -250.
  sourceRowUpperLimit = TruncToInt32(h * 3.5f * 256.0f);
  sourceRowLowerLimit = TruncToInt32(h * -2.5f * 256.0f);
  if (fieldRendering) {
    sourceRowUpperLimit = SaturateToInt32(int64_t(sourceRowUpperLimit) * 2);
    sourceRowLowerLimit = SaturateToInt32(int64_t(sourceRowLowerLimit) * 2);
  }

  linearCoeff = NewPtrArrayClear<float>(mapRowLength);
  rowCoeff = NewPtrArrayClear<float>(mapRowLength);
  axisCoeff = NewPtrArrayClear<float>(mapRowLength);
  if (linearCoeff == nullptr || rowCoeff == nullptr || axisCoeff == nullptr) {
    GetHost()->PostMemoryAlert();
    valid = 0;
    return;
  }

  // A negative spin turns the other way round: -90 is 269.99.
  spinDegrees = inSpin >= 0.0f ? std::fmod(inSpin, 360.0f) : 360.0f - std::fmod(-inSpin, 360.0f) - 0.01f;
  spinRadians = spinDegrees * kPi / 180.0f;
  // Radians with 16 fraction bits; spinQuarter16 is the same spin a quarter turn further on. A
  // spin of 90 degrees gives about 102943 and 205887.
  spin16 = TruncToInt32(spinRadians * 65536.0f);
  spinQuarter16 = TruncToInt32((spinRadians + kPi * 0.5f) * 65536.0f);

  // Without trigWanted the cosine stays 1 and the sine 0, as for an upright cylinder, and the arc
  // sine table is not prepared here.
  if (trigWanted) {
    const float t = tumbleAngle * kPi / 180.0f;
    cosTumble = std::cos(t);
    sinTumble = std::sin(t);
    cosTumble16 = TruncToInt32(cosTumble * 65536.0f);
    sinTumble16 = TruncToInt32(sinTumble * 65536.0f);
    gFixedArcSinRadians.Initialize();
  }

  // Both codes are passed to each band's area resampler, as wrapMode and insideTest. The
  // comparison with 1 is exact, so a curl just below it already takes the second branch, where
  // only repeat and mirror count as wrapping across.
  if (curvature == 1.0f && wrapping != kWrapNoneEdged) {
    verticalTestMode = 2;
    horizontalWrapMode = wrapping == kWrapRepeatBoth ? 3 : wrapping == kWrapMirror ? 0 : 1;
  } else {
    horizontalWrapMode = wrapsAcross ? 1 : 0;
    verticalTestMode = wrapsAcross ? 2 : 3;
  }
}

// Without a roll the map simply takes the destination's size. With one, the method also moves the
// centre and the light into the box's coordinates and turns compositing off, so the constructor
// must call it before it reads any of these. It returns false when the box image or the map cannot
// be made; the caller posts the alert.
bool CylinderSupport::MakeMapAndRotationBox() {
  int32_t rows = destHeight;
  int32_t columns = destWidth;
  if (rollAngle != 0.0f) {
    // The map covers the bounding box of the turned destination, 3 pixels
    // wider on every side.
    const float a = rollAngle * kPi / 180.0f;
    // Field rows are stretched to frame rows before the turn and shrunk again after it, since a
    // rotation is only true where both axes have the same unit.
    const float fieldScale = fieldRendering ? 2.0f : 1.0f;
    const float bottom = float(destHeight) * fieldScale;
    const float right = float(destWidth);
    Vector2 corners[4];
    const float at[4][2] = {{0.0f, 0.0f}, {0.0f, right}, {bottom, 0.0f}, {bottom, right}};
    for (int k = 0; k < 4; ++k) {
      RotateDPoint(corners[k], at[k][0], at[k][1], centre, a);
      corners[k].v /= fieldScale;
    }
    ShortRect box;
    BoxCorners(box, corners[0], corners[1], corners[2], corners[3]);
    box.top = int16_t(box.top - 3);
    box.left = int16_t(box.left - 3);
    box.bottom = int16_t(box.bottom + 3);
    box.right = int16_t(box.right + 3);
    boxTop = box.top;
    boxLeft = box.left;
    // The old centre is saved before the move because the light's offset below is measured from
    // it. A centre column of 100 in a box whose left is -53 becomes 153.
    savedCentreRow = centreRow;
    savedCentreColumn = centreColumn;
    centreRow -= boxTop;
    centreColumn -= boxLeft;
    centre = Vector2(float(centreRow) * fieldScale, float(centreColumn));
    rows = box.bottom - box.top;
    columns = box.right - box.left;
    // Either exception ends as a null pointer, so the one test below covers a throw as well as an
    // image without pixels.
    try {
      rotationWorld = new PixWorld(box);
    } catch (const LException&) {
      rotationWorld = nullptr;
    } catch (const std::bad_alloc&) {
      rotationWorld = nullptr;
    }
    if (rotationWorld == nullptr || !rotationWorld->HasPixels()) return false;
    // The light follows the turn into the box.
    const float ca = std::cos(a);
    const float sa = std::sin(a);
    // The offset from the old centre is turned by the roll and added to the new centre. Without
    // fields, a light 10 pixels to the right of the centre ends up 10 rows below it after a roll
    // of 90 degrees.
    const float dx = lightX - float(savedCentreColumn);
    const float dy = (lightY - float(savedCentreRow)) * fieldScale;
    lightX = ca * dx - sa * dy + float(centreColumn);
    lightY = (sa * dx + ca * dy) / fieldScale + float(centreRow);
    // The face now goes into the intermediate image, which is turned afterwards, so its rows must
    // replace what is there and not be blended.
    composite = 0;
  }
  map = new (std::nothrow) FixedDistortionMap(rows, columns, fieldRendering, filterQuality,
                                              GetHost()->GetBankQueue());
  // The order of the tests matters: the per-row edge arrays are asked for only from a map that
  // exists and is ok.
  return map != nullptr && map->ok && map->AllocateEdgeArrays();
}

CylinderSupport::~CylinderSupport() = default;

// The arrays go back through Dispose and the objects through delete, matching how each was
// allocated. The sampler was handed in from outside and is not freed here.
CylinderSupportBlocks::~CylinderSupportBlocks() {
  Dispose(linearCoeff);
  Dispose(rowCoeff);
  Dispose(axisCoeff);
  Dispose(columnRecords);
  Dispose(lightLevels);
  delete map;
  delete light;
  delete lineLighter;
  delete rotationWorld;
}

// ---------------------------------------------------------------------------
// Geometry and light

void CylinderSupport::MakeFixedCylinderGeometry(bool constantsOnly) {
  // Call this once per object: perspective is read and overwritten below, so a second run would
  // start from the converted value. With constantsOnly set it stops before the column tables and
  // the upright records.
  if (!valid) return;
  const float c = curvature;
  // 0.31830987 is 1 / pi, so at full curl the scaled source width covers half the circumference: a
  // width of 314.16 gives a radius of 100, and a curl of 0.5 gives 200. The curl is a divisor and
  // must be above zero.
  const float R = float(sourceWidth) * scaleX * 0.31830987f / c;
  cylinderRadius = R;
  cylinderRadius24 = TruncToInt32(R * 256.0f);
  sourceRadius = R / scaleX;
  // At full curl this halves the radius to width / (2 pi), so a single copy of the image reaches
  // all the way round.
  if (wrapping == kWrapNone) sourceRadius = sourceRadius * (1.0f - 0.5f * c);
  arcFactor = (1.0f - c) * 0.9672f + c;

  // The control acts through two exponentials, so the distance grows steeply toward its upper end.
  // At scale 1 a control of 4 becomes about 1.14 here and a distance of about 4.4 R, while 5 gives
  // about 34 R.
  perspective = std::exp(0.9f * perspective) * 0.03125f;
  float E = (std::exp(1.25f * perspective) + 0.25f) * R / scaleX;
  const float cos2 = cosTumble * cosTumble;
  if (std::fabs(E * E * cos2 - R * R) < 0.01f) E = R * R / cos2 + 0.01f;
  viewDistance = E;

  const float used = sourceRadius * usedFraction;
  // pixelsPerRadian keeps 4 fraction bits, so 100 pixels are stored as 1600. spinOffset is the
  // spin as a length along the source with 8 fraction bits, and angleLimit is the angle the crop
  // spans with 16. For an uncropped source at full curl that angle is a whole turn with kWrapNone
  // and half a turn with the other modes.
  pixelsPerRadian = TruncToInt32(used / arcFactor * 256.0f) >> 4;
  spinOffset = TruncToInt32(used * spinRadians / arcFactor * 256.0f);
  angleLimit = TruncToInt32(cropSpan * arcFactor / used * 65536.0f);
  lowerAngleLimit = -angleLimit;
  angleSpan = SaturateToInt32(int64_t(angleLimit) - lowerAngleLimit);
  partialCurl = c < 1.0f ? 1 : 0;

  viewDistanceSquared = E * E;
  cylinderRadiusSquared = R * R;
  sinSquared = sinTumble * sinTumble;
  sinCos = sinTumble * cosTumble;
  axisTerm = viewDistanceSquared * cos2;
  // viewDistance * cosTumble is the eye's distance from the axis, so this is positive when the eye
  // is outside the cylinder and zero or negative when it is on or within the surface. The row
  // limits and edges choose their case by this sign.
  constantTerm = axisTerm - cylinderRadiusSquared;
  doubleAxisTerm = 2.0f * axisTerm;
  if (constantsOnly) return;

  // Per column at distance -d from the centre column (from the map's edge
  // when the centre lies outside it).
  const int32_t W = mapRowLength;
  // The coefficients depend on the distance alone, so one entry serves the columns on both sides
  // of the centre. With 101 columns and the centre at 50, 51 entries suffice; with the centre at
  // -10 the distances run from 10 to 110 and all 101 are used.
  const int32_t Cc = centreColumn;
  const int32_t start = Cc < 0 ? Cc : Cc > W - 1 ? W - 1 - Cc : 0;
  const int32_t wide = W - Cc > Cc + 1 ? W - Cc : Cc + 1;
  distanceTableLength = wide < W ? wide : W;
  for (int32_t i = 0; i < distanceTableLength; ++i) {
    const int32_t d = start - i;
    if (d == 0) {
      // At distance zero the divisions below cannot be formed; the other two tables keep their
      // cleared entries.
      rowCoeff[i] = 12345679.0f;
      continue;
    }
    const float fd = float(d);
    linearCoeff[i] = doubleAxisTerm / -fd;
    rowCoeff[i] = sinSquared / (fd * fd);
    axisCoeff[i] = axisTerm / (fd * fd);
  }

  // An upright cylinder has the same columns on every row, so one record per column is enough. The
  // test must match the one in CylinderGeometryLineSequence::Process, which picks the row method
  // by it.
  if (tumbleAngle == 0.0f) {
    columnRecords = NewPtrArrayClear<CylinderColumnRecord>(W);
    if (columnRecords == nullptr) {
      GetHost()->PostMemoryAlert();
      valid = 0;
      return;
    }
    MakeUntumbledLineArray();
  }
}

// Full ambient light with no diffuse or specular part changes nothing, so hasLight stays 0 and the
// resampler skips the lighting step.
void CylinderSupport::MakeCylinderLight() {
  if (!valid) return;
  if (ambientPercent == 100.0f && diffusePercent == 0.0f && specularPercent == 0.0f) return;
  hasLight = 1;
  // Ambient light alone is the same at every point and needs no level array; otherwise one level
  // is kept for each map point, in rows of mapRowLength.
  pointLighting = diffusePercent == 0.0f && specularPercent == 0.0f ? 0 : 1;
  if (pointLighting) {
    lightLevels = NewPtrArrayClear<PointLightLevels>(int64_t(mapRows) * mapRowLength);
    if (lightLevels == nullptr) {
      GetHost()->PostMemoryAlert();
      valid = 0;
      return;
    }
  }
  ShortPoint at;
  at.v = int16_t(centreRow);
  at.h = int16_t(centreColumn);
  light = new (std::nothrow)
      CylinderLight(ambientPercent, diffusePercent, specularPercent, lightColour, lightX, lightY,
                    lightZ, shininess, specularMode, at, fieldRendering, viewDistance,
                    renderFace, cylinderRadius, axisOffset, 0, cosTumble, sinTumble);
  if (light == nullptr) {
    GetHost()->PostMemoryAlert();
    valid = 0;
    return;
  }
  // The inside face receives only the ambient part from the line lighter.
  const bool front = renderFace == kRenderFront;
  lineLighter = new (std::nothrow)
      LineLighter(specularMode, LightLevel(ambientPercent), front ? LightLevel(diffusePercent) : 0,
                  front ? LightLevel(specularPercent) : 0, lightColour);
  if (lineLighter == nullptr) {
    GetHost()->PostMemoryAlert();
    valid = 0;
  }
}

// ---------------------------------------------------------------------------
// Rows a tumbled cylinder reaches

void CylinderSupport::MakeTumbleCylinderMapEdges() {
  // First the range of rows is narrowed, then each row gets its silhouette, and last the rows are
  // matched with their neighbours. The tumble must not be zero, because its sine is a divisor
  // below.
  if (!valid) return;
  const float K = constantTerm;
  const float E = viewDistance;
  const float c = cosTumble;
  const float s = sinTumble;
  const float c0 = centre.v;
  const float Cc = float(centreColumn);
  const float fieldScale = fieldRendering ? 0.5f : 1.0f;
  int32_t lo = 0;
  int32_t hi = mapRows;
  bool limits = true;
  // With the eye on or within the surface the outside cannot be seen, so its rows need no limits
  // and are all marked invalid further down.
  if (K <= 0.0f) {
    limits = renderFace != kRenderFront;
  } else {
    // The axis vanishes t rows from the centre, and rows past that point are cut off. With the
    // centre at 300 and t = 200, lo is 100; adding 0.99 before the truncation rounds a fraction
    // up, so 100.5 gives 101.
    const float t = E * c / s;
    if (t <= 0.0f) {
      hi = TruncToInt32((c0 - t) * fieldScale);
    } else {
      lo = TruncToInt32((0.99f + c0 - t) * fieldScale);
    }
  }
  if (limits) MakeTumbleCylinderLimits(lo, hi);

  FixedDistortionMap& m = *map;
  const int32_t L = lastMapColumn;
  for (int32_t r = 0; r < mapRows; ++r) {
    if (r < lo || r > hi) {
      m.lineValid[r] = 0;
      m.rowActive[r] = 0;
      continue;
    }
    const float y = float(r - centreRow) * (fieldRendering ? 2.0f : 1.0f);
    if (K <= 0.0f) {
      m.lineValid[r] = renderFace == kRenderBack ? 1 : 0;
      // No silhouette crosses these rows: the edges are put far outside, the pins at -1 keep the
      // resampler from fading any pixel, and the span is the full width.
      m.leftEdge24[r] = -9999999;
      m.rightEdge24[r] = 9999999;
      m.leftPin[r] = -1;
      m.rightPin[r] = -1;
      m.firstColumn[r] = 0;
      m.lastColumn[r] = L;
    } else {
      const float u = y * E * s * c;
      const float P = axisTerm;
      // D / K is the square of the silhouette's half width on this row. On the centre row it
      // reduces to R * R * P / K: with R = 100 and the eye 125 from the axis, K is 5625 and the
      // half width about 166.7. A D of zero or less leaves no width, and the row ends up invalid.
      const float D = (u * u + 2.0f * P * u) -
                      ((2.0f * u + y * y * sinSquared) * K - cylinderRadiusSquared * P);
      const float half = D > 0.0f ? std::sqrt(D / K) : 0.0f;
      const float left = Cc - half;
      const float right = Cc + half;
      m.edgeX[r] = left;
      m.leftEdge24[r] = TruncToInt32((left - Cc) * 256.0f);
      m.rightEdge24[r] = TruncToInt32((right - Cc) * 256.0f);
      int32_t leftColumn = FloorOf(left);
      // A column covered by less than a hundredth is skipped: a left edge at 10.995 starts at
      // column 11.
      if (left - float(leftColumn) > 0.99f && leftColumn < INT32_MAX) ++leftColumn;
      m.firstColumn[r] = leftColumn > 0 ? leftColumn : 0;
      if (leftColumn < 0 || leftColumn > mapRowLength - 1) {
        m.leftPin[r] = -1;
      } else {
        m.leftPin[r] = leftColumn;
        // Coverage is the part of the edge pixel inside the silhouette, in 256ths held to 255: an
        // edge at 10.25 pins column 10 with 0.75 * 256 = 192.
        const int32_t cover = TruncToInt32((float(leftColumn) + 1.0f - left) * 256.0f);
        m.leftCoverage[r] = cover < 255 ? cover : 255;
      }
      // The right edge is rounded up, so the pixel it cuts is the one before the pinned column: an
      // edge at 20.25 pins 21 and gives 0.25 * 256 = 64, which the resampler applies to pixel 20.
      const int32_t rightColumn = right > 0.0f ? CeilOf(right) : -1;
      m.lastColumn[r] = rightColumn < L ? rightColumn : L;
      if (rightColumn < 1 || rightColumn > L) {
        m.rightPin[r] = -1;
      } else {
        m.rightPin[r] = rightColumn;
        const int32_t cover = TruncToInt32((1.0f + right - float(rightColumn)) * 256.0f);
        m.rightCoverage[r] = cover < 255 ? cover : 255;
      }
      m.lineValid[r] = m.firstColumn[r] < mapRowLength && m.lastColumn[r] >= 0 &&
                               m.firstColumn[r] < m.lastColumn[r]
                           ? 1
                           : 0;
    }
    // rowActive is copied before the pass below clears some of lineValid. A row that is no longer
    // shown still has to be computed, because its points are the lower corners of the row above.
    m.rowActive[r] = m.lineValid[r];
    m.fillFrom[r] = m.firstColumn[r];
    m.fillTo[r] = m.lastColumn[r];
  }
  // A row shows only when the row below shows too; each row's fill span
  // reaches the columns of the row above.
  for (int32_t r = 1; r < mapRows; ++r) {
    // Going downward, a cleared row does not pull down the one above it: if rows 10 to 20 are
    // valid, only row 20 is cleared and 10 to 19 still show.
    const int32_t p = r - 1;
    if (!m.lineValid[p]) continue;
    if (!m.lineValid[r]) {
      m.lineValid[p] = 0;
    } else {
      if (m.firstColumn[p] < m.fillFrom[r]) m.fillFrom[r] = m.firstColumn[p];
      if (m.lastColumn[p] > m.fillTo[r]) m.fillTo[r] = m.lastColumn[p];
    }
  }
}

// Projects the rims of both ends and only ever narrows the range it is given. All lengths are in
// frame rows, measured from the centre.
void CylinderSupport::MakeTumbleCylinderLimits(int32_t& minRow, int32_t& maxRow) const {
  const float R = cylinderRadius;
  const float D = viewDistance;
  const float s = sinTumble;
  const float c = cosTumble;
  const float h = cropHeight * 0.5f * scaleYRows;
  const float v = axisOffsetRows;
  const float e1 = h - v;  // the upper end sits at axis coordinate -e1
  const float e2 = h + v;  // the lower end at +e2
  if (constantTerm > 0.0f) {
    // In each pair a is the far side of the rim and b the near side when the cosine is positive.
    // With almost no tumble, e1 = 100, D = 400 and R = 100 they give 80 and about 133, and the
    // larger one bounds the picture.
    const float y1a = (e1 * c - R * s) * D / (D + e1 * s + R * c);
    const float y1b = (e1 * c + R * s) * D / (D + e1 * s - R * c);
    const float y2a = (e2 * c + R * s) * D / (D - e2 * s + R * c);
    const float y2b = (e2 * c - R * s) * D / (D - e2 * s - R * c);
    // An end is used only when its whole rim lies in front of the eye. Otherwise a denominator is
    // zero or negative, the projection means nothing, and that side keeps its range.
    const bool upper = D + e1 * s - R * c > 0.0f && D + e1 * s + R * c > 0.0f;
    const bool lower = D - e2 * s - R * c > 0.0f && D - e2 * s + R * c > 0.0f;
    // Once the cosine turns negative the ends have changed places on screen, so the lower end
    // bounds the top and the distances change sign.
    if (c >= 0.0f) {
      if (upper) MakeTumbleCylinderMinimumI(std::fmax(y1a, y1b), minRow);
      if (lower) MakeTumbleCylinderMaximumI(std::fmax(y2a, y2b), maxRow);
    } else {
      if (lower) MakeTumbleCylinderMinimumI(-std::fmin(y2a, y2b), minRow);
      if (upper) MakeTumbleCylinderMaximumI(-std::fmin(y1a, y1b), maxRow);
    }
    return;
  }
  // With the eye on or within the surface, the rim of the end nearer the viewer limits both the
  // top and the bottom row.
  const float as = std::fabs(s);
  if (s > 0.0f) {
    const float N = D - e2 * s;
    if (N + R * c > 0.0f && N - R * c > 0.0f) {
      MakeTumbleCylinderMaximumI((e2 * c + R * as) * D / (N + R * c), maxRow);
      MakeTumbleCylinderMinimumI((R * as - e2 * c) * D / (N - R * c), minRow);
    }
  } else {
    const float N = D - e1 * as;
    if (N + R * c > 0.0f && N - R * c > 0.0f) {
      MakeTumbleCylinderMinimumI((e1 * c + R * as) * D / (N + R * c), minRow);
      MakeTumbleCylinderMaximumI((R * as - e1 * c) * D / (N - R * c), maxRow);
    }
  }
}

// y counts frame rows below the centre. The row gets 2 spare rows, or 5 with a roll, and can only
// lower maxRow: a centre of 300 and y = 100.7 give 402.
void CylinderSupport::MakeTumbleCylinderMaximumI(float y, int32_t& maxRow) const {
  float at = centreRowFloat + y;
  if (fieldRendering) at *= 0.5f;
  const int32_t row = SaturateToInt32(int64_t(TruncToInt32(at)) + (rollAngle == 0.0f ? 2 : 5));
  if (row < maxRow) maxRow = row;
}

// Here y counts upward from the centre: 300 and 100.7 give 0.99 + 199.3, truncated to 200, less 2
// spare rows is 198. It can only raise minRow.
void CylinderSupport::MakeTumbleCylinderMinimumI(float y, int32_t& minRow) const {
  float at = 0.99f + centreRowFloat - y;
  if (fieldRendering) at *= 0.5f;
  const int32_t row = SaturateToInt32(int64_t(TruncToInt32(at)) - (rollAngle == 0.0f ? 2 : 5));
  if (row > minRow) minRow = row;
}

// ---------------------------------------------------------------------------
// The geometry process

CylinderGeometryProcess::CylinderGeometryProcess(RenderServices* host, CylinderSupport* inSupport)
    : LineGroup(host), support(inSupport) {}

CylinderGeometryProcess::~CylinderGeometryProcess() = default;

// With a worker queue the rows are split into up to kMaxBands bands, without one they form a
// single band. The jobs belong to this method, so they must outlast RunBands.
void CylinderGeometryProcess::Process() {
  ready = 0;
  if (support == nullptr || !support->valid) return;
  const bool pooled = GetHost()->GetBankQueue() != nullptr;
  LineGroupSetup(support->mapRows, pooled ? kMaxBands : 1);
  std::unique_ptr<CylinderGeometryLineSequence[]> jobs = MakeLineJobs<CylinderGeometryLineSequence>();
  if (!jobs) {
    PostMemoryAlert();
    ready = 0;
    return;
  }
  for (int32_t i = 0; i < bands; ++i) jobs[i].Initialize(support, pooled ? 1 : 0);
  RunBands(jobs.get(), pooled);
}

CylinderGeometryLineSequence::CylinderGeometryLineSequence() : support(nullptr), onWorkers(0) {}

void CylinderGeometryLineSequence::Initialize(CylinderSupport* inSupport, uint8_t inOnWorkers) {
  support = inSupport;
  onWorkers = inOnWorkers;
}

// support is used without a test, so Initialize must have run with the support that
// CylinderGeometryProcess checked. An upright face that is not visible gets no map points at all.
void CylinderGeometryLineSequence::Process() {
  CylinderSupport& s = *support;
  const bool upright = s.tumbleAngle == 0.0f;
  for (int32_t row = first; row <= last; ++row) {
    if (upright) {
      if (s.faceVisible) s.MakeUntumbleCylinderMapLine(row, onWorkers);
    } else if (s.map->rowActive[row]) {
      // The choice rests on rowActive and not on lineValid, so the row just below the last shown
      // one is filled too.
      s.MakeTumbleCylinderMapLine(row, onWorkers);
    }
  }
}
