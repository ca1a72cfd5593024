/*
 * Prepares what a sphere draw reads while its map is built and resampled: fixed-point scales,
 * rotation matrices, light tables and the columns the sphere covers in each row. The constructor
 * comes first, and its result may be used only while valid is 1; MakeLineborders then fills the
 * row table that the resampling jobs follow. SphereSource turns a latitude and longitude into a
 * texture position, and LightPoint turns a surface point into light levels, both from settings the
 * constructor left behind. Angles are held in 16.16 degrees and texture positions in 24.8 pixels.
 */
#include "SphereSupport.h"

#include <cmath>
#include <cstring>
#include <new>

#include "FilterMath.h"
#include "FixedMatrix3.h"
#include "LineLighter.h"
#include "Lights.h"
#include "Matrix4.h"
#include "MemoryMgr.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "Wavetables.h"

namespace {

// The exact centre is held this many pixels from the frame: every sphere
// that can be seen lies well inside, and the rows and columns around it stay
// within 32 bits.
const float kCentreLimit = 16777216.0f;

// An angle difference d (16.16 degrees) times pixels per degree ppd (16.16)
// in 24.8: by shifted integers below a quarter pixel per degree, else
// truncated from the whole product.
int32_t DegreesToPixels(int64_t d, int32_t ppd) {
  // The shift floors where the division below truncates toward zero. With an eighth of a pixel per
  // degree (8192) and 90 degrees (5898240), 512 * 368640 >> 16 is 2880, which is 11.25 pixels.
  if (ppd < 16384) return SaturateToInt32(((int64_t(ppd) >> 4) * (d >> 4)) >> 16);
  // Two 16.16 factors carry 32 fraction bits, and dividing by 2^24 leaves 8. Ten pixels per degree
  // over 90 degrees gives 230400, which is 900 pixels.
  return SaturateToInt32((d * ppd) / 16777216);
}

// v brought into 0..m - 1 (m > 0).
int64_t Wrap(int64_t v, int64_t m) {
  // The remainder takes the sign of v, so a negative one is lifted by a period: -1 with m = 360
  // becomes 359.
  int64_t r = v % m;
  return r < 0 ? r + m : r;
}

}  // namespace

