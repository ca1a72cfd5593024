// The row loop that the rotate and scaled resamplers share.
//
// On the calling thread (no worker pool) rows are drawn one by one; the host
// is asked for a stop before every row whose index is a multiple of 64 and
// after every row, and a stop leaves the rows not yet drawn untouched.
//
// With a pool the host is asked only before rows 0, 64, 128 ...: those polls
// come first, all of them, so a stop at row 64k leaves rows 64k and later
// untouched as it does on the calling thread. The rows before it are then
// cut into at most 16 bands (RunLineBands), one job each; the calling thread
// draws queued bands while it waits. Each row is drawn by the same code on
// either path, so the bytes do not depend on the pool.
#pragma once

#include <cstdint>

#include "BankQueue.h"
#include "RenderServices.h"
#include "RowBands.h"

namespace ResampleRows {

constexpr int32_t kPollInterval = 64;

// row(j) draws rectangle row j, for j = 0 .. rows - 1.
template <typename Row>
void Run(RenderServices* host, int32_t rows, const Row& row) {
  BankQueue* pool = host->GetBankQueue();
  if (pool == nullptr) {
    for (int32_t j = 0; j < rows; ++j) {
      if (j % kPollInterval == 0 && host->ProgressReport(0, 0) != 0) return;
      row(j);
      if (host->ProgressReport(0, 0) != 0) return;
    }
    return;
  }
  int32_t end = 0;
  while (end < rows) {
    if (host->ProgressReport(0, 0) != 0) break;
    end = rows - end > kPollInterval ? end + kPollInterval : rows;
  }
  RunLineBands(pool, end, [&row](int32_t first, int32_t last) {
    for (int32_t j = first; j < last; ++j) row(j);
  });
}

}  // namespace ResampleRows
