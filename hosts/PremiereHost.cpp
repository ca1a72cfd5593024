/*
 * Runs the editor for a host that passes an effect record, and for a stand-alone program that
 * builds such a record itself. The constructor copies the record's fields once, so later changes
 * to the record are not seen. Sources 0 and 1 come from the record's own frames, while higher ones
 * are requested through the host's callback into a world sized like the destination. The
 * stand-alone path zero-fills its record, so it has no frames and no callback, and image requests
 * there return without calling anything.
 */
#include "PremiereHost.h"

#include <cstring>
#include <new>
#include <string>

#include "Alerts.h"
#include "EffectContext.h"
#include "MemoryMgr.h"
#include "ModelUtilities.h"
#include "PixWorld.h"
#include "ResourceImp.h"
#include "XCallLock.h"
#include "XThreadActivity.h"

namespace {
constexpr int16_t kHostNameList = 423;
constexpr int16_t kPremiereName = 1, kStandAloneName = 4;
constexpr int16_t kSaveSettingsQuestion = 1;
constexpr int16_t kMaxSources = 99;
// Keeps the low 14 bits, because the top two bits of a row-bytes value can be flags: 0x83C0
// becomes 0x03C0, 960 bytes, or 240 pixels of 4 bytes.
constexpr int32_t kRowBytesMask = 0x3FFF;
constexpr int32_t kStandAloneDuration = 30;
constexpr uint32_t kSourcesResourceType = FourCC("VYPf");
constexpr int16_t kSourcesResourceID = 2;

// A handle is a pointer to a pointer, and either level may be null; both cases give null here.
const PPix* Frame(PPixHand hand) { return hand != nullptr && *hand != nullptr ? *hand : nullptr; }
}  // namespace

// ---------------------------------------------------------------------------
// The effect-record host

PremiereHost::PremiereHost(int16_t selector, EffectHandle record, bool)
    : EditorHost(),
      mSettings(nullptr),
      mSource1(nullptr),
      mSource2(nullptr),
      mDestination(nullptr),
      mCallbackData(0),
      mFrameCallback(nullptr),
      mFilterCallback(nullptr),
      mSelector(selector),
      mFieldFlags(0),
      mNumSources(2),
      mCallbackMode(kFrameCallbackMode),
      mExchangeSources(false),
      mParent(nullptr) {
  // Both levels of the handle are followed unchecked, so the caller must pass a filled record.
  const EffectRecord& r = **record;
  mSettings = r.settings;
  mSource1 = r.source1;
  mSource2 = r.source2;
  mDestination = r.destination;
  mCallbackData = r.callbackData;
  mFrameCallback = r.callback;
  mFieldFlags = r.fieldFlags;
  mExchangeSources = r.exchangeSources != 0;
  InitTotal(r.total);
  InitPart(r.part);
  mParent = CacheParentWnd();
}

PremiereHost::~PremiereHost() = default;

HWND PremiereHost::CacheParentWnd() {
  // Windows answers with the active window of the calling thread only, so the host has to be
  // constructed on the thread that owns that window.
  HWND active = GetActiveWindow();
  if (active == nullptr) return nullptr;
  HWND popup = GetLastActivePopup(active);
  return popup != nullptr ? popup : active;
}

bool PremiereHost::CanLoadImage() {
  return (mCallbackMode == kFrameCallbackMode && mFrameCallback != nullptr) ||
         (mCallbackMode == kFilterCallbackMode && mFilterCallback != nullptr);
}

void PremiereHost::GetName(StringPtr name) { GetIndString(name, kHostNameList, kPremiereName); }

void PremiereHost::SetWorldOverPPix(PixWorld& world, const PPix& frame) {
  // Width is third minus first and height second minus fourth, so the order of the vertical edges
  // sets the sign: bounds 0, 180, 240, 0 give 240 by 180, and 0, 0, 240, 180 give 240 by -180.
  int32_t width = frame.bounds[2] - frame.bounds[0];
  int32_t height = frame.bounds[1] - frame.bounds[3];
  world.SetContent(int16_t(width), int16_t(height), int16_t(frame.rowBytes & kRowBytesMask), frame.pixels);
}

