#include "EditorHost.h"

#include <cstring>

#include "Alerts.h"
#include "EffectContext.h"
#include "MemoryMgr.h"
#include "SafeConvert.h"
#include "SettingsStream.h"
#include "XCallLock.h"
#include "XThreadActivity.h"

int16_t sError = 0;

namespace {
// Item 4 of the question list: "Save effect settings with host?"
const int16_t kSaveWithHostQuestion = 4;
}  // namespace

bool EditorHost::sHostNeedsUpdate = false;
EditorHost::SetupRunner EditorHost::sDoSetup = nullptr;
void (*EditorHost::sForgetEndedSetUp)() = nullptr;

namespace {
// A reported size as a 16-bit preference: through single precision,
// truncated, held inside the 16-bit range.
int16_t PrefSize(int32_t size) {
  int32_t v = TruncToInt32(float(size));
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return int16_t(v);
}
}  // namespace

EditorHost::EditorHost() : mParentWasEnabled(false), mEditResult(1), mModal(false), mDrewInPlaceOfSettings(false) {}

EditorHost::~EditorHost() = default;

bool EditorHost::CanSetCTI() { return false; }
bool EditorHost::CanGetCTI() { return false; }
bool EditorHost::CanDisplay() { return false; }
bool EditorHost::CanGetStartTime() { return false; }
bool EditorHost::SupportDragAndDrop() { return true; }
bool EditorHost::SetCTI(int32_t) { return false; }
bool EditorHost::GetCTI(int32_t*) { return false; }
bool EditorHost::Display(PixWorld&) { return false; }
bool EditorHost::IsBottomUp() { return true; }
int32_t EditorHost::GetStartTime() { return 0; }
void EditorHost::UpdateWindows() {}
void EditorHost::SavePrefs() {}

TimeCodeType EditorHost::GetTimeCodeType() {
  return TruncToInt32(GetFPS()) == 25 ? kTimeCode25 : kTimeCodeOther;
}

DisplayTime EditorHost::GetTimeView() { return DisplayTime(mPrefs.timeDisplay & 0xFF); }

EditorHost::StHostCode::StHostCode(const EditorHost& host) : mHost(host) {
  if (mHost.mRenderCounters != nullptr) mHost.mRenderCounters->GiveBack();
}

EditorHost::StHostCode::~StHostCode() {
  if (mHost.mRenderCounters != nullptr) mHost.mRenderCounters->Keep();
}

void EditorHost::EnterModal() {
  // The host's window and the capture's may be another thread's: the
  // messages sent to them are answered with the program's lock let go (that
  // thread may be waiting for it, or answer only once a thread of its own
  // has had it).
  HWND parent = Parent();
  const bool disables = parent != nullptr && IsWindow(parent);
  const XThreadActivity::StUnlockedCall call(disables ? XThreadActivity::CalleeOf(parent) : 0,
                                             StCallUnlocked::kShowNotices);
  if (disables) {
    // EnableWindow answers non-zero when the window was disabled already.
    mParentWasEnabled = !EnableWindow(parent, FALSE);
    mModal = true;
  }
  HWND capture = GetCapture();
  if (capture != nullptr) {
    const XThreadActivity::StCallingOut out(XThreadActivity::CalleeOf(capture));
    SendMessageA(capture, WM_CANCELMODE, 0, 0);
  }
}

void EditorHost::ExitModal() {
  if (!mModal) return;
  mModal = false;
  EnableHostWindow(Parent(), mParentWasEnabled);
}

void EditorHost::EnableHostWindow(HWND window, bool enabled) {
  if (window == nullptr || !IsWindow(window)) return;
  const XThreadActivity::StUnlockedCall call(XThreadActivity::CalleeOf(window), StCallUnlocked::kShowNotices);
  EnableWindow(window, enabled ? TRUE : FALSE);
}

