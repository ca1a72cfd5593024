// What the thread that runs a set-up is doing, as another thread sees it.
//
// A host thread may ask for a set-up inside a message another thread sent
// it while a set-up is open on a third thread. When the set-up's thread
// waits, through a chain of sent messages or by means of the host's own,
// for the answer to that message, a set-up that waited for the open one to
// close would never be answered. Windows does not tell who sent a message,
// so the set-up's thread says what it is doing:
// - it waits for its next message in one of the program's loops, or rests
//   between two frames, or takes the program's lock back after a wait or a
//   call (its holder runs only the program's own code, which lets go of it
//   wherever it waits for anything else), or runs the program's own code
//   (it holds the lock) and handles no message sent to it meanwhile: it
//   waits for no other thread;
// - it calls out: it sends to another thread's window itself (enabling the
//   host's window, the window calls of WindowsImp.h), to the windows of a
//   thread it names where it knows it (the callee), or runs the host's code
//   (a frame hook): it may be waiting for another thread's answer, or for
//   anything the host's code waits for;
// - anything else (a box's, a menu's or the system's own loop, the default
//   window procedure, a message sent to it being handled): it may be.
// Each change of these marks is a move; a thread seen doing the same thing
// twice with no move between did nothing the marks tell of in between.
// Its progress is what changes its outermost state: a call out or a message
// handled that it begins or ends with none around it, and, with none around,
// its waits. Inside a call out or a message it handles, nothing it does is
// progress: not the messages it handles there (which any other thread can
// send it), not the calls it makes there; only leaving that call or message.
// Only the watched thread (one at a time: the set-up's) is followed; the
// scopes do nothing on any other thread. Reading and marking are atomic
// operations only; watching costs two hooks and a message-only window a
// set-up.
#pragma once

#include <windows.h>

#include <cstdint>

#include "XCallLock.h"

class XThreadActivity {
  // Waiting from Begin() to the end of the scope: the thread takes the
  // program's lock back (the scopes below begin it as their own end).
  class StTakingBack {
   public:
    StTakingBack() = default;
    ~StTakingBack();
    StTakingBack(const StTakingBack&) = delete;
    StTakingBack& operator=(const StTakingBack&) = delete;
    void Begin();

   private:
    bool mMarked = false;
  };

 public:
  enum Activity {
    kFree,        // waits for no other thread
    kCallingOut,  // may be waiting for another thread's answer, by its own call
    kElsewhere,   // may be
  };
  struct Look {
    Activity activity;
    DWORD callee;    // kCallingOut: the thread whose windows it calls; 0 when not known (the host's code)
    uint32_t moves;     // changes of its marks so far
    uint32_t progress;  // changes of its outermost state so far
  };
  // What the thread is doing now; kElsewhere (callee and moves 0) for a
  // thread not watched.
  static Look LookAt(DWORD thread);

  // Whether the watched thread waits for the answer to a message sent to
  // the calling thread that the calling thread is inside of (it handles the
  // message, further out, and cannot answer it before it returns). Seen so
  // when, twice in a row with no move between, the thread is inside a call
  // to the calling thread's windows and answers a message the calling thread
  // sends it: it answers messages only in the wait for its own call's
  // answers, so its own message has reached the calling thread and has no
  // answer yet; and no message sent to the calling thread waits in its queue
  // afterwards: the calling thread has taken it, and is inside it. Twice: a
  // thread whose call the calling thread has answered already may still
  // answer from inside it. Its wait takes the messages sent to it in rounds,
  // each answering every message that reaches it while it looks, its own
  // answer come or not; a round begun before the answer came goes on after
  // it while the system stops the thread between two messages. The second
  // question is sent as soon as the first is answered: to answer both, the
  // thread must be stopped there again. A round that an earlier question of
  // the calling thread's began is the caller's to rule out (SetUpInsideASend
  // concludes nothing once it has answered a message since it saw the thread
  // in that call). The calling thread
  // answers no message meanwhile, for at most `patience` milliseconds a time
  // (the thread that does not answer by then: not seen).
  static bool WaitsInsideTheCaller(DWORD thread, DWORD patience);

  // The thread that a call on the window sends to, for StCallingOut: the
  // window's own when it is another thread's, else its owner's when that is
  // another thread's; 0 when neither is (or not known).
  static DWORD CalleeOf(HWND window);

  // The calling thread watched for the scope (the messages sent to it
  // followed through hooks, and a window of its own answering the
  // questions of WaitsInsideTheCaller): the thread whose set-up is open.
  class StWatch {
   public:
    StWatch();
    ~StWatch();
    StWatch(const StWatch&) = delete;
    StWatch& operator=(const StWatch&) = delete;

   private:
    HHOOK mSent, mAnswered;
    HWND mAsked;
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

  // Around a call that sends to another thread's window (`callee`'s when it
  // is known, else 0), or the host's code (0).
  class StCallingOut {
   public:
    explicit StCallingOut(DWORD callee = 0);
    ~StCallingOut();
    StCallingOut(const StCallingOut&) = delete;
    StCallingOut& operator=(const StCallingOut&) = delete;

   private:
    bool mMarked;
    DWORD mOuterCallee;
  };

  // The program's lock let go for a scope (StCallUnlocked) and taken back at
  // its end, the thread marked `During` while it is let go (not while it
  // lets go, which may show the notices it held), and waiting for no other
  // thread while it takes the lock back.
  template <typename During>
  class StUnlocked {
   public:
    StUnlocked() : mUnlocked() {}
    StUnlocked(DWORD callee, StCallUnlocked::Notices notices) : mUnlocked(notices), mDuring(callee) {}
    ~StUnlocked() { mBack.Begin(); }
    StUnlocked(const StUnlocked&) = delete;
    StUnlocked& operator=(const StUnlocked&) = delete;

   private:
    StTakingBack mBack;
    StCallUnlocked mUnlocked;
    During mDuring;
  };
  // Around a wait for the thread's next message (or a rest).
  using StUnlockedWait = StUnlocked<StWaiting>;
  // Around a call out: to `callee`'s windows (0: not known, or the host's
  // code).
  using StUnlockedCall = StUnlocked<StCallingOut>;
};
