// The pixel chooser: construction, bounding rectangle and the selection by
// pixel property (modes 1 to 9 and 14 to 16).
#include "PixelChooser.h"

#include <cmath>
#include <new>

#include "FilterMath.h"
#include "MemoryMgr.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "Wavetables.h"

namespace {

// Thresholds, sizes and centres are held within a million pixels (or
// degrees, or property units): far beyond any image, and small enough that
// every derived 24.8 value and sum of a few of them fits 32 bits. NaN is 0.
const float kSettingLimit = 1.0e6f;

// The first test catches NaN, which is the one value unequal to itself. Infinities pass it and end
// at the limit with the same sign, so no caller has to test its settings first.
float Sane(float v) {
  if (!(v == v)) return 0.0f;
  if (v > kSettingLimit) return kSettingLimit;
  if (v < -kSettingLimit) return -kSettingLimit;
  return v;
}

int32_t Trunc(float v) { return TruncToInt32(v); }

// The gaps are mode 0 (everything) and modes 10 to 13, which depend on a pixel's position and not
// on its value.
bool IsPropertyMode(unsigned char m) { return (m >= 1 && m <= 9) || (m >= 14 && m <= 16); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

PixelChooser::PixelChooser(unsigned char inFieldRendering, PcParms inSettings,
                           const PixWorld& inSource)
    : fieldRendering(inFieldRendering),
      source(&inSource),
      pixelAspect(inSettings.pixelAspect),
      settings(inSettings) {
  keyHSL.alpha = 255;
  // Construct comes first because AllocateBuffers takes the buffer sizes from width and height and
  // its starting contents from allSelected, and builds line ranges only if the mode is still 13
  // after Construct has simplified it.
  Construct();
  AllocateBuffers();
}

void PixelChooser::Construct() {
  const ShortRect box = source->Box();
  width = static_cast<int16_t>(box.right - box.left);
  height = static_cast<int16_t>(box.bottom - box.top);
  if (width < 0) width = 0;
  if (height < 0) height = 0;

  centreV = Sane(settings.centreV);
  centreH = Sane(settings.centreH);
  // Shifts the centre by half a pixel, so that index i stands for the middle of pixel i and lies
  // at i x 256: a centre of 10.0 becomes 9.5 x 256 = 2432.
  centreVFixed = Trunc(static_cast<float>(centreV - 0.5f) * 256.0f);
  centreHFixed = Trunc(static_cast<float>(centreH - 0.5f) * 256.0f);

  mode = settings.mode;
  if (mode == kSelectNothing) {
    // Nothing is selected: the flags and state are not derived. The
    // property flag sends line requests to the mode's own (empty) answer.
    byProperty = 1;
    return;
  }

  const float softness = Sane(settings.softness);
  low = Sane(settings.low);
  high = Sane(settings.high);
  const float givenLow = low;
  const float givenHigh = high;
  if (mode == 9) {
    // The colour distance adds up three channel differences.
    low = low * 3.0f;
    high = high * 3.0f;
  }
  soft = Trunc(softness);

  keyColour = settings.keyColour;
  keyHSL = PixHSL(&keyColour);
  reverse = settings.reverse;

  lowInt = Trunc(low);
  highInt = Trunc(high);
  // Where softness is wider than half the range the two ramps overlap, and this middle decides
  // which of them a value belongs to.
  midInt = (lowInt + highInt) / 2;
  highPlusSoft = highInt + soft;
  highMinusSoft = highInt - soft;
  lowPlusSoft = lowInt + soft;
  lowMinusSoft = lowInt - soft;
  spanInt = highInt - lowInt;
  // The offsets are measured from low, because a hue range can run past 360 and only the distance
  // from its start is then comparable.
  midOffset = midInt - lowInt;
  highPlusSoftOffset = highPlusSoft - lowInt;
  highMinusSoftOffset = highMinusSoft - lowInt;
  lowShifted = lowInt * 256;
  highShifted = highInt * 256;
  // Squared in 64 bits: a threshold of 1000000 gives 10^12, far over the 32-bit range.
  lowSquared = static_cast<int64_t>(lowInt) * lowInt;
  highSquared = static_cast<int64_t>(highInt) * highInt;

  byProperty = 0;
  isSoft = 0;
  isGeometric = 0;
  if (mode == 0) {
    allSelected = 1;
  } else if (IsPropertyMode(mode)) {
    allSelected = 0;
    byProperty = 1;
    isSoft = soft > 0 ? 1 : 0;
    // States 2 and 3 test both thresholds (inside, outside); states 1 and 0 test only high (up to
    // it, above it). The one-sided pair is taken when low and softness leave no lower edge to
    // test, for example low 0 with softness 0.
    if (static_cast<float>(soft) + low > 0.0f) {
      selectState = reverse ? 3 : 2;
    } else {
      selectState = reverse ? 0 : 1;
    }
  } else if (mode >= 10 && mode <= 12) {
    if (mode == 10) MakeWavetable(&gSineWaveTable, kWaveSine, 0);
    low = Sane(low * pixelAspect);
    high = Sane(high * pixelAspect);
    soft = Trunc(Sane(static_cast<float>(soft) * pixelAspect));
    isGeometric = 1;
  } else if (mode == 13) {
    gFixedArcTanDegrees.Initialize();
    // A reversed wedge is rewritten as an ordinary one and reverse is cleared, so the code below
    // sees one case only: 30..90 reversed becomes 90..390.
    if (reverse) {
      // The complement of the wedge low..high is the wedge high..low + 360.
      const float oldLow = low;
      low = high;
      high = oldLow + 360.0f;
      reverse = 0;
    }
    CorrectAngleForAspect(low, pixelAspect);
    CorrectAngleForAspect(high, pixelAspect);
    low = Sane(low);
    high = Sane(high);
    MakeWavetable(&gSineWaveTable, kWaveSine, 0);
    isGeometric = 1;
  } else {
    // A mode this chooser does not know selects no pixel.
    byProperty = 1;
  }

  if (isGeometric) {
    isSoft = 1;
    allSelected = 0;

    lowFixed = Trunc(low * 256.0f);
    highFixed = Trunc(high * 256.0f);
    midFixed = (lowFixed + highFixed) / 2;
    highSquaredFixed = static_cast<int64_t>(high * high * 256.0f);
    // Even with softness 0 the edge is 256 (one pixel) wide, or 424 in mode 10, which is why
    // isSoft is set for every geometric mode.
    edgeFixed = Trunc((softness + (mode == 10 ? 1.66f : 1.0f)) * 256.0f);
    highOuterFixed = highFixed + edgeFixed;
    // Dropping 4 of the 8 fraction bits before squaring leaves 8 fraction bits in the square, the
    // scale of highSquaredFixed. A radius of 10 pixels is 2560, then 160, and 160 x 160 = 25600 =
    // 100 x 256.
    const int64_t outer = highOuterFixed >> 4;
    highOuterSquared = outer * outer;
    highInnerFixed = highFixed - edgeFixed;
    lowOuterFixed = lowFixed + edgeFixed;
    lowInnerFixed = lowFixed - edgeFixed;

    wedgeLowFixed = Trunc(low * 256.0f);
    wedgeHighFixed = Trunc(high * 256.0f);
    wedgeMidFixed = (wedgeHighFixed + wedgeLowFixed) / 2;
    wedgeSpanFixed = wedgeHighFixed - wedgeLowFixed;
    wedgeHalfSpanFixed = wedgeMidFixed - wedgeLowFixed;
    // The extra unit keeps the soft width at 1 when softness is 0; angleSoft below adds the same
    // 1/256 in floating point.
    wedgeSoftFixed = Trunc(softness * 256.0f) + 1;
    wedgeSpanPlusSoft = wedgeSpanFixed + wedgeSoftFixed;
    wedgeSpanMinusSoft = wedgeSpanFixed - wedgeSoftFixed;
    wedgeSpanMinusTwoSoft = wedgeSpanFixed - 2 * wedgeSoftFixed;

    angleLow = low;
    angleHigh = high;
    angleSpan = angleHigh - angleLow;
    angleMid = (angleHigh + angleLow) * 0.5f;
    angleHalfSpan = angleMid - angleLow;
    angleSoft = softness + 1.0f / 256.0f;
    angleSpanPlusSoft = angleSpan + angleSoft;
    angleSpanMinusSoft = angleSpan - angleSoft;
    angleSoftCoversMid = angleMid <= 2.0f * angleSoft ? 1 : 0;

    // The region aspect is read in two ways. With the flag it is a signed amount around 0: 10
    // gives 1 / 1.33, about 0.75, on H, and -10 the same on V. Without it, it is a ratio around 1:
    // 0.5 gives 0.5 on H, and 2 gives 0.5 on V. GetBoundingRectangle divides the radius by the
    // factor, so a smaller factor means a longer shape in that direction.
    const float r = settings.regionAspect;
    if (settings.flag != 0) {
      if (r > 0.0f) {
        aspectOnH = 1;
        aspectFactor = 1.0f / (0.033f * r + 1.0f);
      } else {
        aspectOnV = 1;
        aspectFactor = 1.0f / (1.0f - 0.033f * r);
      }
    } else if (r < 1.0f) {
      aspectOnH = 1;
      aspectFactor = r;
    } else {
      aspectOnV = 1;
      aspectFactor = 1.0f / r;
    }
    aspectFixed = Trunc(aspectFactor * 65536.0f);

    // The same choice of states as for properties: without a lower threshold the shape is
    // everything up to high, with one it is the band between low and high.
    if (lowInt + soft >= 1) {
      selectState = reverse ? 3 : 2;
    } else {
      selectState = reverse ? 0 : 1;
    }
  }

  // Angles run in a circle and have no lowest value, so a one-sided test would mean nothing. Hue
  // and wedge always use both ends, even when low is 0. This must stand before MakeValueTables,
  // which reads the state.
  if (mode == 7 || mode == 13) selectState = reverse ? 3 : 2;

  // Ranges that select everything or nothing.
  if (reverse) {
    // The whole range reversed. Mode 9 compares the thresholds as given, not
    // tripled: its distances reach 595, so a tripled high of 256 would still
    // leave pixels selected.
    if (IsPropertyMode(mode) && mode != 7 && givenLow == 0.0f && givenHigh >= 256.0f) {
      mode = kSelectNothing;
      byProperty = 1;
    }
    // The range left out is empty even with a ramp on both sides, so its complement is everything:
    // low 200, high 100 and softness 20 give 140 <= 200.
    if (2.0f * static_cast<float>(soft) + high <= low) {
      mode = 0;
      allSelected = 1;
    }
    // A hue range longer than the circle leaves no hue outside it.
    if (mode == 7 && high - low > 360.0f) {
      mode = kSelectNothing;
      byProperty = 1;
    }
  } else {
    // An empty range selects nothing. Mode 0 is exempt because it ignores its thresholds.
    if (low >= high && mode != 0) {
      mode = kSelectNothing;
      isGeometric = 0;
      byProperty = 1;
    }
    // The ramps lie inside the range and take one softness at each end, so the span must exceed
    // the circle by both before every angle counts as fully selected: with softness 10 that is
    // from 379.99 degrees on.
    if ((mode == 7 || mode == 13) && high - low >= 2.0f * static_cast<float>(soft) + 359.99f) {
      mode = 0;
      allSelected = 1;
    }
  }
  if (mode == 0) {
    // Everything is selected: no line is computed from pixels or rows.
    byProperty = 0;
    isSoft = 0;
    isGeometric = 0;
  }
  // Comes last because the tables are filled from the final thresholds and state, and are needed
  // only if the mode is still a property after the simplifications above.
  if (IsPropertyMode(mode)) MakeValueTables();
}

// The line methods write to the buffers without testing them, so a chooser that answers false here
// must not be asked for lines. Each failing call with a host posts the alert again.
bool PixelChooser::Ready(RenderServices* host) const {
  if (buffersReady) return true;
  if (host != nullptr) host->PostMemoryAlert();
  return false;
}

void PixelChooser::AllocateBuffers() {
  // An image without columns still gets one element, so a null pointer can only mean that memory
  // ran out.
  const int32_t n = width > 0 ? width : 1;
  lineFlags = reinterpret_cast<unsigned char*>(NewPtr(n));
  lineBlends = reinterpret_cast<int32_t*>(NewPtr(n * static_cast<int32_t>(sizeof(int32_t))));
  if (lineFlags == nullptr || lineBlends == nullptr) {
    buffersReady = 0;
    return;
  }
  // Until a line is computed the buffers hold the selection of a chooser
  // that selects everything or nothing.
  if (allSelected) {
    MakeLineFlags();
    MakeLineBlends();
  } else {
    MakeLineFlagsOff();
    MakeLineBlendsOff();
  }

  if (mode == 13) {
    // One entry more than there are rows, counted in 64 bits so that an oversized request is
    // turned down and not wrapped.
    const int64_t bytes = (static_cast<int64_t>(height) + 1) * sizeof(PixelChooserLineRange);
    void* block = bytes <= INT32_MAX ? NewPtr(static_cast<int32_t>(bytes)) : nullptr;
    if (block == nullptr) {
      buffersReady = 0;
      return;
    }
    lineRanges = static_cast<PixelChooserLineRange*>(block);
    // NewPtr gives raw memory, so each entry is constructed in place. The destructor releases the
    // block without destroying the entries, so PixelChooserLineRange must not come to own
    // anything.
    for (int32_t y = 0; y <= height; ++y) new (&lineRanges[y]) PixelChooserLineRange();
    MakeAngleLineRanges();
  }
  buffersReady = 1;
}

// The three blocks and the map belong to the chooser. The source does not: only its address is
// kept, so the image must outlive the chooser.
PixelChooser::~PixelChooser() {
  DisposePtr(reinterpret_cast<Ptr>(lineFlags));
  DisposePtr(reinterpret_cast<Ptr>(lineBlends));
  DisposePtr(reinterpret_cast<Ptr>(lineRanges));
  delete map;
}

// ---------------------------------------------------------------------------
// Bounding rectangle

void PixelChooser::GetBoundingRectangle(ShortRect& box) const {
  box = source->Box();
  if (allSelected || byProperty || (mode != 10 && mode != 11) || selectState == 0 ||
      selectState == 3) {
    return;
  }
  // An ellipse or rectangle whose inside is selected: nothing beyond `high`.
  auto span = [](int32_t centre, int32_t radius, int32_t limit, int16_t& first, int16_t& end) {
    // Turns a 24.8 centre and radius into a first index and an end one past the last. Centre 2432
    // and radius 1280 (5 pixels) give 1152 / 256 = 4 and 3712 / 256 + 1 = 15, so pixels 4 to 14.
    int64_t a = (static_cast<int64_t>(centre) - radius) / 256;
    int64_t b = (static_cast<int64_t>(centre) + radius) / 256 + 1;
    if (a < 0) a = 0;
    if (a > limit) a = limit;
    if (b > limit) b = limit;
    // A shape wholly before the image has a negative end; raising it to the start gives an empty
    // span, not an inverted one.
    if (b < a) b = a;
    first = static_cast<int16_t>(a);
    end = static_cast<int16_t>(b);
  };
  int32_t rH = highFixed;
  if (aspectOnH) rH = Trunc(static_cast<float>(rH) / aspectFactor);
  span(centreHFixed, rH, width, box.left, box.right);
  int32_t rV = highFixed;
  if (fieldRendering) rV /= 2;
  if (aspectOnV) rV = Trunc(static_cast<float>(rV) / aspectFactor);
  span(centreVFixed, rV, height, box.top, box.bottom);
}

// ---------------------------------------------------------------------------
// Line buffers

void PixelChooser::MakeLineFlags() {
  for (int32_t i = 0; i < width; ++i) lineFlags[i] = 1;
}

void PixelChooser::MakeLineFlagsOff() {
  for (int32_t i = 0; i < width; ++i) lineFlags[i] = 0;
}

void PixelChooser::MakeLineBlends() {
  for (int32_t i = 0; i < width; ++i) lineBlends[i] = 256;
}

void PixelChooser::MakeLineBlendsOff() {
  for (int32_t i = 0; i < width; ++i) lineBlends[i] = 0;
}

// Works in place on the line last computed, with 256 as the neutral scale. A second call without a
// new line scales again: a weight of 200 goes to 100 and then 50 with s = 128.
void PixelChooser::ScaleLineBlends(int32_t s) {
  for (int32_t i = 0; i < width; ++i) lineBlends[i] = (lineBlends[i] * s) >> 8;
}

void PixelChooser::MakeLineFlags(int32_t) {}

// A null result covers rows outside the image as well as an image without pixels; the Compute
// methods answer it with an unselected line.
const Pix32* PixelChooser::SourceRow(int32_t row) const {
  if (row < 0 || row >= height || !source->HasPixels()) return nullptr;
  return source->RowAddress(row);
}

// Reads width values from the map's row, so a map must be at least as wide as the chooser. Rows
// the map does not cover count as unselected.
void PixelChooser::CopyMapRow(int32_t row, int32_t* out) const {
  if (map == nullptr || row < 0 || row >= map->lines) {
    for (int32_t i = 0; i < width; ++i) out[i] = 0;
    return;
  }
  const int32_t* values = map->Row(row);
  for (int32_t i = 0; i < width; ++i) out[i] = values[i];
}

// Neither the map nor the geometric shapes take part in the flags; in modes 10 to 13 a row with
// pixels leaves the buffer as it was.
void PixelChooser::ComputeLineFlags(int32_t row) {
  if (allSelected) {
    MakeLineFlags();
    return;
  }
  const Pix32* pixels = SourceRow(row);
  if (pixels == nullptr) {
    MakeLineFlagsOff();
    return;
  }
  MakeLineFlags(pixels);
}

void PixelChooser::ComputeLineBlends(int32_t row) {
  // The map is asked first, so once it is in use it overrides the mode, even one that selects
  // nothing.
  if (useMap) {
    CopyMapRow(row, lineBlends);
  } else if (mode == kSelectNothing) {
    MakeLineBlendsOff();
  } else if (isGeometric) {
    // Passing the row number, not a pixel pointer, picks the overload that works from position;
    // the source's pixels are not fetched for it.
    MakeLineBlends(row);
  } else {
    const Pix32* pixels = SourceRow(row);
    if (pixels == nullptr) {
      MakeLineBlendsOff();
      return;
    }
    MakeLineBlends(pixels);
  }
}

// ---------------------------------------------------------------------------
// Property values and ramps

namespace {

inline int32_t Max3(int32_t a, int32_t b, int32_t c) {
  const int32_t m = a > b ? a : b;
  return m > c ? m : c;
}
inline int32_t Min3(int32_t a, int32_t b, int32_t c) {
  const int32_t m = a < b ? a : b;
  return m < c ? m : c;
}
inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The distance of two hues on the colour circle, 0..180.
inline float HueDistance(float a, float b) {
  float d = std::fabs(a - b);
  if (!(d < 360.0f)) d = std::fmod(d, 360.0f);  // hues of pixels are always nearer
  // The shorter way round: hues 350 and 10 differ by 340, which becomes 20.
  if (d >= 180.0f) d = 360.0f - d;
  return d;
}

}  // namespace

// Gives a pixel's property on the scale of the thresholds. WithValue repeats the formulas of modes
// 1 to 5, 8 and 9 for speed, so a change to one of them must be made in both places or single
// values and lines will disagree.
int32_t PixelChooser::PropertyValue(const Pix32& p) const {
  switch (mode) {
    case 1:
      return (77 * p.red + 150 * p.green + 29 * p.blue) >> 8;
    case 2:
      return p.red;
    case 3:
      return p.green;
    case 4:
      return p.blue;
    case 5:
      return p.alpha;
    case 6:
      return Trunc(255.0f * PixHSL::HSLSatNormal(&p));
    case 7:
      return PixHSL::HSLHue(&p);
    case 8:
      return (Max3(p.red, p.green, p.blue) + Min3(p.red, p.green, p.blue)) / 2;
    case 9:
      // Blue counts for a third, so the largest distance is 85 + 255 + 255 = 595.
      return Abs(p.blue - keyColour.blue) / 3 + Abs(p.green - keyColour.green) +
             Abs(p.red - keyColour.red);
    case 14:
    case 15:
    case 16: {
      const PixHSL hsl(&p);
      const float dH = HueDistance(hsl.hue, keyHSL.hue);
      // The factor is 255 / 180, which spreads the largest hue distance over the byte range: 90
      // degrees give 127.
      if (mode == 16) return Trunc(1.4166666f * dH);
      const float dS = std::fabs(hsl.saturation - keyHSL.saturation);
      // Half the factor of mode 16 (180 degrees give 127.5), so that hue and saturation share the
      // range equally.
      if (mode == 15) return Trunc(0.7083333f * dH + 127.5f * dS);
      const float dL = std::fabs(hsl.lightness - keyHSL.lightness);
      // The mean of three differences, with hue and saturation first scaled up by 1.4166666 and
      // 255 and lightness taken as it is.
      return TruncToInt32(static_cast<double>(1.4166666f * dH + 255.0f * dS + dL) * (1.0 / 3.0));
    }
    default:
      return 0;
  }
}

// The ramp lies above high: with high 100 and softness 10, 105 gives 5 x 256 / 10 = 128 and 110
// gives 256. With softness 0 no value reaches the division, since v would have to be both above
// high and not above it.
int32_t PixelChooser::ScaleGreater(int32_t v) const {
  if (v <= highInt) return 0;
  if (v <= highPlusSoft) return (v - highInt) * 256 / soft;
  return 256;
}

// Here the ramp lies below high, inside the selection: with high 100 and softness 10, 95 gives 128
// and 100 gives 0. It is therefore not the complement of ScaleGreater, as both are 0 at high
// itself.
int32_t PixelChooser::ScaleLessthan(int32_t v) const {
  if (v <= highMinusSoft) return 256;
  if (v <= highInt) return (highInt - v) * 256 / soft;
  return 0;
}

// Both ramps lie inside the range. If they overlap, full weight is never reached: low 100, high
// 110 and softness 20 peak at 105 with 5 x 256 / 20 = 64. With softness 0 the second test takes
// every value in the range, which keeps the divisions from seeing 0.
int32_t PixelChooser::ScaleinRange(int32_t v) const {
  if (v < lowInt || v > highInt) return 0;
  if (lowPlusSoft <= v && v <= highMinusSoft) return 256;
  if (v >= midInt) return (highInt - v) * 256 / soft;
  return (v - lowInt) * 256 / soft;
}

// The ramps lie outside the range: with low 100 and softness 20, 90 gives 128 and 80 gives 256.
int32_t PixelChooser::ScaleoutofRange(int32_t v) const {
  if (lowInt <= v && v <= highInt) return 0;
  if (v <= lowMinusSoft || v >= highPlusSoft) return 256;
  if (v < midInt) return (lowInt - v) * 256 / soft;
  return (v - highInt) * 256 / soft;
}

namespace {
// h - low brought into 0..359.
inline int32_t HueOffset(int32_t h, int32_t low) {
  // The remainder takes the sign of the difference, so a hue before low comes out negative and is
  // moved up one turn: hue 10 with low 350 gives -340, then 20.
  int32_t d = (h - low) % 360;
  if (d < 0) d += 360;
  return d;
}
}  // namespace

// Measuring from low makes ranges across 0 need no special case: 350..380 has a span of 30, and
// hue 10 lies 20 into it. The upper end itself is not selected.
unsigned char PixelChooser::TestinRangeAngle(int32_t h) const {
  const int32_t d = HueOffset(h, lowInt);
  return d < spanInt ? 1 : 0;
}

unsigned char PixelChooser::TestoutofRangeAngle(int32_t h) const {
  const int32_t d = HueOffset(h, lowInt);
  return d < spanInt ? 0 : 1;
}

// ScaleinRange in distances from low: with a span of 60 and softness 20, hues 10 degrees from
// either end get 128.
int32_t PixelChooser::ScaleinRangeHueAngle(int32_t h) const {
  const int32_t d = HueOffset(h, lowInt);
  if (d > spanInt) return 0;
  if (soft <= d && d <= spanInt - soft) return 256;
  if (d >= midOffset) return (spanInt - d) * 256 / soft;
  return d * 256 / soft;
}

// The unselected range is 0..span, and the ramps rise into the gap from span up to 360, split at
// the gap's middle. With a span of 60 and softness 20 the middle is 210, and distances 70 and 350
// both give 128.
int32_t PixelChooser::ScaleoutofRangeHueAngle(int32_t h) const {
  const int32_t d = HueOffset(h, lowInt);
  if (d <= spanInt) return 0;
  if (spanInt + soft <= d && d <= 360 - soft) return 256;
  if (d < (spanInt + 360) >> 1) return (d - spanInt) * 256 / soft;
  return (360 - d) * 256 / soft;
}

// ---------------------------------------------------------------------------
// Property lines

void PixelChooser::MakeValueTables() {
  if (mode == 7) {
    for (int32_t h = 0; h < 360; ++h) {
      valueBlends[h] = selectState == 3 ? ScaleoutofRangeHueAngle(h) : ScaleinRangeHueAngle(h);
      valueFlags[h] = selectState == 3 ? TestoutofRangeAngle(h) : TestinRangeAngle(h);
    }
    return;
  }
  const int32_t count = mode == 9 ? kValueCount : 256;
  for (int32_t v = 0; v < count; ++v) {
    // The flags switch hard at the thresholds and ignore softness, so a value on an inner ramp has
    // flag 1 but only a partial weight.
    switch (selectState) {
      case 0:
        valueBlends[v] = ScaleGreater(v);
        valueFlags[v] = v > highInt ? 1 : 0;
        break;
      case 1:
        valueBlends[v] = ScaleLessthan(v);
        valueFlags[v] = v <= highInt ? 1 : 0;
        break;
      case 2:
        valueBlends[v] = ScaleinRange(v);
        valueFlags[v] = (lowInt <= v && v <= highInt) ? 1 : 0;
        break;
      default:
        valueBlends[v] = ScaleoutofRange(v);
        valueFlags[v] = (v < lowInt || v > highInt) ? 1 : 0;
        break;
    }
  }
}

namespace {

// out[i] = table[value of pixel i]; values are held within the table.
template <typename T, typename Value>
void LookUp(const Pix32* p, T* out, int32_t n, const T* table, int32_t last, Value value) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = value(p[i]);
    if (v < 0) v = 0;
    if (v > last) v = last;
    out[i] = table[v];
  }
}

// Calls f with the value function of a property mode (mode 1: Y >> 8).
template <typename F>
void WithValue(unsigned char mode, const PixelChooser& c, F f) {
  // Handing f a separate function for each mode lets LookUp be compiled with the formula inside
  // its loop. Modes 6, 7 and 14 to 16 take the default and go through PropertyValue's switch for
  // each pixel.
  switch (mode) {
    case 1:
      f([](const Pix32& q) { return int32_t((77 * q.red + 150 * q.green + 29 * q.blue) >> 8); });
      break;
    case 2:
      f([](const Pix32& q) { return int32_t(q.red); });
      break;
    case 3:
      f([](const Pix32& q) { return int32_t(q.green); });
      break;
    case 4:
      f([](const Pix32& q) { return int32_t(q.blue); });
      break;
    case 5:
      f([](const Pix32& q) { return int32_t(q.alpha); });
      break;
    case 8:
      f([](const Pix32& q) {
        return (Max3(q.red, q.green, q.blue) + Min3(q.red, q.green, q.blue)) / 2;
      });
      break;
    case 9: {
      const Pix32 k = c.keyColour;
      f([k](const Pix32& q) {
        return Abs(q.blue - k.blue) / 3 + Abs(q.green - k.green) + Abs(q.red - k.red);
      });
      break;
    }
    default:
      f([&c](const Pix32& q) { return c.PropertyValue(q); });
      break;
  }
}

}  // namespace

