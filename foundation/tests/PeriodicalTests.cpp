#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LPeriodical.h"
#include "UMessageBox.h"

namespace {
class Ticker : public LPeriodical {
 public:
  Ticker(std::string name, std::vector<std::string>& log) : mName(std::move(name)), mLog(log) {}
  void SpendTime(const MSG& message) override {
    mLog.push_back(mName);
    mLastMessage = message.message;
    if (mAction) mAction();
  }
  std::function<void()> mAction;
  UINT mLastMessage = 0;

 private:
  std::string mName;
  std::vector<std::string>& mLog;
};

typedef std::vector<std::string> Names;

// Every test leaves the queues as it found them: gone.
class Periodicals : public ::testing::Test {
 protected:
  void SetUp() override { LPeriodical::DeleteIdlerAndRepeaterQueues(); }
  void TearDown() override { LPeriodical::DeleteIdlerAndRepeaterQueues(); }
  MSG msg{};
  std::vector<std::string> log;
};
}  // namespace

TEST_F(Periodicals, IdlersAndRepeatersGetTimeOnce) {
  LPeriodical::DevoteTimeToIdlers(msg);  // no queue yet
  EXPECT_EQ(LPeriodical::sIdlerQ, nullptr);
  Ticker a("a", log), b("b", log);
  a.StartIdling();
  a.StartIdling();
  b.StartIdling();
  b.StartRepeating();
  EXPECT_TRUE(a.IsIdling());
  EXPECT_FALSE(a.IsRepeating());
  msg.message = WM_TIMER;
  LPeriodical::DevoteTimeToIdlers(msg);
  EXPECT_EQ(log, (Names{"a", "b"}));
  EXPECT_EQ(a.mLastMessage, UINT(WM_TIMER));
  log.clear();
  LPeriodical::DevoteTimeToRepeaters(msg);
  EXPECT_EQ(log, (Names{"b"}));
  a.StopIdling();
  b.StopRepeating();
  log.clear();
  LPeriodical::DevoteTimeToIdlers(msg);
  LPeriodical::DevoteTimeToRepeaters(msg);
  EXPECT_EQ(log, (Names{"b"}));
}

TEST_F(Periodicals, ChangesDuringAWalk) {
  Ticker a("a", log), c("c", log), d("d", log), late("late", log);
  auto* b = new Ticker("b", log);
  for (LPeriodical* p : std::vector<LPeriodical*>{&a, b, &c, &d}) p->StartIdling();
  a.mAction = [&] { a.StopIdling(); };           // stops itself
  b->mAction = [&] { delete b; };                // destroys itself
  c.mAction = [&] { d.StopIdling(); late.StartIdling(); };
  LPeriodical::DevoteTimeToIdlers(msg);
  EXPECT_EQ(log, (Names{"a", "b", "c", "late"}));
  log.clear();
  // The last one replacing itself: the newcomer gets its time in the same walk.
  c.mAction = nullptr;
  late.mAction = [&] { late.StopIdling(); d.StartIdling(); };
  LPeriodical::DevoteTimeToIdlers(msg);
  EXPECT_EQ(log, (Names{"c", "late", "d"}));
}

TEST_F(Periodicals, QueuesDeletedDuringAWalkOrBetween) {
  Ticker a("a", log), b("b", log);
  a.StartIdling();
  b.StartIdling();
  a.mAction = [] { LPeriodical::DeleteIdlerAndRepeaterQueues(); };
  LPeriodical::DevoteTimeToIdlers(msg);
  EXPECT_EQ(log, (Names{"a"}));
  EXPECT_FALSE(a.IsIdling());
  EXPECT_FALSE(b.IsIdling());
  a.mAction = nullptr;
  b.StartIdling();
  EXPECT_TRUE(b.IsIdling());
  log.clear();
  LPeriodical::DevoteTimeToIdlers(msg);
  EXPECT_EQ(log, (Names{"b"}));
}

TEST_F(Periodicals, DestroyedPeriodicalLeavesBothQueues) {
  auto* t = new Ticker("t", log);
  t->StartIdling();
  t->StartRepeating();
  delete t;
  EXPECT_EQ(LPeriodical::sIdlerQ->GetCount(), 0u);
  EXPECT_EQ(LPeriodical::sRepeaterQ->GetCount(), 0u);
}

