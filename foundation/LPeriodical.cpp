/*
 * Keeps two shared queues of periodicals, idlers and repeaters, and gives their members time in
 * queue order. Objects join through the Start methods and leave through the Stop methods or their
 * destructor. The queues hold plain pointers and do not own the objects.
 */
#include "LPeriodical.h"

TArray<LPeriodical*>* LPeriodical::sIdlerQ = nullptr;
TArray<LPeriodical*>* LPeriodical::sRepeaterQ = nullptr;
XThreadValue<int32_t> StModalLoop::sDepth{0};

namespace {
void Start(TArray<LPeriodical*>*& queue, LPeriodical* periodical) {
  if (queue == nullptr) queue = new TArray<LPeriodical*>;
  // Starting twice leaves one entry, so the object gets time once per pass.
  if (queue->FetchIndexOf(periodical) == LArray::index_Bad) queue->AddItem(periodical);
}

void Stop(TArray<LPeriodical*>* queue, LPeriodical* periodical) {
  // The queue is null before the first start and after DeleteIdlerAndRepeaterQueues; periodicals
  // may still be stopped or destroyed then.
  if (queue != nullptr) queue->Remove(periodical);
}

bool Holds(const TArray<LPeriodical*>* queue, LPeriodical* periodical) {
  return queue != nullptr && queue->FetchIndexOf(periodical) != LArray::index_Bad;
}

uint32_t Soonest(const TArray<LPeriodical*>* queue, uint32_t loopPace, uint32_t soonest) {
  if (queue == nullptr) return soonest;
  TArrayIterator<LPeriodical*> it(*queue);
  LPeriodical* periodical;
  while (it.Next(periodical)) {
    uint32_t wanted = periodical->MillisecondsToNextTime();
    // Left as it is, kAtLoopPace would count as a wait of 4294967294 milliseconds and lose to
    // nearly any other wish.
    if (wanted == LPeriodical::kAtLoopPace) wanted = loopPace;
    if (wanted < soonest) soonest = wanted;
  }
  return soonest;
}

void DevoteTime(TArray<LPeriodical*>* queue, const MSG& message) {
  if (queue == nullptr) return;
  // The iterator also notices when the queue itself is deleted on the way.
  TArrayIterator<LPeriodical*> it(*queue);
  LPeriodical* periodical;
  while (it.Next(periodical)) {
    if (periodical->RunsItsOwnLoop() && StModalLoop::Running()) continue;
    periodical->SpendTime(message);
  }
}
}  // namespace

LPeriodical::~LPeriodical() {
  // Without these two calls a later walk would call SpendTime on a dead object.
  StopIdling();
  StopRepeating();
}

void LPeriodical::StartIdling() { Start(sIdlerQ, this); }
void LPeriodical::StopIdling() { Stop(sIdlerQ, this); }
void LPeriodical::StartRepeating() { Start(sRepeaterQ, this); }
void LPeriodical::StopRepeating() { Stop(sRepeaterQ, this); }

bool LPeriodical::IsIdling() const { return Holds(sIdlerQ, const_cast<LPeriodical*>(this)); }
bool LPeriodical::IsRepeating() const { return Holds(sRepeaterQ, const_cast<LPeriodical*>(this)); }

void LPeriodical::DevoteTimeToIdlers(const MSG& message) { DevoteTime(sIdlerQ, message); }
void LPeriodical::DevoteTimeToRepeaters(const MSG& message) { DevoteTime(sRepeaterQ, message); }

void LPeriodical::DeleteIdlerAndRepeaterQueues() {
  delete sIdlerQ;
  // Null makes a later Start build a new queue.
  sIdlerQ = nullptr;
  delete sRepeaterQ;
  sRepeaterQ = nullptr;
}

uint32_t LPeriodical::SoonestTimeWanted(uint32_t loopPace) {
  // The idlers' result seeds the repeaters' scan: 200 from the idlers and 30 from a repeater give
  // 30.
  return Soonest(sRepeaterQ, loopPace, Soonest(sIdlerQ, loopPace, kNotUntilAMessage));
}
