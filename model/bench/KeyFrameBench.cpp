// Cost of evaluating keyframed parameters: 100 parameters interpolated at a
// frame time on lists of 2, 10 and 100 keyframes that all use them, with
// linear and with curve keyframes; and the same 100 read through the track's
// evaluated frame, first fill and cached. A plain copy of 100 floats,
// measured in the same run, gives the scale.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "EffectContext.h"
#include "SeededNumbers.h"
#include "TrackDoubles.h"
#include "KeyFrameList.h"
#include "ParamDescription.h"
#include "TestHost.h"

using BenchSupport::Median;

namespace {
const int32_t kParams = 100;

class BenchTrack : public KeyFrameTrack {
 public:
  KeyFrameList* GetParentKeyFrameList() const override { return nullptr; }
  uint32_t GetActionOption(uint32_t) const override { return 0; }
};

// The generator of the benchmark's values (a plain linear congruence).
uint32_t sSeed = 12345;
float NextValue() { return float(NextLcg(sSeed) >> 8) / float(1u << 24); }

std::vector<uint32_t> ParameterIds() {
  std::vector<uint32_t> ids;
  for (const auto& row : ParamDescription::Get().Rows()) {
    if (int32_t(ids.size()) == kParams) break;
    ids.push_back(row.first);
  }
  return ids;
}

void Fill(KeyFrameList& list, int32_t keys, int16_t kind, const std::vector<uint32_t>& ids) {
  for (int32_t k = 0; k < keys; ++k) {
    const int32_t index = list.AddKeyFrame(float(k) / float(keys - 1));
    KeyFrame* frame = list.GetFrameRef(index);
    for (uint32_t id : ids) {
      frame->ActivateParam(id, kind);
      ParameterRecord* rec = frame->GetRecord(id);
      rec->SetValue(ParameterValue(NextValue()));
      if (kind == kInterpCurve)
        for (int16_t c = 0; c < 4; ++c) rec->SetControl(c, (NextValue() - 0.5f) * 0.1f);
    }
  }
}
}  // namespace

int main() {
  ParamDescription::Startup();
  TestHost host;
  host.InitTotal(300);
  host.InitPart(137);
  EffectContext context(&host, false);
  BenchTrack track;
  const std::vector<uint32_t> ids = ParameterIds();

  float src[kParams], dst[kParams];
  for (float& f : src) f = NextValue();
  const double copy = Median(15, 20000, [&] {
    std::memcpy(dst, src, sizeof src);
    __asm__ volatile("" : : "r"(dst) : "memory");
  });
  std::printf("plain copy of %d floats: %.1f ns\n", kParams, copy * 1e9);
  std::printf("%-8s %-6s %16s %16s %16s\n", "keys", "kind", "interpolate us", "meta fill us", "meta cached us");
  for (int32_t keys : {2, 10, 100}) {
    for (int16_t kind : {int16_t(kInterpLinear), int16_t(kInterpCurve)}) {
      KeyFrameList list(&context, &track, nullptr);
      Fill(list, keys, kind, ids);
      volatile float sink = 0.0f;
      const double interp = Median(9, 200, [&] {
        float sum = 0.0f;
        for (uint32_t id : ids) sum += list.InterpolateParam(id).GetValue().GetFloat();
        sink = sum;
      });
      MetaFrame frame(&host, nullptr);
      const double fill = Median(9, 200, [&] {
        frame.ResetFrame(&list);
        float sum = 0.0f;
        for (uint32_t id : ids) sum += frame.GetParam(id);
        sink = sum;
      });
      const double cached = Median(9, 2000, [&] {
        float sum = 0.0f;
        for (uint32_t id : ids) sum += frame.GetParam(id);
        sink = sum;
      });
      (void)sink;
      std::printf("%-8d %-6s %16.2f %16.2f %16.2f\n", keys, kind == kInterpCurve ? "curve" : "linear",
                  interp * 1e6, fill * 1e6, cached * 1e6);
    }
  }
  return 0;
}