// Builds the settings in numbered steps, later ones relying on earlier ones. A failure sets valid
// to 0, and the blocks made up to then are released by the SphereSupportBlocks destructor.
SphereSupport::SphereSupport(RenderServices* host, FilterUtil& inSampler, float inRadius,
                             float inCameraDistance, int32_t destinationHeight_,
                             int32_t destinationWidth_, int32_t sourceHeight_,
                             int32_t sourceWidth_, float inProjectedRadius, RenderFace inFace,
                             ShortPoint inDestinationCentre, uint8_t inFullQuality,
                             float sphereAmount, float latitudeStartRadians,
                             float longitudeStartRadians, float verticalPixelsPerRadian,
                             float horizontalPixelsPerRadian, ShapeWrapping inWrapping,
                             const PixWorld& inSource, float tilt, float roll, float spin,
                             float ambient, float diffuse, float specular, Pix32 lightColour,
                             float lightX, float lightY, float lightZ, float specularExponent,
                             SpecularApplyMode specularMode, float centreOffsetX,
                             float centreOffsetY, float cropLeft, float cropTop, float cropRight,
                             float cropBottom, const PixWorld& destination, uint8_t inComposite,
                             uint16_t inOpacityLevel)
    : HostDependent(host), sampler(&inSampler), source(inSource) {
  // 1. The arguments.
  valid = 1;
  radius = inRadius;
  cameraDistance = inCameraDistance;
  destinationHeight = destinationHeight_;
  destinationWidth = destinationWidth_;
  sourceHeight = sourceHeight_;
  sourceWidth = sourceWidth_;
  projectedRadius = inProjectedRadius;
  face = inFace;
  destinationCentre = LongPoint{inDestinationCentre.v, inDestinationCentre.h};
  fullQuality = inFullQuality;
  wrapping = inWrapping;
  composite = inComposite;
  opacityLevel = inOpacityLevel;
  fields = host != nullptr && host->GetFieldRendering() ? 1 : 0;
  // Whole texels for the samplers' limits; the crop's fractions survive in the 24.8 forms further
  // down.
  cropRectTop = TruncToInt32(cropTop);
  cropRectLeft = TruncToInt32(cropLeft);
  cropRectBottom = TruncToInt32(cropBottom);
  cropRectRight = TruncToInt32(cropRight);
  // The map and light map hold pixel corners, one more than the pixels in each direction, so the
  // last corner's index equals the size itself.
  destinationWidthPlus1 = destinationWidth + 1;
  destinationHeightPlus1 = destinationHeight + 1;
  lastColumn = destinationWidth;
  lastRow = destinationHeight;
  // Ambient 100 without diffuse or specular counts as unlit, and then neither a light map nor a
  // lighter is made.
  lit = (ambient != 100.0f || diffuse != 0.0f || specular != 0.0f) ? 1 : 0;
  shaded = (face == kRenderFront && (diffuse != 0.0f || specular != 0.0f)) ? 1 : 0;
  if (destinationHeight < 0 || destinationWidth < 0 || destinationWidth == INT32_MAX ||
      destinationHeight == INT32_MAX) {
    valid = 0;
    return;
  }

  // 2. The line borders, and the tables the map reads.
  lineBorders = NewPtrArrayClear<SphereLineBorder>(int64_t(destinationHeight) + 1);
  if (lineBorders == nullptr) {
    if (host != nullptr) host->PostMemoryAlert();
    valid = 0;
    return;
  }
  gArcTan.Initialize();
  gArcCos.Initialize();
  MakeWavetable(&gSineWaveTable, kWaveSine, 0);

  // 3. The map, and the light map when lit (allocated cleared, so corners
  // no builder writes are the same in every build).
  sphereMap = new (std::nothrow)
      FixedDistortionMap(destinationHeight, destinationWidth, 0, inSampler.quality,
                         host != nullptr ? host->GetBankQueue() : nullptr);
  if (sphereMap == nullptr || !sphereMap->ok) {
    if (host != nullptr) host->PostMemoryAlert();
    valid = 0;
    return;
  }
  if (lit) {
    lightMap = NewPtrArrayClear<PointLightLevels>(int64_t(destinationHeightPlus1) *
                                                  destinationWidthPlus1);
    if (lightMap == nullptr) {
      if (host != nullptr) host->PostMemoryAlert();
      valid = 0;
      return;
    }
  }

  // 4. Wrapping at the outline.
  const bool wrapsAcross = wrapping != kWrapNone && wrapping != kWrapNoneEdged;
  // Set when the texture closes around the whole sphere, or repeats both ways at any amount;
  // kWrapNoneEdged is left out even at amount 1. The resampling jobs choose their edge handling by
  // it.
  wrapAtOutline =
      ((sphereAmount == 1.0f || wrapping == kWrapRepeatBoth) && wrapping != kWrapNoneEdged) ? 1
                                                                                              : 0;

  // 5. Which row maker fills the map.
  if (tilt == 0.0f && roll == 0.0f) {
    symmetryMode = spin == 0.0f ? 0 : 1;
  } else if (spin == 0.0f && tilt == 0.0f) {
    symmetryMode = 3;
  } else if (spin == 0.0f && roll == 0.0f) {
    symmetryMode = 2;
  } else {
    symmetryMode = 4;
  }

  // 6.
  partialWrapping = (sphereAmount < 1.0f && wrapsAcross) ? 1 : 0;
  plainWrap = wrapping == kWrapNone ? 1 : 0;

  // 7. The longitude facing the viewer.
  const float baseSpin = wrapping == kWrapNone ? 90.0f : 180.0f;
  const float baseMirror = wrapping == kWrapNone ? 180.0f : 90.0f;
  float mirror = (baseMirror - spin) * 0.017453292f;
  // Stored doubled, since the mirror image of longitude x about c is 2c - x. A spin of 30 without
  // wrapping gives (180 - 30) * 2 = 300 degrees.
  mirror = mirror * 2.0f;
  mirrorLongitude = TruncToInt32(mirror * 57.29578f * 65536.0f);

  // 8. The rotations.
  const float angleX = 90.0f + tilt;
  const float angleZ = baseSpin + spin;
  // Both matrices take the same three angles and must go on doing so, or the float and fixed-point
  // paths would disagree about the rotation.
  floatMatrix = new (std::nothrow) Matrix4(host, angleX, roll, angleZ, destination.Box());
  if (floatMatrix != nullptr)
    fixedMatrix = new (std::nothrow) FixedMatrix3(angleX, roll, angleZ);
  if (floatMatrix == nullptr || fixedMatrix == nullptr) {
    if (host != nullptr) host->PostMemoryAlert();
    valid = 0;
    return;
  }

  // 9.
  radius1001 = radius * 1.001f;
  sphereRadius24 = TruncToInt32(radius1001 * 256.0f);

  // 10. and 11. The centre.
  symmetric = (std::fabs(centreOffsetX) <= 0.01f && std::fabs(centreOffsetY) <= 0.01f &&
               destinationWidth % 2 == 0 && destinationHeight % 2 == 0 &&
               sourceWidth == destinationWidth && sourceHeight == destinationHeight)
                  ? 1
                  : 0;
  // The symmetric case needs even sizes so that the centre falls on a corner, and a source of the
  // destination's size. Anything else gets its centre worked out here and the general row maker.
  if (!symmetric) {
    float exactH = float(destinationWidth) * 0.5f + centreOffsetX;
    float exactV = float(destinationHeight) * 0.5f + centreOffsetY;
    // A NaN is the one value that differs from itself; such an offset falls back to the middle of
    // the frame.
    if (!(exactH == exactH)) exactH = float(destinationWidth) * 0.5f;
    if (!(exactV == exactV)) exactV = float(destinationHeight) * 0.5f;
    exactH = exactH > kCentreLimit ? kCentreLimit : exactH < -kCentreLimit ? -kCentreLimit : exactH;
    exactV = exactV > kCentreLimit ? kCentreLimit : exactV < -kCentreLimit ? -kCentreLimit : exactV;
    // The map works from a whole-pixel centre and the remainder is at most half a pixel. A width
    // of 101 with no offset gives 50.5, which rounds to 51 and leaves -0.5.
    sphereCentre = LongPoint{RoundHalfAwayToInt32(exactV), RoundHalfAwayToInt32(exactH)};
    const float fractionH = exactH - float(sphereCentre.h);
    const float fractionV = exactV - float(sphereCentre.v);
    subPixel =
        (fullQuality && (std::fabs(fractionH) > 0.01f || std::fabs(fractionV) > 0.01f)) ? 1 : 0;
    if (subPixel) {
      fractionalOffsetX = fractionH;
      fractionalOffsetY = fractionV;
      // With a fraction left over, the sphere is drawn on cleared pixels instead of being blended
      // in place, so BlackPixels must be allowed to clear.
      composite = 0;
    }
    symmetryMode = 4;
  } else {
    sphereCentre = destinationCentre;
    subPixel = 0;
  }

  // 12. The crop's size.
  const float cropWidth = cropRight - cropLeft;
  const float cropHeight = cropBottom - cropTop;
  cropWidth24 = TruncToInt32(cropWidth * 256.0f);
  cropHeight24 = TruncToInt32(cropHeight * 256.0f);

  // 13. The crop scales the pixels per radian; unwrapped, only by the
  // sphere amount's share.
  const float fx = cropWidth / float(sourceWidth);
  const float fy = cropHeight / float(sourceHeight);
  float textureLeft, textureTop;
  if (wrapping == kWrapNone || wrapping == kWrapNoneEdged) {
    // The crop's effect fades out with the sphere amount: a crop of half the width at amount 0.5
    // scales by 0.5 * 0.5 + 1 - 0.5 = 0.75, and at amount 1 by the full 0.5.
    horizontalPixelsPerRadian = horizontalPixelsPerRadian * (fx * sphereAmount + 1.0f - sphereAmount);
    verticalPixelsPerRadian = verticalPixelsPerRadian * (fy * sphereAmount + 1.0f - sphereAmount);
    textureLeft = cropLeft * sphereAmount;
    textureTop = cropTop * sphereAmount;
  } else {
    horizontalPixelsPerRadian = horizontalPixelsPerRadian * fx;
    verticalPixelsPerRadian = verticalPixelsPerRadian * fy;
    // When wrapping, the crop is the repeated tile, so its origin is taken whole.
    textureLeft = cropLeft;
    textureTop = cropTop;
  }

  // 14. The fixed-point forms.
  cropLeft24 = TruncToInt32(cropLeft * 256.0f);
  cropTop24 = TruncToInt32(cropTop * 256.0f);
  cropRight24 = TruncToInt32(cropRight * 256.0f);
  cropBottom24 = TruncToInt32(cropBottom * 256.0f);
  textureLeft24 = TruncToInt32(textureLeft * 256.0f);
  textureTop24 = TruncToInt32(textureTop * 256.0f);
  // Multiplied in 64 bits and saturated, because sizes above 8388607 do not fit 24.8 in 32 bits.
  sourceWidth24 = SaturateToInt32(int64_t(sourceWidth) * 256);
  halfSourceWidth24 = sourceWidth24 / 2;
  sourceWidth24Minus1 = sourceWidth24 - 1;
  sourceHeight24 = SaturateToInt32(int64_t(sourceHeight) * 256);
  sourceHeight24Minus1 = sourceHeight24 - 1;
  // A 360 pixel texture around the full circle has about 57.3 pixels per radian, hence one pixel
  // per degree, stored as about 65536.
  horizontalPixelsPerDegree = TruncToInt32(horizontalPixelsPerRadian * 0.017453292f * 65536.0f);
  verticalPixelsPerDegree = TruncToInt32(verticalPixelsPerRadian * 0.017453292f * 65536.0f);
  latitudeStart = TruncToInt32(latitudeStartRadians * 57.29578f * 65536.0f);
  longitudeStart = TruncToInt32(longitudeStartRadians * 57.29578f * 65536.0f);

  // 15. An empty crop draws nothing; a crop breaks the mirror symmetries.
  emptyCrop = (!(cropBottom > cropTop) || !(cropRight > cropLeft)) ? 1 : 0;
  cropped = (std::fabs(float(sourceWidth) - cropWidth) > 0.01f ||
             std::fabs(float(sourceHeight) - cropHeight) > 0.01f)
                ? 1
                : 0;
  // Tilt alone and roll alone keep their own row makers under a crop; modes 0 and 1 do not.
  if (cropped && symmetryMode <= 1) symmetryMode = 4;

  // 16. The light.
  if (lit) {
    // The light and eye are placed relative to the sphere's centre, the same frame in which
    // LightPoint receives its surface points.
    lightVector = Vector3(float(sphereCentre.h) - lightX, float(sphereCentre.v) - lightY,
                          lightZ + radius);
    eyeVector = Vector3(float(sphereCentre.h - destinationCentre.h),
                        float(sphereCentre.v - destinationCentre.v), cameraDistance);
    // Field rows stand for two picture rows, so vertical distances are doubled here too.
    if (fields) {
      lightVector.y = lightVector.y * 2.0f;
      eyeVector.y = eyeVector.y * 2.0f;
    }
    const int32_t ambientLevel = LightLevel(ambient);
    const bool front = face == kRenderFront;
    // The back face gets no diffuse or specular level, so it shows ambient light only.
    diffuseLevel = front ? LightLevel(diffuse) : 0;
    specularLevel = front ? LightLevel(specular) : 0;
    lighter = new (std::nothrow)
        LineLighter(specularMode, ambientLevel, diffuseLevel, specularLevel, lightColour);
    // The curve is made only when LightPoint will look it up, and the check below treats a missing
    // one as a failure in that case alone.
    if (specularLevel != 0) {
      specularCurve = NewPtrArray<int32_t>(kSpecularCurveEntries);
      if (specularCurve != nullptr) {
        MakeSpecularCurve(specularCurve, specularExponent);
      }
    }
    if (lighter == nullptr || (specularLevel != 0 && specularCurve == nullptr)) {
      if (host != nullptr) host->PostMemoryAlert();
      valid = 0;
    }
  }

  // 17. The arc tables of the corners.
  gArcCos.Initialize();
  gArcTan.Initialize();
  gFixedArcTanDegrees.Initialize();
  gFixedArcCosDegrees.Initialize();
}

