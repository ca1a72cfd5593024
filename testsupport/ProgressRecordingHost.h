// A test host that keeps the two numbers of every progress poll, in order,
// and answers as the test host does (SetStopAfter). Polls come from the
// calling thread only (jobs on the pool do not ask), so the record takes no
// lock.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "TestHost.h"

class ProgressRecordingHost : public TestHost {
 public:
  using Poll = std::pair<int32_t, int32_t>;  // done, total

  int16_t ProgressReport(int32_t done, int32_t total) override {
    mPolls.emplace_back(done, total);
    return TestHost::ProgressReport(done, total);
  }

  const std::vector<Poll>& GetPolls() const { return mPolls; }

 private:
  std::vector<Poll> mPolls;
};
