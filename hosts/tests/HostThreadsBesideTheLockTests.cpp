// A host's threads calling the loaded program while they send each other
// messages: the engine serves one call at a time, and no host thread is
// ever kept waiting for a thread that cannot take its turn. Real windows on
// several threads; every wait is bounded and fails the test when it runs
// out, so a deadlock is a failure, not a hang.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "BaseMedia.h"
#include "Channel.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "EffectRecords.h"
#include "EffectTrackList.h"
#include "PremiereHost.h"
#include "ProgramFiles.h"
#include "RenderCalls.h"
#include "RenderTreeNode.h"
#include "SettingsStream.h"
#include "XCallLock.h"

namespace {

// A viewer's wait for the render thread's next two frames. Measured here
// (8 processors, lightly loaded): at most 1 ms over six runs; held to two
// processors that two busy loops kept busy as well: 17-20 ms over three.
// A second is fifty times the loaded figure, room for a slower machine of
// two cores under a full test run, and still fails a wait that the lock
// does not let through at once (a frame of the render thread's is a few
// milliseconds).
constexpr DWORD kViewerBound = 1000;
// How long a message is given to be answered.
constexpr DWORD kAnswerBound = 30000;

constexpr UINT kShowNextFrames = WM_APP + 7;

// What the viewer window of the host's interface thread waits for.
struct Viewer {
  std::atomic<int64_t>* frames = nullptr;
  std::atomic<ULONGLONG> longestWait{0};
};
Viewer* gViewer = nullptr;

// The host's viewer shows the frame its render thread makes next: asked
// to, it waits for the render thread's next two frames. 1 when they came,
// 0 when the wait ran out.
LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kShowNextFrames && gViewer != nullptr) {
    const int64_t start = gViewer->frames->load();
    const ULONGLONG began = GetTickCount64();
    while (gViewer->frames->load() < start + 2) {
      if (GetTickCount64() - began > kViewerBound) return 0;
      Sleep(1);
    }
    const ULONGLONG waited = GetTickCount64() - began;
    if (waited > gViewer->longestWait.load()) gViewer->longestWait = waited;
    return 1;
  }
  return DefWindowProcA(window, message, w, l);
}

HWND MakeViewerWindow() {
  WNDCLASSA known = {};
  if (GetClassInfoA(GetModuleHandleA(nullptr), "VKX:ViewerWindow", &known) == 0) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &ViewerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VKX:ViewerWindow";
    RegisterClassA(&wc);
  }
  return CreateWindowA("VKX:ViewerWindow", "Viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150, nullptr,
                       nullptr, GetModuleHandleA(nullptr), nullptr);
}

