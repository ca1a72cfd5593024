// Objects that want processor time outside of any particular event: idlers
// get it when the application has nothing else to do, repeaters after every
// handled message.
#pragma once

#include <windows.h>

#include "TArray.h"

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

  bool IsIdling() const;
  bool IsRepeating() const;

  // Walk the queues in order; SpendTime may stop, start or destroy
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
