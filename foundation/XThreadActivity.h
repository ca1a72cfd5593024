// What the thread that runs a set-up is doing, as another thread sees it.
//
// A host thread may ask for a set-up inside a message another thread sent
// it while a set-up is open on a third thread. When the sender is the
// set-up's thread (or a thread that set-up's thread waits for), the sender
// waits for that answer: a set-up that waited for the open one to close
// would never be answered. Windows does not tell who sent a message, so the
// set-up's thread says what it is doing:
// - it waits for its next message in one of the program's loops, or rests
//   between two frames, or runs the program's own code (it holds the
//   program's lock) and handles no message sent to it meanwhile: it waits
//   for no other thread, and a set-up asked for elsewhere can wait for it;
// - it calls out: it sends to another thread's window itself (enabling the
//   host's window, the window calls of WindowsImp.h) or runs the host's code
//   (a frame hook): it may be the sender, waiting for the answer;
// - anything else (a box's, a menu's or the system's own loop, the default
//   window procedure, a message sent to it being handled): it may be.
// Only the watched thread (one at a time: the set-up's) is followed; the
// scopes do nothing on any other thread. Reading and marking are atomic
// operations only; watching costs two hooks a set-up.
#pragma once

#include <windows.h>

#include <cstdint>

class XThreadActivity {
 public:
  enum Activity {
    kFree,        // waits for no other thread
    kCallingOut,  // may be waiting for another thread's answer, by its own call
    kElsewhere,   // may be
  };
  // What the thread is doing now; kElsewhere for a thread not watched.
  static Activity Of(DWORD thread);

  // The calling thread watched for the scope (the messages sent to it
  // followed through hooks): the thread whose set-up is open.
  class StWatch {
   public:
    StWatch();
    ~StWatch();
    StWatch(const StWatch&) = delete;
    StWatch& operator=(const StWatch&) = delete;

   private:
    HHOOK mSent, mAnswered;
  };

  // Around a loop's wait for the thread's next message (or a rest).
  class StWaiting {
   public:
    StWaiting();
    ~StWaiting();
    StWaiting(const StWaiting&) = delete;
    StWaiting& operator=(const StWaiting&) = delete;

   private:
    bool mMarked;
  };

  // Around a call that sends to another thread's window, or the host's code.
  class StCallingOut {
   public:
    StCallingOut();
    ~StCallingOut();
    StCallingOut(const StCallingOut&) = delete;
    StCallingOut& operator=(const StCallingOut&) = delete;

   private:
    bool mMarked;
  };
};