// The soonest time an idler or a repeater wants: a periodical that says
// nothing wants time at the loop's pace; none wanting any is "not until a
// message".
TEST_F(Periodicals, TheSoonestTimeWantedIsTheLeastOfBothQueues) {
  class Wanting : public LPeriodical {
   public:
    explicit Wanting(uint32_t wanted) : mWanted(wanted) {}
    void SpendTime(const MSG&) override {}
    uint32_t MillisecondsToNextTime() const override { return mWanted; }
    uint32_t mWanted;
  };
  EXPECT_EQ(LPeriodical::SoonestTimeWanted(96), LPeriodical::kNotUntilAMessage);  // no queue
  Wanting resting(LPeriodical::kNotUntilAMessage), slow(500), soon(30);
  resting.StartIdling();
  EXPECT_EQ(LPeriodical::SoonestTimeWanted(96), LPeriodical::kNotUntilAMessage);
  slow.StartRepeating();
  EXPECT_EQ(LPeriodical::SoonestTimeWanted(96), 500u);
  soon.StartIdling();
  EXPECT_EQ(LPeriodical::SoonestTimeWanted(96), 30u);
  Ticker silent("silent", log);
  silent.StartRepeating();
  EXPECT_EQ(LPeriodical::SoonestTimeWanted(20), 20u) << "at the loop's pace";
  EXPECT_EQ(LPeriodical::SoonestTimeWanted(96), 30u);
  soon.mWanted = 0;
  EXPECT_EQ(LPeriodical::SoonestTimeWanted(96), 0u);
  soon.StopIdling();
  silent.StopRepeating();
  EXPECT_EQ(LPeriodical::SoonestTimeWanted(96), 500u);
}

namespace {
// A ticker whose time may run a message loop of its own.
class LoopingTicker : public Ticker {
 public:
  using Ticker::Ticker;
  bool RunsItsOwnLoop() const override { return true; }
};

bool gRunningInBox = false;
int RecordModalLoop(HWND, const char*, const char*, UINT) {
  gRunningInBox = StModalLoop::Running();
  return IDNO;
}
}  // namespace

// While a modal loop runs on the thread (scopes nest), a periodical that
// runs a loop of its own gets no time from either queue and the others get
// theirs; it gets its own again once every scope has ended. Another thread's
// modal loop is not this thread's, and a message box is one while it is up.
TEST_F(Periodicals, OneThatRunsItsOwnLoopGetsNoTimeWhileAModalLoopRuns) {
  Ticker plain("plain", log);
  LoopingTicker looping("looping", log);
  for (LPeriodical* p : std::vector<LPeriodical*>{&plain, &looping}) {
    p->StartIdling();
    p->StartRepeating();
  }
  auto walk = [&] {
    log.clear();
    LPeriodical::DevoteTimeToIdlers(msg);
    LPeriodical::DevoteTimeToRepeaters(msg);
    return log;
  };
  const Names both{"plain", "looping", "plain", "looping"}, plainOnly{"plain", "plain"};
  EXPECT_FALSE(StModalLoop::Running());
  EXPECT_EQ(walk(), both);
  {
    StModalLoop outer;
    EXPECT_TRUE(StModalLoop::Running());
    EXPECT_EQ(walk(), plainOnly);
    {
      StModalLoop inner;
      EXPECT_EQ(walk(), plainOnly);
    }
    EXPECT_TRUE(StModalLoop::Running());
    EXPECT_EQ(walk(), plainOnly);
    bool elsewhere = true;
    std::thread other([&] { elsewhere = StModalLoop::Running(); });
    other.join();
    EXPECT_FALSE(elsewhere);
  }
  EXPECT_FALSE(StModalLoop::Running());
  EXPECT_EQ(walk(), both);

  const MessageBoxHook before = SetMessageBoxHook(&RecordModalLoop);
  const int answer = ShowMessageBox(nullptr, "Keep it?", "Question", MB_YESNO);
  SetMessageBoxHook(before);
  EXPECT_EQ(answer, IDNO);
  EXPECT_TRUE(gRunningInBox);
  EXPECT_FALSE(StModalLoop::Running());
}