void PremiereHost::GetSource(int16_t n, PixWorld& world) {
  if (n == 0 || n == 1) {
    if (const PPix* frame = Frame(n == 0 ? mSource1 : mSource2)) SetWorldOverPPix(world, *frame);
    return;
  }
  // With the default of two sources nothing passes this test; the world is then left as it was.
  if (n < 2 || n >= mNumSources) return;
  const PPix* destination = Frame(mDestination);
  if (destination == nullptr) return;
  // The frame's bounds run left, top, right, bottom, but ShortRect takes top, left, bottom, right,
  // hence the crossed indices.
  ShortRect r{int16_t(destination->bounds[1]), int16_t(destination->bounds[0]), int16_t(destination->bounds[3]),
              int16_t(destination->bounds[2])};
  if (world.Size(r))
    LoadImage(GetPart(), n, world);
  else
    PostMemoryAlert();
}

PixWorld PremiereHost::GetDestination() {
  PixWorld world;
  if (const PPix* frame = Frame(mDestination)) SetWorldOverPPix(world, *frame);
  return world;
}

void PremiereHost::LoadImage(int32_t time, int16_t n, PixWorld& world) {
  if (!CanLoadImage()) return;
  // The swap applies only during set-up and comes before the clamp, so it works on the number the
  // caller asked for.
  if (IsSetUp() && mExchangeSources) {
    if (n == 0) {
      n = 1;
    } else if (n == 1) {
      n = 0;
    }
  }
  // Out-of-range requests get the last source or frame: with 2 sources, 5 becomes 1, and with a
  // total of 30, time 30 becomes 29.
  if (n >= mNumSources) n = int16_t(mNumSources - 1);
  if (time >= GetTotal()) time = GetTotal() - 1;
  const ShortRect& box = world.GetBounds();
  // Passed apart from the frame, so the callback still learns the wanted rectangle when the world
  // has no pixels and the frame's own bounds are zero.
  PremiereRect bounds{box.left, box.top, box.right, box.bottom};
  PPix frame;
  std::memset(&frame, 0, sizeof frame);
  if (world.HasPixels()) {
    frame.bounds[0] = box.left;
    frame.bounds[1] = box.top;
    frame.bounds[2] = box.right;
    frame.bounds[3] = box.bottom;
    frame.rowBytes = world.GetRowBytes();
    frame.bitsPerPixel = 32;
    frame.pixels = world.GetBaseAddr();
  }
  PPix* framePointer = &frame;
  // Both levels live on this stack frame, so the handle is good only until LoadImage returns.
  PPixHand hand = &framePointer;
  if (mCallbackMode == kFrameCallbackMode) {
    TransitionCallback(time, n, &hand, &bounds);
  } else if (mCallbackMode == kFilterCallbackMode) {
    FilterCallback(time, &hand, &bounds);
  }
  // Read back through the handle, so a frame the callback put in place of the local one is the one
  // used.
  if (const PPix* answer = Frame(hand)) SetWorldOverPPix(world, *answer);
}

void PremiereHost::TransitionCallback(int32_t time, int16_t n, PPixHand* frame, PremiereRect* bounds) {
  if (mFrameCallback == nullptr) return;
  try {
    // A set-up may begin while a render waits on the host, which is why the call goes through
    // CallHostBack. Whatever it throws ends here, and the caller carries on with the frame as it
    // stands.
    CallHostBack([&] { mFrameCallback(time, n, frame, bounds, mCallbackData); });
  } catch (...) {
  }
}

void PremiereHost::FilterCallback(int32_t time, PPixHand* frame, PremiereRect* bounds) {
  if (mFilterCallback == nullptr) return;
  try {
    // The filter form takes no source number, so the one given to LoadImage plays no part.
    CallHostBack([&] { mFilterCallback(time, frame, bounds, mCallbackData); });
  } catch (...) {
  }
}

void PremiereHost::EnterModal() {
  EditorHost::EnterModal();
  if (HWND window = Parent()) {
    // The host's window may be another thread's.
    const XThreadActivity::StUnlockedCall call(XThreadActivity::CalleeOf(window), StCallUnlocked::kShowNotices);
    // Stops the host's window from painting until ExitModal turns it on again; the two messages
    // must stay paired.
    SendMessageA(window, WM_SETREDRAW, FALSE, 0);
  }
}