// A host renders 720 x 480 frames back to back on its render thread; its
// interface thread calls the program in a loop (small calls), handling its
// messages between them; a third thread sends the interface thread's viewer
// window a message every few milliseconds, whose procedure waits for the
// render thread's next two frames. The interface thread waits for the
// program's lock while the procedure runs inside its wait: the render
// thread's next call goes in regardless, every wait of the viewer ends with
// its frames, and every frame is right.
TEST(HostThreadsBesideTheLock, AViewerWaitingForTheRenderThreadsNextFramesIsAnswered) {
  HMODULE module = nullptr;
  const FunctionControlFn control = LoadProgram(module);
  ASSERT_NE(control, nullptr);
  YUY2RenderCall alone(720, 480, 0, 10, YUY2Ramp(720, 480, 7, 0), YUY2Ramp(720, 480, 13, 5));
  ASSERT_EQ(alone.RenderThrough(control), 1);
  const std::vector<uint8_t> expected = alone.out;

  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> wrongFrames{0}, refused{0};
  std::atomic<bool> stop{false};
  Viewer viewer;
  viewer.frames = &frames;
  gViewer = &viewer;

  std::thread render([&] {
    YUY2RenderCall call(720, 480, 0, 10, YUY2Ramp(720, 480, 7, 0), YUY2Ramp(720, 480, 13, 5));
    while (!stop.load()) {
      if (call.RenderThrough(control) != 1) ++refused;
      else if (call.out != expected) ++wrongFrames;
      ++frames;
    }
  });
  std::atomic<HWND> viewerWindow{nullptr};
  std::atomic<int64_t> smallCalls{0};
  std::thread ui([&] {
    viewerWindow = MakeViewerWindow();
    char name[256] = {0};
    while (!stop.load()) {
      if (control(0, smallCalls.load() % 2 == 0 ? 10 : 1, name) == 0) ++refused;
      ++smallCalls;
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
    DestroyWindow(viewerWindow.load());
  });
  const ULONGLONG until = GetTickCount64() + kAnswerBound;
  while (viewerWindow.load() == nullptr && GetTickCount64() < until) Sleep(1);
  ASSERT_NE(viewerWindow.load(), nullptr);

  constexpr int kMessages = 40;
  int answered = 0;
  for (int i = 0; i < kMessages; ++i) {
    DWORD_PTR shown = 0;
    const LRESULT sent =
        SendMessageTimeoutA(viewerWindow.load(), kShowNextFrames, 0, 0, SMTO_NORMAL, kAnswerBound, &shown);
    if (sent == 0 || shown != 1) break;
    ++answered;
    Sleep(3);
  }
  stop = true;
  render.join();
  ui.join();
  gViewer = nullptr;
  EXPECT_EQ(answered, kMessages) << "the viewer's wait for the render thread's frames ran out after " << answered
                                 << " messages; the render thread rendered " << frames.load() << " frames";
  EXPECT_GE(frames.load(), 2 * answered);
  EXPECT_GT(smallCalls.load(), 0);
  EXPECT_EQ(wrongFrames.load(), 0);
  EXPECT_EQ(refused.load(), 0);
  std::printf("[          ] %lld frames, %lld small calls, longest viewer wait %llu ms\n",
              static_cast<long long>(frames.load()), static_cast<long long>(smallCalls.load()),
              static_cast<unsigned long long>(viewer.longestWait.load()));
}

// A frame of the record's of width x height, every pixel `fill`.
struct RecordFrame : FrameFixture {
  RecordFrame(int32_t width, int32_t height, uint32_t fill) : FrameFixture(width, height, width * 4) {
    std::fill(pixels.begin(), pixels.end(), fill);
  }
};

// The default effect with its first track's face showing the third source,
// as the settings of a record.
Handle ThirdSourceSettings() {
  RecordFrame one(160, 120, 0), two(160, 120, 0);
  EffectRecord record = {};
  record.total = 30;
  record.source1 = one.Handle();
  record.source2 = two.Handle();
  EffectRecord* pointer = &record;
  TweenorHost host(PremiereHost::kExecute, &pointer);
  EffectContext context(&host, true);
  EffectTrack* track = static_cast<EffectTrack*>(context.GetTrackList()->GetBaseTrack(1));
  if (track == nullptr || track->GetChannelList().GetChannel(1) == nullptr) return nullptr;
  track->GetChannelList().GetChannel(1)->GetMediaNode()->SetMedia(
      BaseMedia::Register(new HostMedia(&context, 2, kKeepAlpha)));
  Handle settings = nullptr;
  StreamOutHandle<BigEndian> stream(settings, 512);
  static_cast<const RenderTreeNode&>(context).Write(stream);
  if (stream.Close() != noErr) return nullptr;
  return settings;
}

// What the frame callback does when it is asked for the third source.
std::function<void()> gOnThirdSource;

int16_t ThirdSourceCallback(int32_t, int16_t n, PPixHand* frame, PremiereRect*, int32_t) {
  if (n == 2 && gOnThirdSource) gOnThirdSource();
  const PPix& f = ***frame;
  for (int32_t y = 0; y < f.bounds[3] - f.bounds[1]; ++y)
    for (int32_t x = 0; x < f.bounds[2] - f.bounds[0]; ++x)
      static_cast<uint32_t*>(static_cast<void*>(static_cast<char*>(f.pixels) + y * f.rowBytes))[x] =
          0xFF000000u | uint32_t(x * 3) << 16 | uint32_t(y * 2) << 8 | uint32_t(n * 60);
  return 0;
}

// A render of the effect record through the stand-alone host, as a call of
// its own: the frame it draws.
std::vector<uint32_t> RenderThirdSource(Handle settings) {
  RecordFrame one(160, 120, 0xFF204060u), two(160, 120, 0xFF806040u), out(160, 120, 0);
  EffectRecord record = {};
  record.settings = settings;
  record.total = 30;
  record.part = 12;
  record.source1 = one.Handle();
  record.source2 = two.Handle();
  record.destination = out.Handle();
  record.callback = &ThirdSourceCallback;
  EffectRecord* pointer = &record;
  StCallLock call;
  TweenorHost host(PremiereHost::kExecute, &pointer);
  host.Run();
  return out.pixels;
}

// A render asks the host for a third source through its frame callback,
// and the host's callback waits for another of its threads to render
// through the program: the render lets the program's lock go while the
// host's code runs, so both are answered, and each frame is what it is
// when rendered alone.
TEST(HostThreadsBesideTheLock, ARenderWhoseFrameCallbackWaitsForAnotherThreadsRenderIsAnswered) {
  StNumSources sources("3");
  Handle settings = ThirdSourceSettings();
  ASSERT_NE(settings, nullptr);
  SmallRenderCall alone(12);
  ASSERT_EQ(alone.RenderThrough(&RexEditExportCall), 1);
  const std::vector<uint8_t> otherExpected = alone.out;
  const std::vector<uint32_t> expected = RenderThirdSource(settings);

  // Shared with the other thread, which outlives the test should it be
  // stuck behind the render.
  struct Other {
    SmallRenderCall call{12};
    std::atomic<int32_t> answer{-1};
  };
  const std::shared_ptr<Other> other = std::make_shared<Other>();
  std::atomic<int32_t> callbacks{0};
  gOnThirdSource = [&] {
    ++callbacks;
    std::thread thread([other] { other->answer = other->call.RenderThrough(&RexEditExportCall); });
    const ULONGLONG until = GetTickCount64() + kAnswerBound;
    while (other->answer.load() < 0 && GetTickCount64() < until) Sleep(1);
    if (other->answer.load() < 0) {
      thread.detach();
      return;
    }
    thread.join();
  };
  const std::vector<uint32_t> drawn = RenderThirdSource(settings);
  gOnThirdSource = nullptr;
  DisposeHandle(settings);
  EXPECT_GT(callbacks.load(), 0) << "the render never asked for the third source";
  EXPECT_EQ(other->answer.load(), 1) << "the other thread's render was not answered while the host's code ran";
  EXPECT_TRUE(other->call.out == otherExpected);
  EXPECT_TRUE(drawn == expected);
}

}  // namespace
