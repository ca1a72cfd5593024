#include "Host.h"

#include <new>

#include "Alerts.h"
#include "BankQueue.h"
#include "ProgramPool.h"

Host::Host()
    : mActivePool(nullptr), mParkedPool(nullptr), mOwnPool(nullptr), mError(0), mPart(0), mTotal(30) {}

Host::~Host() {
  // The call ends with its host: the pool's workers sleep until the next
  // (but where calls come close together: BankQueue::EndOfCall).
  BankQueue* const pool = mActivePool != nullptr ? mActivePool : mParkedPool;
  if (pool != nullptr && pool != mOwnPool) pool->EndOfCall();
  delete mOwnPool;
}

void Host::SetPart(int32_t part, uint8_t) { mPart = part; }

bool Host::SetTotal(int32_t) { return false; }

bool Host::CanGetVideoSpecs() { return false; }

float Host::GetAspectX() {
  int32_t width = 0, height = 0;
  float fps = 0;
  if (CanGetVideoSpecs() && GetVideoSpecs(&width, &height, &fps)) return float(width);
  return float(mPrefs.frameWidth);
}

float Host::GetAspectY() {
  int32_t width = 0, height = 0;
  float fps = 0;
  if (CanGetVideoSpecs() && GetVideoSpecs(&width, &height, &fps)) return float(height);
  return float(mPrefs.frameHeight);
}

float Host::GetFPS() {
  int32_t width = 0, height = 0;
  float fps = 0;
  if (CanGetVideoSpecs() && GetVideoSpecs(&width, &height, &fps)) return fps;
  return mPrefs.frameRate;
}

// The shape of a pixel: the frame's height over its width, times 4/3 (the
// picture's shape, as the single-precision 1.3333334), so that a frame of
// square pixels (3/4) answers exactly 1. The quotient and the product are
// carried in double precision and rounded to single precision once, at the
// end: 720 x 480 gives 0.8888889, where a quotient rounded to single
// precision first would give the next value up. The shapes' geometry of
// every stored effect was laid out with this value.
float Host::GetPixelAspect() {
  double r = double(GetAspectY()) / double(GetAspectX());
  if (r == 0.75) return 1.0f;
  return float(r * double(1.3333334f));
}

int16_t Host::NumSources() const { return 2; }
bool Host::GetBottomUp() { return true; }

bool Host::IsField2() const {
  int32_t r = mPart % 2;
  return IsField2Dominant() ? r == 0 : r != 0;
}

bool Host::CanLoadImage() { return true; }
bool Host::SourceIsOpaque(int16_t) { return false; }
bool Host::CanChangeDuration() { return false; }
bool Host::CanTellPixelAspect() { return false; }
bool Host::CanTellDraftMode() { return false; }
bool Host::CanStopRendering() { return false; }
bool Host::CanMP() { return true; }
bool Host::GetVideoSpecs(int32_t*, int32_t*, float*) { return false; }
bool Host::IsDraftMode() { return false; }
int16_t Host::ProgressReport(int32_t, int32_t) { return 0; }
void Host::PostAlert(int16_t n) const {
  if (ShowAlert(n)) CountAlertShown();
}
void Host::PostMemoryAlert() const {
  if (ShowMemoryAlert()) CountAlertShown();
}
bool Host::ShowAlert(int16_t) const { return false; }
bool Host::ShowMemoryAlert() const {
  DoPostAlert(kMemoryAlert);
  return true;
}
bool Host::IsField2Dominant() const { return false; }

BankQueue* Host::GetBankQueue() const {
  return mPrefs.useWorkerPool ? mActivePool : nullptr;
}

void Host::HideBankQueue() {
  if (mActivePool == nullptr) return;
  mParkedPool = mActivePool;
  mActivePool = nullptr;
}

void Host::ShowBankQueue() {
  if (mParkedPool == nullptr) return;
  mActivePool = mParkedPool;
  mParkedPool = nullptr;
}

FieldRenderMode Host::GetFieldRenderMode() const {
  if (!GetFieldRendering()) return kRenderFrames;
  return IsField2() ? kRenderField2 : kRenderField1;
}

void Host::InitPart(int32_t part) {
  if (part < 0) part = 0;
  if (part > mTotal) part = mTotal;
  mPart = part;
}

void Host::InitTotal(int32_t total) {
  mTotal = total == 0 ? 30 : total;
  InitPart(mPart);
}

void Host::InitializeMP() {
  if (mActivePool != nullptr || mParkedPool != nullptr) return;
  if (!CanMP()) return;
  if (!BankQueue::IsMP()) return;
  mActivePool = ProgramPool::Get();
}
