// Keyframe editing under refused allocations, and clipboards that do not
// read whole: every operation either goes through or leaves the list as it
// was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Captured.h"
#include "KeyFrameListFixture.h"
#include "LException.h"
#include "MemoryMgr.h"
#include "SettingsStream.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes HandleBytes(Handle h) {
  return Bytes(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
}

Handle NewHandleOf(const Bytes& b) {
  Handle h = NewHandle(int32_t(b.size()));
  if (!b.empty()) std::memcpy(*h, b.data(), b.size());
  return h;
}

class KeyFrameEditingFaults : public KeyFrameListTest {
 protected:
  // Keyframes at 0, 0.2 (number 10), 0.4 (number 20, angle 90 on a curve),
  // 0.6 (angle 45) and 1; those at 0.2, 0.4 and 0.6 selected; current 2.
  KeyFrameEditingFaults() {
    list.AddKeyFrame(0.0f);
    Key(0.2f, kNumber, 10.0f, 5);
    Key(0.4f, kNumber, 20.0f, 5);
    Key(0.4f, kAngle, 90.0f, 8);
    Key(0.6f, kAngle, 45.0f, 5);
    list.AddKeyFrame(1.0f);
    for (int32_t i = 2; i <= 4; ++i) list.GetFrameRef(i)->SetSelected(1);
    list.SetCurrent(2);
    Restore(Write());  // on the frame grid from here on
    start = Write();
  }

  void Restore(const Bytes& b) {
    StreamInPointer<BigEndian> in(b.data(), int32_t(b.size()));
    in >> list;
    ASSERT_EQ(in.GetError(), noErr);
  }

  // The clipboard of the selection (of one parameter, or whole for 0).
  Bytes Clip(uint32_t id) {
    Handle h = nullptr;
    EXPECT_EQ(list.WriteSelection(&h, id), kKeyFrameFlavor);
    Bytes b = HandleBytes(h);
    DisposeHandle(h);
    return b;
  }

  // Runs the change on the list as `start` describes it with the first,
  // second, ... allocation refused, once and for ever, until a run goes
  // through. A refused run throws -108 and leaves the list's record as it
  // was; the run that goes through leaves what a run without refusals
  // leaves. Answers the number of refused runs.
  int Sweep(const std::function<void()>& change) {
    Restore(start);
    change();
    const Bytes done = Write();
    EXPECT_NE(done, start);
    int refused = 0;
    for (int32_t count : {1, 1000}) {
      for (int32_t skip = 0; skip < 200; ++skip) {
        Restore(start);
        int32_t code;
        {
          StMemoryFaults faults(skip, count);
          code = ThrownCode(change);
        }
        if (code == 0) {
          EXPECT_EQ(Write(), done) << skip << "/" << count;
          break;
        }
        ++refused;
        EXPECT_EQ(code, memFullErr) << skip << "/" << count;
        EXPECT_EQ(Write(), start) << skip << "/" << count;
      }
    }
    return refused;
  }

  // The keyframes' times in frames of 30.
  std::vector<long> Frames() const {
    std::vector<long> f;
    for (float t : Times()) f.push_back(std::lround(t * 30.0f));
    return f;
  }

  Bytes start;
};

}  // namespace

TEST_F(KeyFrameEditingFaults, ResetTrackGoesThroughOrLeavesTheList) {
  EXPECT_GE(Sweep([&] { list.ResetTrack(); }), 2);
  Restore(start);
  list.ResetTrack();
  EXPECT_EQ(Times(), (std::vector<float>{0.0f, 1.0f}));
}

TEST_F(KeyFrameEditingFaults, WholeKeyframePastesGoThroughOrLeaveTheList) {
  const Bytes clip = Clip(0);
  Handle h = NewHandleOf(clip);
  // At 0.3: three new keyframes at 0.3, 0.5 and 0.7.
  host.InitPart(9);
  EXPECT_GE(Sweep([&] { list.PasteHandle(h, 0); }), 2);
  EXPECT_EQ(list.GetCount(), 8);
  // At 0.4: 0.4 and 0.6 are taken (two beeps), 0.8 is new.
  host.InitPart(12);
  EXPECT_GE(Sweep([&] { list.PasteHandle(h, 0); }), 2);
  EXPECT_EQ(Frames(), (std::vector<long>{0, 6, 12, 18, 30, 24}));
  EXPECT_EQ(list.GetCurrent(), 6);
  DisposeHandle(h);
}

