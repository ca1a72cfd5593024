// The base of the objects that split an image's rows over line jobs: it cuts
// the rows into at most 16 contiguous bands of at least 4 rows (fewer only
// when the image has fewer rows), one job each, by the usual cut of
// RowBands.h. A LineSequence is such a job: it renders the rows first to
// last of one band.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "HostDependent.h"
#include "Job.h"
#include "RowBands.h"

class LineSequence;

class LineGroup : public HostDependent {
 public:
  static constexpr int32_t kMaxBands = RowBands::kMaxBands;

  explicit LineGroup(RenderServices* host);
  ~LineGroup() override;

  virtual void Process() = 0;

  // Cuts `lines` rows into at most 16 bands.
  void LineGroupSetup(int32_t lines);
  // Cuts them into at most `wanted` bands: callers pass 16 when their host
  // has a worker pool and 1 when it has none. No rows make no bands.
  void LineGroupSetup(int32_t lines, int32_t wanted);

  int32_t GetLines() const { return lines; }
  int32_t GetBands() const { return bands; }
  int32_t GetBandFirst(int32_t band) const { return cut.First(band); }
  int32_t GetBandLast(int32_t band) const { return cut.End(band) - 1; }
  bool IsReady() const { return ready != 0; }

 protected:
  LineGroup();  // bound to no host yet

  // One job per band, or null (nothing was allocated) when the array cannot
  // be had; the caller then posts the memory alert.
  template <typename T>
  std::unique_ptr<T[]> MakeLineJobs() const {
    std::unique_ptr<T[]> jobs;
    if (bands > 0) jobs.reset(new (std::nothrow) T[size_t(bands)]);
    return jobs;
  }
  // One job per band (or `count` jobs), each made ready by setUp(job),
  // which may leave it without its buffers (its `ok` clear); null, with the
  // memory alert, when the array or a job's buffers cannot be had (null
  // without it for no jobs).
  template <typename T, typename SetUp>
  std::unique_ptr<T[]> MakeReadyLineJobs(const SetUp& setUp) const {
    return MakeReadyLineJobs<T>(setUp, bands);
  }
  template <typename T, typename SetUp>
  std::unique_ptr<T[]> MakeReadyLineJobs(const SetUp& setUp, int32_t count) const {
    std::unique_ptr<T[]> jobs;
    if (count > 0) jobs.reset(new (std::nothrow) T[size_t(count)]);
    for (int32_t i = 0; jobs && i < count; ++i) {
      setUp(jobs[i]);
      if (!jobs[i].ok) jobs.reset();
    }
    if (!jobs && count > 0) PostMemoryAlert();
    return jobs;
  }
  // Gives job i the first and last row of band i and runs the jobs: here,
  // in band order, without `pooled` (or when the host's pool is gone), else
  // on the host's pool, the calling thread taking queued bands while it
  // waits for all of them.
  template <typename T>
  void RunBands(T* jobs, bool pooled) {
    LineSequence* list[kMaxBands];
    for (int32_t i = 0; i < bands; ++i) list[i] = &jobs[i];
    RunBandJobs(list, pooled);
  }
  void RunBandJobs(LineSequence* const* jobs, bool pooled);
  // The memory alert, through the host when there is one.
  void PostMemoryAlert() const;

  int32_t lines;
  int32_t bands;
  RowBands cut;
  uint8_t ready;

 private:
  void CutBands(int32_t most);
};

// The job that renders one band of a LineGroup: rows first to last
// (inclusive), which the owning group sets before the job runs.
class LineSequence : public Job {
 public:
  ~LineSequence() override;

  int32_t first = 0;
  int32_t last = -1;

 protected:
  LineSequence() = default;
  LineSequence(const LineSequence&) = default;
  LineSequence& operator=(const LineSequence&) = default;
};
