// The observer mechanism: a broadcaster sends its listeners a 32-bit message
// with an untyped parameter. Both sides keep a list of the other, so that
// whichever dies first unhooks itself from the survivors.
#pragma once

#include <cstdint>

#include "TArray.h"

class LListener;

// Sent by a dying broadcaster, with itself as the parameter, while it is
// still whole.
constexpr int32_t kMsgBroadcasterGone = 202;

class LBroadcaster {
 public:
  LBroadcaster();
  // A copy starts without listeners: links are made only by AddListener.
  LBroadcaster(const LBroadcaster& other);
  LBroadcaster& operator=(const LBroadcaster& other);
  virtual ~LBroadcaster();

  void AddListener(LListener* listener);
  void RemoveListener(LListener* listener);
  bool HasListener(LListener* listener) const;
  // Calls every listening listener in the order they were added. Listeners
  // may remove themselves or others, be destroyed, or add listeners (reached
  // at the end) during the broadcast.
  void BroadcastMessage(int32_t message, void* parameter = nullptr);

  void StartBroadcasting() { mIsBroadcasting = true; }
  void StopBroadcasting() { mIsBroadcasting = false; }
  bool IsBroadcasting() const { return mIsBroadcasting; }

 protected:
  TArray<LListener*> mListeners;
  bool mIsBroadcasting;
};

class LListener {
 public:
  LListener();
  // A copy starts without broadcasters.
  LListener(const LListener& other);
  LListener& operator=(const LListener& other);
  virtual ~LListener();

  virtual void ListenToMessage(int32_t message, void* parameter) = 0;

  bool HasBroadcaster(LBroadcaster* broadcaster) const;
  void StartListening() { mIsListening = true; }
  void StopListening() { mIsListening = false; }
  bool IsListening() const { return mIsListening; }

 protected:
  friend class LBroadcaster;
  void AddBroadcaster(LBroadcaster* broadcaster);
  void RemoveBroadcaster(LBroadcaster* broadcaster);

  TArray<LBroadcaster*> mBroadcasters;
  bool mIsListening;
};