bool EditorHost::WriteBack(EffectContext* context) {
  if (!sHostNeedsUpdate) return true;
  // The record goes into a handle of its own first, so that a refusal leaves
  // the host's handle as it was.
  Handle fresh = nullptr;
  OSErr err;
  {
    StreamOutHandle<BigEndian> stream(fresh, 512);
    // The root record, through the node: the render path stays out of
    // programs that only need a host.
    static_cast<const RenderTreeNode*>(context)->Write(stream);
    err = stream.Close();
  }
  Handle& held = GetWriteHandle();
  if (err == noErr && held != nullptr) {
    // The host keeps its own handle: the bytes are copied into it.
    int32_t size = GetHandleSize(fresh);
    SetHandleSize(held, size);
    err = MemError();
    if (err == noErr && (*held == nullptr) != (size == 0)) err = memFullErr;
    if (err == noErr && size > 0) std::memcpy(*held, *fresh, size_t(size));
    DisposeHandle(fresh);
    fresh = nullptr;
  } else if (err == noErr) {
    held = fresh;
    fresh = nullptr;
  }
  if (fresh != nullptr) DisposeHandle(fresh);
  if (err != noErr) {
    PostMemoryAlert();
    return false;
  }
  mEditResult = 0;
  sHostNeedsUpdate = false;
  SettingsWrittenBack();
  return true;
}

bool EditorHost::CanApply(EffectContext* context, HWND) {
  if (!WriteBack(context)) return false;
  ExitModal();
  return true;
}

bool EditorHost::CanQuit(EffectContext* context, HWND window) {
  if (sHostNeedsUpdate) {
    unsigned char cancelled = 0;
    unsigned char yes = YesNoOrCancel(window, kSaveWithHostQuestion, cancelled);
    if (cancelled) return false;
    if (yes && !WriteBack(context)) return false;
  }
  ExitModal();
  return true;
}

bool EditorHost::CanCancel(EffectContext*, HWND) {
  ExitModal();
  return true;
}

void EditorHost::LoadPrefs() {
  mPrefs.sourceImageMode = CanLoadImage() ? 2 : 0;
  mPrefs.SetPrefsDirty(1, kPrefSourceImageMode);
  int32_t width = 0, height = 0;
  float fps = 0;
  if (CanGetVideoSpecs() && GetVideoSpecs(&width, &height, &fps)) {
    mPrefs.frameWidth = PrefSize(width);
    mPrefs.SetPrefsDirty(1, kPrefFrameWidth);
    mPrefs.frameHeight = PrefSize(height);
    mPrefs.SetPrefsDirty(1, kPrefFrameHeight);
    mPrefs.frameRate = fps;
    mPrefs.SetPrefsDirty(1, kPrefFrameRate);
  }
  mPrefs.SetPrefsDirty(0, 0);
}

RenderQuality EditorHost::GetQuality() {
  if (IsSetUp()) return RenderQuality(mPrefs.setUpQuality & 0xFF);
  if (mPrefs.askHostForDraft && CanTellDraftMode()) return IsDraftMode() ? kQualityDraft : kQualityFull;
  return mPrefs.draftRendering ? kQualityDraft : kQualityFull;
}

int16_t EditorHost::AlertFor(int16_t error) {
  if (error == memFullErr) return kMemoryAlert;
  if (error == ioErr) return kSettingsIncompatibleAlert;
  return kBadHandleAlert;
}

int16_t EditorHost::ReportError() {
  const int16_t error = GetError();
  if (error != noErr) PostAlert(AlertFor(error));
  return error;
}

bool EditorHost::ShowAlert(int16_t n) const {
  if (!IsSetUp() || GetError() != 0) return false;
  DoPostAlert(n);
  return true;
}

void EditorHost::PostFileAlert(int16_t n, ConstStringPtr fileName) const {
  if (!IsSetUp() || EatFileAlerts::sQuietFileAlerts > 0) return;
  DoPostFileAlert(n, fileName);
  CountAlertShown();
}