void PremiereHost::ExitModal() {
  // EditorHost::Run can come here a second time when something throws after its first ExitModal,
  // and this test keeps redraw from being switched on without a matching switch-off.
  if (!IsModal()) return;
  EditorHost::ExitModal();
  if (HWND window = Parent()) {
    const XThreadActivity::StUnlockedCall call(XThreadActivity::CalleeOf(window), StCallUnlocked::kShowNotices);
    SendMessageA(window, WM_SETREDRAW, TRUE, 0);
    // Turning redraw back on paints nothing by itself, so the whole window is marked for
    // repainting, background included.
    InvalidateRect(window, nullptr, TRUE);
  }
}

// ---------------------------------------------------------------------------
// The stand-alone host

TweenorHost::TweenorHost(int16_t selector, EffectHandle record) : PremiereHost(selector, record, false) {
  // A nonzero profile value wins; otherwise the resource is tried, and with neither the base
  // class's 2 stays.
  int32_t n = int32_t(GetPrivateProfileIntA("Tweenor", "NumSources", 0, kProfileFile));
  if (n != 0) {
    mNumSources = int16_t(n);
  } else if (Handle resource = DefaultResource::GetContent(kSourcesResourceType, kSourcesResourceID)) {
    if (GetHandleSize(resource) >= 2) {
      // The block is locked while a raw pointer into it is in use. The count is stored big-endian:
      // bytes 0 and 3 mean 3.
      HLock(resource);
      const auto* bytes = reinterpret_cast<const uint8_t*>(*resource);
      mNumSources = int16_t(uint16_t(bytes[0] << 8 | bytes[1]));
      HUnlock(resource);
    }
    DisposeHandle(resource);
  }
  if (mNumSources > kMaxSources) mNumSources = kMaxSources;
}

bool TweenorHost::SetTotal(int32_t frames) {
  InitTotal(frames);
  return true;
}

void TweenorHost::GetName(StringPtr name) { GetIndString(name, kHostNameList, kStandAloneName); }

bool TweenorHost::CanQuit(EffectContext* context, HWND window) {
  if (!sSettingsDirty) return true;
  unsigned char cancelled = 0;
  unsigned char yes = YesNoOrCancel(window, kSaveSettingsQuestion, cancelled);
  // Only a cancelled question holds the quit back; answering no lets it go ahead without saving.
  if (cancelled) return false;
  if (yes && context != nullptr) context->SaveSettingsToFile(window, true);
  return true;
}

// ---------------------------------------------------------------------------
// The start-up

int16_t KeyFrameEffect(int16_t selector, EffectHandle record, bool* closedByTheUser) {
  // Made outside the try, so an exception from the constructor goes to the caller without the
  // memory alert.
  TweenorHost host(selector, record);
  int16_t result = 0;
  try {
    result = host.Run();
  } catch (...) {
    DoPostMemoryAlert();
  }
  if (closedByTheUser != nullptr) *closedByTheUser = host.ClosedByTheUser();
  return result;
}

namespace {
// The line that says the user closed the browser, on the standard output
// when there is one (a process started from a shell under Wine has the
// shell's; one started from a window, none).
void TellTheBrowserClosed() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const std::string line = std::string(kBrowserClosedLine) + "\n";
  // WriteFile needs somewhere to put the count when no overlapped structure is given, even though
  // it goes unused.
  DWORD written = 0;
  WriteFile(out, line.data(), DWORD(line.size()), &written, nullptr);
}
}  // namespace

int StandAloneMain(HINSTANCE instance) {
  try {
    // Set before the host is made, because its constructor may already load a resource.
    SetApplicationInstance(instance);
    SetResourceInstance(instance);
    // The record is zero-filled; a scratch block nothing reads hangs off it.
    uint8_t scratch[64] = {0};
    EffectRecord* record = new EffectRecord;
    std::memset(record, 0, sizeof *record);
    record->total = kStandAloneDuration;
    record->scratch = scratch;
    record->reserved5 = kStandAloneDuration;
    int16_t result = 0;
    bool closed = false;
    try {
      result = KeyFrameEffect(PremiereHost::kSetUp, &record, &closed);
    } catch (...) {
      // Freed here because the rethrow skips the delete below; the outer handler then answers 0.
      delete record;
      throw;
    }
    delete record;
    if (closed) TellTheBrowserClosed();
    return int(result);
  } catch (...) {
    return 0;
  }
}
