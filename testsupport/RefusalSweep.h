// The allocation-failure sweep of a renderer, which draws all or nothing.
// The render runs once for each allocation it makes, that allocation
// refused (the first, then the second, ...), or with `count`
// UMemoryFaults::kFromThereOn that one and every one after it, until a run
// is refused none;
// each run draws into a fresh destination of the reference's size filled
// with kUntouched, under a fresh TestHost with the given workers (the pool
// is made before the count starts). A run that was refused memory draws
// nothing or the whole reference, never part of it. One that drew nothing
// tells the user once, with the memory alert; one that drew the picture
// posts none; no run posts another alert or shows a box. The run that was
// refused nothing draws the reference without an alert.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "Captured.h"
#include "NoiseImages.h"
#include "PixWorld.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

// What a sweep saw of the runs that were refused an allocation.
struct RefusalTally {
  int32_t runs = 0;     // the runs refused an allocation
  int32_t nothing = 0;  // of them, the runs that drew nothing
  int32_t alerts = 0;   // the memory alerts they posted, all told
  int32_t boxes = 0;    // the boxes they showed, all told
};

// Renders into `destination` through `host`. It is called inside the
// refusal: whatever it allocates counts, so the caller makes its blocks and
// settings before the sweep and copies them here.
using RenderInto = std::function<void(TestHost& host, const PixWorld& destination)>;

inline RefusalTally SweepRefusals(const PixWorld& reference, int32_t workers, const RenderInto& render,
                                  int32_t count = 1) {
  RefusalTally tally;
  for (int32_t k = 0;; ++k) {
    TestHost host;
    host.SetWorkers(workers);
    PixWorld out = Untouched(reference.Box());
    UMemoryFaults::FailAfter(k, count);
    render(host, out);
    const bool refused = UMemoryFaults::Refused() > 0;
    UMemoryFaults::Reset();
    const int32_t posted = host.CountAlerts(3);
    EXPECT_EQ(int32_t(host.GetAlerts().size()), posted) << "allocation " << k << ": another alert";
    const int32_t boxes = int32_t(Captured::Boxes().size());
    Captured::Clear();
    EXPECT_EQ(boxes, 0) << "allocation " << k << ": a box besides the alert";
    if (!refused) {
      EXPECT_TRUE(SameRows(out, reference)) << "nothing refused";
      EXPECT_EQ(posted, 0) << "nothing refused";
      return tally;
    }
    ++tally.runs;
    tally.alerts += posted;
    tally.boxes += boxes;
    if (AllUntouched(out)) {
      // Nothing drawn for want of memory: the memory alert says so, once.
      ++tally.nothing;
      EXPECT_EQ(posted, 1) << "allocation " << k << " refused, nothing drawn";
    } else {
      // Drawn: the whole reference, with nothing to tell.
      EXPECT_TRUE(SameRows(out, reference)) << "allocation " << k << " refused, pixels drawn";
      EXPECT_EQ(posted, 0) << "allocation " << k << " refused, pixels drawn";
    }
  }
}
