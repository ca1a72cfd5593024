// The one way a renderer cuts a run of lines (rows, or columns) into bands
// and runs one job per band on the worker pool.
//
// A cut (RowBands) covers lines first .. end - 1 with contiguous bands in
// order, by one of these rules (no lines make no bands):
//
//   kLastShorter  bands of max(least, ceil(lines / most)) lines, rounded up
//                 to a multiple of `align`, the last one shorter: at most
//                 `most` bands. The usual cut: at most 16 bands of at least 4
//                 lines (LineGroup, RunLineBands, the NTSC clip, the page
//                 turn), at most one band without a pool.
//   kLastLonger   min(most, lines / least) bands (at least one) of
//                 lines / count lines, the last one taking the remainder too
//                 (the compositor: three bands for each processor).
//   kFirstLonger  min(most, lines) bands whose sizes differ by at most one
//                 line, the first ones longer (the convolutions' runs).
//   Weighted      at most `most` bands of about equal work, each band ending
//                 at the first line where the work done reaches its share,
//                 and no more bands than the work holds `leastWork` (the
//                 distorter's strips, whose work is their width).
//
// RunBands runs the bands of a cut: jobOf(band, first, end) answers the job
// that does lines first .. end - 1, or null to hand over no more bands (a
// renderer that polls the host for a stop polls there, before a band goes
// to the pool). With a pool the jobs go to the pool together once they are
// all made, in one hand-over (the workers take the last band first), and the
// calling thread works through queued ones while it waits (kCallerTakesFirst:
// it first runs band 0 itself); without one, or when the cut is one band,
// each job runs here when it is made. Each band's work must touch only its own lines. Where the
// bytes or a renderer's stop polls follow its bands, its rule is kept as
// one of the above; a new renderer takes the usual cut.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "BankQueue.h"

class RowBands {
 public:
  // The most bands a cut has unless its rule says otherwise; the most a
  // weighted cut ever has.
  static constexpr int32_t kMaxBands = 16;

  enum class Rest : uint8_t { kLastShorter, kLastLonger, kFirstLonger };
  struct Rule {
    int32_t most = kMaxBands;  // bands at most (at least one is asked for)
    int32_t least = 4;         // lines a band has at least, where the rule has such a least
    int32_t align = 1;         // kLastShorter: band edges on multiples of it, from `first`
    Rest rest = Rest::kLastShorter;
  };

  RowBands() = default;  // no bands
  RowBands(int32_t first, int32_t end, const Rule& rule);

  // Bands of about equal work over lines first .. end - 1: work(line)
  // answers the work of one line as a double. There are min(most, 16,
  // lines) bands, and where leastWork > 0 no more than the whole work over
  // leastWork (at least one while there are lines): a band worth less than
  // its hand-over is not cut. Band b takes lines until the work done so far
  // reaches (b + 1) / count of the whole, at least one line while lines are
  // left, and the last band takes every line left (so a late band may be
  // empty).
  template <typename Work>
  static RowBands Weighted(int32_t first, int32_t end, int32_t most, const Work& work, double leastWork = 0.0);

  int32_t Count() const { return mCount; }
  int32_t First(int32_t band) const;
  int32_t End(int32_t band) const { return band + 1 < mCount ? First(band + 1) : mEnd; }
  int32_t Lines() const { return mEnd - mFirst; }

 private:
  int32_t mFirst = 0;
  int32_t mEnd = 0;
  int32_t mCount = 0;
  int32_t mSize = 0;    // lines of a band (kFirstLonger: of a shorter band)
  int32_t mLonger = 0;  // kFirstLonger: the bands that have one line more
  Rest mRest = Rest::kLastShorter;
  bool mWeighted = false;
  int32_t mEdges[kMaxBands] = {};  // weighted: the first line of each band
};

