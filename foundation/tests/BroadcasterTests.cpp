/*
 * Checks the two-way links between LBroadcaster and LListener: who hears a message, in what order,
 * and what becomes of both sides when either one dies, is copied or runs out of memory. Recorders
 * append what they hear to a shared log and then run an optional action, which is how a test
 * changes the listener list from inside a broadcast. Who picks the names for one message out of
 * that log, so giving each broadcast its own number keeps the results apart.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LBroadcaster.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

namespace {
struct Heard {
  std::string who;
  int32_t message;
  // Kept for comparing addresses and not dereferenced; for a goodbye it names a broadcaster that
  // is already gone.
  void* parameter;
};

// Records what it hears into a shared log and runs an optional action.
class Recorder : public LListener {
 public:
  Recorder(std::string name, std::vector<Heard>& log) : mName(std::move(name)), mLog(log) {}
  void ListenToMessage(int32_t message, void* parameter) override {
    mLog.push_back({mName, message, parameter});
    // Runs last because an action may delete this recorder. Its members are gone after that, so
    // nothing that uses them may follow this call.
    if (mAction) mAction(message);
  }
  std::function<void(int32_t)> mAction;

 private:
  std::string mName;
  std::vector<Heard>& mLog;
};

std::vector<std::string> Who(const std::vector<Heard>& log, int32_t message) {
  std::vector<std::string> out;
  for (const Heard& h : log) {
    if (h.message == message) out.push_back(h.who);
  }
  return out;
}

typedef std::vector<std::string> Names;
}  // namespace

TEST(LBroadcaster, BroadcastsInOrderOncePerListener) {
  std::vector<Heard> log;
  LBroadcaster b;
  Recorder x("x", log), y("y", log), quiet("quiet", log);
  b.AddListener(&x);
  b.AddListener(&y);
  // Adding a listener a second time has no effect: x is still heard once, in its first place.
  b.AddListener(&x);
  b.AddListener(&quiet);
  // The listener stays added but is passed over while it is not listening.
  quiet.StopListening();
  int payload = 0;
  b.BroadcastMessage(FourCC("evnt"), &payload);
  EXPECT_EQ(Who(log, FourCC("evnt")), (Names{"x", "y"}));
  EXPECT_EQ(log[0].parameter, &payload);
  b.StopBroadcasting();
  b.BroadcastMessage(7, nullptr);
  EXPECT_TRUE(Who(log, 7).empty());
  b.StartBroadcasting();
  b.RemoveListener(&y);
  EXPECT_FALSE(b.HasListener(&y));
  EXPECT_FALSE(y.HasBroadcaster(&b));
  b.BroadcastMessage(8, nullptr);
  EXPECT_EQ(Who(log, 8), (Names{"x"}));
}

TEST(LBroadcaster, DyingBroadcasterSaysGoodbyeAndUnhooks) {
  std::vector<Heard> log;
  Recorder x("x", log), quiet("quiet", log), silent("silent", log);
  auto* b = new LBroadcaster;
  b->AddListener(&x);
  b->AddListener(&quiet);
  quiet.StopListening();
  EXPECT_TRUE(x.HasBroadcaster(b));
  delete b;
  // Only the listening recorder gets the goodbye, yet the checks below find both unhooked.
  ASSERT_EQ(Who(log, kMsgBroadcasterGone), (Names{"x"}));
  EXPECT_EQ(log[0].parameter, b);
  EXPECT_FALSE(x.HasBroadcaster(b));
  EXPECT_FALSE(quiet.HasBroadcaster(b));

  // Broadcasting off: no goodbye, still unhooked.
  auto* muted = new LBroadcaster;
  muted->AddListener(&silent);
  muted->StopBroadcasting();
  delete muted;
  // Still the one goodbye from the first broadcaster; the muted one added none.
  EXPECT_EQ(Who(log, kMsgBroadcasterGone).size(), 1u);
  EXPECT_FALSE(silent.HasBroadcaster(muted));
}

TEST(LBroadcaster, DyingListenerUnhooksFromEveryBroadcaster) {
  std::vector<Heard> log;
  LBroadcaster b1, b2;
  Recorder stays("stays", log);
  auto* goes = new Recorder("goes", log);
  b1.AddListener(goes);
  b2.AddListener(goes);
  b2.AddListener(&stays);
  delete goes;
  // The deleted listener's address serves only as a value to look up.
  EXPECT_FALSE(b1.HasListener(goes));
  EXPECT_FALSE(b2.HasListener(goes));
  b1.BroadcastMessage(1, nullptr);
  b2.BroadcastMessage(2, nullptr);
  EXPECT_TRUE(Who(log, 1).empty());
  EXPECT_EQ(Who(log, 2), (Names{"stays"}));
}

TEST(LBroadcaster, ListenersChangeTheListDuringABroadcast) {
  std::vector<Heard> log;
  LBroadcaster b;
  auto* a = new Recorder("a", log);
  Recorder c("c", log), d("d", log), e("e", log), late("late", log);
  b.AddListener(a);
  b.AddListener(&c);
  b.AddListener(&d);
  b.AddListener(&e);
  // a destroys itself; c removes d (not reached yet) and adds a newcomer.
  a->mAction = [&](int32_t) { delete a; };
  c.mAction = [&](int32_t) {
    b.RemoveListener(&d);
    b.AddListener(&late);
  };
  b.BroadcastMessage(5, nullptr);
  // The list starts as a, c, d, e. a deletes itself without causing c to be skipped, c removes d
  // before its turn, and the newcomer, added at the end, is reached within the same broadcast.
  EXPECT_EQ(Who(log, 5), (Names{"a", "c", "e", "late"}));
  b.BroadcastMessage(6, nullptr);
  // c's action runs again here: removing the absent d does nothing, and adding late again does not
  // make it heard twice.
  EXPECT_EQ(Who(log, 6), (Names{"c", "e", "late"}));

  // A listener that removes itself and others before it, and the last one
  // replacing itself.
  log.clear();
  c.mAction = [&](int32_t) {
    b.RemoveListener(&c);
  };
  late.mAction = [&](int32_t) {
    b.RemoveListener(&late);
    b.AddListener(&d);
  };
  b.BroadcastMessage(7, nullptr);
  // c and late each leave during their own turn. e is still reached, and d, added by the last
  // listener, is heard as well.
  EXPECT_EQ(Who(log, 7), (Names{"c", "e", "late", "d"}));
}

TEST(LBroadcaster, ListenerMayDestroyTheBroadcaster) {
  std::vector<Heard> log;
  auto* b = new LBroadcaster;
  Recorder killer("killer", log), after("after", log);
  b->AddListener(&killer);
  b->AddListener(&after);
  killer.mAction = [&](int32_t message) {
    // Deleting the broadcaster sends its goodbye to this same recorder, which enters the action
    // again; without the test on the message it would delete twice.
    if (message == 1) delete b;
  };
  b->BroadcastMessage(1, nullptr);
  // The goodbye went to both; the interrupted broadcast stopped.
  EXPECT_EQ(Who(log, 1), (Names{"killer"}));
  EXPECT_EQ(Who(log, kMsgBroadcasterGone), (Names{"killer", "after"}));
  EXPECT_FALSE(after.HasBroadcaster(b));
}

TEST(LBroadcaster, CopiesStartWithoutLinks) {
  std::vector<Heard> log;
  Recorder x("x", log);
  LBroadcaster b;
  b.AddListener(&x);
  LBroadcaster copy(b);
  // Construction and assignment both leave the links behind. A copied link would be known to one
  // side only.
  EXPECT_FALSE(copy.HasListener(&x));
  copy = b;
  EXPECT_FALSE(copy.HasListener(&x));
  Recorder y(x);
  EXPECT_FALSE(y.HasBroadcaster(&b));
  EXPECT_TRUE(x.HasBroadcaster(&b));
}

TEST(LBroadcasterFaults, RefusedLinkLeavesNeitherSide) {
  std::vector<Heard> log;
  LBroadcaster b;
  Recorder x("x", log);
  // The broadcaster's list grows, the listener's list is refused twice.
  UMemoryFaults::FailAfter(1, 2);
  EXPECT_EQ(ThrownCode([&] { b.AddListener(&x); }), memFullErr);
  EXPECT_FALSE(b.HasListener(&x));
  EXPECT_FALSE(x.HasBroadcaster(&b));
  // This time the refusal comes at the first allocation instead of the second.
  UMemoryFaults::FailNext(2);
  EXPECT_EQ(ThrownCode([&] { b.AddListener(&x); }), memFullErr);
  EXPECT_FALSE(b.HasListener(&x));
  b.AddListener(&x);
  b.BroadcastMessage(3, nullptr);
  // Hearing the message exactly once shows that the two failed attempts left no stray entry in the
  // list.
  EXPECT_EQ(Who(log, 3), (Names{"x"}));
}
