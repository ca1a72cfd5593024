#include "LineGroup.h"

#include "BankQueue.h"
#include "RenderServices.h"

namespace {
int32_t CeilDiv(int32_t a, int32_t b) { return int32_t((int64_t(a) + b - 1) / b); }
}  // namespace

LineGroup::LineGroup(RenderServices* host)
    : HostDependent(host), lines(0), bands(0), bandFirst(), bandLast(), ready(0) {}

LineGroup::LineGroup() : lines(0), bands(0), bandFirst(), bandLast(), ready(0) {}

LineGroup::~LineGroup() = default;

void LineGroup::LineGroupSetup(int32_t rows) {
  ready = 1;
  lines = rows;
  CutBands(rows < kMaxBands ? rows : kMaxBands);
}

void LineGroup::LineGroupSetup(int32_t rows, int32_t wanted) {
  ready = 1;
  lines = rows;
  // The band arrays hold 16 bands, whatever the caller asks for.
  if (wanted > kMaxBands) wanted = kMaxBands;
  int32_t count = wanted < rows ? wanted : rows;
  CutBands(count > 1 ? count : 1);
}

void LineGroup::CutBands(int32_t count) {
  if (lines <= 0) {
    lines = 0;
    bands = 0;
    return;
  }
  int32_t size = CeilDiv(lines, count);
  if (size < 4) {
    size = lines < 4 ? lines : 4;
    count = CeilDiv(lines, size);
  }
  int32_t row = 0;
  int32_t made = 0;
  while (made < count && row < lines) {
    bandFirst[made] = row;
    row = row + size < lines ? row + size : lines;
    bandLast[made] = row - 1;
    ++made;
  }
  bands = made;
}

void LineGroup::RunBandJobs(LineSequence* const* jobs, bool pooled) {
  for (int32_t i = 0; i < bands; ++i) {
    jobs[i]->first = bandFirst[i];
    jobs[i]->last = bandLast[i];
  }
  BankQueue* pool = pooled && GetHost() != nullptr ? GetHost()->GetBankQueue() : nullptr;
  if (pool == nullptr) {
    for (int32_t i = 0; i < bands; ++i) jobs[i]->Process();
    return;
  }
  StJobBatch batch(pool);
  for (int32_t i = 0; i < bands; ++i) batch.Run(*jobs[i]);
  batch.WaitAll();
}

LineSequence::~LineSequence() = default;
