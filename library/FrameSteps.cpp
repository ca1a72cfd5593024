/*
 * Renders an effect to frames, reduces each pair of consecutive frames to one number and judges
 * the resulting series for jumps and still ends. EffectFrames feeds Steps, whose series goes to
 * Judge, and Faults turns the judgement into text. Faults works the ratios out again by index, so
 * it must get the same steps that Judge saw.
 */
#include "FrameSteps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "PreparedEffectFile.h"

namespace FrameSteps {

double MeanDifference(const PixWorld& a, const PixWorld& b) {
  const ShortRect box = a.Box();
  const int width = box.right - box.left, height = box.bottom - box.top;
  // An empty frame counts as no change, which also avoids a division by zero below. The size comes
  // from a alone, so b must be at least as large.
  if (width <= 0 || height <= 0) return 0;
  uint64_t sum = 0;
  for (int v = 0; v < height; ++v) {
    const Pix32* p = a.RowAddress(v);
    const Pix32* q = b.RowAddress(v);
    // A pixel adds at most 765, so a row fits 32 bits; the frame's total needs the 64-bit sum.
    uint32_t row = 0;
    for (int h = 0; h < width; ++h) {
      row += uint32_t(std::abs(int(p[h].red) - int(q[h].red)) + std::abs(int(p[h].green) - int(q[h].green)) +
                      std::abs(int(p[h].blue) - int(q[h].blue)));
    }
    sum += row;
  }
  return double(sum) / (3.0 * double(width) * double(height));
}

std::vector<double> Steps(const std::vector<std::unique_ptr<PixWorld>>& frames) {
  std::vector<double> steps;
  for (size_t i = 1; i < frames.size(); ++i) steps.push_back(MeanDifference(*frames[i - 1], *frames[i]));
  return steps;
}

double NeighbourMedian(const std::vector<double>& steps, size_t i, int reach) {
  std::vector<double> around;
  const size_t r = size_t(reach < 1 ? 1 : reach);
  // The start is clamped because size_t would wrap: with i = 1 and r = 3 the range is 0 to 4.
  for (size_t j = i >= r ? i - r : 0; j <= i + r && j < steps.size(); ++j) {
    if (j != i) around.push_back(steps[j]);
  }
  if (around.empty()) return kMedianFloor;
  std::sort(around.begin(), around.end());
  const size_t n = around.size();
  const double median = n % 2 == 1 ? around[n / 2] : (around[n / 2 - 1] + around[n / 2]) / 2.0;
  return std::max(median, kMedianFloor);
}

// For steps 1, 5, 5, 1 and i = 1, reach 1 has the median 3 and gives 1.67, while reach 2 has the
// median 1 and gives 5, a jump.
double JumpRatio(const std::vector<double>& steps, size_t i) {
  double most = 0;
  for (int reach = 1; reach <= kReach; ++reach) most = std::max(most, steps[i] / NeighbourMedian(steps, i, reach));
  return most;
}

Judgement Judge(const std::vector<double>& steps) {
  Judgement j;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (JumpRatio(steps, i) > kJumpRatio) j.jumps.push_back(i);
  }
  while (size_t(j.idleAtStart) < steps.size() && steps[size_t(j.idleAtStart)] < kIdle) ++j.idleAtStart;
  // Past this return some step is at least kIdle, which stops the scan from the end before its
  // index runs below 0. An empty series returns here too.
  if (size_t(j.idleAtStart) == steps.size()) return j;  // never moves: still at the start throughout
  while (steps[steps.size() - 1 - size_t(j.idleAtEnd)] < kIdle) ++j.idleAtEnd;
  return j;
}

std::string Faults(const std::vector<double>& steps, const Judgement& judgement) {
  std::string s;
  char text[80];
  for (size_t i : judgement.jumps) {
    std::snprintf(text, sizeof text, "%sjump %d>%d x%.1f", s.empty() ? "" : ", ", int(i), int(i + 1),
                  JumpRatio(steps, i));
    s += text;
  }
  if (judgement.idleAtStart > kIdleEnds) {
    std::snprintf(text, sizeof text, "%s%d still at the start", s.empty() ? "" : ", ", judgement.idleAtStart);
    s += text;
  }
  if (judgement.idleAtEnd > kIdleEnds) {
    std::snprintf(text, sizeof text, "%s%d still at the end", s.empty() ? "" : ", ", judgement.idleAtEnd);
    s += text;
  }
  return s;
}

std::vector<std::unique_ptr<PixWorld>> EffectFrames(const EffectScript::Effect& effect, int16_t width,
                                                     int16_t height, std::string& error) {
  const PreparedEffectFile::Bytes settings = PreparedEffectFile::BuiltSettings(effect, width, height, error);
  if (settings.empty()) return {};
  // The editor's frames of a transition of the effect's duration, as the
  // tool's contact sheet shows them.
  return PreparedEffectFile::TransitionFrames(
      PreparedEffectFile::FileBytes(effect.description, effect.duration, {}, settings), effect.duration, width,
      height, error);
}

}  // namespace FrameSteps
