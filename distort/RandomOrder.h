// Orders in which a width x height grid of cells (particles) is visited, and
// random directions. A cell's index is row x width + column.
//
// RandomOrder is a seeded shuffle of the indices; LineOrder a fixed walk
// along parallel lines at an angle; RandomAngle and RandomAngleFixed a
// random unit vector in floating point or in 16.16 fixed point. All draw
// from the program's generator (URandom), whose state belongs to the
// calling thread: each seeded result is the same on any thread.
//
// An order is built once and each work unit walks its own copy (the copy
// constructors), setting its position with GetElement: orders are never
// moved by two threads at once.
#pragma once

#include <cstdint>

#include "URandom.h"

class RandomOrder {
 public:
  // The shuffle of columns x rows indices with the seed: the generator is
  // seeded, then every position i in turn is exchanged with position
  // trunc(rand x (count - 1) / 32767) (in single precision), itself
  // included. The last two arguments are not used. An order whose memory
  // cannot be had, or of no cells, holds no elements.
  RandomOrder(int32_t columns, int32_t rows, int32_t seed, int32_t, int32_t);
  // A work unit's copy; invalid (and empty) when other is null or invalid,
  // or when its memory cannot be had.
  explicit RandomOrder(const RandomOrder* other);
  ~RandomOrder();
  RandomOrder(const RandomOrder&) = delete;
  RandomOrder& operator=(const RandomOrder&) = delete;

  // The element at the position, then the position moves on; -1 outside
  // the order (and the position stays).
  int32_t Next();
  // Element k, counting from 0 (-1 outside the order); Next then answers
  // element k + 1.
  int32_t GetElement(int32_t k);

  int32_t* order{};  // the shuffled indices, owned
  int32_t position{};
  int32_t count{};  // columns x rows
  int32_t seed{};
  float scale{};  // count - 1
  bool valid{};

 private:
  void SwapRandom();
};

class LineOrder {
 public:
  // The walk of a width x height grid along lines at `angle` radians: the
  // lines run at right angles to the direction, the first one starting at a
  // corner, each line a run of cells whose outer coordinate moves by the
  // slope per inner step. Every cell is answered exactly once.
  LineOrder(int32_t width, int32_t height, float angle);
  // A work unit's copy; invalid (with no elements) when other is null or
  // invalid.
  explicit LineOrder(const LineOrder* other);

  // Back to the first cell.
  void Reset();
  // Reset, then the first element.
  int32_t Start();
  // The current cell's index, then one step on; -1 once every cell has been
  // answered.
  int32_t Next();
  // The element at position n (counting from 0), -1 outside; Next then
  // answers position n + 1.
  int32_t GetElement(int32_t n);

  // The inner coordinate is the column and the outer one the row when the
  // walk is steep; otherwise the other way round.
  int32_t wrapStart{};  // where line starts continue after leaving the grid
  int32_t currentOuter{};
  int32_t currentInner{};
  int32_t lineInner{};
  int32_t lineOuter{};
  int32_t firstOuter{};
  int32_t firstInner{};
  int32_t innerEnd{};  // the inner coordinate at which a line ends
  bool steep{};
  int32_t innerStep{};  // +1 or -1
  int32_t outerStep{};
  int32_t slope{};  // outer coordinate per inner step
  int32_t innerSize{};
  int32_t outerSize{};
  int32_t done{};   // answered since the last reset
  int32_t total{};  // width x height
  bool valid{};
};

// A random direction from one draw r: the angle r x 6.28318530718 / 32767,
// first its sine, second its cosine.
void RandomAngle(double& first, double& second);
// The same from the sine wave table in 16.16: the angle (r x 23040) / 8191
// in 1/256 degree, read with the table's interpolation (a draw of 0 gives
// (0, 65536)).
void RandomAngleFixed(int32_t& first, int32_t& second);
// The same with the draw from a run of them (URandom::Held).
void RandomAngle(URandom::Held& draws, double& first, double& second);
void RandomAngleFixed(URandom::Held& draws, int32_t& first, int32_t& second);
