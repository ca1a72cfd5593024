#include "ClipToNTSC.h"

#include <memory>
#include <new>

#include "BankQueue.h"
#include "Host.h"
#include "UMemoryFaults.h"

namespace {
inline uint8_t Legal(uint8_t v) { return v < 16 ? 16 : v > 235 ? 235 : v; }
}  // namespace

void ClipLineToNTSC(const PixLine& line) {
  Pix32* p = line.Start();
  for (int32_t x = 0; x < line.Width(); ++x) {
    p[x].red = Legal(p[x].red);
    p[x].green = Legal(p[x].green);
    p[x].blue = Legal(p[x].blue);
  }
}

void ClipToNTSC(const PixWorld& image, Host* host) {
  if (!image.HasPixels()) return;
  int32_t rows = image.Height();
  BankQueue* queue = host != nullptr ? host->GetBankQueue() : nullptr;
  std::unique_ptr<ClipToNTSCJob[]> jobs;
  if (queue != nullptr && !UMemoryFaults::ShouldFail()) {
    jobs.reset(new (std::nothrow) ClipToNTSCJob[size_t(rows)]);
  }
  if (jobs == nullptr) {
    for (int32_t r = 0; r < rows; ++r) ClipLineToNTSC(image.Line(int16_t(r)));
    return;
  }
  // Declared after the jobs: waits for all of them before they are freed.
  StJobBatch batch(queue);
  for (int32_t r = 0; r < rows; ++r) {
    jobs[size_t(r)].line = image.Line(int16_t(r));
    batch.Run(jobs[size_t(r)]);
  }
  batch.WaitAll();
}