TEST_F(KeyFrameEditingFaults, ParameterPastesGoThroughOrLeaveTheList) {
  // The angle of the keyframes at 0.4 and 0.6.
  list.GetFrameRef(2)->SetSelected(0);
  const Bytes clip = Clip(kAngle);
  Handle h = NewHandleOf(clip);
  // At 0.2: into the keyframe at 0.2, which has no angle yet.
  host.InitPart(6);
  Sweep([&] { list.PasteHandle(h, kAngle); });
  EXPECT_EQ(list.GetFrameParam(2, kAngle), 90.0f);
  EXPECT_EQ(list.GetParameterInterpolation(kAngle, 2), 8);
  // At 0.5: two new keyframes, at 0.5 and 0.7, in time order.
  host.InitPart(15);
  EXPECT_GE(Sweep([&] { list.PasteHandle(h, kAngle); }), 2);
  EXPECT_EQ(Frames(), (std::vector<long>{0, 6, 12, 15, 18, 21, 30}));
  EXPECT_EQ(list.GetFrameParam(4, kAngle), 90.0f);
  EXPECT_EQ(list.GetFrameParam(6, kAngle), 45.0f);
  EXPECT_EQ(list.GetSelected(), 0);
  DisposeHandle(h);
}

TEST_F(KeyFrameEditingFaults, AClipboardCutAnywherePastesNothing) {
  const Bytes clip = Clip(0);
  list.DeselectAllKeyFrames();
  const Bytes deselected = Write();
  host.InitPart(9);
  for (uint32_t id : {0u, uint32_t(kAngle)}) {
    for (size_t n = 0; n < clip.size(); ++n) {
      Restore(start);
      Handle h = NewHandleOf(Bytes(clip.begin(), clip.begin() + ptrdiff_t(n)));
      list.PasteHandle(h, id);
      DisposeHandle(h);
      // The selection is cleared, nothing else changes.
      ASSERT_EQ(Write(), deselected) << id << " cut at " << n;
    }
  }
}

TEST_F(KeyFrameEditingFaults, ACopyHandsOutAHandleOnlyWhenWrittenWhole) {
  const Bytes clip = Clip(0);
  // Into a new handle: either none is handed out, or one of the record's
  // exact length.
  int refused = 0;
  for (int32_t count : {1, 1000}) {
    for (int32_t skip = 0; skip < 200; ++skip) {
      Handle h = nullptr;
      uint32_t flavor = 0;
      int32_t code;
      {
        StMemoryFaults faults(skip, count);
        code = ThrownCode([&] { flavor = list.WriteSelection(&h, 0); });
      }
      if (code == 0 && flavor == kKeyFrameFlavor) {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(HandleBytes(h), clip) << skip << "/" << count;
        DisposeHandle(h);
        break;
      }
      ++refused;
      EXPECT_TRUE(code == memFullErr || (code == 0 && flavor == kNothingWrittenFlavor));
      EXPECT_EQ(h, nullptr) << skip << "/" << count;
    }
  }
  EXPECT_GE(refused, 4);
  // Into the caller's handle: either the record, or the handle as it was.
  const Bytes old = {'o', 'l', 'd'};
  refused = 0;
  for (int32_t count : {1, 1000}) {
    for (int32_t skip = 0; skip < 200; ++skip) {
      Handle h = NewHandleOf(old);
      Handle given = h;
      uint32_t flavor = 0;
      int32_t code;
      {
        StMemoryFaults faults(skip, count);
        code = ThrownCode([&] { flavor = list.WriteSelection(&h, 0); });
      }
      EXPECT_EQ(h, given);
      const bool written = code == 0 && flavor == kKeyFrameFlavor;
      EXPECT_EQ(HandleBytes(h), written ? clip : old) << skip << "/" << count;
      DisposeHandle(h);
      if (written) break;
      ++refused;
    }
  }
  EXPECT_GE(refused, 4);
}
