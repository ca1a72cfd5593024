/*
 * Exercises the host base class through a subclass that adds almost nothing, then the richer
 * TestHost, along with preferences, alerts and the resource module switch. The worker pool belongs
 * to the program rather than to one host, so tests that depend on how it is made shut it down and
 * fix the processor count before calling InitializeMP. Message boxes and beeps are read back
 * through Captured, and memory failures are forced with StMemoryFaults. Where a test goes on to
 * index or dereference a result, it uses ASSERT, so that a failed check ends the test first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Alerts.h"
#include "BankQueue.h"
#include "Captured.h"
#include "LException.h"
#include "UMemoryFaults.h"
#include "LBroadcaster.h"
#include "ProgramPool.h"
#include "SystemInfo.h"
#include "ResourceImp.h"
#include "StResFileSaver.h"
#include "TestHost.h"

namespace {

// A host that adds nothing to the base's behaviour but what must be given.
class BareHost : public Host {
 public:
  void GetSource(int16_t, PixWorld&) override {}
  PixWorld GetDestination() override { return PixWorld(mDestination); }
  bool GetFieldRendering() const override { return fields; }
  // The name is a Pascal string, so a length byte of 0 makes it empty.
  void GetName(StringPtr name) override { name[0] = 0; }
  void LoadImage(int32_t, int16_t, PixWorld&) override {}
  RenderQuality GetQuality() override { return kQualityFull; }
  int16_t ReportError() override { return GetError(); }
  using Host::InitializeMP;
  // Public so that a test can flip the GetFieldRendering answer between two checks on the same
  // host.
  bool fields = false;
};

TEST(Host, NewHostDefaults) {
  BareHost host;
  EXPECT_EQ(host.GetPart(), 0);
  EXPECT_EQ(host.GetTotal(), 30);
  EXPECT_EQ(host.GetError(), 0);
  EXPECT_EQ(host.GetBankQueue(), nullptr);
  EXPECT_FALSE(host.GetDestFrame().HasPixels());
  EXPECT_EQ(host.GetAspectX(), 640.0f);
  EXPECT_EQ(host.GetAspectY(), 480.0f);
  EXPECT_EQ(host.GetFPS(), 29.97f);
  EXPECT_EQ(host.NumSources(), 2);
  EXPECT_TRUE(host.GetBottomUp());
  EXPECT_TRUE(host.CanLoadImage());
  EXPECT_TRUE(host.CanMP());
  EXPECT_FALSE(host.CanStopRendering());
  EXPECT_EQ(host.ProgressReport(0, 0), 0);
  EXPECT_FALSE(Host::AreCallbacksLoaded());
  // Starting from -1 lets the width check below show that a refused call leaves it unwritten.
  int32_t w = -1, h = -1;
  float fps = -1;
  EXPECT_FALSE(host.GetVideoSpecs(&w, &h, &fps));
  EXPECT_EQ(w, -1);
}

// For 720 x 576 the ratio is 0.8, and 0.8 x 1.3333334 gives 1.0666667. Comparing bits catches a
// change in the order or precision of the arithmetic that a tolerance would hide.
TEST(Host, PixelAspect) {
  // Computed in single precision: height / width x 1.3333334, bit for bit.
  struct Case {
    int16_t width, height;
    uint32_t bits;
    const char* shown;  // to 7 significant digits
  } cases[] = {{640, 480, 0x3F800000, "1"},
               {240, 180, 0x3F800000, "1"},
               {720, 480, 0x3F638E39, "0.8888889"},
               {720, 576, 0x3F888889, "1.066667"}};
  for (const Case& c : cases) {
    TestHost host;
    host.SetFrameSize(c.width, c.height, false);
    float aspect = host.GetPixelAspect();
    uint32_t bits;
    // Copying the bytes reads the float's bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, &aspect, 4);
    EXPECT_EQ(bits, c.bits) << c.width << " x " << c.height;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.7g", double(aspect));
    EXPECT_STREQ(shown, c.shown);
  }
}

TEST(Host, VideoSpecsTakePrecedenceOverThePreferences) {
  TestHost host;
  host.SetVideoSpecs(720, 576, 25.0f);
  EXPECT_EQ(host.GetAspectX(), 720.0f);
  EXPECT_EQ(host.GetAspectY(), 576.0f);
  EXPECT_EQ(host.GetFPS(), 25.0f);
  EXPECT_EQ(host.GetPixelAspect(), 1.0666667f);
  // The specs override what the host reports but are not written back into the preferences.
  EXPECT_EQ(host.GetPrefs().frameWidth, 640);
}

// InitPart holds the part within 0 to the total, both ends included: with a total of 10, -5
// becomes 0 and 13 becomes 10. Lowering the total pulls the part down too, so 25 becomes 10. A
// total of 0 is not taken over, and a refused SetTotal changes nothing.
TEST(Host, PartAndTotal) {
  BareHost host;
  host.InitTotal(0);
  EXPECT_EQ(host.GetTotal(), 30);
  host.InitPart(25);
  host.InitTotal(10);
  EXPECT_EQ(host.GetPart(), 10);
  host.InitPart(-5);
  EXPECT_EQ(host.GetPart(), 0);
  host.InitPart(host.GetTotal() + 3);
  EXPECT_EQ(host.GetPart(), host.GetTotal());
  // SetPart stores the part as it is.
  host.SetPart(77, 0);
  EXPECT_EQ(host.GetPart(), 77);
  EXPECT_FALSE(host.SetTotal(5));
  EXPECT_EQ(host.GetTotal(), 10);
}

TEST(Host, FieldOfThePart) {
  BareHost host;
  host.InitTotal(100);
  const bool field2[] = {false, true, false, true};
  for (int32_t part = 0; part < 4; ++part) {
    host.InitPart(part);
    EXPECT_EQ(host.IsField2(), field2[part]) << part;
    host.fields = false;
    EXPECT_EQ(host.GetFieldRenderMode(), kRenderFrames);
    host.fields = true;
    EXPECT_EQ(host.GetFieldRenderMode(), field2[part] ? kRenderField2 : kRenderField1);
  }
  // SetPart is needed here because InitPart would raise -3 to 0. Odd negative parts must count as
  // field 2 as well, and in C++ -3 % 2 is -1, so a parity test against 1 would miss them.
  host.SetPart(-3, 0);
  EXPECT_TRUE(host.IsField2());
}

TEST(Host, PoolFollowsThePreferenceAndParking) {
  ProgramPool::Shutdown();  // the pool is made for this host
  // Must come before InitializeMP, which sizes the pool from this count: 8 processors give 4
  // workers here.
  USystemInfo::OverrideProcessorCount(8);
  BareHost host;
  host.InitializeMP();
  BankQueue* pool = host.GetBankQueue();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetWorkerCount(), 4);
  host.InitializeMP();  // once only
  EXPECT_EQ(host.GetBankQueue(), pool);

  // The preference is consulted at each GetBankQueue call. Turning it off only withholds the pool,
  // and the same pointer returns when it is turned on again.
  host.GetPrefs().useWorkerPool = 0;
  EXPECT_EQ(host.GetBankQueue(), nullptr);
  host.GetPrefs().useWorkerPool = 1;
  EXPECT_EQ(host.GetBankQueue(), pool);

  host.HideBankQueue();
  EXPECT_EQ(host.GetBankQueue(), nullptr);
  // A second hide must not replace the parked pool with null, or the later show would have nothing
  // to bring back.
  host.HideBankQueue();
  host.InitializeMP();  // a parked pool still counts
  host.ShowBankQueue();
  EXPECT_EQ(host.GetBankQueue(), pool);
  // Likewise, a show with nothing parked must leave the current pool in place.
  host.ShowBankQueue();
  EXPECT_EQ(host.GetBankQueue(), pool);
}

TEST(Host, PoolWithoutMemoryThrowsAndLeavesNoPool) {
  ProgramPool::Shutdown();  // the pool is made for this host
  USystemInfo::OverrideProcessorCount(4);
  BareHost host;
  {
    // The faults last only for this block, so the second attempt below can get its memory.
    StMemoryFaults fail(0, 1);
    try {
      host.InitializeMP();
      // Reached only if nothing was thrown; without it a silent success would pass.
      ADD_FAILURE() << "no exception";
    } catch (const LException& e) {
      EXPECT_EQ(e.GetErrorCode(), memFullErr);
    }
  }
  EXPECT_EQ(host.GetBankQueue(), nullptr);
  // The failed attempt must not use up the once-only initialisation, or this call would return
  // without making a pool.
  host.InitializeMP();
  EXPECT_NE(host.GetBankQueue(), nullptr);
}

TEST(Host, NoPoolOnOneProcessor) {
  USystemInfo::OverrideProcessorCount(1);
  BareHost host;
  host.InitializeMP();
  // A null queue is a normal result, not an error, so code that uses the host has to cope without
  // workers.
  EXPECT_EQ(host.GetBankQueue(), nullptr);
}

TEST(Host, BaseAlertsShowOnlyTheMemoryAlert) {
  BareHost host;
  host.PostAlert(5);
  EXPECT_TRUE(Captured::Boxes().empty());
  host.PostMemoryAlert();
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Memory Allocation Failed!!!");
  EXPECT_EQ(boxes[0].caption, "Velko Travine Error");
  EXPECT_EQ(boxes[0].style, UINT(MB_OK | MB_ICONHAND));
  EXPECT_EQ(Captured::Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
}

TEST(Alerts, DoPostAlertFallsBackForAMissingItem) {
  DoPostAlert(5);
  // Item 99 has no text of its own, yet a box must still appear, carrying the fallback message.
  DoPostAlert(99);
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "These settings are not compatible with this version of Velko Travine.");
  EXPECT_EQ(boxes[1].text, "No resource string for this error");
  EXPECT_EQ(boxes[1].caption, "Velko Travine Error");
}

TEST(UserPrefs, Defaults) {
  UserPrefs p;
  // A fresh set of preferences already counts as dirty.
  EXPECT_EQ(p.dirty, 1);
  EXPECT_EQ(p.frameWidth, 640);
  EXPECT_EQ(p.frameHeight, 480);
  EXPECT_EQ(p.frameRate, 29.97f);
  EXPECT_EQ(p.useWorkerPool, 1);
  EXPECT_EQ(p.draftRendering, 0);
  EXPECT_EQ(p.askHostForDraft, 1);
  EXPECT_EQ(p.ntscSafe, 0);
  EXPECT_EQ(p.defaultInterpolation, 5);
  EXPECT_EQ(p.timeDisplay, 0);
  EXPECT_EQ(p.setUpQuality, 1);
  EXPECT_EQ(p.previewResolution, 4);
  EXPECT_EQ(p.sourceImageMode, 1);
  EXPECT_EQ(p.endOfPlayback, 2);
  EXPECT_EQ(p.playbackKeyFlag, 0);
  EXPECT_EQ(p.previewAt4By3, 1);
  EXPECT_EQ(p.treeShowsMask, 1);
  EXPECT_EQ(p.treeShowsParameters, 1);
}

class PrefsListener : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override {
    messages.push_back(message);
    // The parameter must point to a 16-bit preference id and may not be null. The value is copied
    // at once, so the pointer need not outlive the call.
    ids.push_back(*static_cast<int16_t*>(parameter));
  }
  std::vector<int32_t> messages;
  std::vector<int16_t> ids;
};

TEST(UserPrefs, EachAnnouncedChangeReachesTheListenersOnce) {
  UserPrefs p;
  PrefsListener listener;
  p.AddListener(&listener);
  p.setUpQuality = 2;
  p.SetPrefsDirty(1, kPrefSetUpQuality);
  p.previewResolution = 1;
  p.SetPrefsDirty(1, kPrefPreviewResolution);
  p.sourceImageMode = 2;
  p.SetPrefsDirty(1, kPrefSourceImageMode);
  EXPECT_EQ(listener.ids, (std::vector<int16_t>{18, 19, 20}));
  EXPECT_EQ(listener.messages, std::vector<int32_t>(3, int32_t(FourCC("Prfs"))));
  EXPECT_EQ(p.dirty, 1);
  // Clearing the flag announces nothing, which is why the listener still holds three ids
  // afterwards.
  p.SetPrefsDirty(0, 0);
  EXPECT_EQ(p.dirty, 0);
  EXPECT_EQ(listener.ids.size(), 3u);
}

TEST(TestHost, WorkersQualityFieldsAndFrame) {
  TestHost host;
  EXPECT_EQ(host.GetBankQueue(), nullptr);
  for (int32_t workers : {1, 2, 4}) {
    host.SetWorkers(workers);
    ASSERT_NE(host.GetBankQueue(), nullptr);
    EXPECT_EQ(host.GetWorkers(), workers);
  }
  host.UsePool(false);
  EXPECT_EQ(host.GetBankQueue(), nullptr);
  host.UsePool(true);
  EXPECT_NE(host.GetBankQueue(), nullptr);
  host.SetWorkers(0);
  EXPECT_EQ(host.GetBankQueue(), nullptr);

  host.SetQuality(kQualityDraft);
  EXPECT_EQ(host.GetQuality(), kQualityDraft);
  host.SetFieldRenderMode(kRenderField2);
  EXPECT_EQ(host.GetFieldRenderMode(), kRenderField2);
  host.SetFieldRenderMode(kRenderField1);
  // Part 1 would be field 2 by parity, but a mode set explicitly wins. SetFieldRendering(true)
  // then goes back to deriving the field from the part.
  host.InitPart(1);
  EXPECT_EQ(host.GetFieldRenderMode(), kRenderField1);
  host.SetFieldRendering(true);
  EXPECT_EQ(host.GetFieldRenderMode(), kRenderField2);
  host.SetFieldRenderMode(kRenderFrames);
  EXPECT_FALSE(host.GetFieldRendering());

  host.SetFrameSize(720, 480);
  host.SetFrameRate(25.0f);
  EXPECT_EQ(host.GetAspectX(), 720.0f);
  EXPECT_EQ(host.GetFPS(), 25.0f);
  ShortRect box = host.GetDestFrame().Box();
  EXPECT_EQ(box.right - box.left, 720);
  EXPECT_EQ(box.bottom - box.top, 480);
  // Equal base addresses show that the destination is another view of the frame's pixels, not a
  // copy.
  EXPECT_EQ(host.GetDestination().GetBaseAddr(), host.GetDestFrame().GetBaseAddr());
  Str255 name;
  host.GetName(name);
  // The length is in byte 0 and the text starts at byte 1, so the string is built from a pointer
  // and a count.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Test Host");
}

TEST(TestHost, StopsAfterNPollsAndCapturesAlerts) {
  TestHost host;
  // Two polls may pass and the third asks to stop; that stopping poll is counted too, giving 3. A
  // limit of -1 lets rendering run on.
  host.SetStopAfter(2);
  EXPECT_EQ(host.ProgressReport(0, 0), 0);
  EXPECT_EQ(host.ProgressReport(0, 0), 0);
  EXPECT_NE(host.ProgressReport(0, 0), 0);
  EXPECT_EQ(host.GetProgressPolls(), 3);
  host.SetStopAfter(-1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(host.ProgressReport(0, 0), 0);

  host.PostAlert(5);
  host.PostMemoryAlert();
  host.PostMemoryAlert();
  // The memory alert is recorded as 3. Unlike the base class, this host keeps alerts in a list and
  // opens no box.
  EXPECT_EQ(host.GetAlerts(), (std::vector<int16_t>{5, 3, 3}));
  EXPECT_EQ(host.CountAlerts(3), 2);
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(TestHost, Sources) {
  TestHost host;
  PixWorld source(ShortRect{0, 0, 4, 6});
  host.SetSource(1, source);
  PixWorld view;
  host.GetSource(1, view);
  EXPECT_EQ(view.GetBaseAddr(), source.GetBaseAddr());
  PixWorld loaded;
  host.LoadImage(12, 1, loaded);
  EXPECT_EQ(loaded.GetBaseAddr(), source.GetBaseAddr());
  // Source 0 was not set, so the view, which still refers to source 1's pixels, has to be emptied.
  host.GetSource(0, view);
  EXPECT_FALSE(view.HasPixels());
}

}  // namespace

namespace {

TEST(StResFileSaver, SwitchesAndRestoresTheResourceModule) {
  HINSTANCE original = GetResourceInstance();
  // kernel32 is loaded in every Windows process, so this gives a valid second module without
  // loading one or owing a release.
  HINSTANCE other = GetModuleHandleA("kernel32.dll");
  ASSERT_NE(other, original);
  {
    StResFileSaver outer(other);
    EXPECT_EQ(GetResourceInstance(), other);
    {
      // The savers nest: the inner one has to put back the module current when it was made,
      // undoing the null set below, and the outer one then restores the original.
      StResFileSaver inner;
      SetResourceInstance(nullptr);
    }
    EXPECT_EQ(GetResourceInstance(), other);
  }
  EXPECT_EQ(GetResourceInstance(), original);
}

}  // namespace
