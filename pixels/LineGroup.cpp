/*
 * Cuts a row count into bands and hands each band to one line job. Setup has to come first,
 * because the band count sizes the job array and the cut gives each job its rows.
 */
#include "LineGroup.h"

#include <algorithm>

#include "BankQueue.h"
#include "RenderServices.h"

LineGroup::LineGroup(RenderServices* host) : HostDependent(host), lines(0), bands(0), cut(), ready(0) {}

LineGroup::LineGroup() : lines(0), bands(0), cut(), ready(0) {}

LineGroup::~LineGroup() = default;

void LineGroup::LineGroupSetup(int32_t rows) {
  ready = 1;
  lines = rows;
  CutBands(kMaxBands);
}

void LineGroup::LineGroupSetup(int32_t rows, int32_t wanted) {
  ready = 1;
  lines = rows;
  // The jobs of a group are at most 16, whatever the caller asks for.
  CutBands(std::max(1, std::min(wanted, kMaxBands)));
}

void LineGroup::CutBands(int32_t most) {
  if (lines < 0) lines = 0;
  cut = RowBands(0, lines, RowBands::Rule{most, 4});
  bands = cut.Count();
}

void LineGroup::RunBandJobs(LineSequence* const* jobs, bool pooled) {
  BankQueue* pool = pooled && GetHost() != nullptr ? GetHost()->GetBankQueue() : nullptr;
  ::RunBands(pool, cut, [&](int32_t b, int32_t first, int32_t end) -> Job* {
    jobs[b]->first = first;
    // The band's end is exclusive and last is inclusive: a band covering rows 4 up to 8 gives
    // first 4 and last 7.
    jobs[b]->last = end - 1;
    return jobs[b];
  });
}

LineSequence::~LineSequence() = default;

void LineGroup::PostMemoryAlert() const {
  if (GetHost() != nullptr) GetHost()->PostMemoryAlert();
}
