// A host thread that stays alive and makes the calls it is handed, one at a
// time, as a test asks: its thread id and what the program keeps for it stay
// its own while it lives.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class HostThread {
 public:
  HostThread() : mThread([this] { Loop(); }) {}
  ~HostThread() {
    Run(nullptr);
    mThread.join();
  }
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  // Runs `call` on the thread and waits for it (a null call ends the thread).
  void Run(std::function<void()> call) {
    std::unique_lock<std::mutex> lock(mMutex);
    mCall = std::move(call);
    mEnd = !mCall;
    mPending = true;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return !mPending; });
  }

 private:
  void Loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mMutex);
      mChanged.wait(lock, [this] { return mPending; });
      if (mEnd) {
        mPending = false;
        mChanged.notify_all();
        return;
      }
      mCall();
      mPending = false;
      mChanged.notify_all();
    }
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::function<void()> mCall;
  bool mPending = false, mEnd = false;
  std::thread mThread;
};

// A thread that makes its calls and ends, as a host's short-lived thread
// does: no call tells the program that it ended.
inline void OnAThreadOfItsOwn(const std::function<void()>& calls) { std::thread(calls).join(); }