// Each block is released the way it was made: DisposePtr for the pointer blocks, delete for the
// objects. The sampler is borrowed and stays with its owner.
SphereSupportBlocks::~SphereSupportBlocks() {
  DisposePtr(reinterpret_cast<Ptr>(lightMap));
  DisposePtr(reinterpret_cast<Ptr>(lineBorders));
  delete floatMatrix;
  delete fixedMatrix;
  DisposePtr(reinterpret_cast<Ptr>(specularCurve));
  delete sphereMap;
  delete lighter;
  DisposePtr(reinterpret_cast<Ptr>(rayTable));
}

// Finds the columns the outline covers on each corner row, then widens them to what the resampling
// must touch. The first pass must finish before the later ones, which read the spans of
// neighbouring rows.
void SphereSupport::MakeLineborders() {
  const int32_t H = destinationHeight;
  const int32_t W = destinationWidth;
  const int32_t cv = sphereCentre.v;
  const int32_t ch = sphereCentre.h;

  // 1. The rows.
  const float r = fields ? projectedRadius * 0.5f : projectedRadius;
  firstSphereRow = SaturateToInt32(int64_t(cv) - TruncToInt32(r));
  if (firstSphereRow < 0) firstSphereRow = 0;
  // Negated so that a NaN ends up here with a sphere wholly above the frame; the -1 makes the test
  // below leave the table empty.
  if (!(float(cv) + r >= 0.0f)) {
    lastSphereRow = -1;
  } else {
    const int32_t bottom = TruncToInt32(float(cv) + r);
    lastSphereRow = bottom < H ? bottom : H;
  }

  // 2.
  std::memset(lineBorders, 0, sizeof(SphereLineBorder) * size_t(H + 1));
  if (firstSphereRow >= H || lastSphereRow < 0 || emptyCrop) return;
  const int32_t first = firstSphereRow;
  const int32_t last = lastSphereRow;

  // 3. Each row's span.
  for (int32_t row = first; row <= last; ++row) {
    SphereLineBorder& b = lineBorders[row];
    b.onSphere = 1;
    b.crosses = 1;
    int64_t d = row > cv ? int64_t(row) - cv : int64_t(cv) - row;
    if (fields) d *= 2;
    // Half the chord at distance d from the centre row. With an outline radius of 100 and d = 60
    // the root is 80, so a centre at column 200 gives columns 120 to 280.
    float q = projectedRadiusSquared - float(d) * float(d);
    const float w = q > 0.0f ? std::sqrt(q) : 0.0f;
    int32_t f = SaturateToInt32(int64_t(ch) - TruncToInt32(w));
    int32_t l = TruncToInt32(float(ch) + w);
    // Without symmetry the first column may stay negative, so users of the record have to clamp
    // it.
    if (symmetric && f < 0) f = 0;
    if (l > W) l = W;
    b.first = f;
    b.last = l;
    b.firstMinus1 = f - 1;
    b.lastPlus1 = l + 1;
    // The chord lies wholly to the left or right of the frame.
    if (l < f || l < 0 || int64_t(f) > int64_t(W) + 1) {
      b.onSphere = 0;
      b.crosses = 0;
    }
  }

  // 4. The rows just above and below take the span of their neighbour.
  auto edgeRecord = [&](SphereLineBorder& e, const SphereLineBorder& n) {
    e.onSphere = 1;
    e.crosses = 0;
    e.outerFirstMinus1 = n.first - 1;
    // Placed past the neighbour's last column, as this row has no inner part. A neighbour covering
    // 90 to 110 in a frame 200 wide gives 89, 111 and 112 for the three fields.
    e.firstMinus1 = n.last + 1 < W ? n.last + 1 : W;
    e.outerLastPlus1 = e.firstMinus1 + 1 < W ? e.firstMinus1 + 1 : W;
  };
  if (first > 0 && lineBorders[first].onSphere) edgeRecord(lineBorders[first - 1], lineBorders[first]);
  // The test keeps last + 1 within the table, whose final index is H.
  if (last < H && lineBorders[last].onSphere) {
    SphereLineBorder& e = lineBorders[last + 1];
    edgeRecord(e, lineBorders[last]);
    if (fullQuality) {
      e.edgeRow = 1;
      // For area sampling a record describes the pixels below its corner row, and nothing of the
      // sphere lies below this one.
      e.onSphere = 0;
    }
  }

  // 5. The outer span reaches the neighbour nearer the centre.
  for (int32_t row = first; row <= last; ++row) {
    SphereLineBorder& b = lineBorders[row];
    // The row nearer the centre has the wider chord, so its ends take in the outline's slope
    // between the two rows.
    const int32_t n = row < cv ? row + 1 : row - 1;
    if (row == cv || n < 0 || n > H) {
      b.outerFirstMinus1 = b.firstMinus1;
      b.outerLastPlus1 = b.lastPlus1;
    } else {
      const SphereLineBorder& nb = lineBorders[n];
      b.outerFirstMinus1 = nb.first - 1;
      b.outerLastPlus1 = nb.last + 1 < W ? nb.last + 1 : W;
      if (fullQuality && nb.onSphere) b.edgeRow = 1;
    }
  }

  if (!fullQuality) return;

  // 6. The pixel row between corner rows row and row + 1: one run over
  // both spans, or two runs around the outline.
  const int32_t stop = last < H - 1 ? last : H - 1;
  for (int32_t row = first - 1 > 0 ? first - 1 : 0; row <= stop; ++row) {
    SphereLineBorder& a = lineBorders[row];
    const SphereLineBorder& below = lineBorders[row + 1];
    // A span of a single column has no inside between two outline runs, so it is handled as one
    // run.
    const bool single = (a.crosses && a.first == a.last) || (below.crosses && below.first == below.last);
    if (!a.crosses || !below.crosses || single) {
      a.twoSpans = 0;
      if (a.crosses && below.crosses) {
        // The union of both spans with a pixel to spare on either side; spanEnd is exclusive.
        // Corner columns 90 to 110 on both rows give 89 and 111, which covers pixels 89 to 110.
        a.spanStart = (a.first < below.first ? a.first : below.first) - 1;
        a.spanEnd = (a.last > below.last ? a.last : below.last) + 1;
      } else if (a.crosses || below.crosses) {
        const SphereLineBorder& c = a.crosses ? a : below;
        a.spanStart = c.first - 1;
        a.spanEnd = c.last + 1;
      } else {
        a.spanStart = 0;
        a.spanEnd = 0;
        a.onSphere = 0;
      }
      a.innerStart = a.spanEnd;
    } else {
      a.twoSpans = 1;
      a.onSphere = 1;
      // The inner part is what both corner rows cover. Rows spanning 90 to 110 and 85 to 115 give
      // an inner part of 90 to 110 and a whole span of 84 to 116.
      a.innerStart = a.first > below.first ? a.first : below.first;
      a.innerEnd = a.last < below.last ? a.last : below.last;
      a.spanStart = (a.first < below.first ? a.first : below.first) - 1;
      const int32_t end = (a.last > below.last ? a.last : below.last) + 1;
      a.spanEnd = end < W ? end : W;
    }
    if (a.spanStart < 0) a.spanStart = 0;
  }

  // 7.
  for (int32_t row = 0; row <= H; ++row)
    if (lineBorders[row].onSphere) lineBorders[row].edgeRow = 1;
}

