/*
 * Checks how a tree of commanders shares one target, a duty state per commander and a chain of
 * supers that commands, keys, quit requests and posted actions travel along. The test commander
 * overrides the hooks to write their calls into a log, so a test can compare both the end states
 * and the order of the calls. The log and the commanders' target and default commander are static,
 * so the fixture resets them before it builds its tree. Attachments that veto and actions that
 * count their runs stand in for real ones. The last tests use actions alone, without a tree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LAction.h"
#include "LAttachable.h"
#include "LCommander.h"
#include "LException.h"
#include "UMemoryFaults.h"

namespace {
// What the hooks of the commanders saw, in order.
std::vector<std::string> gLog;

class TestCommander : public LCommander {
 public:
  TestCommander(const char* name, LCommander* super) : LCommander(super), mName(name) {}
  // By the time the base destructor runs, the object is no longer a TestCommander, so hooks called
  // from there on this commander write nothing to the log. Its subs are still whole and do log.
  ~TestCommander() override { gLog.push_back("delete " + mName); }

  bool ObeyCommand(CommandT command, void* parameter) override {
    ++mObeyed;
    if (command == mHandles) return true;
    return LCommander::ObeyCommand(command, parameter);
  }
  void FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                         unsigned char* name) override {
    // The name is left untouched, and a command that is not the handled one goes to the base,
    // which passes it on up the chain.
    if (command == mHandles) {
      enabled = true;
      usesMark = true;
      mark = 0x12;
      return;
    }
    LCommander::FindCommandStatus(command, enabled, usesMark, mark, name);
  }
  bool HandleKeyPress(const XEventRecord& event) override {
    ++mKeys;
    return LCommander::HandleKeyPress(event);
  }
  bool AttemptQuitSelf(int32_t saveOption) override {
    gLog.push_back("quit " + mName);
    mSaveOption = saveOption;
    return mAllowQuit;
  }
  // A refusal here is final; with the flag set the base still has its say.
  bool AllowDontBeTarget(LCommander* newTarget) override {
    return mAllowLeave && LCommander::AllowDontBeTarget(newTarget);
  }
  void BeTarget() override { gLog.push_back("be " + mName); }
  void DontBeTarget() override { gLog.push_back("dont " + mName); }
  void PutOnDuty(LCommander*) override { gLog.push_back("on " + mName); }
  void TakeOffDuty() override { gLog.push_back("off " + mName); }

  using LCommander::PutChainOnDuty;
  using LCommander::SetTarget;

  std::string mName;
  // Command 0 counts as handled while this keeps its default, so tests send other numbers.
  CommandT mHandles = 0;
  int mObeyed = 0;
  int mKeys = 0;
  bool mAllowQuit = true;
  bool mAllowLeave = true;
  int32_t mSaveOption = 0;
};

// Answers a fixed value to one message (or every message with kMsgAny).
class Answer : public LAttachment {
 public:
  // With executeHost false the attachment vetoes: the host's own handler is skipped and the
  // message counts as handled.
  Answer(MessageT message, bool executeHost) : LAttachment(message, executeHost) {}
  void ExecuteSelf(MessageT message, void* parameter) override {
    ++mRuns;
    // Keeps only the address, so a test can tell whether the caller's own object was passed.
    mParameter = parameter;
  }
  int mRuns = 0;
  void* mParameter = nullptr;
};

class CountingAction : public LAction {
 public:
  // The counters and the flag belong to the test and must outlive the action. A null flag is
  // allowed, but the counters are written without a check.
  CountingAction(int* redone, int* undone, bool* deleted, bool done = false)
      : LAction(150, 3, done), mRedone(redone), mUndone(undone), mDeleted(deleted) {}
  ~CountingAction() override {
    // The flag lives outside the action, so it can still be read once the action is gone.
    if (mDeleted != nullptr) *mDeleted = true;
  }
  void Finalize() override { gLog.push_back("finalize"); }

 protected:
  void RedoSelf() override { ++*mRedone; }
  void UndoSelf() override { ++*mUndone; }

 private:
  int* mRedone;
  int* mUndone;
  bool* mDeleted;
};

// The application with two windows: A holding a1 holding a2, and B holding
// b1. Everything but the application is deleted with it.
class Commanders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous test's TearDown deleted its tree, and each destructor wrote to the log.
    gLog.clear();
    LCommander::sTarget = nullptr;
    LCommander::sDefaultCommander = nullptr;
    app = new TestCommander("app", nullptr);
    winA = new TestCommander("A", app);
    a1 = new TestCommander("a1", winA);
    a2 = new TestCommander("a2", a1);
    winB = new TestCommander("B", app);
    // Built last, so b1 is the default commander when a test begins.
    b1 = new TestCommander("b1", winB);
    gLog.clear();
  }
  void TearDown() override {
    // Deleting the top deletes the tree below it. Both statics must then be null, or the next test
    // would start with pointers to deleted commanders.
    delete app;
    EXPECT_EQ(LCommander::GetTarget(), nullptr);
    EXPECT_EQ(LCommander::GetDefaultCommander(), nullptr);
  }
  // One digit for each commander in the order given: 0 off, 1 latent, 2 on duty. "201" means the
  // first is on, the second off and the third latent.
  static std::string States(std::initializer_list<LCommander*> commanders) {
    std::string s;
    for (LCommander* c : commanders) s += char('0' + c->GetOnDutyState());
    return s;
  }

  TestCommander* app;
  TestCommander* winA;
  TestCommander* a1;
  TestCommander* a2;
  TestCommander* winB;
  TestCommander* b1;
};

TEST_F(Commanders, ConstructionAttachesToTheDefaultCommanderAndBecomesIt) {
  EXPECT_EQ(LCommander::GetDefaultCommander(), b1);
  EXPECT_EQ(winA->GetSuperCommander(), app);
  ASSERT_EQ(app->GetSubCommanders().GetCount(), 2u);
  LCommander* first = nullptr;
  // List positions count from 1, so this is the sub attached first.
  app->GetSubCommanders().FetchItemAt(1, first);
  EXPECT_EQ(first, winA);
  auto* loose = new LCommander;  // attaches to the default commander, b1
  EXPECT_EQ(loose->GetSuperCommander(), b1);
  EXPECT_EQ(LCommander::GetDefaultCommander(), loose);
  EXPECT_EQ(States({app, winA, a1, a2, winB, b1, loose}), "0000000");
}

TEST_F(Commanders, FirstTargetPutsItsChainOnDutyTopFirst) {
  EXPECT_TRUE(LCommander::SwitchTarget(a2));
  EXPECT_EQ(LCommander::GetTarget(), a2);
  EXPECT_TRUE(a2->IsTarget());
  EXPECT_EQ(States({app, winA, a1, a2, winB, b1}), "222200");
  // The target hook comes last, when the whole chain above the new target is already on duty.
  EXPECT_EQ(gLog, (std::vector<std::string>{"on app", "on A", "on a1", "on a2", "be a2"}));
}

TEST_F(Commanders, SwitchingIntoAnotherWindowLeavesTheOldWindowOffAndItsChainLatent) {
  LCommander::SwitchTarget(a2);
  gLog.clear();
  EXPECT_TRUE(LCommander::SwitchTarget(b1));
  EXPECT_EQ(LCommander::GetTarget(), b1);
  // The old window off, the commanders between it and the old target latent.
  EXPECT_EQ(States({app, winA, a1, a2, winB, b1}), "201122");
  // The app is above both targets and stays on duty, so it has no entry. The old chain leaves from
  // the bottom up, then the new one enters from the top down.
  EXPECT_EQ(gLog, (std::vector<std::string>{"dont a2", "off a2", "off a1", "off A", "on B",
                                            "on b1", "be b1"}));
  EXPECT_EQ(winA->GetLatentSub(), a1);
  EXPECT_EQ(a1->GetLatentSub(), a2);

  // Activating the old window again restores the old target.
  winA->RestoreTarget();
  EXPECT_EQ(LCommander::GetTarget(), a2);
  // The roles are swapped: B, directly below the shared app, is now off and b1 is latent, ready
  // for B to be activated again.
  EXPECT_EQ(States({app, winA, a1, a2, winB, b1}), "222201");
}

TEST_F(Commanders, RestoreTargetWithoutALatentSubTargetsTheCommanderItself) {
  LCommander::SwitchTarget(b1);
  // A has not been on duty in this test and so remembers no sub; a1 and a2 stay off.
  winA->RestoreTarget();
  EXPECT_EQ(LCommander::GetTarget(), winA);
  EXPECT_EQ(States({app, winA, a1, a2, winB, b1}), "220001");
}

TEST_F(Commanders, SwitchingUpTheChainTakesTheLowerPartOffDuty) {
  LCommander::SwitchTarget(a2);
  gLog.clear();
  LCommander::SwitchTarget(winA);
  EXPECT_EQ(LCommander::GetTarget(), winA);
  // a1 is directly below the new target: off; a2 latent below it.
  EXPECT_EQ(States({app, winA, a1, a2}), "2201");
  EXPECT_EQ(gLog, (std::vector<std::string>{"dont a2", "off a2", "off a1", "be A"}));
}

TEST_F(Commanders, SwitchingDownTheChainPutsOnlyTheNewPartOnDuty) {
  LCommander::SwitchTarget(winA);
  gLog.clear();
  LCommander::SwitchTarget(a2);
  EXPECT_EQ(States({app, winA, a1, a2}), "2222");
  // A stays on duty and only stops being the target, so it logs "dont" without "off".
  EXPECT_EQ(gLog, (std::vector<std::string>{"dont A", "on a1", "on a2", "be a2"}));
}

TEST_F(Commanders, ForceTargetSwitchToNilLeavesNoTargetAndNothingOn) {
  LCommander::SwitchTarget(a2);
  LCommander::ForceTargetSwitch(nullptr);
  EXPECT_EQ(LCommander::GetTarget(), nullptr);
  // The top goes off, the rest of the old chain latent.
  EXPECT_EQ(States({app, winA, a1, a2, winB, b1}), "011100");
}

TEST_F(Commanders, ATargetThatRefusesToLetGoKeepsTheTarget) {
  LCommander::SwitchTarget(a2);
  a2->mAllowLeave = false;
  EXPECT_FALSE(LCommander::SwitchTarget(b1));
  EXPECT_EQ(LCommander::GetTarget(), a2);
  // Succeeds although a2 still refuses, since nothing has to let go.
  EXPECT_TRUE(LCommander::SwitchTarget(a2));  // already the target
  // Lets a2 go again before TearDown deletes the tree with a2 still the target.
  a2->mAllowLeave = true;
}

TEST_F(Commanders, SetLatentSubMarksThePathDownToTheSub) {
  // Off duty: the path from the window down to a2 becomes latent.
  winA->SetLatentSub(a2);
  // A itself stays off; only the commanders below it on the path are marked.
  EXPECT_EQ(States({winA, a1, a2}), "011");
  // Another path replaces it: a1 is no longer latent (a2 keeps its own mark
  // below it).
  auto* a3 = new TestCommander("a3", winA);
  winA->SetLatentSub(a3);
  EXPECT_EQ(States({winA, a1, a2, a3}), "0011");
  // A commander that is not below it only clears its latent sub.
  winA->SetLatentSub(b1);
  // The mark of a3 is cleared and b1 gets none. The 1 is a2's mark from the first call.
  EXPECT_EQ(States({winA, a1, a2, a3, b1}), "00100");
  // Ignored while on duty.
  LCommander::SwitchTarget(winA);
  winA->SetLatentSub(a2);
  EXPECT_EQ(a1->GetOnDutyState(), triState_Off);
}

TEST_F(Commanders, DeletingTheTargetMakesItsSuperTheTarget) {
  LCommander::SwitchTarget(a2);
  gLog.clear();
  delete a2;
  EXPECT_EQ(LCommander::GetTarget(), a1);
  EXPECT_EQ(States({app, winA, a1}), "222");
  EXPECT_EQ(a1->GetSubCommanders().GetCount(), 0u);
  // (A subclass's own destructor runs first, so the base's hooks are its own.)
  EXPECT_EQ(gLog, (std::vector<std::string>{"delete a2", "be a1"}));
}

TEST_F(Commanders, DeletingAnOnDutyCommanderAboveTheTargetDeletesItsSubsLastFirst) {
  auto* a3 = new TestCommander("a3", a1);
  LCommander::SwitchTarget(a2);
  gLog.clear();
  delete winA;
  EXPECT_EQ(LCommander::GetTarget(), app);
  EXPECT_EQ(app->GetOnDutyState(), triState_On);
  EXPECT_EQ(app->GetSubCommanders().GetCount(), 1u);
  // The target moves to the app before any sub is deleted, so a2 and a1 still log their hooks
  // while A, already in its base destructor, does not. Each sub logs its deletion before its own
  // subs go, and a3, attached after a2, goes first.
  EXPECT_EQ(gLog, (std::vector<std::string>{"delete A", "dont a2", "off a2", "off a1", "be app",
                                            "delete a1", "delete a3", "delete a2"}));
  (void)a3;
}

TEST_F(Commanders, DeletingTheDefaultCommanderClearsIt) {
  EXPECT_EQ(LCommander::GetDefaultCommander(), b1);
  delete b1;
  // The default becomes null and does not fall back to the super, B.
  EXPECT_EQ(LCommander::GetDefaultCommander(), nullptr);
  EXPECT_EQ(winB->GetSubCommanders().GetCount(), 0u);
}

TEST_F(Commanders, AVetoingAttachmentHandlesTheCommandWithoutObeyCommand) {
  auto* veto = new Answer(4, false);
  a2->AddAttachment(veto);
  int parameter = 0;
  EXPECT_TRUE(a2->ProcessCommand(4, &parameter));
  // The veto answered true before a2 itself was asked.
  EXPECT_EQ(a2->mObeyed, 0);
  EXPECT_EQ(veto->mRuns, 1);
  EXPECT_EQ(veto->mParameter, &parameter);
  // Another command passes the attachment and travels up to the top, where
  // nobody handles it.
  EXPECT_FALSE(a2->ProcessCommand(5, nullptr));
  EXPECT_EQ(a2->mObeyed, 1);
  EXPECT_EQ(app->mObeyed, 1);
  // A commander up the chain that handles it answers true.
  winA->mHandles = 5;
  EXPECT_TRUE(a2->ProcessCommand(5, nullptr));
  // Still 1 from the earlier pass: the command stopped at A and did not reach the app.
  EXPECT_EQ(app->mObeyed, 1);
}

TEST_F(Commanders, ACommandNobodyHandlesIsDisabledAndUnmarked) {
  // Both start true, so the false values below must have been written by the call.
  bool enabled = true, usesMark = true;
  uint16_t mark = 7;
  Str255 name = {3, 'A', 'b', 'c'};
  a2->ProcessCommandStatus(77, enabled, usesMark, mark, name);
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(usesMark);

  winA->mHandles = 77;
  a2->ProcessCommandStatus(77, enabled, usesMark, mark, name);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(usesMark);
  EXPECT_EQ(mark, 0x12);
}

// Renames the item and enables it; vetoes the commander's own answer.
class StatusRewriter : public LAttachment {
 public:
  StatusRewriter() : LAttachment(kMsgCommandStatus, false) {}
  void ExecuteSelf(MessageT, void* parameter) override {
    // The record holds pointers to the caller's variables, so writing through them changes the
    // caller's values directly.
    auto* status = static_cast<SCommandStatus*>(parameter);
    mCommand = status->command;
    *status->enabled = true;
    *status->mark = 1;
    // Five bytes: the length byte 4 and the four letters. A Pascal string needs no terminator.
    std::memcpy(status->name, "\x04Redo", 5);
  }
  CommandT mCommand = 0;
};

TEST_F(Commanders, AStatusAttachmentThatVetoesHasTheLastWord) {
  auto* rewriter = new StatusRewriter;
  a2->AddAttachment(rewriter);
  bool enabled = false, usesMark = false;
  uint16_t mark = 0;
  Str255 name = {0};
  a2->ProcessCommandStatus(11, enabled, usesMark, mark, name);
  EXPECT_EQ(rewriter->mCommand, 11);
  EXPECT_TRUE(enabled);  // the top would have disabled it
  EXPECT_EQ(mark, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Redo");
}

TEST_F(Commanders, KeysTravelUpAndAVetoAnswersHandled) {
  XEventRecord key;
  EXPECT_FALSE(a2->ProcessKeyPress(key));
  EXPECT_EQ(a2->mKeys, 1);
  EXPECT_EQ(app->mKeys, 1);
  auto* veto = new Answer(kMsgKeyPress, false);
  a1->AddAttachment(veto);
  EXPECT_TRUE(a2->ProcessKeyPress(key));
  EXPECT_EQ(veto->mParameter, &key);
  // The key stopped at a1's attachment, so the app's count stays at 1 from the first key.
  EXPECT_EQ(app->mKeys, 1);
}

TEST_F(Commanders, QuittingAsksTheSubsInOrderAndStopsAtTheFirstRefusal) {
  const int32_t ask = int32_t(FourCC("ask "));
  EXPECT_TRUE(app->AttemptQuit(ask));
  // Subs are asked before their super, each branch to its end, and the app last of all.
  EXPECT_EQ(gLog, (std::vector<std::string>{"quit a2", "quit a1", "quit A", "quit b1", "quit B",
                                            "quit app"}));
  EXPECT_EQ(b1->mSaveOption, ask);
  gLog.clear();
  a1->mAllowQuit = false;
  EXPECT_FALSE(app->AttemptQuit(ask));
  // The refusing commander is asked and so logged; A, B, b1 and the app are not asked any more.
  EXPECT_EQ(gLog, (std::vector<std::string>{"quit a2", "quit a1"}));
}

TEST_F(Commanders, AnActionPostedUpTheChainIsPerformedAndDeletedAtTheTop) {
  LCommander::SwitchTarget(a2);
  int redone = 0, undone = 0;
  bool deleted = false;
  auto* action = new CountingAction(&redone, &undone, &deleted);
  // Drops the hooks logged by the target switch, leaving only what the posting causes.
  gLog.clear();
  LCommander::PostAnAction(action);
  EXPECT_EQ(redone, 1);
  EXPECT_TRUE(deleted);
  // Finalize is called once, before the action is deleted.
  EXPECT_EQ(gLog, (std::vector<std::string>{"finalize"}));
  LCommander::PostAnAction(nullptr);  // nothing to do
}

TEST_F(Commanders, AnAttachmentThatVetoesAPostedActionTakesItOver) {
  auto* keeper = new Answer(kMsgPostAction, false);
  winA->AddAttachment(keeper);
  int redone = 0, undone = 0;
  bool deleted = false;
  auto* action = new CountingAction(&redone, &undone, &deleted);
  a2->PostAction(action);
  EXPECT_EQ(keeper->mParameter, action);
  EXPECT_EQ(redone, 0);
  EXPECT_FALSE(deleted);
  // The veto stopped the action on its way up, so nobody performed or deleted it and the test has
  // to.
  delete action;
}

TEST_F(Commanders, WithoutATargetAnActionIsPerformedAtOnce) {
  ASSERT_EQ(LCommander::GetTarget(), nullptr);
  int redone = 0, undone = 0;
  bool deleted = false;
  // There is no chain to travel, yet the action is still deleted after it ran, so the caller must
  // not keep a pointer to it.
  LCommander::PostAnAction(new CountingAction(&redone, &undone, &deleted));
  EXPECT_EQ(redone, 1);
  EXPECT_TRUE(deleted);
}

TEST_F(Commanders, AttachingUnderAFailedAllocationLeavesTheCommanderDetached) {
  auto* c = new TestCommander("c", nullptr);
  ASSERT_EQ(b1->GetSubCommanders().GetCount(), 0u);
  {
    // The faults last only for this block; the second attempt below needs allocation to work
    // again.
    StMemoryFaults fail(0, 10);  // the list's growth, and its smaller retry
    EXPECT_THROW(c->SetSuperCommander(b1), LException);
  }
  // The failure leaves both sides as they were: no super in c and no entry in b1's list.
  EXPECT_EQ(c->GetSuperCommander(), nullptr);
  EXPECT_EQ(b1->GetSubCommanders().GetCount(), 0u);
  // Also gives c an owner: until now nothing would have deleted it, and from here it goes with the
  // tree.
  c->SetSuperCommander(b1);
  EXPECT_EQ(c->GetSuperCommander(), b1);
  EXPECT_EQ(b1->GetSubCommanders().GetCount(), 1u);
}
}  // namespace

TEST(Actions, RedoAndUndoMarkTheActionWhetherOrNotTheyRun) {
  gLog.clear();
  int redone = 0, undone = 0;
  // Lives on the stack, so it must not be posted, as posting deletes the action.
  CountingAction action(&redone, &undone, nullptr, true);  // already done
  EXPECT_FALSE(action.CanRedo());
  action.Redo();  // cannot be redone: not run, still marked done
  EXPECT_EQ(redone, 0);
  EXPECT_TRUE(action.IsDone());
  action.Undo();
  // The undo ran because the action was marked done; the second one below finds it undone and
  // leaves the count at 1.
  EXPECT_EQ(undone, 1);
  EXPECT_FALSE(action.IsDone());
  action.Undo();  // cannot be undone now
  EXPECT_EQ(undone, 1);
  EXPECT_FALSE(action.IsDone());
  action.Redo();
  EXPECT_EQ(redone, 1);
  EXPECT_TRUE(action.IsPostable());
}

TEST(Actions, DescriptionsComeInPairsOfLists) {
  int redone = 0, undone = 0;
  CountingAction cut(&redone, &undone, nullptr);  // list 150, item 3
  Str255 redo, undo;
  cut.GetDescription(redo, undo);
  // Pascal strings: byte 0 is the length and the text starts at byte 1.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(redo + 1), redo[0]), "Redo Cut");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(undo + 1), undo[0]), "&Undo Cut");
}
