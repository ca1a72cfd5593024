/*
 * The tests build a keyframe list on a test host of 30 frames, edit it, and check what evaluation,
 * the clipboard and the stream record then give. Keyframes are numbered from 1, and 0 stands for
 * none. Times run from 0 to 1, so setting the host to frame 15 makes now 0.5. Edits go straight to
 * the list, while evaluation either asks it directly or goes through an evaluated frame that
 * caches answers until its next reset. The last tests share such a frame between threads, where
 * only the owning thread may add to the cache.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "Alerts.h"
#include "BankQueue.h"
#include "Captured.h"
#include "EffectContext.h"
#include "KeyFrameList.h"
#include "KeyFrameListFixture.h"
#include "LException.h"
#include "SettingsStream.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "Thrown.h"

namespace {

// ---- Dependent bases ----

TEST_F(KeyFrameListTest, ContextDependentTakesTheContextsLinksAndRefusesNulls) {
  EXPECT_EQ(list.GetHost(), &host);
  EXPECT_EQ(list.GetEditorHost(), &host);
  EXPECT_EQ(list.GetContext(), &context);
  EXPECT_EQ(ThrownCode([&] { KeyFrameList(nullptr, &track, nullptr); }), int32_t(FourCC("nilP")));
  EXPECT_EQ(ThrownCode([] { ContextDependent(static_cast<const ContextDependent*>(nullptr)); }),
            int32_t(FourCC("nilP")));
  // Building from another dependent takes over its links, so the copy is bound to the list's
  // context and not to the list itself.
  ContextDependent copy(&list);
  EXPECT_EQ(copy.GetContext(), &context);
}

// A context built inside another context, as the browser's previews build
// them, is bound to the outer context.
TEST_F(KeyFrameListTest, ObjectsBuiltOverAnInnerContextBelongToIt) {
  EffectContext inner(&context);
  EXPECT_EQ(inner.GetContext(), &context);
  KeyFrameList keys(&inner, &track, nullptr);
  EXPECT_EQ(keys.GetContext(), &inner);
  EXPECT_EQ(keys.GetHost(), &host);
}

// The using declaration makes SetContext public here, so that a test can call it directly.
class RebindableDependent : public ContextDependent {
 public:
  explicit RebindableDependent(EffectContext* c) : ContextDependent(c) {}
  using ContextDependent::SetContext;
};

// A null host throws before anything is stored, so both host links stay as they were. A null
// context throws only after the new host is in place, so the object is left with the new host and
// the old context. A caller that catches the error can't assume that nothing changed.
TEST_F(KeyFrameListTest, SetContextReplacesTheHostBeforeItTestsTheContext) {
  TestHost other;
  RebindableDependent d(&context);
  EXPECT_EQ(ThrownCode([&] { d.SetContext(&context, nullptr); }), int32_t(FourCC("nilP")));
  EXPECT_EQ(d.GetHost(), &host);
  EXPECT_EQ(d.GetEditorHost(), &host);
  EXPECT_EQ(ThrownCode([&] { d.SetContext(nullptr, &other); }), int32_t(FourCC("nilP")));
  EXPECT_EQ(d.GetHost(), &other);
  EXPECT_EQ(d.GetContext(), &context);
}

// The list keeps no frame or alert of its own: the part set on it is read back from the host. The
// memory alert arrives there as number 3, after the 13 posted first.
TEST_F(KeyFrameListTest, ContextDependentForwardsFramesAndAlertsToTheEditorHost) {
  list.SetPart(7, 1);
  EXPECT_EQ(host.GetPart(), 7);
  list.PostAlert(13);
  list.PostMemoryAlert();
  EXPECT_EQ(host.GetAlerts(), (std::vector<int16_t>{13, 3}));
}

TEST_F(KeyFrameListTest, ContextDependentFileAlertsGoThroughTheEditorHostsFilter) {
  // The name is a Pascal string: the leading byte is its length, 9, for the nine characters that
  // follow.
  const unsigned char name[] = "\x09" "movie.avi";
  list.PostFileAlert(10, name);  // a render call shows no file alert
  EXPECT_TRUE(Captured::Boxes().empty());
  host.SetRequest(TestHost::kSetUp);
  list.PostFileAlert(10, name);
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Bad or missing File.");
  EXPECT_EQ(boxes[0].caption, "movie.avi");
  // The quiet flag is static and would outlast this test, so it goes back to 0 straight after the
  // call it silences.
  EatFileAlerts::sQuietFileAlerts = 1;
  list.PostFileAlert(10, name);
  EatFileAlerts::sQuietFileAlerts = 0;
  // The one box is still the earlier one. File alerts also bypass the host's own alert list, which
  // stays empty.
  EXPECT_EQ(Captured::Boxes().size(), 1u);
  EXPECT_TRUE(host.GetAlerts().empty());
}

// ---- Evaluation ----

TEST_F(KeyFrameListTest, AnEmptyListIsInactiveAndAnswersTheDefault) {
  for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(list.IsChannelActive(t), 0);
  EXPECT_EQ(list.InterpolateParam(kNumber).GetValue().GetFloat(), 100.0f);
}

TEST_F(KeyFrameListTest, OutsideTheKeyframesTheTrackIsInactiveAndKeepsTheDefault) {
  Key(0.2f, kNumber, 10.0f, 5);
  Key(0.8f, kNumber, 20.0f, 5);
  // Both end keyframes belong to the active span: 0.2 and 0.8 are active, while 0.19 and 0.81 are
  // not.
  const struct {
    float time;
    uint8_t active;
  } cases[] = {{0.0f, 0}, {0.19f, 0}, {0.2f, 1}, {0.5f, 1}, {0.8f, 1}, {0.81f, 0}, {1.0f, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(list.IsChannelActive(c.time), c.active) << c.time;
    if (!c.active) {
      EXPECT_EQ(At(c.time, kNumber), 100.0f) << c.time;
    }
  }
  host.InitPart(0);
  EXPECT_EQ(list.InterpolateParam(kNumber).GetValue().GetFloat(), 100.0f);
}

// Kind 4 on the earlier keyframe governs the whole segment after it. At 0.5999 the value is still
// 10, and it jumps to 20 only on the hit at 0.6.
TEST_F(KeyFrameListTest, HoldKeepsTheEarlierValueUpToTheNextKeyframe) {
  Key(0.2f, kNumber, 10.0f, 4);
  Key(0.6f, kNumber, 20.0f, 5);
  for (float t : {0.2f, 0.3f, 0.45f, 0.5999f}) EXPECT_EQ(At(t, kNumber), 10.0f) << t;
  EXPECT_EQ(At(0.6f, kNumber), 20.0f);
}

TEST_F(KeyFrameListTest, EvaluatedNumbersStayWithinTheirRangeOnHitsAndHolds) {
  // Values out of range as a damaged or old stream may hold them.
  Key(0.2f, kNumber, -50.0f, 4);
  Key(0.5f, kNumber, 1e30f, 5);
  host.InitPart(15);  // now = 0.5: an exact hit
  EXPECT_EQ(list.InterpolateParam(kNumber).GetValue().GetFloat(), 100.0f);
  host.InitPart(9);  // now = 0.3: held from 0.2
  EXPECT_EQ(list.InterpolateParam(kNumber).GetValue().GetFloat(), 0.0f);
  // The stored values themselves are kept.
  EXPECT_EQ(list.GetFrameRef(1)->GetParam(kNumber), -50.0f);
  // The range is applied to the answer and not to the record, so writing the list out again would
  // not lose the odd value.
  EXPECT_EQ(list.GetFrameRef(2)->GetParam(kNumber), 1e30f);
}

TEST_F(KeyFrameListTest, SegmentsBetweenStoredValuesOutOfRangeStayWithinIt) {
  // Between keyframes holding the largest floats of either sign (parameter
  // 3: 0..100): every rule runs between the ends held to the range.
  const struct {
    // The ends are first held to 100 and 0, and now lies f = (0.3 - 0.2) / (0.6 - 0.2) = 0.25 into
    // the segment. Kind 4 holds 100 and kind 5 is linear, 75. Kind 6 has gone f * f = 0.0625 of
    // the way, 93.75. Kind 7 has gone 1 - 0.75 * 0.75 = 0.4375, 56.25. Kind 8 with untouched
    // handles has gone 3f^2 - 2f^3 = 0.15625, 84.375.
    int16_t kind;
    float at03;  // now 0.3, a quarter of the way from 0.2 to 0.6
  } cases[] = {{4, 100.0f}, {5, 75.0f}, {6, 93.75f}, {7, 56.25f}, {8, 84.375f}};
  for (const auto& c : cases) {
    list.ResetTrack();
    Key(0.2f, kNumber, 3.0e38f, c.kind);
    Key(0.6f, kNumber, -3.0e38f, 5);
    host.InitPart(9);
    const float v = list.InterpolateParam(kNumber).GetValue().GetFloat();
    // This is stricter than the check below, whose tolerance would let 100.0005 pass, and it also
    // fails for a value that is not a number.
    EXPECT_TRUE(v >= 0.0f && v <= 100.0f) << c.kind;
    EXPECT_NEAR(v, c.at03, 1e-3f) << c.kind;
  }
}

TEST_F(KeyFrameListTest, DefaultsBelowTheirRangeAreAnsweredAsTheTableGivesThem) {
  // Rows 140, 142, 160 and 161 default to 0 below their range (10 to 140,
  // 10 to 140, 10 to 250, 10 to 250). Unused, the parameter is its default;
  // a segment from the default runs from 0; stored values are held to the
  // range taken with the default: 0 reads as no keyframe does, below 0 as 0,
  // past the top as the top, not a number as 0.
  const struct {
    uint32_t id;
    float max;
  } rows[] = {{140, 140.0f}, {142, 140.0f}, {160, 250.0f}, {161, 250.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    list.ResetTrack();
    host.InitPart(9);  // now 0.3
    EXPECT_EQ(list.InterpolateParam(row.id).GetValue().GetFloat(), 0.0f);
    // ResetTrack left an empty keyframe at 0, which counts as the default. The segment therefore
    // runs from 0 to 12 and gives 6 half-way, although 6 is under the range's lower end of 10.
    Key(0.6f, row.id, 12.0f, 5);
    EXPECT_EQ(list.InterpolateParam(row.id).GetValue().GetFloat(), 6.0f);  // half-way from 0
    host.InitPart(18);  // now 0.6: the stored values themselves
    const struct {
      float stored, read;
    } held[] = {{12.0f, 12.0f}, {0.0f, 0.0f}, {5.0f, 5.0f}, {-3.0f, 0.0f}, {1000.0f, row.max},
                {std::nanf(""), 0.0f}};
    for (const auto& h : held) {
      // The keyframe at 0.6 exists already, so Key finds it and replaces the value; the list does
      // not grow from one stored value to the next.
      Key(0.6f, row.id, h.stored, 5);
      EXPECT_EQ(list.InterpolateParam(row.id).GetValue().GetFloat(), h.read) << h.stored;
    }
  }
  // An empty list answers the defaults too.
  KeyFrameList empty(&context, &track, nullptr);
  for (const auto& row : rows) EXPECT_EQ(empty.InterpolateParam(row.id).GetValue().GetFloat(), 0.0f);
}

TEST_F(KeyFrameListTest, AParameterUnusedAtTheEndsMovesFromAndBackToTheDefault) {
  list.AddKeyFrame(0.0f);
  list.AddKeyFrame(1.0f);
  Key(0.5f, kNumber, 40.0f, 5);
  // The end keyframes have no record of the number and count as its default, 100. Half-way between
  // 100 and 40 is 70, on either side.
  EXPECT_FLOAT_EQ(At(0.25f, kNumber), 70.0f);
  EXPECT_FLOAT_EQ(At(0.75f, kNumber), 70.0f);
  EXPECT_EQ(At(0.5f, kNumber), 40.0f);
  // InterpolateParam evaluates at now: frame 15 of 30.
  host.InitPart(15);
  EXPECT_EQ(list.InterpolateParam(kNumber).GetValue().GetFloat(), 40.0f);
  EXPECT_EQ(list.InterpolateParam(kNumber).GetKind(), 5);
}

TEST_F(KeyFrameListTest, EvaluationDoesNotRelyOnTheKeyframesOrder) {
  // A pasted keyframe sits at the end of the array whatever its time.
  Key(0.8f, kNumber, 20.0f, 5);
  list.AddKeyFrame(0.0f);
  // AddKeyFrame would put the keyframe in time order, so it is built by hand and brought in
  // through a paste, which appends it.
  KeyFrame* early = new KeyFrame(&host);
  early->SetTime(0.2f);
  early->SetParameterInterpolation(kNumber, 5);
  early->SetParamValue(kNumber, ParameterValue(10.0f));
  Handle h = nullptr;
  early->SetSelected(1);
  {
    KeyFrameList clip(&context, &track, nullptr);
    StreamOutHandle<BigEndian> out(h, 64);
    // This is the clipboard record of a single keyframe: version 3, count 1, current 0, then the
    // keyframe. The block closes the stream before the handle is pasted.
    out << int16_t(3) << int16_t(1) << int16_t(0) << *early;
  }
  delete early;
  host.InitPart(6);  // 0.2
  list.PasteHandle(h, 0);
  DisposeHandle(h);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_FLOAT_EQ(list.GetFrameRef(3)->GetTime(), 0.2f);
  // The array now holds the times 0, 0.8, 0.2. Evaluation has to pick neighbours by time: 0.5 lies
  // midway between 10 at 0.2 and 20 at 0.8, giving 15, and 0.1 lies midway between the default 100
  // at 0 and 10 at 0.2, giving 55.
  EXPECT_FLOAT_EQ(At(0.5f, kNumber), 15.0f);
  EXPECT_FLOAT_EQ(At(0.1f, kNumber), 55.0f);
}

// Two curve keyframes whose value handles make the value linear in the curve
// parameter s, so the value shows s: value = 30 s.
class CurveTest : public KeyFrameListTest {
 protected:
  void Curve(float timeHandle) {
    KeyFrame* a = list.GetFrameRef(Key(0.2f, kAngle, 0.0f, 8));
    KeyFrame* b = list.GetFrameRef(Key(0.8f, kAngle, 30.0f, 8));
    // Controls 0 and 1 are value offsets, from the first and the second keyframe. The four values
    // of the curve become 0, 10, 20 and 30, evenly spaced, which is what makes the value linear in
    // s.
    a->GetRecord(kAngle)->SetControl(0, 10.0f);
    b->GetRecord(kAngle)->SetControl(1, -10.0f);
    // Controls 2 and 3 are time offsets, scaled by the segment's length of 0.6. A timeHandle of
    // 1/3 spaces the times evenly too, at 0.2, 0.4, 0.6 and 0.8.
    a->GetRecord(kAngle)->SetControl(2, timeHandle * 0.6f);
    b->GetRecord(kAngle)->SetControl(3, -timeHandle * 0.6f);
  }
};

TEST_F(CurveTest, TimeHandlesAtThirdsMakeTheCurveTimeLinear) {
  Curve(1.0f / 3.0f);
  for (float s : {0.1f, 0.25f, 0.5f, 0.9f}) EXPECT_NEAR(At(0.2f + 0.6f * s, kAngle), 30.0f * s, 0.05f) << s;
}

TEST_F(CurveTest, TimeHandlesAtTheKeyframesMakeTheCurveTimeASmoothStep) {
  Curve(0.0f);
  for (float s : {0.1f, 0.25f, 0.5f, 0.8f}) {
    // With both time handles at zero, the time at s follows the smooth step. For s = 0.25 the step
    // is 0.1875 - 0.03125 = 0.15625, so at time 0.29375 the value should be 7.5.
    const float step = 3.0f * s * s - 2.0f * s * s * s;
    EXPECT_NEAR(At(0.2f + 0.6f * step, kAngle), 30.0f * s, 0.05f) << s;
  }
}

TEST_F(CurveTest, TheCurveSearchEndsWhenTheToleranceIsBelowFloatResolution) {
  // With a huge frame total the tolerance is far below the spacing of floats
  // near the time, and where the curve time is steep the search steps over
  // the time for good; it must still end, at a fraction within 0..1.
  host.InitTotal(2000000000);
  // One frame of this total is 5e-10 of the track, while floats between 0.25 and 0.5 lie about
  // 3e-8 apart. The times tried below, 0.45 to 0.498, all fall in that span.
  KeyFrame* a = list.GetFrameRef(Key(0.0f, kAngle, 0.0f, 8));
  KeyFrame* b = list.GetFrameRef(Key(1.0f, kAngle, 30.0f, 8));
  a->GetRecord(kAngle)->SetControl(0, 10.0f);
  b->GetRecord(kAngle)->SetControl(1, -10.0f);
  float previous = 0.0f;
  for (int32_t i = 0; i < 40; ++i) {
    const float time = 0.45f + 0.00123f * float(i);
    const float v = At(time, kAngle);
    // The value is 30 s, so a value that never falls and never passes 30 shows that the search's
    // fraction neither runs backwards nor leaves its range.
    EXPECT_GE(v, previous) << time;
    EXPECT_LE(v, 30.0f) << time;
    previous = v;
  }
}

TEST_F(KeyFrameListTest, InheritedParametersComeFromTheParentTracksList) {
  TrackDouble parentTrack;
  KeyFrameList parent(&context, &parentTrack, nullptr);
  parent.AddKeyFrame(0.0f);
  parent.GetFrameRef(1)->SetAssistParam(14, 33.0f);
  parent.AddKeyFrame(1.0f);
  parent.GetFrameRef(2)->SetAssistParam(14, 33.0f);
  Key(0.0f, 14, 5.0f, 5);
  Key(1.0f, 14, 5.0f, 5);
  // The keyframe at 1 has no number, so the track's own answer at 0.5 is midway between 50 and the
  // default 100, that is 75.
  Key(0.0f, kNumber, 50.0f, 5);
  host.InitPart(15);
  EXPECT_EQ(list.InterpolateParam(14).GetValue().GetFloat(), 5.0f);
  // The parent list is looked up at evaluation: attaching it changes the next answer without
  // touching the track's own records, which still hold 5.
  track.parent = &parent;
  EXPECT_EQ(list.InterpolateParam(14).GetValue().GetFloat(), 33.0f);
  // Parameters that are not inherited stay the track's own.
  EXPECT_EQ(list.InterpolateParam(kNumber).GetValue().GetFloat(), 75.0f);
}

TEST_F(KeyFrameListTest, OptionsComeFromTheTracksAction) {
  track.options[10003] = 7;
  EXPECT_EQ(list.GetOption(10003), 7u);
  EXPECT_EQ(list.GetOption(10004), 0u);
}

// ---- Keyframes ----

TEST_F(KeyFrameListTest, AddKeyFrameKeepsTimeOrderAndRefusesATimeTaken) {
  list.AddKeyFrame(0.0f);
  list.AddKeyFrame(0.5f);
  // The answer is the new keyframe's number, or 0 when the time is taken. Times are held to 0..1
  // first, so 1.3 is stored as 1.
  EXPECT_EQ(list.AddKeyFrame(0.5f), 0);
  EXPECT_EQ(list.AddKeyFrame(1.3f), 3);
  EXPECT_EQ(list.GetFrameRef(3)->GetTime(), 1.0f);
  // Inserting moves the later keyframes up by one, so a number kept from an earlier call may now
  // mean another keyframe.
  EXPECT_EQ(list.AddKeyFrame(0.25f), 2);
  EXPECT_EQ(Times(), (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));
  // A time past either end lands on a time already taken: nothing is added.
  EXPECT_EQ(list.AddKeyFrame(-0.5f), 0);
  EXPECT_EQ(list.AddKeyFrame(1.7f), 0);
  EXPECT_EQ(list.GetCount(), 4);
}

TEST_F(KeyFrameListTest, ResetTrackLeavesTwoEmptyKeyframesAtTheEnds) {
  Key(0.3f, kNumber, 10.0f, 5);
  Key(0.6f, kNumber, 20.0f, 5);
  list.ResetTrack();
  EXPECT_EQ(Times(), (std::vector<float>{0.0f, 1.0f}));
  EXPECT_TRUE(list.GetFrameRef(1)->Records().empty());
  EXPECT_TRUE(list.GetFrameRef(2)->Records().empty());
}

TEST_F(KeyFrameListTest, ActivateParamGivesTheNewRecordTheValueOfItsNeighbours) {
  Key(0.0f, kNumber, 10.0f, 5);
  Key(1.0f, kNumber, 30.0f, 5);
  // No keyframe stands at 0.5, so one is made there. Its value is interpolated, midway between 10
  // and 30, but its kind is the 7 passed in and not the neighbours' 5.
  const int32_t k = list.ActivateParam(kNumber, 0.5f, 7);
  EXPECT_EQ(k, 2);
  const ParameterRecord* rec = list.GetFrameRef(k)->GetRecord(kNumber);
  ASSERT_NE(rec, nullptr);
  EXPECT_FLOAT_EQ(rec->GetValue().GetFloat(), 20.0f);
  EXPECT_EQ(rec->GetKind(), 7);
}

TEST_F(KeyFrameListTest, DeletingKeyframesAndParameters) {
  Key(0.2f, kNumber, 10.0f, 5);
  Key(0.4f, kNumber, 10.0f, 5);
  Key(0.6f, kNumber, 10.0f, 5);
  // With a parameter id only that record goes and the keyframe stays, even when it is left empty.
  // With id 0 the keyframe itself goes. A time without a keyframe changes nothing.
  list.DeleteKeyFrame(0.4f, kNumber);
  EXPECT_EQ(list.GetParameterUsed(2, kNumber), 0);
  list.DeleteKeyFrame(0.4f, 0);
  EXPECT_EQ(Times(), (std::vector<float>{0.2f, 0.6f}));
  list.DeleteKeyFrame(0.5f, 0);
  EXPECT_EQ(list.GetCount(), 2);
  list.GetFrameRef(2)->SetSelected(1);
  list.DeleteSelectedKeyFrames(0);
  EXPECT_EQ(Times(), (std::vector<float>{0.2f}));
}

TEST_F(KeyFrameListTest, ResetSelectedParamGivesFreshRecords) {
  Key(0.2f, kNumber, 10.0f, 4);
  Key(0.6f, kNumber, 20.0f, 4);
  list.GetFrameRef(2)->SetSelected(1);
  // A given id replaces the record with a fresh one, at the default 100 and kind 5, in selected
  // keyframes only.
  list.ResetSelectedParam(kNumber);
  EXPECT_EQ(list.GetFrameParam(1, kNumber), 10.0f);
  EXPECT_EQ(list.GetFrameParam(2, kNumber), 100.0f);
  EXPECT_EQ(list.GetParameterInterpolation(kNumber, 2), 5);
  // Id 0 removes the records instead. The value still reads 100, now because an unused parameter
  // answers its default.
  list.ResetSelectedParam(0);
  EXPECT_EQ(list.GetParameterUsed(2, kNumber), 0);
  EXPECT_EQ(list.GetFrameParam(2, kNumber), 100.0f);
  // Unlike the calls above, this one ignores the selection: keyframe 1 was never selected and
  // loses its record too.
  list.ResetParam(kNumber);
  EXPECT_EQ(list.GetParameterUsed(1, kNumber), 0);
}

TEST_F(KeyFrameListTest, AKeyframeThatCannotBeStoredLeavesTheListAsItWas) {
  list.AddKeyFrame(0.0f);
  // The arguments are how many allocations to let through and how many to refuse after that, so
  // the very first one fails here.
  StMemoryFaults guard(0, 1);
  EXPECT_EQ(ThrownCode([&] { list.AddKeyFrame(0.5f); }), -108);
  EXPECT_EQ(list.GetCount(), 1);
}

// ---- Clipboard ----

class ClipboardTest : public KeyFrameListTest {
 protected:
  // Keyframes 2 and 3 of four are selected. Both have the number but only the one at 0.4 has an
  // angle, so a copy of the angle carries a single keyframe.
  ClipboardTest() {
    list.AddKeyFrame(0.0f);
    Key(0.2f, kNumber, 10.0f, 5);
    Key(0.4f, kNumber, 20.0f, 5);
    Key(0.4f, kAngle, 90.0f, 5);
    list.AddKeyFrame(1.0f);
    list.GetFrameRef(2)->SetSelected(1);
    list.GetFrameRef(3)->SetSelected(1);
  }
  // A handle made by WriteSelection belongs to the caller. Pasting does not dispose of it, which
  // is why it can be pasted twice and is freed here.
  ~ClipboardTest() override {
    if (clip) DisposeHandle(clip);
  }
  Handle clip = nullptr;
};

TEST_F(ClipboardTest, NothingSelectedOrNoHandleWritesNothing) {
  // A null handle pointer only asks whether there is something to copy: the answer is the flavor,
  // and nothing is written.
  EXPECT_EQ(list.WriteSelection(nullptr, 0), kKeyFrameFlavor);
  list.DeselectAllKeyFrames();
  EXPECT_EQ(list.GetSelected(), 0);
  EXPECT_EQ(list.WriteSelection(&clip, 0), kNothingWrittenFlavor);
  EXPECT_EQ(clip, nullptr);
}

TEST_F(ClipboardTest, WholeKeyframesPasteAtNowAndARepeatBeeps) {
  ASSERT_EQ(list.WriteSelection(&clip, 0), kKeyFrameFlavor);
  host.InitPart(15);
  list.PasteHandle(clip, 0);
  // The earliest copied keyframe lands at now and the others keep their distance: 0.2 and 0.4 move
  // by 0.3 to 0.5 and 0.7. They are appended after the keyframe at 1, become the whole selection,
  // and the last one becomes current.
  ASSERT_EQ(list.GetCount(), 6);
  EXPECT_FLOAT_EQ(list.GetFrameRef(5)->GetTime(), 0.5f);
  EXPECT_FLOAT_EQ(list.GetFrameRef(6)->GetTime(), 0.7f);
  for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(list.GetFrameRef(i)->GetSelected(), i >= 5 ? 1 : 0) << i;
  EXPECT_EQ(list.GetCurrent(), 6);
  EXPECT_EQ(list.GetFrameParam(6, kAngle), 90.0f);
  EXPECT_EQ(list.GetFrameParam(6, kNumber), 20.0f);
  EXPECT_TRUE(Captured::Beeps().empty());
  // Now has not moved, so both times are taken. Each keyframe is refused with a beep of its own.
  list.PasteHandle(clip, 0);
  EXPECT_EQ(list.GetCount(), 6);
  EXPECT_EQ(Captured::Beeps().size(), 2u);
}

TEST_F(ClipboardTest, ParameterPasteCreatesTheKeyframeAndCopiesTheRecord) {
  // A kind other than the usual 5 shows that the whole record is copied and not just its value.
  list.GetFrameRef(3)->GetRecord(kAngle)->SetKind(7);
  ASSERT_EQ(list.WriteSelection(&clip, kAngle), kKeyFrameFlavor);
  host.InitPart(24);  // 0.8
  list.PasteHandle(clip, kAngle);
  ASSERT_EQ(list.GetCount(), 5);
  const int32_t k = list.FindKeyFrame(0.8f, 1);
  ASSERT_NE(k, 0);
  const ParameterRecord* rec = list.GetFrameRef(k)->GetRecord(kAngle);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->GetValue().GetFloat(), 90.0f);
  EXPECT_EQ(rec->GetKind(), 7);
  // The source keyframe also had a number, but a paste of one parameter brings only that one
  // along.
  EXPECT_EQ(list.GetParameterUsed(k, kNumber), 0);
}

TEST_F(ClipboardTest, AClipboardOfARefusedVersionPastesNothingButClearsTheSelection) {
  clip = NewHandle(6);
  const uint8_t bytes[] = {0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(*clip, bytes, 6);
  list.PasteHandle(clip, 0);
  EXPECT_EQ(list.GetCount(), 4);
  // The selection is dropped even though the paste fails, so a caller can't count on it
  // afterwards.
  EXPECT_EQ(list.GetSelected(), 0);
  EXPECT_EQ(host.CountAlerts(5), 1);
}

TEST_F(ClipboardTest, ACopyIsReportedOnlyWhenItWasWrittenWhole) {
  // Each allocation of the copy fails in turn: the copy either throws, or
  // answers that nothing was written, or holds both keyframes.
  int32_t refused = 0, thrown = 0, written = 0;
  for (int32_t skip = 0; skip < 40; ++skip) {
    Handle h = nullptr;
    uint32_t flavor = 0;
    int32_t code;
    {
      // The guard lives in a block of its own, so that reading the copy back below runs without
      // refusals. Once skip exceeds the number of allocations a copy makes, the copy goes through.
      StMemoryFaults guard(skip, 1);
      code = ThrownCode([&] { flavor = list.WriteSelection(&h, 0); });
    }
    if (code != 0) {
      EXPECT_EQ(code, memFullErr);
      ++thrown;
    }
    // When the call throws, flavor keeps its initial 0 and the run counts only as thrown.
    if (flavor == kNothingWrittenFlavor) ++refused;
    if (flavor == kKeyFrameFlavor) {
      ++written;
      KeyFrameList copy(&context, &track, nullptr);
      StreamInHandle<BigEndian> in(h);
      in >> copy;
      EXPECT_EQ(in.GetError(), noErr) << skip;
      EXPECT_EQ(copy.GetCount(), 2) << skip;
    }
    if (h) DisposeHandle(h);
  }
  EXPECT_GT(thrown, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(written, 0);
}

// ---- The list record ----

TEST_F(KeyFrameListTest, TheRecordHoldsVersionCountCurrentAndTheKeyframes) {
  list.AddKeyFrame(0.5f);
  list.SetCurrent(1);
  const std::vector<uint8_t> expected = {0x00, 0x03, 0x00, 0x01, 0x00, 0x01, 0x00, 0x0D, 0x00, 0x03, 0x83,
                                         0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Write(), expected);
}

TEST_F(KeyFrameListTest, ARecordReadsBackAndOldVersionsSkipTheirExtraBytes) {
  Key(0.2f, kNumber, 10.0f, 4);
  Key(0.6f, kAngle, 20.0f, 8);
  list.SetCurrent(2);
  const std::vector<uint8_t> bytes = Write();
  std::vector<uint8_t> v2 = bytes, v1 = bytes;
  // Only the low byte of the version word changes. The extra bytes go in right after the six-byte
  // header, three for version 2 and two for version 1; a reader that skipped the wrong number
  // would misread every keyframe that follows.
  v2[1] = 2;
  v2.insert(v2.begin() + 6, {1, 2, 3});
  v1[1] = 1;
  v1.insert(v1.begin() + 6, {9, 9});
  const std::vector<uint8_t>* records[] = {&bytes, &v2, &v1};
  for (const std::vector<uint8_t>* b : records) {
    StreamInPointer<BigEndian> in(b->data(), int32_t(b->size()));
    KeyFrameList read(&context, &track, &in);
    EXPECT_EQ(in.GetError(), noErr);
    ASSERT_EQ(read.GetCount(), 2);
    EXPECT_EQ(read.GetCurrent(), 2);
    EXPECT_EQ(read.GetFrameParam(1, kNumber), 10.0f);
    EXPECT_EQ(read.GetParameterInterpolation(kAngle, 2), 8);
    EXPECT_FLOAT_EQ(read.GetFrameRef(2)->GetTime(), 0.6f);
  }
}

TEST_F(KeyFrameListTest, ReadingSnapsTimesToTheFrameGrid) {
  list.AddKeyFrame(0.51f);
  const std::vector<uint8_t> bytes = Write();
  StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
  in >> list;
  // 0.51 is frame 15.3 of 30, which snaps to frame 15, exactly 0.5.
  EXPECT_EQ(list.GetFrameRef(1)->GetTime(), 0.5f);
}

TEST_F(KeyFrameListTest, ARefusedVersionLeavesTheListEmpty) {
  list.AddKeyFrame(0.5f);
  const uint8_t bytes[] = {0x00, 0x04, 0x00, 0x01, 0x00, 0x00};
  StreamInPointer<BigEndian> in(bytes, sizeof bytes);
  in >> list;
  EXPECT_EQ(in.GetError(), 5);
  // The keyframe added beforehand is gone as well: reading replaces the list's content even when
  // the version is refused.
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(host.CountAlerts(5), 1);
}

TEST_F(KeyFrameListTest, DamagedRecordsReadWithoutHarm) {
  // One keyframe of each kind from 4 to 8, so that the cuts below fall inside every kind of
  // record.
  for (int i = 0; i < 5; ++i) Key(0.2f * float(i), kAngle, float(i), int16_t(4 + i));
  list.SetCurrent(3);
  const std::vector<uint8_t> bytes = Write();
  for (size_t n = 0; n < bytes.size(); ++n) {
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(n));
    KeyFrameList read(&context, &track, &in);
    EXPECT_NE(in.GetError(), noErr) << n;
    EXPECT_LE(read.GetCurrent(), read.GetCount());
  }
  // A count far above the keyframes present, and a current index past them.
  std::vector<uint8_t> big = bytes;
  // These are the high bytes of the count and of the current index: 5 becomes 0x7F05 and 3 becomes
  // 0x7F03.
  big[2] = 0x7F;
  big[4] = 0x7F;
  StreamInPointer<BigEndian> in(big.data(), int32_t(big.size()));
  KeyFrameList read(&context, &track, &in);
  EXPECT_NE(in.GetError(), noErr);
  // Reading stops at the first keyframe that runs out of data, and that one stays in the list
  // after the five real ones. The current index, being past the count, falls back to 0.
  EXPECT_EQ(read.GetCount(), 6);
  EXPECT_EQ(read.GetCurrent(), 0);
}

// ---- The evaluated frame ----

TEST_F(KeyFrameListTest, MetaFrameKeepsEachAnswerUntilTheNextReset) {
  MetaFrame frame(&host, nullptr);
  RampAtHalf(frame);
  EXPECT_FLOAT_EQ(frame.GetParam(kNumber), 20.0f);
  host.InitPart(0);
  EXPECT_FLOAT_EQ(frame.GetParam(kNumber), 20.0f);
  frame.SetParamFloat(kAngle, 12.5f);
  EXPECT_EQ(frame.GetParam(kAngle), 12.5f);
  // The reset drops both the cached number and the angle set by hand. The number is evaluated
  // afresh at 0, giving 10, and the angle is its default again.
  frame.ResetFrame(&list);
  EXPECT_FLOAT_EQ(frame.GetParam(kNumber), 10.0f);
  EXPECT_EQ(frame.GetParam(kAngle), 0.0f);
  const Pix32 white = frame.GetParamPix32(268);
  EXPECT_EQ(white.red, 0xFF);
  EXPECT_EQ(white.blue, 0xFF);
  EXPECT_EQ(white.alpha, 0xFF);
}

TEST_F(KeyFrameListTest, WorkerThreadsReadTheMetaFrameButNeverWriteIt) {
  MetaFrame frame(&host, nullptr);
  RampAtHalf(frame);
  const uint32_t prefetched[] = {kAngle};
  // Prefetch runs on the owning thread and stores the angle, so the worker finds one parameter
  // cached and the other not.
  frame.Prefetch(prefetched, 1);
  EXPECT_NE(frame.GetRecord(kAngle), nullptr);
  // The starting values differ from the expected answers, 20 and 0, so a read that never happened
  // can't pass.
  float fromWorker = 0.0f, cachedFromWorker = -1.0f;
  std::thread worker([&] {
    fromWorker = frame.GetParam(kNumber);
    cachedFromWorker = frame.GetParam(kAngle);
  });
  worker.join();
  EXPECT_FLOAT_EQ(fromWorker, 20.0f);
  EXPECT_EQ(cachedFromWorker, 0.0f);
  // The worker got its answer without storing it. This has to be checked before the owning thread
  // asks for the number, which would add the record.
  EXPECT_EQ(frame.GetRecord(kNumber), nullptr);
}


// Render jobs on the pool evaluate parameters through the shared evaluated
// frame while the calling thread fetches others into it: known ids, ids the
// table does not hold, cached and not. Every answer equals the one evaluated
// inline, the table never grows, and only the calling thread's fetches stay.
class EvaluationJob : public Job {
 public:
  // A job keeps references only, so the frame, the ids and the expected answers must outlive it.
  EvaluationJob(MetaFrame& frame, const std::vector<uint32_t>& ids, const std::map<uint32_t, uint32_t>& expected)
      : mFrame(frame), mIds(ids), mExpected(expected) {}
  void Process() override {
    for (int rep = 0; rep < 8; ++rep)
      for (uint32_t id : mIds) {
        // Comparing bits makes the test exact: a rounding difference or a zero of the other sign
        // counts as wrong.
        const uint32_t bits = ParameterValue(mFrame.GetParam(id)).GetBits();
        if (bits != mExpected.at(id)) ++wrong;
      }
  }
  // A plain counter is enough, because each job counts into its own and the test reads it only
  // after waiting for the batch. It is not reset between rounds.
  int32_t wrong = 0;

 private:
  MetaFrame& mFrame;
  const std::vector<uint32_t>& mIds;
  const std::map<uint32_t, uint32_t>& mExpected;
};

TEST_F(KeyFrameListTest, PooledJobsEvaluateKnownAndUnknownIdsWhileTheCallerFetches) {
  const size_t rows = ParamDescription::Get().Count();
  std::vector<uint32_t> ids;
  for (uint32_t id = 1; id <= 120; ++id) ids.push_back(id);
  for (uint32_t id : {284u, 5000u, 0xFFFFFFFFu}) ids.push_back(id);  // 96, 100, 102 are above
  // Ramps over several of them, an unknown id among them.
  for (uint32_t id : {1u, 3u, 6u, 11u, 24u, 284u}) {
    Key(0.0f, id, 0.0f, 5);
    Key(1.0f, id, float(id % 97) * 3.0f, 5);
  }
  host.InitPart(11);
  std::map<uint32_t, uint32_t> expected;
  // The reference answers are worked out on this thread before the pool gets any work. Parameter 3
  // ramps from 0 to 9, so at frame 11 of 30 its answer is about 3.3.
  for (uint32_t id : ids) expected[id] = list.InterpolateParam(id).GetValue().GetBits();
  EXPECT_NE(expected[3], ParameterValue(100.0f).GetBits());  // the ramp, not the default
  EXPECT_EQ(expected[5000], 0u);

  host.SetWorkers(4);
  MetaFrame frame(&host, nullptr);
  // The batch takes the jobs by reference, so the vector gets its full size here and must not grow
  // while they run.
  std::vector<EvaluationJob> jobs(16, EvaluationJob(frame, ids, expected));
  // Even rounds cache the ids at even positions first and odd rounds the others, so over the
  // rounds each id is met both cached and not.
  for (int round = 0; round < 12; ++round) {
    frame.ResetFrame(&list);
    // Every other id is in the cache before the jobs start.
    for (size_t i = size_t(round % 2); i < ids.size(); i += 2) (void)frame.GetParam(ids[i]);
    {
      StJobBatch batch(host.GetBankQueue());
      for (EvaluationJob& job : jobs) batch.Run(job);
      // The calling thread fetches the rest meanwhile, writing the cache.
      for (uint32_t id : ids) ASSERT_EQ(ParameterValue(frame.GetParam(id)).GetBits(), expected[id]) << id;
      // The wait must come before the counters are read and before the next round's reset, which
      // would clear the cache under running jobs.
      batch.WaitAll();
    }
    for (const EvaluationJob& job : jobs) ASSERT_EQ(job.wrong, 0) << round;
    // There is one record for each of the 123 ids, all fetched by this thread; the jobs have
    // neither added nor doubled any.
    EXPECT_EQ(frame.Records().size(), ids.size());
  }
  EXPECT_EQ(ParamDescription::Get().Count(), rows);
  EXPECT_EQ(ParamDescription::Get().Find(5000), nullptr);
  EXPECT_EQ(ParamDescription::Get().Find(100), nullptr);
}

}  // namespace