template <typename Work>
RowBands RowBands::Weighted(int32_t first, int32_t end, int32_t most, const Work& work, double leastWork) {
  RowBands cut;
  cut.mWeighted = true;
  cut.mFirst = first;
  cut.mEnd = std::max(first, end);
  cut.mCount = std::max(0, std::min(std::min(most, kMaxBands), cut.mEnd - first));
  double total = 0.0;
  for (int32_t line = first; line < cut.mEnd; ++line) total += work(line);
  if (leastWork > 0.0 && cut.mCount > 1 && total < leastWork * double(cut.mCount))
    cut.mCount = std::max(1, int32_t(total / leastWork));
  int32_t line = first;
  double done = 0.0;
  for (int32_t b = 0; b < cut.mCount; ++b) {
    const double target = total * double(b + 1) / double(cut.mCount);
    cut.mEdges[b] = line;
    const int32_t start = line;
    while (line < cut.mEnd && (done < target || line == start || b == cut.mCount - 1)) done += work(line++);
  }
  return cut;
}

enum class BandOrder : uint8_t { kAllQueued, kCallerTakesFirst };

// Runs the bands' jobs (see above); answers whether every band was handed
// over. Rethrows the first exception a job threw, once every job handed
// over has ended.
template <typename JobOf>
bool RunBands(BankQueue* pool, const RowBands& bands, const JobOf& jobOf,
              BandOrder order = BandOrder::kAllQueued) {
  bool all = true;
  Job* mine = nullptr;
  // One band is the caller's own: handing it over would only add the wait.
  if (bands.Count() == 1) pool = nullptr;
  StJobBatch batch(pool);  // waits for the jobs handed over, even on a throw
  if (pool == nullptr) {
    for (int32_t b = 0; b < bands.Count(); ++b) {
      Job* job = jobOf(b, bands.First(b), bands.End(b));
      if (job == nullptr) return false;
      job->Process();
    }
    return true;
  }
  // With a pool the bands go over together, once every job is made: the
  // workers meet one hand-over a cut instead of one a band.
  Job* queued[RowBands::kMaxBands];
  int32_t count = 0;
  try {
    for (int32_t b = 0; b < bands.Count(); ++b) {
      Job* job = jobOf(b, bands.First(b), bands.End(b));
      if (job == nullptr) {
        all = false;
        break;
      }
      if (b == 0 && order == BandOrder::kCallerTakesFirst) {
        mine = job;
      } else {
        queued[count++] = job;
      }
      if (count == RowBands::kMaxBands) {  // a cut of more bands goes over in parts
        batch.RunAll(queued, count);
        count = 0;
      }
    }
  } catch (...) {
    // The bands made before the throw run, as they would have had they
    // gone over one by one; the batch waits for them.
    batch.RunAll(queued, count);
    throw;
  }
  batch.RunAll(queued, count);
  if (mine != nullptr) mine->Process();
  batch.WaitAll();
  return all;
}

// The job of one band of RunLineBands.
template <typename Body>
class LineBandJob : public Job {
 public:
  void Process() override { (*mBody)(mFirst, mEnd); }

  const Body* mBody = nullptr;
  int32_t mFirst = 0;
  int32_t mEnd = 0;
};

// The least number of rows a band of a whole-frame pass over rows of
// `rowBytes` bytes takes (about 64 KB): a smaller job costs more to hand
// over than its pass.
inline int32_t RowsPerBand(size_t rowBytes) {
  return std::max<int32_t>(4, int32_t(65536 / std::max<size_t>(rowBytes, 1)));
}

// The usual cut of lines 0 .. lines - 1 with at least `minimum` lines a band
// and band edges on multiples of `align`, run on the pool: body(first, end)
// handles lines first .. end - 1. Without a pool, or when the lines make one
// band, the whole run is done here in one call.
template <typename Body>
void RunLineBands(BankQueue* pool, int32_t lines, const Body& body, int32_t minimum = 4,
                  int32_t align = 1) {
  const RowBands bands(0, lines, RowBands::Rule{pool != nullptr ? RowBands::kMaxBands : 1, minimum, align});
  if (bands.Count() == 1) {
    body(0, lines);
    return;
  }
  LineBandJob<Body> jobs[RowBands::kMaxBands];
  RunBands(pool, bands, [&](int32_t b, int32_t first, int32_t end) -> Job* {
    jobs[b].mBody = &body;
    jobs[b].mFirst = first;
    jobs[b].mEnd = end;
    return &jobs[b];
  });
}
