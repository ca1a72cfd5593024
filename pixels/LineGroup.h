// The base of the objects that split an image's rows over line jobs: it cuts
// the rows into at most 16 contiguous bands of at least 4 rows (fewer only
// when the image has fewer rows), one job each. A LineSequence is such a
// job: it renders the rows first to last of one band.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "Job.h"

class LineGroup : public HostDependent {
 public:
  static constexpr int32_t kMaxBands = 16;

  explicit LineGroup(Host* host);
  ~LineGroup() override;

  virtual void Process() = 0;

  // Cuts `lines` rows into at most 16 bands.
  void LineGroupSetup(int32_t lines);
  // Cuts them into at most `wanted` bands: callers pass 16 when their host
  // has a worker pool and 1 when it has none. No rows make no bands.
  void LineGroupSetup(int32_t lines, int32_t wanted);

  int32_t GetLines() const { return lines; }
  int32_t GetBands() const { return bands; }
  int32_t GetBandFirst(int32_t band) const { return bandFirst[band]; }
  int32_t GetBandLast(int32_t band) const { return bandLast[band]; }
  bool IsReady() const { return ready != 0; }

 protected:
  LineGroup();  // bound to no host yet

  int32_t lines;
  int32_t bands;
  int32_t bandFirst[kMaxBands];
  int32_t bandLast[kMaxBands];
  uint8_t ready;

 private:
  void CutBands(int32_t count);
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
