// The lookup-table colour engine: construction, the line routines and the
// six drivers.
#include <emmintrin.h>

#include <cstring>
#include <new>

#include "ChannelMixer.h"
#include "InputChannel.h"
#include "LumaLanes.h"
#include "MemoryMgr.h"
#include "PixelFilters.h"
#include "RenderServices.h"
#include "SafeConvert.h"

namespace {

// A pixel as its value 0xAARRGGBB (one load and one store: the bytes are in
// that order in memory).
inline uint32_t Word(const Pix32& p) { return p.Value(); }
inline Pix32 FromWord(uint32_t v) { return Pix32::FromValue(v); }

// Red, green and blue of a pixel value through packed tables; alpha kept.
inline uint32_t Through(const uint32_t (*t)[256], uint32_t s) {
  // Each table entry already sits at its own byte place with the other bytes zero, so the parts
  // join with OR and no shifting. A red of 0x40 whose table value is 0x80 contributes 0x00800000.
  return t[0][(s >> 16) & 255] | t[1][(s >> 8) & 255] | t[2][s & 255] | (s & 0xFF000000u);
}

// n pixels through packed tables.
inline void RowThrough(const uint32_t (*t)[256], const Pix32* src, Pix32* dst, int32_t n) {
  // Each pixel is read in full before its place is written, so src and dst may be the same row.
  for (int32_t i = 0; i < n; ++i) dst[i] = FromWord(Through(t, Word(src[i])));
}

// The pixel with its alpha through the table.
inline Pix32 AlphaThroughTable(const uint8_t* t, Pix32 p) {
  p.alpha = t[p.alpha];
  return p;
}

// Row of packed look-ups at each pixel's luma (or 255 - luma), alpha kept:
// the lumas of four pixels at a time, (77 R + 150 G + 29 B) >> 8 as sums of
// 16-bit products.
template <bool kInverse>
void LumaRow(const uint32_t* at, const Pix32* src, Pix32* dst, int32_t n) {
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i full = _mm_set1_epi32(255);
  // Aligned to 16 because _mm_store_si128 requires it. The four lumas go through memory since SSE2
  // has no gathered table load.
  alignas(16) int32_t index[4];
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i y = LumaLanes(p);
    // With the weights adding up to 256, luma stays within 0..255, so 255 - y is a valid table
    // index too. Pure red gives 77 * 255 >> 8 = 76, and 179 when inverted.
    if (kInverse) y = _mm_sub_epi32(full, y);
    _mm_store_si128(reinterpret_cast<__m128i*>(index), y);
    // _mm_setr_epi32 places its first argument in the lowest lane, which keeps the looked-up
    // values in the memory order of the pixels they came from.
    const __m128i looked = _mm_setr_epi32(int32_t(at[index[0]]), int32_t(at[index[1]]),
                                          int32_t(at[index[2]]), int32_t(at[index[3]]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(looked, _mm_and_si128(p, alphaMask)));
  }
  // The last 0 to 3 pixels of the row. This formula has to agree with the vector one, or the right
  // edge would show a different shade.
  for (; i < n; ++i) {
    const Pix32 p = src[i];
    const uint8_t y = static_cast<uint8_t>((77 * p.red + 150 * p.green + 29 * p.blue) >> 8);
    dst[i] = FromWord(at[kInverse ? 255 - y : y] | (Word(p) & 0xFF000000u));
  }
}

// (table 0, table 1, table 2) at the index, with the pixel's alpha.
inline Pix32 TablesAt(const uint8_t (*t)[256], uint8_t i, uint8_t alpha) {
  Pix32 out;
  out.blue = t[2][i];
  out.green = t[1][i];
  out.red = t[0][i];
  out.alpha = alpha;
  return out;
}

// v + offset held within 0..255.
inline uint8_t AddClamped(uint8_t v, int32_t offset) {
  // The sum is formed in 32 bits, so it can leave the byte range before it is clamped: 200 + 100
  // gives 300 and is held at 255, and 20 - 50 gives -30 and is held at 0.
  const int32_t r = v + offset;
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Offsets beyond +-255 clamp every value alike.
inline int32_t HoldOffset(int32_t v) { return v < -255 ? -255 : v > 255 ? 255 : v; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

PixelFilter::PixelFilter(const PixWorld& inSource, const PixWorld& inDestination,
                         const PixWorld& inSelection, float inAmount, int16_t inKind,
                         PixelChooser& inChooser, unsigned char inAlphaOnly) {
  Construct(inSource, inDestination, inSelection, inAmount, inKind, inChooser, inAlphaOnly);
}

PixelFilter::PixelFilter(const PixWorld& inSource, const PixWorld& inDestination,
                         const PixWorld& inSelection, float inAmount, int16_t inKind,
                         PixelChooser& inChooser, unsigned char inAlphaOnly,
                         InputChannelChoice inInputChoice) {
  Construct(inSource, inDestination, inSelection, inAmount, inKind, inChooser, inAlphaOnly);
  // Set after Construct, which leaves inputChoice at its default of kInputLuma.
  inputChoice = inInputChoice;
}

PixelFilter::PixelFilter(const PixWorld& inSource, const PixWorld& inDestination,
                         const PixWorld& inSelection, float inAmount, int16_t inKind,
                         PixelChooser& inChooser, unsigned char inAlphaOnly, PixWorld* inWorkWorld,
                         int32_t inWorkExtentH, int32_t inWorkExtentV) {
  Construct(inSource, inDestination, inSelection, inAmount, inKind, inChooser, inAlphaOnly);
  workWorld = inWorkWorld;
  workExtentH = inWorkExtentH;
  // fieldRendering is copied from the chooser by Construct, so this line depends on that call
  // having come first.
  workExtentV = fieldRendering ? inWorkExtentV / 2 : inWorkExtentV;
  // Here the line buffer may well exist, so Ready answers false without posting the memory alert.
  if (workWorld == nullptr) ready = 0;
}

void PixelFilter::Construct(const PixWorld& inSource, const PixWorld& inDestination,
                            const PixWorld& inSelection, float inAmount, int16_t inKind,
                            PixelChooser& inChooser, unsigned char inAlphaOnly) {
  // The size comes from the source's box, and an inverted box counts as empty. The worlds and the
  // chooser are kept by address, so they must outlive the filter.
  const ShortRect box = inSource.Box();
  width = box.right - box.left;
  height = box.bottom - box.top;
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  source = &inSource;
  destination = &inDestination;
  selectionWorld = &inSelection;
  amount = inAmount;
  kind = inKind;
  chooser = &inChooser;
  alphaOnly = inAlphaOnly;
  fieldRendering = inChooser.fieldRendering;
  // The tables read as the identity until a builder fills them.
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t v = 0; v < 256; ++v) tables[c][v] = static_cast<uint8_t>(v);

  // At least one pixel is requested even for an empty image, so a null lineBuffer means that the
  // allocation failed and not that the width was 0.
  const int32_t n = width > 0 ? width : 1;
  Ptr block = NewPtr(n * static_cast<int32_t>(sizeof(Pix32)));
  if (block != nullptr) {
    lineBuffer = reinterpret_cast<Pix32*>(block);
    // NewPtr hands back raw memory, so the pixels are constructed in place before use.
    for (int32_t i = 0; i < n; ++i) new (&lineBuffer[i]) Pix32();
  }
  ready = lineBuffer != nullptr ? 1 : 0;
}

// The line buffer is the one thing the filter owns; worlds, chooser and mixer belong to the
// caller.
PixelFilter::~PixelFilter() { DisposePtr(reinterpret_cast<Ptr>(lineBuffer)); }

bool PixelFilter::Ready(RenderServices* host) const {
  if (ready) return true;
  // Only a missing line buffer is a memory failure. When ready was cleared for another reason, the
  // answer is false with no alert.
  if (lineBuffer == nullptr && host != nullptr) host->PostMemoryAlert();
  return false;
}

// ---------------------------------------------------------------------------
// Line routines

void PixelFilter::LookupLine(const Pix32*, Pix32*, int32_t) {}

// During a driver's walk the packed table gives all three colours in one load. Called at any other
// time, the packed copy may not match the tables, so the byte tables are read directly. Both paths
// give the same pixels.
void PixelFilter::LookupLine(const Pix32* src, Pix32* dst) {
  const int32_t n = width;
  if (mPackedReady) {
    const uint32_t* at = mPacked.at;
    if (inputChoice == kInputLuma) {
      LumaRow<false>(at, src, dst, n);
      return;
    }
    if (inputChoice == kInputInverseLuma) {
      LumaRow<true>(at, src, dst, n);
      return;
    }
    // The choice is resolved once for the row, outside the pixel loop. The auto parameter compiles
    // the loop separately for each type of index function, so no pixel pays for a switch.
    WithInputIndex(inputChoice, [&](auto index) {
      for (int32_t i = 0; i < n; ++i) {
        const Pix32 p = src[i];
        dst[i] = FromWord(at[index(p)] | (Word(p) & 0xFF000000u));
      }
    });
    return;
  }
  // Outside a driver, from the tables as they are.
  const uint8_t(*t)[256] = tables;
  WithInputIndex(inputChoice, [&](auto index) {
    for (int32_t i = 0; i < n; ++i) {
      const Pix32 p = src[i];
      dst[i] = TablesAt(t, index(p), p.alpha);
    }
  });
}

// Rewrites the byte tables as parts of a pixel value whose top byte is zero, so alpha can be ORed
// in later. If tables 0, 1 and 2 hold 0x20, 0x40 and 0x60 at index 10, at[10] becomes 0x00204060.
void PixelFilter::PackTables() {
  for (int32_t v = 0; v < 256; ++v) {
    mPacked.one[0][v] = uint32_t(tables[0][v]) << 16;
    mPacked.one[1][v] = uint32_t(tables[0][v]) << 8;
    mPacked.one[2][v] = tables[0][v];
    mPacked.three[0][v] = uint32_t(tables[0][v]) << 16;
    mPacked.three[1][v] = uint32_t(tables[1][v]) << 8;
    mPacked.three[2][v] = tables[2][v];
    mPacked.at[v] = mPacked.three[0][v] | mPacked.three[1][v] | mPacked.three[2][v];
  }
}

void PixelFilter::MakeAlphaLine(const Pix32*, Pix32*, int32_t) {}

void PixelFilter::BlendLine(const Pix32* src, Pix32* dst) {
  // With every weight at 256 the mix s + (((L - s) * 256) >> 8) is exactly L, so a plain copy
  // gives the same row without reading the weights.
  if (mEverySelected) {
    CopyPixels(lineBuffer, dst, width);
    return;
  }
  BlendPixels(src, lineBuffer, dst, chooser->lineBlends, width);
}

void PixelFilter::FlagLine(const Pix32* src, Pix32* dst) {
  if (mEverySelected) {
    CopyPixels(lineBuffer, dst, width);
    return;
  }
  const unsigned char* flags = chooser->lineFlags;
  for (int32_t i = 0; i < width; ++i) dst[i] = flags[i] != 0 ? lineBuffer[i] : src[i];
}

// The destination already holds the filtered pixels, so only the unselected ones are put back from
// the source. This needs the source to be a separate image: on a shared row the copy would change
// nothing.
void PixelFilter::FlagFilteredLine(const Pix32* src, Pix32* dst) {
  if (mEverySelected) return;
  const unsigned char* flags = chooser->lineFlags;
  for (int32_t i = 0; i < width; ++i)
    if (flags[i] == 0) dst[i] = src[i];
}

void PixelFilter::BlendFilteredLine(const Pix32* src, Pix32* dst) {
  if (mEverySelected) return;
  BlendPixels(src, dst, chooser->lineBlends, width);
}

// Kind 16 qualifies only with a valid mixer; the other kinds go through lineBuffer. An override
// that answers true must keep to pixel-by-pixel work, since the source row may be overwritten as
// it is read.
bool PixelFilter::LineInPlace() const { return kind == 16 && mixer != nullptr && mixer->valid; }

// The branches that read mPacked rely on PackTables having run, so this is called only from inside
// WalkRows. It filters the full width whatever the selection; the flags or weights are applied
// afterwards by the line routines.
void PixelFilter::MakeFilteredLine(const Pix32* src, int32_t row, Pix32* line) {
  const int32_t n = width;
  switch (kind) {
    case 8:
    case 10:
    case 14:
      if (alphaOnly) {
        for (int32_t i = 0; i < n; ++i) line[i] = AlphaThroughTable(tables[0], src[i]);
      } else {
        RowThrough(mPacked.one, src, line, n);
      }
      break;
    case 11:
      if (correctionMode == kCorrectOffset) {
        // The offsets are stored blue first, while the tables are stored red first. Holding them
        // to -255..255 also keeps the later addition to a byte from overflowing 32 bits.
        const int32_t b = HoldOffset(offsets[0]);
        const int32_t g = HoldOffset(offsets[1]);
        const int32_t r = HoldOffset(offsets[2]);
        for (int32_t i = 0; i < n; ++i) {
          Pix32 p = src[i];
          p.blue = AddClamped(p.blue, b);
          p.green = AddClamped(p.green, g);
          p.red = AddClamped(p.red, r);
          line[i] = p;
        }
      } else {
        // The other correction modes take their values from the three tables, which must be filled
        // before the driver is called.
        RowThrough(mPacked.three, src, line, n);
      }
      break;
    case 12:
    case 13:
      LookupLine(src, line);
      break;
    case 16:
      if (mixer != nullptr) mixer->ShiftChannels(src, line);
      break;
    case 18:
      // The alpha made here is read back and replaced through table 0 in the loop below, so the
      // line has to be filled first.
      MakeAlphaLine(src, line, row);
      // Byte by byte: whole-pixel forms of this cost more.
      for (int32_t i = 0; i < n; ++i) line[i].alpha = tables[0][line[i].alpha];
      break;
    case 1000:
    case 1003:
      // This is the three-argument overload, which a subclass overrides to make the line itself.
      // The two-argument one used by kinds 12 and 13 is the table look-up.
      LookupLine(src, line, row);
      break;
    case 1001:
      RowThrough(mPacked.one, src, line, n);
      break;
    case 1002:
      RowThrough(mPacked.three, src, line, n);
      break;
    default:
      // Kind 2 never comes here; other kinds keep the line as it was.
      break;
  }
}

// ---------------------------------------------------------------------------
// Row walk

bool PixelFilter::CanWalk() const {
  // The chooser's line arrays are indexed up to the filter's width, so a narrower chooser would be
  // read past its end.
  if (!ready || !chooser->buffersReady || chooser->width < width) return false;
  if (!source->HasPixels() || !destination->HasPixels() || !selectionWorld->HasPixels())
    return false;
  // The destination's height sets the number of rows. The source and selection images may be
  // larger, but not smaller. When a check fails, the drivers return with the destination
  // untouched.
  const int32_t rows = destination->Height();
  return destination->Width() >= width && source->Width() >= width &&
         selectionWorld->Width() >= width && source->Height() >= rows &&
         selectionWorld->Height() >= rows;
}

template <typename Row>
void PixelFilter::WalkRows(RenderServices* host, Row row) {
  // The packed tables serve this walk only.
  PackTables();
  mPackedReady = true;
  // Clears the flag on every way out, the cancelled walk included. Left set, it would make a later
  // LookupLine use packed values from before a table change.
  struct Unpack {
    bool& ready;
    ~Unpack() { ready = false; }
  } unpack{mPackedReady};
  const int32_t rows = destination->Height();
  const char* s = source->Row0();
  char* d = destination->Row0();
  const char* sel = selectionWorld->Row0();
  const ptrdiff_t sStep = source->RowStep();
  const ptrdiff_t dStep = destination->RowStep();
  const ptrdiff_t selStep = selectionWorld->RowStep();
  for (int32_t y = 0; y < rows; ++y) {
    // Polls at rows 0, 64, 128 and so on. A stop leaves the finished rows filtered and the rest
    // untouched, and the caller gets no sign of it.
    if ((y & 63) == 0 && host != nullptr && host->ProgressReport(0, 0) != 0) return;
    row(reinterpret_cast<const Pix32*>(s), reinterpret_cast<Pix32*>(d),
        reinterpret_cast<const Pix32*>(sel), y);
    s += sStep;
    d += dStep;
    sel += selStep;
  }
}

// Chooses how the flags are made, then hands each row to look. A selection by pixel property needs
// the selection row's pixels, others need only the row number, and a full selection passes null so
// that look can skip the flag tests.
template <typename Look>
void PixelFilter::DirectDriver(RenderServices* host, bool rowsOnlyWhenGeometric, Look look) {
  if (!CanWalk()) return;
  const bool every = chooser->allSelected || ignoreChooser;
  if (every) chooser->MakeLineFlags();
  WalkRows(host, [&](const Pix32* src, Pix32* dst, const Pix32* sel, int32_t y) {
    if (every) {
      look(src, dst, nullptr);
      return;
    }
    if (chooser->byProperty) {
      chooser->MakeLineFlags(sel);
    } else {
      // Without a geometric selection such rows are passed over entirely: look is not called and
      // the destination row keeps what it had.
      if (rowsOnlyWhenGeometric && !chooser->isGeometric) return;
      chooser->MakeLineFlags(y);
    }
    look(src, dst, chooser->lineFlags);
  });
}

// ---------------------------------------------------------------------------
// Drivers

namespace {
// The pixels of a row through packed tables, every pixel or where flagged.
void ThroughWhereFlagged(const uint32_t (*t)[256], const Pix32* src, Pix32* dst,
                         const unsigned char* flags, int32_t n) {
  if (flags == nullptr) {
    RowThrough(t, src, dst, n);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t s = Word(src[i]);
    // Unselected pixels are written as well, so a destination separate from the source receives
    // the complete row.
    dst[i] = FromWord(flags[i] != 0 ? Through(t, s) : s);
  }
}
}  // namespace

void PixelFilter::DoRGBLookup(RenderServices* host) {
  const int32_t n = width;
  // mPacked is captured through this and read only as rows are processed, after WalkRows has
  // packed the current tables.
  DirectDriver(host, true, [&](const Pix32* src, Pix32* dst, const unsigned char* flags) {
    ThroughWhereFlagged(mPacked.one, src, dst, flags, n);
  });
}

void PixelFilter::DoRGBLookup3(RenderServices* host) {
  const int32_t n = width;
  DirectDriver(host, true, [&](const Pix32* src, Pix32* dst, const unsigned char* flags) {
    ThroughWhereFlagged(mPacked.three, src, dst, flags, n);
  });
}

void PixelFilter::DoAlphaLookup(RenderServices* host) {
  const uint8_t* t = tables[0];
  const int32_t n = width;
  DirectDriver(host, true, [t, n](const Pix32* src, Pix32* dst, const unsigned char* flags) {
    for (int32_t i = 0; i < n; ++i) {
      if (flags == nullptr || flags[i] != 0) {
        dst[i].alpha = t[src[i].alpha];
      } else {
        dst[i] = src[i];
      }
    }
  });
}

void PixelFilter::DoLookup3(RenderServices* host) {
  const int32_t n = width;
  const InputChannelChoice choice = inputChoice;
  // Passing false means flags are made and the row is processed even when the selection is not
  // geometric, unlike the other direct drivers.
  DirectDriver(host, false, [&](const Pix32* src, Pix32* dst, const unsigned char* flags) {
    if (flags == nullptr) {
      // A full selection goes through the virtual LookupLine, so an override takes effect here.
      // Flagged rows use the loop below and do not call it.
      LookupLine(src, dst);
      return;
    }
    const uint32_t* at = mPacked.at;
    // WithInputIndex reports whether it recognised the choice. If not, the loop has not run, and
    // only the unselected pixels are copied below.
    const bool known = WithInputIndex(choice, [&](auto index) {
      for (int32_t i = 0; i < n; ++i) {
        const Pix32 p = src[i];
        dst[i] = flags[i] != 0 ? FromWord(at[index(p)] | (Word(p) & 0xFF000000u)) : p;
      }
    });
    if (!known) {
      // A selected pixel has no lookup to receive.
      for (int32_t i = 0; i < n; ++i)
        if (flags[i] == 0) dst[i] = src[i];
    }
  });
}

bool PixelFilter::WalkLinesInPlace(RenderServices* host) {
  if (kind == 2 || !LineInPlace()) return false;
  WalkRows(host, [&](const Pix32* src, Pix32* dst, const Pix32*, int32_t y) { MakeFilteredLine(src, y, dst); });
  // The callers return as soon as this succeeds, so the flag they set is cleared here. A cancelled
  // walk also answers true, which keeps the caller from starting a second one.
  mEverySelected = false;
  return true;
}

void PixelFilter::DoitnoBlend(RenderServices* host) {
  if (!CanWalk()) return;
  const bool every = chooser->allSelected || ignoreChooser;
  if (every) chooser->MakeLineFlags();
  // Set before any row is processed because FlagLine and FlagFilteredLine read it. For kind 2 with
  // everything selected, the destination is then left as it stands.
  mEverySelected = every;
  if (every && WalkLinesInPlace(host)) return;
  WalkRows(host, [&](const Pix32* src, Pix32* dst, const Pix32* sel, int32_t y) {
    if (!every) {
      if (chooser->byProperty) {
        chooser->MakeLineFlags(sel);
      } else {
        chooser->MakeLineFlags(y);
      }
    }
    if (kind == 2) {
      FlagFilteredLine(src, dst);
    } else {
      // The line is made apart from the destination because FlagLine still needs the source
      // pixels, and the two images may share rows.
      MakeFilteredLine(src, y, lineBuffer);
      FlagLine(src, dst);
    }
  });
  mEverySelected = false;
}

void PixelFilter::DoitBlend(RenderServices* host) {
  if (!CanWalk()) return;
  // The share of the source mixed back, 0..256 for amounts 0..100. Amounts
  // outside that range are held where every weight has reached 0 or 256, and
  // the weights are then kept within 0..256.
  int32_t a = TruncToInt32(static_cast<double>(amount) * 2.56);
  if (a < -65536) a = -65536;
  if (a > 257) a = 257;
  // For amounts within 0..100 the scale stays within 0..256 and cannot push a weight out of range,
  // so the clamping pass is needed only outside them.
  const bool holdWeights = a < 0 || a > 256;
  int32_t* weights = chooser->lineBlends;
  const int32_t n = width;
  auto scale = [&] {
    // A scale of 256 would leave the weights as they are, so the pass is skipped.
    if (a == 0) return;
    chooser->ScaleLineBlends(256 - a);
    if (holdWeights)
      for (int32_t i = 0; i < n; ++i) weights[i] = weights[i] < 0 ? 0 : weights[i] > 256 ? 256 : weights[i];
  };

  const bool every = chooser->allSelected || ignoreChooser;
  if (every) {
    // The same weights on every row.
    chooser->MakeLineBlends();
    // Scaling changes the chooser's weights in place, so it must happen once for each time they
    // are made. Here they are made once for the whole image; repeating this per row would shrink
    // them further each time.
    scale();
    // A full selection alone is not enough: with a share of the source mixed in, the weights are
    // below 256 and BlendLine has to do the mix.
    mEverySelected = a == 0;
  }
  // Filtering straight into the destination is possible only when no source is mixed back, since a
  // mix needs both the source and the filtered pixel.
  if (every && a == 0 && WalkLinesInPlace(host)) return;
  WalkRows(host, [&](const Pix32* src, Pix32* dst, const Pix32* sel, int32_t y) {
    if (!every) {
      if (chooser->byProperty) {
        chooser->MakeLineBlends(sel);
      } else {
        chooser->MakeLineBlends(y);
      }
      // The weights were just rebuilt for this row, so they need their scaling again.
      scale();
    }
    if (kind == 2) {
      BlendFilteredLine(src, dst);
    } else {
      MakeFilteredLine(src, y, lineBuffer);
      BlendLine(src, dst);
    }
  });
  // Reset so that a line routine called after the driver goes by the chooser's flags or weights
  // again.
  mEverySelected = false;
}
