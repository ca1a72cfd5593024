// Objects that want processor time outside of any particular event: idlers
// get it when the application has nothing else to do, repeaters after every
// handled message.
#pragma once

#include <cstdint>

#include <windows.h>

#include "TArray.h"
#include "XThreadValue.h"

class LPeriodical {
 public:
  LPeriodical() = default;
  // A copy is in neither queue.
  LPeriodical(const LPeriodical&) {}
  LPeriodical& operator=(const LPeriodical&) { return *this; }
  virtual ~LPeriodical();

  virtual void StartIdling();
  virtual void StopIdling();
  virtual void StartRepeating();
  virtual void StopRepeating();
  virtual void SpendTime(const MSG& message) = 0;

  // When the object next wants time if no message comes: in that many
  // milliseconds (0: at once), not before a message comes
  // (kNotUntilAMessage), or at the loop's own pace (kAtLoopPace, the
  // application's sleep time), which every periodical gets unless it says
  // otherwise. The application's loop sleeps until the soonest of these, and
  // rests until a message comes when no periodical wants time.
  static constexpr uint32_t kAtLoopPace = 0xFFFFFFFEu;
  static constexpr uint32_t kNotUntilAMessage = 0xFFFFFFFFu;
  virtual uint32_t MillisecondsToNextTime() const { return kAtLoopPace; }

  // Whether SpendTime may run a message loop of its own, one that handles
  // the thread's messages as the application's loop does (a preview's,
  // between its frames). Such a periodical gets no time while a modal loop
  // runs (StModalLoop): its loop would take the messages meant for the modal
  // one, whose box could not be answered until that loop ended.
  virtual bool RunsItsOwnLoop() const { return false; }

  bool IsIdling() const;
  bool IsRepeating() const;

  // Walk the queues in order (passing over those that run a loop of their
  // own while a modal loop runs); SpendTime may stop, start or destroy
  // periodicals, itself included.
  static void DevoteTimeToIdlers(const MSG& message);
  static void DevoteTimeToRepeaters(const MSG& message);
  // Deletes both queues (not the objects in them).
  static void DeleteIdlerAndRepeaterQueues();
  // The soonest time any idler or repeater wants, in milliseconds from now,
  // the loop's pace standing for kAtLoopPace; kNotUntilAMessage when none
  // wants time.
  static uint32_t SoonestTimeWanted(uint32_t loopPace);

  static TArray<LPeriodical*>* sIdlerQ;
  static TArray<LPeriodical*>* sRepeaterQ;
};

// While one lives, a modal loop runs on the calling thread in place of the
// application's: a dialog's, a message box's, or one of Windows' own (a
// menu, moving or sizing a window) while it gives the periodicals time.
// Scopes nest; each thread has its own count.
class StModalLoop {
 public:
  StModalLoop() { ++sDepth; }
  ~StModalLoop() { --sDepth; }
  StModalLoop(const StModalLoop&) = delete;
  StModalLoop& operator=(const StModalLoop&) = delete;

  static bool Running() { return sDepth > 0; }

 private:
  static XThreadValue<int32_t> sDepth;
};
