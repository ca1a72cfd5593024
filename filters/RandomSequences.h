// Seeded random sequences: one line's worth of noise values or noise flags
// from a seed, drawn from the program's generator (URandom).
//
// A seeded form seeds the generator itself, so a line depends only on its
// arguments, never on the thread or on earlier draws. With a step of 2 or
// more each pixel takes one value and the next step - 1 are drawn and
// dropped: pixel i takes value i x step of the seeded sequence (counting
// from 0), the value pixel i x step of a full-size line takes. A step below
// 2 is one.
//
// Flags are one byte per pixel (1 = the pixel gets noise, 0 = not); values
// and weights one 32-bit number per pixel. n <= 0 writes nothing. A density
// threshold t (0..32768) sets a flag when the pixel's value v reaches it; a
// weight w (0..256) lowers the chance: the flag is set when w is not 0 and
// v x w >= t x 256. The threshold of a density d is trunc((1 - d) x 32768).
//
// Jitter: with a jitter strength j other than 0 the generator is seeded again
// with the second seed and every value v becomes
// v + (((r - 16383) x j) >> 12), r the pixel's value of the second sequence
// (drawn with the same step), held in 0..32767 (signed: -16383..16383).
// Without jitter the second seed is never used.
//
// The forms allocate nothing and leave the calling thread's generator where
// their last draw left it. They draw eight lanes at a time; namespace
// ScalarRandom holds the same forms drawing one rand at a time, the
// reference they are held to byte for byte.
#pragma once

#include <cstdint>

// 1: flags[i] = value >= threshold, the values seeded by seed.
void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold);
// 2: flags[i] = values[i] >= threshold; draws nothing.
void RandomFlagSequence(uint8_t* flags, const int32_t* values, int32_t n, int32_t threshold);
// 3: the weighted test over stored values; draws nothing.
void RandomFlagSequence(uint8_t* flags, const int32_t* values, int32_t n, int32_t threshold,
                        const int32_t* weights);
// 4: the weighted test over seeded values; a pixel whose weight is 0 still
// takes its value, so the pixels after it do not move.
void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold,
                        const int32_t* weights);
// 5: as 4 with the weight (a x b) >> 8 of two weight rows.
void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold,
                        const int32_t* weightsA, const int32_t* weightsB);
// 6: as 3 with the weight (a x b) >> 8 of two weight rows.
void RandomFlagSequence(uint8_t* flags, const int32_t* values, int32_t n, int32_t threshold,
                        const int32_t* weightsA, const int32_t* weightsB);

// Values 0..32767 from the seed, then the jitter layer.
void RandomNumberSequence(int32_t* values, uint32_t seed, int32_t n, int32_t step, int32_t jitter,
                          uint32_t secondSeed);
// Values rand - 16383 (-16383..16384; 16384 cannot survive a jitter pass).
void SignedRandomNumberSequence(int32_t* values, uint32_t seed, int32_t n, int32_t step,
                                int32_t jitter, uint32_t secondSeed);

// The next n values the generator answers after the state `state` (those
// rand gives after srand(state)), eight lanes at a time; answers the state
// after them. For users that draw one value after another with decisions
// in between: they draw from a block and hand the state on.
uint32_t RandomValues(uint32_t state, int32_t* values, int32_t n);

// The seeded forms, one rand at a time, as the generator's definition
// reads.
namespace ScalarRandom {
void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold);
void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold,
                        const int32_t* weights);
void RandomFlagSequence(uint8_t* flags, uint32_t seed, int32_t n, int32_t step, int32_t threshold,
                        const int32_t* weightsA, const int32_t* weightsB);
void RandomNumberSequence(int32_t* values, uint32_t seed, int32_t n, int32_t step, int32_t jitter,
                          uint32_t secondSeed);
void SignedRandomNumberSequence(int32_t* values, uint32_t seed, int32_t n, int32_t step,
                                int32_t jitter, uint32_t secondSeed);
}  // namespace ScalarRandom
