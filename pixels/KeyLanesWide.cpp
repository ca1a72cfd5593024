// The AVX2 forms of the luminance key's and the premultiplied repair's rows
// (KeyLanesBody.h), eight pixels at a time.
#include <immintrin.h>

#include "KeyLanes.h"
#include "KeyPixels.h"
#include "LaneForms.h"

VKX_AVX2_BEGIN
#include "Lanes256.h"
#include "KeyLanesBody.h"

void LuminanceKeyRowAVX2(Pix32* row, int32_t width, float keyLength, float threshold, uint8_t invert) {
  LuminanceKeyRow<Lanes256>(row, width, keyLength, threshold, invert);
}

void UnmixRowAVX2(Pix32* row, int32_t width, Pix32 background) { UnmixRow<Lanes256>(row, width, background); }
VKX_AVX2_END
