/*
 * Turns a one-byte filter id into a filter object, and answers the tab set and default options of
 * the id. BaseFilter::Construct searches kFilterMakers and calls the maker of the matching entry;
 * an id without an entry becomes an AEPluginFilter. GetFilterSlotTraits reads kSlotTraits by
 * position, so a row's place is its id and no row can be moved or left out. The id alone ties the
 * two constant tables together.
 */
#include "FilterMakers.h"

#include "AEPluginFilter.h"
#include "BlurBevelFilters.h"
#include "BlurFilters.h"
#include "ColorFilters.h"
#include "DistortionFilters.h"
#include "KeyFilters.h"
#include "NoiseFilters.h"
#include "ParticleFilters.h"
#include "ToneFilters.h"

namespace {

using O = FilterSlotTraits::Option;

// Tab set and defaults of ids 0 to 41 (the ids with a class; 3, 7, 17, 25
// and 26 have none and are never asked).
const FilterSlotTraits kSlotTraits[42] = {
    /* 0 */ {0, false, {}, 0},
    /* 1 */ {3000, false, {}, 0},
    /* 2 */ {3001, true, {}, 0},
    /* 3 */ {0, false, {}, 0},
    /* 4 */ {3002, true, {O{10001, 1}, O{10004, 1}, O{10006, 8}}, 3},
    /* 5 */ {3006, true, {O{10001, 1}, O{10004, 1}, O{10006, 8}}, 3},
    /* 6 */ {3009, false, {}, 0},
    /* 7 */ {0, false, {}, 0},
    /* 8 */ {3010, false, {}, 0},
    /* 9 */ {3011, false, {}, 0},
    /* 10 */ {3012, false, {}, 0},
    /* 11 */ {3055, false, {}, 0},
    /* 12 */ {3013, false, {}, 0},
    /* 13 */ {3014, false, {}, 0},
    /* 14 */ {3015, false, {}, 0},
    /* 15 */ {3016, false, {}, 0},
    /* 16 */ {3017, true, {O{10002, 0}, O{10003, 1}, O{10004, 2}, O{10005, 3}}, 4},
    /* 17 */ {0, false, {}, 0},
    /* 18 */ {3018, false, {}, 0},
    /* 19 */ {3019, false, {}, 0},
    /* 20 */ {3022, false, {}, 0},
    /* 21 */ {3023, false, {}, 0},
    /* 22 */ {3024, false, {}, 0},
    /* 23 */ {3025, false, {}, 0},
    /* 24 */ {3026, false, {}, 0},
    /* 25 */ {0, false, {}, 0},
    /* 26 */ {0, false, {}, 0},
    /* 27 */ {3029, true, {}, 0},
    /* 28 */ {3032, false, {}, 0},
    /* 29 */ {3035, true, {O{10002, 1}}, 1},
    /* 30 */ {3037, false, {}, 0},
    /* 31 */ {3039, true, {O{10002, 1}, O{10004, 1}}, 2},
    /* 32 */ {3040, true, {O{10002, 1}, O{10004, 1}}, 2},
    /* 33 */ {3041, true, {O{10002, 1}}, 1},
    /* 34 */ {3042, true, {}, 0},
    /* 35 */ {3043, true, {}, 0},
    /* 36 */ {3045, true, {O{10002, 3}, O{10003, 1}}, 2},
    /* 37 */ {3049, true, {}, 0},
    /* 38 */ {3050, true, {O{10004, 1}}, 1},
    /* 39 */ {3052, true, {}, 0},
    /* 40 */ {3054, true, {}, 0},
    /* 41 */ {3046, true, {O{10002, 3}, O{10003, 1}}, 2},
};

}  // namespace

// The reference points into a constant table, so the caller owns nothing. Id 36, for example,
// gives tab set 3045 and two options, 10002 = 3 and 10003 = 1.
const FilterSlotTraits& GetFilterSlotTraits(uint8_t filterId) {
  // The bound is the table's length: ids 42 to 255 share row 0, with tab set 0 and no defaults.
  return kSlotTraits[filterId < 42 ? filterId : 0];
}

// Searched in this order; id 8 stands after 16.
const FilterMakerEntry kFilterMakers[kFilterMakerCount] = {
    {0, &Maker<BaseFilter>::Make},
    {1, &Maker<BevelFilter>::Make},
    {2, &Maker<BlurFilter>::Make},
    {4, &Maker<RippleFilter>::Make},
    {5, &Maker<WaveFilter>::Make},
    {6, &Maker<BulgeFilter>::Make},
    {9, &Maker<InvertFilter>::Make},
    {10, &Maker<BrightContrastFilter>::Make},
    {11, &Maker<ColorBalanceFilter>::Make},
    {12, &Maker<TintFilter>::Make},
    {13, &Maker<TritoneFilter>::Make},
    {14, &Maker<LevelsFilter>::Make},
    {15, &Maker<HSLFilter>::Make},
    {16, &Maker<ColorShiftFilter>::Make},
    {8, &Maker<MultiColorCorrectionFilter>::Make},
    {18, &Maker<MakeAlphaFilter>::Make},
    {19, &Maker<ChromaKeyFilter>::Make},
    {20, &Maker<RGBDifferenceKeyFilter>::Make},
    {21, &Maker<LumaKeyFilter>::Make},
    {22, &Maker<LumaDarkerKeyFilter>::Make},
    {23, &Maker<PremultAlphaKeyFilter>::Make},
    {24, &Maker<AlphaCleanUpFilter>::Make},
    {27, &Maker<MultiToneFilter>::Make},
    {28, &Maker<LinearColorKeyFilter>::Make},
    {29, &Maker<LinearLumaKeyFilter>::Make},
    {30, &Maker<TwoWayKeyFilter>::Make},
    {31, &Maker<LumaPixelNoiseFilter>::Make},
    {32, &Maker<RGBPixelNoiseFilter>::Make},
    {33, &Maker<InkPixelNoiseFilter>::Make},
    {34, &Maker<AlphaPixelNoiseFilter>::Make},
    {35, &Maker<PosterizeFilter>::Make},
    {36, &Maker<ParticleFilter>::Make},
    {37, &Maker<ScatterFilter>::Make},
    {38, &Maker<GaussianBlurFilter>::Make},
    {39, &Maker<DirectionalBlurFilter>::Make},
    {40, &Maker<UnsharpMaskFilter>::Make},
    {41, &Maker<BasicParticleFilter>::Make},
};

// The result is null when the filter object cannot be allocated, so the caller has to check it.
BaseFilter* BaseFilter::Construct(EditorHost* host, uint8_t filterId, FilterTrack* track, Stream* stream) {
  // The first match decides, and its result is returned even when null, so a known class that
  // cannot be allocated does not turn into an After Effects slot.
  for (const FilterMakerEntry& entry : kFilterMakers)
    if (uint8_t(entry.filterId) == filterId) return entry.make(host, stream, track);
  // Ids 3, 7, 17, 25, 26 and 42 to 255 come here. One class serves them all, so it is handed the
  // id.
  return new (std::nothrow) AEPluginFilter(host, stream, track, filterId);
}
