// The bulge's source points: FixedBulgeSupport gives the bulge's line jobs
// the 24.8 source point of every pixel corner of a row.
//
// The bulge is radial: a corner at distance d from the centre takes its
// source from the same direction at the distance f(d), the profile fixed by
// strength, spread, radius and rim. f(0) = 0 and f(R) = R; a positive
// strength gives f(x) < x (the middle is magnified), a negative one f(x) > x
// (pinched); the spread flattens the profile and the rim zone blends it back
// to the identity towards the radius. For a disc the profile is a table of
// one entry per whole pixel (BulgeLookupTable); for a turned ellipse the
// radius depends on the direction and the profile is evaluated per corner.
// Only the rows that meet the bulge, and in them only the columns of their
// span, are computed; edge pinning, a process map and up to two pixel
// choosers weigh the displacement.
//
// Distances and offsets that a far centre makes large are formed in 64
// bits (a corner's squared distance, the shifted offsets of its ratios):
// the results are those of 32-bit arithmetic wherever that does not
// overflow.
//
// Threads: built on the calling thread; afterwards BulgeLineSource is
// called by several line jobs at once and writes only the corners given.
#pragma once

#include <atomic>
#include <cstdint>

#include "FilterMath.h"
#include "FilterUtil.h"
#include "FixedFilterUtil.h"
#include "MirroredRows.h"
#include "Vectors.h"

class PixelChooser;
class ProcessMap;

// floor(sqrt(x)) x 16: of a squared distance in 1/256 pixel squared, the
// 24.8 distance.
uint64_t SquareRoot(uint64_t x);

// A corner's offset from the centre with its direction.
struct Fixed24OffsetPoint {
  int32_t d;       // 24.8 distance
  int32_t dv;      // 24.8 offsets from the centre
  int32_t dh;
  int32_t ratioH;  // dh / d, 16.16
  int32_t ratioV;  // dv / d, 16.16
  int32_t theta;   // atan2(dv, dh), 24.8 degrees in (-180, 180]

  void MakeRatios();
  // The ratios, then theta from gFix24ArcTanDegrees by octants.
  void MakeRatiosandTheta();
};

// The point at distance newR (24.8) from `centre` in p's direction.
void OffsettoCart(const Fixed24Point& centre, const Fixed24OffsetPoint& p, Fixed24Point* out,
                  int32_t newR);

// The disc's profile, one 24.8 entry per whole pixel of distance.
class BulgeLookupTable : public Fixed24VariableLengthLookupTable {
 public:
  explicit BulgeLookupTable(uint32_t n) : Fixed24VariableLengthLookupTable(n) {}

  // Entries 0..n + 1 of the profile of radius R, rim c, strength A and
  // divisor e; the first argument is not read.
  void Initialize(float, float R, float c, float A, float e);
};

class FixedBulgeSupport {
 public:
  static constexpr int32_t kMaxChoosers = 2;

  // centre {row, column} in pixels; strength, radius, spread and rim in
  // pixels as FixedBulge prepares them; the sampler is kept, not read. The
  // choosers are kept (not owned), the first two counted. valid is 0 when an
  // array, the table, the pin or a chooser weight map could not be had (then
  // outOfMemory is 1 as well), or a chooser is not of the image's size
  // (outOfMemory stays 0).
  FixedBulgeSupport(const Vector2& centre, float strength, float radius, float spread,
                    float angle, float aspect, float maxAspect, float rim, int32_t height,
                    int32_t width, uint8_t fields, PinMode pinMode, const FilterUtil& sampler,
                    uint8_t fullQuality, ProcessMap* processMap, PixelChooser** choosers,
                    int32_t chooserCount, float pinAmount);
  ~FixedBulgeSupport();
  FixedBulgeSupport(const FixedBulgeSupport&) = delete;
  FixedBulgeSupport& operator=(const FixedBulgeSupport&) = delete;

  // The corners of corner row `row` (0..height) over the row's span,
  // widened to the spans of the used rows next to it; an unused row gets
  // the identity over the span of the row above. Corners outside are left.
  void BulgeLineSource(int32_t row, Fixed24Point* corners) const;

  DistortionEdgePin* pin;  // owned
  Fixed24Point centre;     // 24.8, v doubled for a field
  float strength;
  float spread;
  float profileDivisor;  // e
  float radius;
  int32_t radius24;
  int32_t angle24;
  float aspectSquared;
  uint8_t elliptical;
  float rim;
  int32_t height;
  int32_t width;
  uint8_t fields;
  PinMode pinMode;
  BulgeLookupTable* table;  // owned, a disc only
  uint8_t valid;
  uint8_t outOfMemory = 0;  // valid is 0 for want of memory
  int32_t* left;      // height + 1: first corner column of the row's span
  int32_t* right;     // height + 1: last corner column of the row's span
  uint8_t* rowUsed;   // height + 1: 1 where the row meets the bulge
  int32_t* rowDv;     // height + 1: 24.8 offset from the centre row
  int64_t* rowDv2;    // height + 1: trunc(256 dy^2) + 1
  uint8_t fullQuality;
  ProcessMap* processMap;  // not owned, may be null
  uint8_t chooserMaps;
  PixelChooser* choosers[kMaxChoosers];   // not owned
  int32_t* chooserWeights[kMaxChoosers];  // owned: used rows x (width + 1)
  int32_t chooserCount;
  int32_t firstUsedRow;  // -1 when no row passed the radius test
  int32_t endUsedRow;
  // 1: a disc centred on a whole or half pixel column makes each mirrored
  // pair of corners from one distance and one pair of ratios (the same
  // bytes); 0 makes every corner on its own (the tests' reference).
  uint8_t mirrorColumns = 1;
  // 1: ShareMirroredRows may share the rows' work (the same bytes); 0 makes
  // every row on its own (the tests' reference).
  uint8_t mirrorRows = 1;

  // A disc centred on a whole or half pixel row is mirrored about it: rows
  // cv - k and cv + k have the same distances, ratioH and profile, and
  // opposite ratioV. Makes the table in which whichever row of a pair is
  // made first leaves the other's corners, as offsets from the centre (any
  // thread; a row whose pair is still being made works alone).
  // Without the table (not a disc, another centre, or no memory) every row
  // is made on its own.
  void ShareMirroredRows();
  // The table is kept: mirrored rows share their work.
  bool SharesRows() const { return sharedRows != nullptr; }

 private:
  // What a row of a mirrored pair leaves for the other, per corner within
  // the radius: the other row's corner less the centre (before halving for
  // a field and pinning).
  struct SharedCorner {
    int32_t h;
    int32_t v;
  };
  struct SharedRow {
    MirroredRowPair pair;
    int32_t from = 0;  // the corners left: from..to
    int32_t to = -1;
    int32_t inFrom = 0;  // those within the radius: inFrom..inTo
    int32_t inTo = -1;
    int32_t maker = -1;  // the row that left them
  };

  void CornerSpan(int32_t row, int32_t l, int32_t r, Fixed24Point* corners) const;
  // False when a chooser is not of the image's size, or (outOfMemory) its
  // weight map cannot be had.
  bool MakeChooserWeights();

  float centreRow = 0.0f;           // in pixel rows, as the row offsets are formed
  int32_t rowMirrorSum = 0;         // upper row + lower row of every pair
  int32_t firstPair = 0;            // upper rows firstPair..lastPair have a pair
  int32_t lastPair = -1;
  SharedRow* sharedRows = nullptr;  // owned, lastPair - firstPair + 1
  SharedCorner* sharedCorners = nullptr;  // owned, the pairs x (width + 1)
};
