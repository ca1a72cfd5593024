// The AVX2 row forms of Invert, the channel shift and the
// hue/saturation/lightness change (ColorRows.h): the bodies of
// ColorRowsBody.h eight pixels at a time, and the channel shift as a byte
// shuffle.
#include <immintrin.h>

#include "ColorRows.h"
#include "LaneForms.h"

// The lane type and the row bodies are included inside this bracket, so their templates are built
// under the same settings as the functions here; the shared headers stay above it.
VKX_AVX2_BEGIN
#include "Lanes256.h"
#include "ColorRowsBody.h"

void InvertRowAVX2(const Pix32* in, Pix32* out, int32_t n, uint32_t mask) {
  InvertRow<Lanes256>(in, out, n, mask);
}

void ChannelShiftRowAVX2(const Pix32* in, Pix32* out, int32_t n, const ChannelShiftPlan& plan) {
  // The byte shuffle works within each 16-byte half of the register, so the four-pixel order is
  // put in both halves. An order byte of 0x80 yields 0.
  const __m256i order = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.byteFrom)));
  const __m256i flip = _mm256_set1_epi32(int32_t(plan.flip));
  const __m256i fill = _mm256_set1_epi32(int32_t(plan.fill));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 8));
    // The fill comes after the flip, so a constant 255 channel is set whatever the earlier steps
    // left there.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_or_si256(_mm256_xor_si256(_mm256_shuffle_epi8(a, order), flip), fill));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8),
                        _mm256_or_si256(_mm256_xor_si256(_mm256_shuffle_epi8(b, order), flip), fill));
  }
  for (; i + 8 <= n; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_or_si256(_mm256_xor_si256(_mm256_shuffle_epi8(a, order), flip), fill));
  }
  // Up to 7 pixels remain; the plan's shifts and masks give them the same bytes as the shuffle.
  ChannelShiftRowPlain(in + i, out + i, n - i, plan);
}

void HSLRowAVX2(const Pix32* in, Pix32* out, int32_t n, const HSLShift& shift) {
  HSLRow<Lanes256>(in, out, n, shift);
}
VKX_AVX2_END
