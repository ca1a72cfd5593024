#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "BankQueue.h"
#include "RowBands.h"
#include "TestHost.h"

namespace {

using Spans = std::vector<std::pair<int32_t, int32_t>>;

Spans List(const RowBands& bands) {
  Spans list;
  for (int32_t b = 0; b < bands.Count(); ++b) list.emplace_back(bands.First(b), bands.End(b));
  return list;
}

// n bands of `size` lines from `first`, then the rest up to `end` as one.
Spans Even(int32_t first, int32_t end, int32_t n, int32_t size) {
  Spans list;
  for (int32_t b = 0; b < n; ++b) list.emplace_back(first + b * size, b == n - 1 ? end : first + (b + 1) * size);
  return list;
}

using Rest = RowBands::Rest;

TEST(RowBands, EachRuleCutsItsBands) {
  struct Case {
    const char* what;
    int32_t first, end;
    RowBands::Rule rule;
    Spans bands;
  };
  const Case cases[] = {
      {"usual, 480 rows", 0, 480, {}, Even(0, 480, 16, 30)},
      {"usual, 100 rows", 0, 100, {}, Even(0, 100, 15, 7)},
      {"usual, 10 rows", 0, 10, {}, {{0, 4}, {4, 8}, {8, 10}}},
      {"usual, 3 rows", 0, 3, {}, {{0, 3}}},
      {"usual, no pool", 0, 480, {1, 4}, {{0, 480}}},
      {"usual, 4 wanted", 0, 480, {4, 4}, Even(0, 480, 4, 120)},
      {"usual, edges on 8", 0, 100, {16, 4, 8}, Even(0, 100, 13, 8)},
      {"usual, from row 20", 20, 50, {}, {{20, 24}, {24, 28}, {28, 32}, {32, 36}, {36, 40}, {40, 44}, {44, 48}, {48, 50}}},
      {"last longer, 480 rows, 6 bands", 0, 480, {6, 4, 1, Rest::kLastLonger}, Even(0, 480, 6, 80)},
      {"last longer, 30 rows, 12 bands", 0, 30, {12, 4, 1, Rest::kLastLonger}, Even(0, 30, 7, 4)},
      {"last longer, 7 rows", 10, 17, {6, 4, 1, Rest::kLastLonger}, {{10, 17}}},
      {"last longer, 1000 rows, 192 bands", 0, 1000, {192, 4, 1, Rest::kLastLonger}, Even(0, 1000, 192, 5)},
      {"first longer, 100 lines in 16", 10, 110, {16, 1, 1, Rest::kFirstLonger},
       {{10, 17}, {17, 24}, {24, 31}, {31, 38}, {38, 44}, {44, 50}, {50, 56}, {56, 62},
        {62, 68}, {68, 74}, {74, 80}, {80, 86}, {86, 92}, {92, 98}, {98, 104}, {104, 110}}},
      {"first longer, 3 lines in 16", 0, 3, {16, 1, 1, Rest::kFirstLonger}, {{0, 1}, {1, 2}, {2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(List(RowBands(c.first, c.end, c.rule)), c.bands);
  }
}

TEST(RowBands, NoLinesMakeNoBands) {
  for (Rest rest : {Rest::kLastShorter, Rest::kLastLonger, Rest::kFirstLonger}) {
    EXPECT_EQ(RowBands(0, 0, RowBands::Rule{16, 4, 1, rest}).Count(), 0);
    EXPECT_EQ(RowBands(5, 1, RowBands::Rule{16, 4, 1, rest}).Count(), 0);
  }
  EXPECT_EQ(RowBands().Count(), 0);
  EXPECT_EQ(RowBands::Weighted(3, 3, 16, [](int32_t) { return 1.0; }).Count(), 0);
}

TEST(RowBands, WeightedBandsEndWhereTheirShareOfTheWorkIsDone) {
  const std::vector<double> work = {1, 1, 1, 1, 10, 1, 1, 1};
  auto of = [&](int32_t line) { return work[size_t(line)]; };
  // 17 in all: the first band reaches its third only with the heavy line,
  // the second takes one line, the last the rest.
  EXPECT_EQ(List(RowBands::Weighted(0, 8, 3, of)), (Spans{{0, 5}, {5, 6}, {6, 8}}));
  // Even work: even bands; never more than 16, nor more than the lines.
  EXPECT_EQ(List(RowBands::Weighted(0, 8, 4, [](int32_t) { return 2.0; })), (Spans{{0, 2}, {2, 4}, {4, 6}, {6, 8}}));
  EXPECT_EQ(RowBands::Weighted(0, 100, 24, [](int32_t) { return 1.0; }).Count(), 16);
  EXPECT_EQ(List(RowBands::Weighted(0, 2, 9, [](int32_t) { return 1.0; })), (Spans{{0, 1}, {1, 2}}));
}

// A least work per band: no more bands than the whole work holds it, at
// least one while there are lines; the bands still end where their shares
// of the work are done. No least (0) cuts as before.
TEST(RowBands, WeightedBandsHoldTheirLeastWork) {
  auto one = [](int32_t) { return 1.0; };
  auto ramp = [](int32_t i) { return double(i + 1); };  // 1 .. 8: 36 in all
  struct Case {
    const char* what;
    int32_t end, most;
    bool ramped;
    double least;
    Spans bands;
  };
  const Case cases[] = {
      {"no least", 8, 4, false, 0.0, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
      {"least 2: as many as asked", 8, 4, false, 2.0, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
      {"least 1.5: no more than asked", 8, 4, false, 1.5, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
      {"least 3: two bands", 8, 4, false, 3.0, {{0, 4}, {4, 8}}},
      {"least 2.7: two bands", 8, 4, false, 2.7, {{0, 4}, {4, 8}}},
      {"least 5: one band", 8, 4, false, 5.0, {{0, 8}}},
      {"least 100: one band", 8, 4, false, 100.0, {{0, 8}}},
      {"ramp, least 12: three bands", 8, 16, true, 12.0, {{0, 5}, {5, 7}, {7, 8}}},
      {"ramp, least 18: two bands", 8, 16, true, 18.0, {{0, 6}, {6, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RowBands cut = c.ramped ? RowBands::Weighted(0, c.end, c.most, ramp, c.least)
                                  : RowBands::Weighted(0, c.end, c.most, one, c.least);
    EXPECT_EQ(List(cut), c.bands);
  }
  EXPECT_EQ(RowBands::Weighted(4, 4, 16, one, 1.0).Count(), 0);
}

// A job that marks the lines of its band and where it ran.
class MarkJob : public Job {
 public:
  void Process() override {
    thread = GetCurrentThreadId();
    for (int32_t line = first; line < end; ++line) ++(*marks)[size_t(line)];
    if (fail) throw std::runtime_error("band failed");
  }
  std::vector<std::atomic<int32_t>>* marks = nullptr;
  int32_t first = 0;
  int32_t end = 0;
  DWORD thread = 0;
  bool fail = false;
};

struct BandRun {
  explicit BandRun(int32_t lines) : marks(size_t(lines)) {}
  std::vector<std::atomic<int32_t>> marks;
  MarkJob jobs[RowBands::kMaxBands];
  std::vector<int32_t> handed;
  Job* Give(int32_t b, int32_t first, int32_t end) {
    handed.push_back(b);
    jobs[b].marks = &marks;
    jobs[b].first = first;
    jobs[b].end = end;
    return &jobs[b];
  }
  int32_t Marked(int32_t line) const { return marks[size_t(line)].load(); }
};

// Calls f(pool, order) with the host's pool and with none, each band order,
// under a trace that names them.
template <typename F>
void WithEachPoolAndOrder(TestHost& host, const F& f) {
  for (BankQueue* pool : {host.GetBankQueue(), static_cast<BankQueue*>(nullptr)}) {
    for (BandOrder order : {BandOrder::kAllQueued, BandOrder::kCallerTakesFirst}) {
      SCOPED_TRACE(testing::Message() << (pool != nullptr ? "pool" : "no pool") << ", order " << int(order));
      f(pool, order);
    }
  }
}

TEST(RowBands, RunBandsDoesEveryLineOnceWithAPoolOrWithout) {
  TestHost host;
  host.SetWorkers(3);
  WithEachPoolAndOrder(host, [](BankQueue* pool, BandOrder order) {
    BandRun run(100);
    const RowBands bands(0, 100, RowBands::Rule{});
    EXPECT_TRUE(RunBands(pool, bands, [&](int32_t b, int32_t f, int32_t e) { return run.Give(b, f, e); }, order));
    for (int32_t line = 0; line < 100; ++line) EXPECT_EQ(run.Marked(line), 1) << line;
    EXPECT_EQ(run.handed.size(), size_t(bands.Count()));
    if (pool == nullptr || order == BandOrder::kCallerTakesFirst) {
      EXPECT_EQ(run.jobs[0].thread, GetCurrentThreadId());
    }
  });
}

// A cut of one band is done on the calling thread, with either order:
// handing it over would only add the wait. Several bands go over together,
// once every job is made (the caller's own first band, with
// kCallerTakesFirst, stays here).
TEST(RowBands, OneBandStaysHereAndSeveralGoOverOnceAllAreMade) {
  TestHost host;
  host.SetWorkers(3);
  BankQueue* pool = host.GetBankQueue();
  for (BandOrder order : {BandOrder::kAllQueued, BandOrder::kCallerTakesFirst}) {
    SCOPED_TRACE(int(order));
    BandRun alone(10);
    const uint64_t before = pool->JobsHandedOver();
    EXPECT_TRUE(RunBands(pool, RowBands(0, 10, RowBands::Rule{1, 4}),
                         [&](int32_t b, int32_t f, int32_t e) { return alone.Give(b, f, e); }, order));
    EXPECT_EQ(pool->JobsHandedOver(), before);
    EXPECT_EQ(alone.jobs[0].thread, GetCurrentThreadId());
    for (int32_t line = 0; line < 10; ++line) EXPECT_EQ(alone.Marked(line), 1) << line;

    // Every job is made before any goes over: as each is made, the pool
    // has been handed none of them (bands handed over one by one would have
    // been counted by the time the second or third is made).
    BandRun run(64);
    std::vector<uint64_t> handedWhenMade;
    const RowBands bands(0, 64, RowBands::Rule{});  // 16 bands of 4
    EXPECT_TRUE(RunBands(pool, bands, [&](int32_t b, int32_t f, int32_t e) {
      handedWhenMade.push_back(pool->JobsHandedOver() - before);
      return run.Give(b, f, e);
    }, order));
    EXPECT_EQ(handedWhenMade, std::vector<uint64_t>(16, 0));
    EXPECT_EQ(pool->JobsHandedOver() - before, order == BandOrder::kAllQueued ? 16u : 15u);
    for (int32_t line = 0; line < 64; ++line) EXPECT_EQ(run.Marked(line), 1) << line;
  }
}

// A job that cannot be made (its maker throws) leaves the bands made before
// it to run, on the pool or here, and the throw reaches the caller once they
// have ended; no later band is made.
TEST(RowBands, AMakerThatThrowsLeavesTheBandsMadeBeforeToRun) {
  TestHost host;
  host.SetWorkers(2);
  WithEachPoolAndOrder(host, [](BankQueue* pool, BandOrder order) {
    BandRun run(64);
    const RowBands bands(0, 64, RowBands::Rule{});  // 16 bands of 4
    EXPECT_THROW(RunBands(pool, bands, [&](int32_t b, int32_t f, int32_t e) -> Job* {
      if (b == 5) throw std::runtime_error("no job");
      return run.Give(b, f, e);
    }, order),
                 std::runtime_error);
    EXPECT_EQ(run.handed, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // Band 0 of kCallerTakesFirst is the caller's and was never run.
    const int32_t from = pool != nullptr && order == BandOrder::kCallerTakesFirst ? 4 : 0;
    for (int32_t line = 0; line < 64; ++line) EXPECT_EQ(run.Marked(line), line >= from && line < 20 ? 1 : 0) << line;
  });
}

// A cut of more bands than a hand-over holds goes over in parts: every band
// runs once.
TEST(RowBands, ACutOfMoreThanSixteenBandsRunsEveryBand) {
  TestHost host;
  host.SetWorkers(2);
  const RowBands bands(0, 40, RowBands::Rule{40, 1, 1, Rest::kFirstLonger});
  ASSERT_EQ(bands.Count(), 40);
  std::vector<std::atomic<int32_t>> marks(40);
  std::vector<MarkJob> jobs(40);
  for (BandOrder order : {BandOrder::kAllQueued, BandOrder::kCallerTakesFirst}) {
    EXPECT_TRUE(RunBands(host.GetBankQueue(), bands, [&](int32_t b, int32_t f, int32_t e) -> Job* {
      jobs[size_t(b)].marks = &marks;
      jobs[size_t(b)].first = f;
      jobs[size_t(b)].end = e;
      return &jobs[size_t(b)];
    }, order));
  }
  for (int32_t line = 0; line < 40; ++line) EXPECT_EQ(marks[size_t(line)].load(), 2) << line;
}

TEST(RowBands, AStopHandsOverNoMoreBandsAndThoseHandedOverAreDone) {
  TestHost host;
  host.SetWorkers(2);
  for (BankQueue* pool : {host.GetBankQueue(), static_cast<BankQueue*>(nullptr)}) {
    BandRun run(64);
    const RowBands bands(0, 64, RowBands::Rule{});  // 16 bands of 4
    const bool all = RunBands(pool, bands, [&](int32_t b, int32_t f, int32_t e) -> Job* {
      return b == 5 ? nullptr : run.Give(b, f, e);
    });
    EXPECT_FALSE(all);
    EXPECT_EQ(run.handed, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    for (int32_t line = 0; line < 64; ++line) EXPECT_EQ(run.Marked(line), line < 20 ? 1 : 0) << line;
  }
}

TEST(RowBands, AFailedBandIsRethrownOnceEveryBandHasEnded) {
  TestHost host;
  host.SetWorkers(2);
  BandRun run(64);
  run.jobs[2].fail = true;
  const RowBands bands(0, 64, RowBands::Rule{});
  EXPECT_THROW(RunBands(host.GetBankQueue(), bands, [&](int32_t b, int32_t f, int32_t e) { return run.Give(b, f, e); }),
               std::runtime_error);
  for (int32_t line = 0; line < 64; ++line) EXPECT_EQ(run.Marked(line), 1) << line;
}

TEST(RowBands, RunLineBandsCallsOnceWithoutAPoolAndOnAlignedBandsWithOne) {
  TestHost host;
  host.SetWorkers(2);
  std::vector<std::atomic<int32_t>> marks(100);
  std::atomic<int32_t> calls{0};
  std::atomic<int32_t> misaligned{0};
  auto body = [&](int32_t first, int32_t end) {
    ++calls;
    if (first % 8 != 0) ++misaligned;
    for (int32_t line = first; line < end; ++line) ++marks[size_t(line)];
  };
  RunLineBands(nullptr, 100, body, 4, 8);
  EXPECT_EQ(calls.load(), 1);
  RunLineBands(host.GetBankQueue(), 100, body, 4, 8);
  EXPECT_EQ(calls.load(), 1 + 13);
  EXPECT_EQ(misaligned.load(), 0);
  for (int32_t line = 0; line < 100; ++line) EXPECT_EQ(marks[size_t(line)].load(), 2) << line;
  // As few lines as a band's least: one call, even with a pool.
  RunLineBands(host.GetBankQueue(), 4, body);
  EXPECT_EQ(calls.load(), 15);
}

}  // namespace
