// The seeded numbers of the tests and benchmarks: a 32-bit linear
// congruential generator of their own (state x 1664525 + 1013904223, modulo
// 2^32), so that their inputs depend on no library and stay the same from
// run to run. The product's noise has its own generator (URandom).
#pragma once

#include <cstdint>

// Steps `state` once and returns the new state.
inline uint32_t NextLcg(uint32_t& state) { return state = state * 1664525u + 1013904223u; }

// The generator as a value: SeededLcg g{seed}; each Next is the new state.
struct SeededLcg {
  uint32_t s;
  uint32_t Next() { return NextLcg(s); }
};
