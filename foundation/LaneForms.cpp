/*
 * Combines what the processor can run with a process-wide limit to give the widest form a kernel
 * may take.
 */
#include "LaneForms.h"

#include <atomic>

namespace {
std::atomic<uint8_t> gLimit{uint8_t(LaneForm::kAVX2)};

// The widest form this processor runs, asked once.
LaneForm ProcessorWidest() {
  // The processor test runs on the first call and its answer is kept; the limit is read afresh
  // each time.
  static const LaneForm widest =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0) ? LaneForm::kAVX2 : LaneForm::kSSE2;
  return widest;
}
}  // namespace

namespace LaneForms {
LaneForm Widest() {
  const uint8_t limit = gLimit.load(std::memory_order_relaxed);
  const LaneForm processor = ProcessorWidest();
  // The narrower one wins: a limit of kSSE2 on an AVX2 processor gives kSSE2.
  return uint8_t(processor) < limit ? processor : LaneForm(limit);
}

LaneForm Limit(LaneForm widest) {
  gLimit.store(uint8_t(widest), std::memory_order_relaxed);
  return Widest();
}

bool Runs(LaneForm form) { return form <= ProcessorWidest(); }

const char* Name(LaneForm form) {
  switch (form) {
    case LaneForm::kPlain: return "plain";
    case LaneForm::kSSE2: return "SSE2";
    case LaneForm::kAVX2: return "AVX2";
  }
  return "?";
}
}  // namespace LaneForms
