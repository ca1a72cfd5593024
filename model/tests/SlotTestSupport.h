// A track list with a test host whose destination frame is the list's
// image, for tests that add filter slots and run them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "BaseFilter.h"
#include "Captured.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FilterTestSupport.h"
#include "FilterTrack.h"
#include "KeyFrameList.h"
#include "PixWorld.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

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

  // What a sweep of refused allocations met: failed runs that showed
  // nothing, and failed runs that showed the memory alert (3) once.
  struct Sweep {
    int32_t quiet = 0;
    int32_t alerts = 0;
  };
  // Runs the slot over seeded pixels once whole, then with each of the
  // first `skips` allocations refused in turn until a run meets no refusal.
  // A refused run leaves the image as it was and shows nothing or the
  // memory alert alone, never a box; the first run that meets none gives
  // the whole result.
  Sweep SweepSlotFailures(BaseFilter* slot, uint32_t seed, int32_t skips) {
    FillRandom(Image(), seed);
    slot->Process();
    const std::vector<Pix32> whole = Pixels(Image());
    Sweep sweep;
    for (int32_t skip = 0; skip < skips; ++skip) {
      FillRandom(Image(), seed);
      const std::vector<Pix32> before = Pixels(Image());
      host.ClearAlerts();
      bool failed;
      {
        StMemoryFaults faults(skip, 1);
        slot->Process();
        failed = UMemoryFaults::Pending() == 0;
      }
      EXPECT_TRUE(Captured::Boxes().empty()) << skip;
      Captured::Clear();
      if (!failed) {
        EXPECT_EQ(Pixels(Image()), whole) << skip;
        EXPECT_TRUE(host.GetAlerts().empty()) << skip;
        return sweep;
      }
      EXPECT_EQ(Pixels(Image()), before) << skip;
      if (host.GetAlerts().empty()) {
        ++sweep.quiet;
      } else {
        EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3}) << skip;
        ++sweep.alerts;
      }
    }
    ADD_FAILURE() << "every one of " << skips << " runs met a refusal";
    return sweep;
  }

  // The slot's options (key, value), in key order.
  static std::vector<std::pair<uint32_t, uint32_t>> OptionsOf(const BaseFilter* slot) {
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const auto& o : slot->GetOptions().Options()) got.emplace_back(o.first, o.second.GetBits());
    return got;
  }
  // Runs the slot with each allocation refused in turn, the image made by
  // `fill` before each run, until a run meets no refusal: that run must give
  // the whole frame. The first refusal is the slot's work copy: the image
  // stays as it was and the memory alert says so. A later refusal gives the
  // whole frame, or a frame without a step that the memory alert tells of,
  // once; no run shows a box. Answers the refusals met.
  int32_t SweepRefusals(BaseFilter* slot, const std::function<void()>& fill, int32_t limit) {
    fill();
    const std::vector<Pix32> before = Pixels(Image());
    slot->Process();
    const std::vector<Pix32> whole = Pixels(Image());
    EXPECT_NE(whole, before);
    int32_t refused = 0;
    for (int32_t skip = 0; skip < limit; ++skip) {
      fill();
      host.ClearAlerts();
      bool met;
      {
        StMemoryFaults faults(skip, 1);
        slot->Process();
        met = UMemoryFaults::Pending() == 0;
      }
      EXPECT_TRUE(Captured::Boxes().empty()) << skip;
      Captured::Clear();
      const std::vector<Pix32> got = Pixels(Image());
      if (!met) {
        EXPECT_EQ(got, whole) << skip;
        break;
      }
      ++refused;
      if (skip == 0) {
        EXPECT_EQ(got, before);
        EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
      } else if (got != whole) {
        EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3}) << skip;
      } else {
        EXPECT_LE(host.GetAlerts().size(), 1u) << skip;
      }
    }
    return refused;
  }

  TestHost host;
  EffectContext context;
  EffectTrackList& list;
};
