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

  bool IsIdling() const;
  bool IsRepeating() const;

  // Walk the queues in order; SpendTime may stop, start or destroy
  // periodicals, itself included.
  static void DevoteTimeToIdlers(const MSG& message);
  static void DevoteTimeToRepeaters(const MSG& message);
  // Deletes both queues (not the objects in them).
  static void DeleteIdlerAndRepeaterQueues();

  static TArray<LPeriodical*>* sIdlerQ;
  static TArray<LPeriodical*>* sRepeaterQ;
};
