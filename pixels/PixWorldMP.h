// Compositing one world onto another in bands of rows on the worker pool,
// and the placement that every rectangle-to-rectangle composite shares.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "Job.h"
#include "PixWorld.h"
#include "RowBands.h"

class FlatLight;
class RenderServices;

// Where a composite lands: the destination rectangle clipped to the
// destination's rows and columns, and the source row and column under its
// first pixel (the requested source start moved by what was clipped away).
struct CompositePlacement {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t srcTop;
  int32_t srcLeft;

  bool IsEmpty() const { return top >= bottom || left >= right; }
};

CompositePlacement PlaceComposite(const PixWorld& dest, ShortRect srcRect, ShortRect dstRect);

// Composites one band of rows: the loop of PixWorld::Composite over dstRect,
// reading the source from srcRect's top-left. Both worlds are views.
class MPComposite : public Job {
 public:
  MPComposite();
  ~MPComposite() override;

  void Initialize(const PixWorld& dst, const PixWorld& src, const PixWorld* matte,
                  ShortRect srcRect, ShortRect dstRect, uint16_t opacity, FlatLight* light);
  void Process() override;

 private:
  PixWorld destination;
  PixWorld source;
  ShortRect srcRect;  // top and left: the source under the band's first pixel
  ShortRect dstRect;  // the band, already clipped to the destination
  uint16_t opacity;
  const PixWorld* matte;
  FlatLight* light;
};

// PixWorld::Composite spread over the host's worker pool: the clipped
// destination rectangle is cut into bands of rows, one MPComposite each, and
// Composite returns when every band is done. The result is the same as
// PixWorld::Composite's, byte for byte. Without a host, a pool or memory for
// the bands' jobs the rectangle is composited on the calling thread.
class PixWorldCompositor : public HostDependent {
 public:
  explicit PixWorldCompositor(RenderServices* host);
  ~PixWorldCompositor() override;

  // From now on a band holds about 64 KB of the destination's pixels at
  // least (RowsPerBand), instead of 4 rows: a composite of fewer rows than
  // two such bands runs on the calling thread. For a layer laid over the
  // frame, where a small frame's bands of a few short rows cost more to
  // hand over than to composite. Answers this compositor.
  PixWorldCompositor& InLargeBands() {
    mLargeBands = true;
    return *this;
  }

  void Composite(const PixWorld& src, const PixWorld& dst, const PixWorld* matte,
                 ShortRect srcRect, ShortRect dstRect, uint16_t opacity, FlatLight* light);

  // How `rows` rows are cut for `processors` processors: `count` bands of
  // `rows` rows each, the last one taking the remainder too. Three bands
  // per processor, none under 4 rows; fewer than 8 rows make one band and
  // no rows make none.
  struct Bands {
    int32_t count;
    int32_t rows;
  };
  static Bands CutBands(int32_t rows, int32_t processors);
  // The same cut of rows first .. end - 1 (RowBands.h: the last band
  // longer), with bands of `leastRows` rows at least.
  static RowBands Cut(int32_t first, int32_t end, int32_t processors, int32_t leastRows = 4);

 private:
  bool mLargeBands = false;
};
