/*
 * Stands in for the host application in tests: setters store settings, sources and a destination,
 * and the overridden host calls answer from them or, where a setting is unset, from the base
 * class. What the code under test reports, such as frame totals and alerts, is recorded for the
 * test to read afterwards. Worker pools are either made and owned here or borrowed, and choosing
 * one drops the other.
 */
#include "TestHost.h"

#include <cstring>

#include "AllocationHooks.h"
#include "BankQueue.h"
#include "MemoryMgr.h"

TestHost::TestHost()
    : mQuality(-1),
      mFieldRendering(false),
      mForcedField(kRenderFrames),
      mSpecWidth(0),
      mSpecHeight(0),
      mSpecFps(0),
      mStopAfter(-1),
      mPolls(0),
      mRequest(kExecute),
      mReadHandle(nullptr),
      mWriteHandle(nullptr),
      mRenderOpaque(false),
      mParent(nullptr),
      mNumSources(2) {}

TestHost::~TestHost() {
  if (mWriteHandle != nullptr) DisposeHandle(mWriteHandle);
}

// Ownership passes to the caller; clearing the member keeps the destructor from disposing of the
// handle a second time.
Handle TestHost::TakeWriteHandle() {
  Handle h = mWriteHandle;
  mWriteHandle = nullptr;
  return h;
}

// The host's records of what it was told stand for the host application's
// own: their room is never refused.
bool TestHost::SetTotal(int32_t frames) {
  StTestAllocations records;
  mTotalsSet.push_back(frames);
  return false;
}

// A negative stored quality, as the constructor sets it, means the base class decides; 0 counts as
// a chosen quality.
RenderQuality TestHost::GetQuality() {
  return mQuality >= 0 ? mQuality : EditorHost::GetQuality();
}

void TestHost::SetWorkers(int32_t workers) {
  delete mOwnPool;
  mOwnPool = nullptr;
  mActivePool = nullptr;
  mParkedPool = nullptr;
  if (workers <= 0) return;
  mOwnPool = new BankQueue(workers);
  mActivePool = mOwnPool;
}

// SetWorkers(0) deletes the host's own pool and leaves mOwnPool null, so a later SetWorkers never
// deletes the borrowed pool.
void TestHost::LendPool(BankQueue* pool) {
  SetWorkers(0);
  mActivePool = pool;
}

int32_t TestHost::GetWorkers() const {
  BankQueue* pool = mActivePool != nullptr ? mActivePool : mParkedPool;
  return pool != nullptr ? pool->GetWorkerCount() : 0;
}

void TestHost::UsePool(bool use) { mPrefs.useWorkerPool = use ? 1 : 0; }

void TestHost::SetFieldRenderMode(FieldRenderMode mode) {
  mFieldRendering = mode != kRenderFrames;
  mForcedField = mode;
}

// Resetting the forced field to kRenderFrames hands the choice of field in IsField2 back to the
// base class.
void TestHost::SetFieldRendering(bool fields) {
  mFieldRendering = fields;
  mForcedField = kRenderFrames;
}

void TestHost::SetFrameSize(int16_t width, int16_t height, bool allocate) {
  mPrefs.frameWidth = width;
  mPrefs.frameHeight = height;
  if (!allocate) return;
  mDestination.Size(ShortRect{0, 0, height, width});
  if (mDestination.HasPixels()) mDestination.Fill(mDestination.Box(), Pix32::Transparent);
}

void TestHost::SetFrameRate(float fps) { mPrefs.frameRate = fps; }

void TestHost::SetVideoSpecs(int32_t width, int32_t height, float fps) {
  mSpecWidth = width;
  mSpecHeight = height;
  mSpecFps = fps;
}

// The count restarts here. With 2, the first two polls answer 0 and the third answers 1; with 0
// the first poll already stops, and a negative value never does.
void TestHost::SetStopAfter(int32_t polls) {
  mStopAfter = polls;
  mPolls = 0;
}

void TestHost::SetSource(int16_t n, const PixWorld& world) {
  if (n >= 0 && n < 4) mSources[n] = world;
}

int32_t TestHost::CountAlerts(int16_t n) const {
  int32_t count = 0;
  for (int16_t a : mAlerts) count += a == n;
  return count;
}

void TestHost::GetSource(int16_t n, PixWorld& world) {
  if (n >= 0 && n < 4) world = mSources[n];
}

PixWorld TestHost::GetDestination() { return PixWorld(mDestination); }

bool TestHost::IsField2() const {
  if (mForcedField != kRenderFrames) return mForcedField == kRenderField2;
  return Host::IsField2();
}

bool TestHost::GetVideoSpecs(int32_t* width, int32_t* height, float* fps) {
  // Without a positive width the outputs stay untouched.
  if (mSpecWidth <= 0) return false;
  *width = mSpecWidth;
  *height = mSpecHeight;
  *fps = mSpecFps;
  return true;
}

void TestHost::GetName(StringPtr name) {
  static const char kName[] = "Test Host";
  // A Pascal string: the length byte 9, then nine characters without a terminating zero.
  name[0] = uint8_t(sizeof kName - 1);
  std::memcpy(name + 1, kName, sizeof kName - 1);
}

void TestHost::LoadImage(int32_t, int16_t n, PixWorld& world) { GetSource(n, world); }

int16_t TestHost::ProgressReport(int32_t, int32_t) {
  ++mPolls;
  return mStopAfter >= 0 && mPolls > mStopAfter ? 1 : 0;
}

bool TestHost::ShowAlert(int16_t n) const {
  if (mShowAlerts) return EditorHost::ShowAlert(n);
  StTestAllocations records;
  mAlerts.push_back(n);
  return true;
}

bool TestHost::ShowMemoryAlert() const {
  if (mShowAlerts) return EditorHost::ShowMemoryAlert();
  StTestAllocations records;
  // Recorded as alert 3, so CountAlerts(3) finds it along with any ShowAlert(3).
  mAlerts.push_back(3);
  return true;
}
