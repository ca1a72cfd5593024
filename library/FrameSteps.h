// How smoothly an effect moves: the steps between its consecutive frames,
// and the judgement of an even pace that a prepared effect is held to.
//
// A step is the mean absolute difference between two frames, over the red,
// green and blue of every pixel, in levels (0 to 255). An effect moves
// evenly when
//   - no step is more than three times the median of its neighbours (a
//     jump: a pop, a snap or a flash), the neighbours taken within one, two
//     and three steps on either side in turn: the widest sees a pop over a
//     ramp, the narrowest a last step that leaps out of an easing end, the
//     middle a snap spread over two frames. The median is held at no less
//     than a floor, so that a step out of stillness is measured against
//     something;
//   - at most two frames at either end stand still (a step below the idle
//     level), so that the effect is under way from its start to its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EffectScript.h"
#include "PixWorld.h"

namespace FrameSteps {

// The largest step that counts as standing still, in levels.
constexpr double kIdle = 0.02;
// The least median a step is measured against, in levels.
constexpr double kMedianFloor = 0.25;
// How many times its neighbours' median a step may be.
constexpr double kJumpRatio = 3.0;
// How far the widest neighbours of a step reach on either side.
constexpr int kReach = 3;
// How many still frames an effect may have at either end.
constexpr int kIdleEnds = 2;

// The mean absolute difference of two frames of one size, over the colour
// channels of every pixel.
double MeanDifference(const PixWorld& a, const PixWorld& b);

// The steps between consecutive frames: one fewer than the frames.
std::vector<double> Steps(const std::vector<std::unique_ptr<PixWorld>>& frames);

// The median of the steps within `reach` of step i, i itself left out, and
// held at kMedianFloor or above.
double NeighbourMedian(const std::vector<double>& steps, size_t i, int reach);

// The most that step i is of its neighbours' median, the neighbours within
// 1 to kReach steps on either side.
double JumpRatio(const std::vector<double>& steps, size_t i);

struct Judgement {
  std::vector<size_t> jumps;  // the steps (from frame n to n + 1) that jump
  int idleAtStart = 0;        // the still steps before the first that moves
  int idleAtEnd = 0;          // the still steps after the last that moves
  bool Even() const { return jumps.empty() && idleAtStart <= kIdleEnds && idleAtEnd <= kIdleEnds; }
};

// The judgement of an effect's steps.
Judgement Judge(const std::vector<double>& steps);

// What a judgement found, in a few words ("jump 13>14 x4.2, 5 still at the
// start"); empty for an even effect.
std::string Faults(const std::vector<double>& steps, const Judgement& judgement);

// The frames 0 to duration - 1 of a described effect, built and rendered by
// the engine at width x height between the sample pictures: the frames of a
// transition of the effect's duration as an editor renders them
// (PreparedEffectFile::TransitionFrames), the pictures of the tool's contact
// sheet of that many frames. None, with the reason, when the effect does not
// build or render.
std::vector<std::unique_ptr<PixWorld>> EffectFrames(const EffectScript::Effect& effect, int16_t width,
                                                     int16_t height, std::string& error);

}  // namespace FrameSteps
