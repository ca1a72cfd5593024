// A pair of mirrored rows whose common work the line jobs share: whichever
// row of the pair is made first claims it and leaves that work for the
// other, which reads it; a row whose pair is still being made works alone,
// so no job ever waits.
#pragma once

#include <atomic>
#include <cstdint>

class MirroredRowPair {
 public:
  enum Use { kAlone, kMake, kRead };

  // kRead: the other row left its work; kMake: this row makes it and calls
  // Leave when done; kAlone: the pair is being made or never shared.
  Use Claim() {
    int32_t s = state.load(std::memory_order_acquire);
    if (s == kShared) return kRead;
    if (s == kEmpty && state.compare_exchange_strong(s, kMaking, std::memory_order_acq_rel))
      return kMake;
    return kAlone;
  }
  // The work is left for the other row.
  void Leave() { state.store(kShared, std::memory_order_release); }
  // The pair is never shared (its rows are not each other's mirror).
  void NeverShare() { state.store(kMaking, std::memory_order_relaxed); }

 private:
  static constexpr int32_t kEmpty = 0;
  static constexpr int32_t kMaking = 1;
  static constexpr int32_t kShared = 2;
  std::atomic<int32_t> state{kEmpty};
};
