// A track list with a test host whose destination frame is the list's
// image, for tests that add filter slots and run them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "BaseFilter.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "KeyFrameList.h"
#include "PixWorld.h"
#include "TestHost.h"

class SlotTest : public ::testing::Test {
 protected:
  SlotTest() : context(&host, false), list(*context.GetTrackList()) {
    host.InitTotal(30);
    host.InitPart(10);
  }
  // A frame (and image) of the size.
  void Size(int16_t width, int16_t height) {
    host.SetFrameSize(width, height);
    context.GetPixMap() = host.GetDestFrame();
  }
  const PixWorld& Image() { return host.GetDestFrame(); }
  // A new slot of the id, with its own defaults taken.
  BaseFilter* Add(uint8_t id) {
    list.AddTrack(kFilterTrackFlavor, id, uint32_t(list.CountTracks()) + 1);
    return static_cast<FilterTrack*>(list.GetBaseTrack(list.CountTracks()))->GetFilter();
  }
  // The parameter held at the value in every keyframe of the slot.
  static void Key(BaseFilter* slot, uint32_t id, const ParameterValue& value) {
    KeyFrameList* keys = slot->GetKeyFrameList();
    for (int32_t k = 1; k <= keys->GetCount(); ++k) {
      keys->SetParameterInterpolation(k, id, 5);
      keys->GetFrameRef(k)->SetParamValue(id, value);
    }
  }
  static void Key(BaseFilter* slot, uint32_t id, float value) { Key(slot, id, ParameterValue(value)); }
  static void Key(BaseFilter* slot, uint32_t id, Pix32 value) { Key(slot, id, ParameterValue(value)); }

  TestHost host;
  EffectContext context;
  EffectTrackList& list;
};
