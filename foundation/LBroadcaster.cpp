/*
 * Delivers messages from broadcasters to listeners and keeps the links between them. AddListener
 * and RemoveListener change the broadcaster's list, then call the listener to change its own. Both
 * destructors walk their list to unhook the dying object from the other side.
 */
#include "LBroadcaster.h"

LBroadcaster::LBroadcaster() : mIsBroadcasting(true) {}

LBroadcaster::LBroadcaster(const LBroadcaster& other) : mIsBroadcasting(other.mIsBroadcasting) {}

// Existing links stay. Copying the other's list would name listeners that hold no link back and
// could not unhook themselves from this broadcaster.
LBroadcaster& LBroadcaster::operator=(const LBroadcaster& other) {
  mIsBroadcasting = other.mIsBroadcasting;
  return *this;
}

LBroadcaster::~LBroadcaster() {
  // Sent before unlinking, so listeners can still remove themselves in response. A stopped
  // broadcaster sends nothing here, but the links are undone all the same.
  BroadcastMessage(kMsgBroadcasterGone, this);
  TArrayIterator<LListener*> it(mListeners);
  LListener* listener;
  while (it.Next(listener)) listener->RemoveBroadcaster(this);
}

void LBroadcaster::AddListener(LListener* listener) {
  // A second entry would deliver each message twice to the same listener.
  if (mListeners.FetchIndexOf(listener) != LArray::index_Bad) return;
  mListeners.AddItem(listener);
  try {
    listener->AddBroadcaster(this);
  } catch (...) {
    // A link exists on both sides or on neither.
    mListeners.Remove(listener);
    throw;
  }
}

void LBroadcaster::RemoveListener(LListener* listener) {
  mListeners.Remove(listener);
  listener->RemoveBroadcaster(this);
}

bool LBroadcaster::HasListener(LListener* listener) const {
  return mListeners.FetchIndexOf(listener) != LArray::index_Bad;
}

void LBroadcaster::BroadcastMessage(int32_t message, void* parameter) {
  // Tested on entry only: StopBroadcasting called by a listener does not cut the current message
  // short.
  if (!mIsBroadcasting) return;
  // The iterator notices listeners removed or added on the way, and the death
  // of this broadcaster's list if a listener destroys the broadcaster.
  TArrayIterator<LListener*> it(mListeners);
  LListener* listener;
  while (it.Next(listener)) {
    if (listener->IsListening()) listener->ListenToMessage(message, parameter);
  }
}

// ---------------------------------------------------------------------------

LListener::LListener() : mIsListening(true) {}

LListener::LListener(const LListener& other) : mIsListening(other.mIsListening) {}

LListener& LListener::operator=(const LListener& other) {
  mIsListening = other.mIsListening;
  return *this;
}

LListener::~LListener() {
  // Each RemoveListener also takes the broadcaster out of this list.
  TArrayIterator<LBroadcaster*> it(mBroadcasters);
  LBroadcaster* broadcaster;
  while (it.Next(broadcaster)) broadcaster->RemoveListener(this);
}

bool LListener::HasBroadcaster(LBroadcaster* broadcaster) const {
  return mBroadcasters.FetchIndexOf(broadcaster) != LArray::index_Bad;
}

void LListener::AddBroadcaster(LBroadcaster* broadcaster) { mBroadcasters.AddItem(broadcaster); }

void LListener::RemoveBroadcaster(LBroadcaster* broadcaster) { mBroadcasters.Remove(broadcaster); }
