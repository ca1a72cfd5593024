/*
 * Guards here pair each acquisition with its release at scope end, and turn a failed allocation or
 * lookup into an LException carrying the manager's error code. The error is read right after the
 * call it belongs to, before another call can replace it. The rest compares byte blocks and keeps
 * feature bits in one static word, shared by the whole process.
 */
#include "UMemoryMgr.h"

#include "LException.h"
#include "MemoryMgr.h"
#include "ResourceImp.h"
#include "SystemInfo.h"

StHandleLocker::StHandleLocker(Handle h) : mHandle(nullptr), mLocked(false) { Adopt(h); }

StHandleLocker::~StHandleLocker() { RestoreLockState(); }

StHandleDisposer::~StHandleDisposer() { DisposeHandle(mHandle); }

void StHandleLocker::RestoreLockState() {
  if (mHandle != nullptr && mLocked) HUnlock(mHandle);
  mLocked = false;
}

// Lets go of the former handle first, so one locker can serve several handles in turn.
void StHandleLocker::Adopt(Handle h) {
  RestoreLockState();
  mHandle = h;
  if (h == nullptr) return;
  uint8_t state = HGetState(h);
  OSErr err = MemError();
  if (err != noErr) {
    // Forgotten before the throw, so the destructor does not touch a handle whose state could not
    // be read.
    mHandle = nullptr;
    throw LException(err);
  }
  // A handle that was locked already is left to whoever locked it: an inner locker does not unlock
  // it under an outer one.
  if ((state & kHandleLockedBit) == 0) {
    HLock(h);
    mLocked = true;
  }
}

StPointerBlock::StPointerBlock(int32_t size, bool throwOnFail, bool clear) : mPtr(nullptr), mOwns(true) {
  mPtr = clear ? NewPtrClear(size) : NewPtr(size);
  if (throwOnFail && mPtr == nullptr) {
    OSErr err = MemError();
    throw LException(err != noErr ? int32_t(err) : int32_t(memFullErr));
  }
}

StPointerBlock::~StPointerBlock() {
  if (mOwns && mPtr != nullptr) DisposePtr(mPtr);
}

StResource::StResource(ResType type, int16_t id, bool throwOnFail, bool useGet1Resource)
    : mResourceH(nullptr) {
  GetResource(type, id, throwOnFail, useGet1Resource);
}

Handle StResource::GetResource(ResType type, int16_t id, bool throwOnFail, bool useGet1Resource) {
  // The resource held before is given back first, even if the new lookup then fails.
  Dispose();
  mResourceH = useGet1Resource ? ::Get1Resource(type, id) : ::GetResource(type, id);
  if (throwOnFail && mResourceH == nullptr) {
    OSErr err = ResError();
    throw LException(err != noErr ? int32_t(err) : int32_t(resNotFound));
  }
  return mResourceH;
}

void StResource::Dispose() {
  if (mResourceH == nullptr) return;
  // Called only for the error it sets: noErr means the handle is a resource and is released as
  // one, otherwise it is disposed of as a plain handle.
  GetResAttrs(mResourceH);
  if (ResError() == noErr) ReleaseResource(mResourceH);
  else DisposeHandle(mResourceH);
  mResourceH = nullptr;
}

Handle NewHandleOrThrow(int32_t size) {
  Handle h = NewHandle(size);
  // Read before DisposeHandle below, which may change it.
  OSErr err = MemError();
  if (h == nullptr || *h == nullptr) {
    DisposeHandle(h);
    throw LException(err != noErr ? err : OSErr(memFullErr));
  }
  return h;
}

int32_t BlockCompare(const void* a, const void* b, uint32_t lengthA, uint32_t lengthB) {
  const uint8_t* pa = static_cast<const uint8_t*>(a);
  const uint8_t* pb = static_cast<const uint8_t*>(b);
  uint32_t n = lengthA < lengthB ? lengthA : lengthB;
  for (uint32_t i = 0; i < n; ++i) {
    if (pa[i] != pb[i]) return int32_t(pa[i]) - int32_t(pb[i]);
  }
  // The common part is equal, so the shorter block comes first: lengths 3 and 5 give -2. The
  // subtraction is done in 64 bits because unsigned lengths would wrap.
  return int32_t(int64_t(lengthA) - int64_t(lengthB));
}

UEnvironment::EnvironInfo UEnvironment::sEnvironInfo = {0};

void UEnvironment::InitEnvironment() {
  int32_t response = 0;
  Gestalt(FourCC("qd  "), &response);
  SetFeature(0x00000001, response != 0);
}

void UEnvironment::SetFeature(uint32_t mask, bool on) {
  if (on) sEnvironInfo.features |= mask;
  else sEnvironInfo.features &= ~mask;
}

// Every bit of the mask must be set; an empty mask answers true.
bool UEnvironment::HasFeature(uint32_t mask) { return (sEnvironInfo.features & mask) == mask; }

bool UEnvironment::HasGestaltAttribute(OSType selector, uint32_t bit) {
  int32_t response = 0;
  if (Gestalt(selector, &response) != noErr) return false;
  // Bits count from the lowest, 0: a response of 5 has bits 0 and 2. The range test comes first
  // because shifting by 32 or more is undefined.
  return bit < 32 && ((uint32_t(response) >> bit) & 1u) != 0;
}