// Turns a point's angles into a 24.8 texture position: scale to pixels, wrap within the crop, then
// move to the crop's origin.
void SphereSupport::SphereSource(const FixedSPoint* point, Fixed24Point* out) const {
  int64_t v = DegreesToPixels(int64_t(point->latitude) - latitudeStart, verticalPixelsPerDegree);
  int64_t h;
  if (partialWrapping) {
    // The longitude folded around 90 degrees, from the source's middle.
    int64_t x = int64_t(point->longitude) - kFixed90Degrees;
    // Brings the angle into -180 up to 180 around the middle: longitude 300 gives x = 210, which
    // becomes -150, so the source is entered from its other side.
    x = Wrap(x + kFixed180Degrees, kFixed360Degrees) - kFixed180Degrees;
    h = int64_t(halfSourceWidth24) + DegreesToPixels(x, horizontalPixelsPerDegree);
  } else {
    h = DegreesToPixels(int64_t(point->longitude) - longitudeStart, horizontalPixelsPerDegree);
  }
  // The period is the crop's size when there is one, so that repeats show the cropped part alone.
  // A period of zero skips the wrapping, which would otherwise divide by it.
  const int64_t W = cropped ? cropWidth24 : sourceWidth24;
  const int64_t H = cropped ? cropHeight24 : sourceHeight24;
  switch (wrapping) {
    case kWrapRepeat:
      if (W > 0) h = Wrap(h, W);
      break;
    case kWrapMirror:
      if (W > 0) {
        const int64_t m = Wrap(h, 2 * W);
        // The same fold as in SphereInterpMatrix, but on 24.8 values: with W = 25600, h = 25600
        // becomes 25599.
        h = m >= W ? 2 * W - m - 1 : m;
      }
      break;
    case kWrapRepeatBoth:
      // The one mode that wraps latitudes; in the others v may leave the texture and is left to
      // the samplers' limits.
      if (H > 0) v = Wrap(v, H);
      if (W > 0) h = Wrap(h, W);
      break;
    default:  // none: as computed
      break;
  }
  if (cropped) {
    // Added after the wrapping, which has to work from the crop's own zero.
    v += textureTop24;
    h += textureLeft24;
  }
  out->v = SaturateToInt32(v);
  out->h = SaturateToInt32(h);
}

