// The fixture of the keyframe-list tests: a list of a track whose parent
// list and action options the test sets, in a context of the test host with
// 30 frames.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "EffectContext.h"
#include "KeyFrameList.h"
#include "SettingsStream.h"
#include "TestHost.h"

// A track holding a keyframe list: its parent track's list and its action's
// options are whatever the test gives it.
class TrackDouble : public KeyFrameTrack {
 public:
  KeyFrameList* GetParentKeyFrameList() const override { return parent; }
  uint32_t GetActionOption(uint32_t key) const override {
    auto it = options.find(key);
    return it == options.end() ? 0 : it->second;
  }
  KeyFrameList* parent = nullptr;
  std::map<uint32_t, uint32_t> options;
};

// Parameter 3: a number from 0 to 100, default 100, in no lock ring.
const uint32_t kNumber = 3;
// Parameter 6: an angle with a wide range, default 0.
const uint32_t kAngle = 6;

class KeyFrameListTest : public ::testing::Test {
 protected:
  KeyFrameListTest() : context(&host, false), list(&context, &track, nullptr) { host.InitTotal(30); }

  // A keyframe at the time whose parameter has the value and kind.
  int32_t Key(float time, uint32_t id, float value, int16_t kind) {
    int32_t k = list.FindKeyFrame(time, 1);
    if (k == 0) k = list.AddKeyFrame(time);
    KeyFrame* f = list.GetFrameRef(k);
    f->SetParameterInterpolation(id, kind);
    f->SetParamValue(id, ParameterValue(value));
    return k;
  }
  float At(float time, uint32_t id) {
    ParameterRecord out(id, 5);
    list.ComputeParameter(time, id, out, 0.0f, true);
    return out.GetValue().GetFloat();
  }
  std::vector<float> Times() const {
    std::vector<float> t;
    for (int32_t i = 1; i <= list.GetCount(); ++i) t.push_back(list.GetFrameRef(i)->GetTime());
    return t;
  }
  // The number ramps from 10 at 0 to 30 at 1; the frame is reset at now 0.5.
  void RampAtHalf(MetaFrame& frame) {
    Key(0.0f, kNumber, 10.0f, 5);
    Key(1.0f, kNumber, 30.0f, 5);
    host.InitPart(15);
    frame.ResetFrame(&list);
  }
  std::vector<uint8_t> Write() {
    Handle h = nullptr;
    std::vector<uint8_t> bytes;
    {
      StreamOutHandle<BigEndian> out(h, 64);
      out << list;
    }
    bytes.assign(*h, *h + GetHandleSize(h));
    DisposeHandle(h);
    return bytes;
  }

  TestHost host;
  EffectContext context;
  TrackDouble track;
  KeyFrameList list;
};
