// Scope guards for handles and pointer blocks, byte-block comparison and the
// process-wide feature word.
#pragma once

#include <cstdint>

#include "MacTypes.h"

class StHandleLocker {
 public:
  explicit StHandleLocker(Handle h);
  ~StHandleLocker();
  void Adopt(Handle h);
  StHandleLocker(const StHandleLocker&) = delete;
  StHandleLocker& operator=(const StHandleLocker&) = delete;

 private:
  void RestoreLockState();
  Handle mHandle;
  bool mLocked;
};

class StPointerBlock {
 public:
  StPointerBlock(int32_t size, bool throwOnFail = true, bool clear = false);
  ~StPointerBlock();
  Ptr Get() const { return mPtr; }
  operator Ptr() const { return mPtr; }
  StPointerBlock(const StPointerBlock&) = delete;
  StPointerBlock& operator=(const StPointerBlock&) = delete;

 private:
  Ptr mPtr;
  bool mOwns;
};

// Disposes of a handle (null: nothing) when the scope ends.
class StHandleDisposer {
 public:
  explicit StHandleDisposer(Handle h) : mHandle(h) {}
  ~StHandleDisposer();
  StHandleDisposer(const StHandleDisposer&) = delete;
  StHandleDisposer& operator=(const StHandleDisposer&) = delete;

 private:
  Handle mHandle;
};

// Owns a loaded resource and gives it back at the end of the scope.
class StResource {
 public:
  StResource() : mResourceH(nullptr) {}
  explicit StResource(Handle h) : mResourceH(h) {}
  // Throws ResError (or -192 when that is 0) for a missing resource when
  // throwOnFail is set; otherwise holds null.
  StResource(ResType type, int16_t id, bool throwOnFail = true, bool useGet1Resource = false);
  ~StResource() { Dispose(); }
  Handle GetResource(ResType type, int16_t id, bool throwOnFail = true, bool useGet1Resource = false);
  void Dispose();
  Handle Get() const { return mResourceH; }
  operator Handle() const { return mResourceH; }
  StResource(const StResource&) = delete;
  StResource& operator=(const StResource&) = delete;

 private:
  Handle mResourceH;
};

// NewHandle that throws the memory manager's error (-108 when it reports
// none) instead of answering a handle without a block.
Handle NewHandleOrThrow(int32_t size);

// Orders two byte blocks: the first differing byte (unsigned) decides, else
// the lengths.
int32_t BlockCompare(const void* a, const void* b, uint32_t lengthA, uint32_t lengthB);

class UEnvironment {
 public:
  static void InitEnvironment();
  static void SetFeature(uint32_t mask, bool on);
  static bool HasFeature(uint32_t mask);
  static bool HasGestaltAttribute(OSType selector, uint32_t bit);

  struct EnvironInfo {
    uint32_t features;
  };
  static EnvironInfo sEnvironInfo;
};