// Converts a 24.8 point to pixels for the float version, so both share one formula.
void SphereSupport::LightPoint(const Fixed24Point3& p, PointLightLevels* out) const {
  const float k = 1.0f / 256.0f;
  LightPoint(Vector3(float(p.p0) * k, float(p.p1) * k, float(p.p2) * k), out);
}

// The point is relative to the sphere's centre, so it doubles as the outward normal with the
// radius as its length. Each product with it is therefore divided by the radius to give a cosine.
void SphereSupport::LightPoint(const Vector3& p, PointLightLevels* out) const {
  out->diffuse = 0;
  out->specular = 0;
  const Vector3 l(lightVector.x - p.x, lightVector.y - p.y, lightVector.z - p.z);
  const float ll = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
  const float nl = l.x * p.x + l.y * p.y + l.z * p.z;
  // The surface faces away from the light, or the product is NaN; both levels stay 0.
  if (!(nl > 0.0f)) return;
  // The level times the cosine between normal and light: a level of 200 with the light 60 degrees
  // off the normal gives about 100.
  if (diffuseLevel != 0) out->diffuse = TruncToInt32(float(diffuseLevel) * nl / (radius * ll));
  if (specularLevel != 0 && specularCurve != nullptr) {
    const Vector3 e(eyeVector.x - p.x, eyeVector.y - p.y, eyeVector.z - p.z);
    const float le = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    const float ep = e.x * p.x + e.y * p.y + e.z * p.z;
    const float el = e.x * l.x + e.y * l.y + e.z * l.z;
    // The cosine between the mirrored light ray and the eye, 2 (N.L)(N.E) - L.E on unit vectors.
    // Light and eye 30 degrees to either side of the normal give 1.5 - 0.5 = 1, the full
    // highlight.
    float c = 2.0f * nl * ep / (radius * ll * radius * le) - el / (ll * le);
    // Negative cosines and NaN become 0 before the curve is looked up.
    if (!(c > 0.0f)) c = 0.0f;
    out->specular = SpecularFromCurve(specularCurve, specularLevel, c);
  }
}
