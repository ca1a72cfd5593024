// A value of each thread, kept in a slot of the system's thread storage: for
// values of at most a pointer's size that copy as bytes (counts, states,
// handles, pointers to objects kept elsewhere).
//
// The runtime's thread_local costs a thread a block of the heap on its first
// use of each variable, and the runtime ends the process when that block is
// refused: a thread of ours meets that first use wherever it comes, in the
// middle of a render as easily as anywhere. A slot asks the runtime for
// nothing: reading and writing it never fails and never leaves the thread's
// last error changed. A thread reads the initial value until it writes one
// (the slot holds the value's bits exclusive-or the initial value's, so
// that a slot the thread never wrote, which the system answers 0, reads as
// the initial value).
//
// The slot is taken from the system by the first thread that uses the
// variable (one compare-exchange decides between threads that come
// together) and kept for the rest of the process: a thread may still read
// it as the program ends. Where the system has no slot left, the variable is
// one value that every thread shares, as if the program had one thread, and
// where the system cannot keep a thread's write (past its first 64 slots a
// thread's own table of them is made on its first write), the thread keeps
// the value it had.
//
// Constant-initialised: usable from any static constructor and from the
// first call into the program, whatever runs first.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The slot of one variable and the bits kept in it.
class XThreadSlot {
 public:
  constexpr XThreadSlot() = default;
  XThreadSlot(const XThreadSlot&) = delete;
  XThreadSlot& operator=(const XThreadSlot&) = delete;

  // The calling thread's bits: 0 until it writes some.
  uintptr_t Read() const {
    const DWORD index = Index();
    if (index == kShared) return mShared.load(std::memory_order_relaxed);
    const DWORD error = GetLastError();  // a read that succeeds clears it
    const uintptr_t bits = reinterpret_cast<uintptr_t>(TlsGetValue(index - 1));
    SetLastError(error);
    return bits;
  }
  void Write(uintptr_t bits) {
    const DWORD index = Index();
    if (index == kShared) {
      mShared.store(bits, std::memory_order_relaxed);
      return;
    }
    const DWORD error = GetLastError();  // a write refused sets it
    TlsSetValue(index - 1, reinterpret_cast<void*>(bits));
    SetLastError(error);
  }

  // Whether the variable has a slot of its own (false until its first use,
  // and where the system had none left).
  bool HasSlot() const {
    const DWORD index = mIndex.load(std::memory_order_acquire);
    return index != 0 && index != kShared;
  }

 private:
  // mIndex: 0 before the first use, else the slot + 1, or kShared.
  static constexpr DWORD kShared = 0xFFFFFFFFu;
  DWORD Index() const {
    const DWORD index = mIndex.load(std::memory_order_acquire);
    return index != 0 ? index : TakeSlot();
  }
  // Takes a slot from the system for the variable, or kShared when it has
  // none; a thread that comes second gives its own back and takes the first
  // one's.
  DWORD TakeSlot() const;

  mutable std::atomic<DWORD> mIndex{0};
  std::atomic<uintptr_t> mShared{0};
};

template <typename T>
class XThreadValue {
  static_assert(std::is_trivially_copyable<T>::value && sizeof(T) <= sizeof(uintptr_t),
                "a thread's value fits a slot and copies as bytes");

 public:
  constexpr XThreadValue() : mInitial() {}
  constexpr explicit XThreadValue(T initial) : mInitial(initial) {}
  XThreadValue(const XThreadValue&) = delete;
  XThreadValue& operator=(const XThreadValue&) = delete;

  T Get() const { return FromBits(mSlot.Read() ^ Bits(mInitial)); }
  void Set(T value) { mSlot.Write(Bits(value) ^ Bits(mInitial)); }

  operator T() const { return Get(); }
  XThreadValue& operator=(T value) {
    Set(value);
    return *this;
  }
  // For counts.
  T operator++() {
    T value = Get();
    Set(++value);
    return value;
  }
  T operator--() {
    T value = Get();
    Set(--value);
    return value;
  }

  const XThreadSlot& Slot() const { return mSlot; }

 private:
  static uintptr_t Bits(T value) {
    uintptr_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
  }
  static T FromBits(uintptr_t bits) {
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  XThreadSlot mSlot;
  T mInitial;
};

// Makes the runtime's own storage of the calling thread now: what an
// exception thrown or caught on it keeps, which the runtime makes on the
// thread's first throw and ends the process when it cannot. False, with
// nothing made, when a first block of memory is refused: a thread that
// must throw (a pool's worker runs jobs that may) is then left out. The
// runtime takes a few small blocks of its heap; they come from room the
// heap was seen to have a moment before.
bool MakeThreadRuntimeStorage();