void PixelChooser::MakeLineFlags(const Pix32* p) {
  if (mode == 0 || (mode >= 10 && mode <= 13)) return;  // no property: the flags stay
  if (!IsPropertyMode(mode)) {  // kSelectNothing and modes this chooser does not know: no pixel
    MakeLineFlagsOff();
    return;
  }
  if (mode == 1) {
    // The flags compare the unshifted luminance with the shifted thresholds.
    const int32_t lo = lowShifted;
    const int32_t hi = highShifted;
    const unsigned char state = selectState;
    for (int32_t i = 0; i < width; ++i) {
      // Finer than valueFlags, which this mode does not use: with high 100 (25600 shifted) a sum
      // of 25700 is above high here, though 25700 >> 8 = 100 would count as within it.
      const int32_t y = 77 * p[i].red + 150 * p[i].green + 29 * p[i].blue;
      bool f;
      switch (state) {
        case 0:
          f = y > hi;
          break;
        case 1:
          f = y <= hi;
          break;
        case 2:
          f = lo <= y && y <= hi;
          break;
        default:
          f = y < lo || y > hi;
          break;
      }
      lineFlags[i] = f ? 1 : 0;
    }
    return;
  }
  // Must match the number of entries MakeValueTables fills for the mode; a larger index would read
  // entries that were not computed.
  const int32_t last = mode == 9 ? kValueCount - 1 : (mode == 7 ? 359 : 255);
  WithValue(mode, *this,
            [&](auto value) { LookUp(p, lineFlags, width, valueFlags, last, value); });
}

// Unlike the flags, mode 1 uses the table here, so its weights depend on the luminance after the
// shift by 8. In mode 0 the buffer keeps what it already holds, at first the 256s written by
// AllocateBuffers.
void PixelChooser::MakeLineBlends(const Pix32* p) {
  if (mode == 0 || (mode >= 10 && mode <= 13)) return;  // the weights stay as they are
  if (!IsPropertyMode(mode)) {  // kSelectNothing and unknown modes: no pixel
    MakeLineBlendsOff();
    return;
  }
  const int32_t last = mode == 9 ? kValueCount - 1 : (mode == 7 ? 359 : 255);
  WithValue(mode, *this,
            [&](auto value) { LookUp(p, lineBlends, width, valueBlends, last, value); });
}
