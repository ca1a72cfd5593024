#include "ClipToNTSC.h"

#include <emmintrin.h>

#include <algorithm>
#include <memory>
#include <new>

#include "BankQueue.h"
#include "RenderServices.h"
#include "RowBands.h"

namespace {
inline uint8_t Legal(uint8_t v) { return v < 16 ? 16 : v > 235 ? 235 : v; }
}  // namespace

void ClipLineToNTSC(const PixLine& line) {
  Pix32* p = line.Start();
  int32_t width = line.Width();
  int32_t x = 0;
  // Four pixels at a time: per byte, blue, green and red between 16 and 235,
  // alpha between 0 and 255 (unchanged).
  const __m128i low = _mm_set1_epi32(0x00101010);
  const __m128i high = _mm_set1_epi32(int32_t(0xFFEBEBEBu));
  for (; x + 4 <= width; x += 4) {
    __m128i* q = reinterpret_cast<__m128i*>(p + x);
    __m128i v = _mm_loadu_si128(q);
    _mm_storeu_si128(q, _mm_min_epu8(_mm_max_epu8(v, low), high));
  }
  for (; x < width; ++x) {
    p[x].red = Legal(p[x].red);
    p[x].green = Legal(p[x].green);
    p[x].blue = Legal(p[x].blue);
  }
}

void ClipToNTSCJob::Process() {
  PixLine l = line;
  for (int32_t r = 0; r < rows; ++r, l.Next()) ClipLineToNTSC(l);
}

// A band clips at least this many pixels. The clip costs some 0.1 to 0.2 ns
// a pixel, while waking a sleeping worker costs tens of microseconds and the
// rows must travel to its cache: below this a band is done sooner here. So a
// standard-definition frame is clipped on the calling thread, and a
// high-definition one in bands on the pool.
const int64_t kMinBandPixels = 256 * 1024;

void ClipToNTSC(const PixWorld& image, RenderServices* host) {
  if (!image.HasPixels()) return;
  int32_t rows = image.Height();
  const int64_t pixels = int64_t(rows) * image.Width();
  const int32_t wanted = int32_t(std::min<int64_t>(RowBands::kMaxBands, pixels / kMinBandPixels));
  BankQueue* queue = host != nullptr && wanted > 1 ? host->GetBankQueue() : nullptr;
  std::unique_ptr<ClipToNTSCJob[]> jobs;
  if (queue != nullptr) {
    jobs.reset(new (std::nothrow) ClipToNTSCJob[RowBands::kMaxBands]);
  }
  if (jobs == nullptr) {
    for (int32_t r = 0; r < rows; ++r) ClipLineToNTSC(image.Line(int16_t(r)));
    return;
  }
  const RowBands bands(0, rows, RowBands::Rule{wanted, 4});
  RunBands(queue, bands, [&](int32_t b, int32_t first, int32_t end) -> Job* {
    ClipToNTSCJob& job = jobs[size_t(b)];
    job.line = image.Line(int16_t(first));
    job.rows = end - first;
    return &job;
  });
}
