/*
 * Runs LAttachable hosts with small logging attachments and checks which ones run, in what order,
 * what the host answers and who deletes what. A Probe adds its name to a log when it runs and a
 * tilde with its name when it dies, so one vector shows runs and deaths in sequence. Tests clear
 * the log between steps to drop entries left by earlier ones. The last two tests turn on the
 * static default attachable, which a new host takes over and which attachments read from a stream
 * join.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LAttachable.h"
#include "LException.h"
#include "LStream.h"
#include "Thrown.h"

namespace {
// The log is held by reference and written to even by the destructor, so it must outlive the
// probe. The tests declare it before the host, which therefore deletes its probes while the log
// still exists.
class Probe : public LAttachment {
 public:
  Probe(int32_t message, bool executeHost, std::vector<std::string>& log, std::string name)
      : LAttachment(message, executeHost), mLog(log), mName(std::move(name)) {}
  Probe(LStream* stream, std::vector<std::string>& log) : LAttachment(stream), mLog(log), mName("streamed") {}
  ~Probe() override { mLog.push_back("~" + mName); }

 protected:
  void ExecuteSelf(int32_t, void*) override { mLog.push_back(mName); }

 private:
  std::vector<std::string>& mLog;
  std::string mName;
};

typedef std::vector<std::string> Names;
}  // namespace

TEST(LAttachable, AnswersTheAndOfAllAttachments) {
  std::vector<std::string> log;
  LAttachable host;
  // A host with nothing attached answers true.
  EXPECT_TRUE(host.ExecuteAttachments(811, nullptr));
  struct Case {
    bool first, second, answer;
  } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}, {false, false, false}};
  for (const Case& k : cases) {
    LAttachable h;
    h.AddAttachment(new Probe(811, k.first, log, "one"));
    h.AddAttachment(new Probe(811, k.second, log, "two"));
    // Drops the death entries that the previous round's host wrote as it was destroyed.
    log.clear();
    EXPECT_EQ(h.ExecuteAttachments(811, nullptr), k.answer);
    // Both names are expected even for {false, true}: a false answer settles the result but does
    // not stop later attachments from running.
    EXPECT_EQ(log, (Names{"one", "two"}));
  }
}

TEST(LAttachable, MessagesSelectWhatRuns) {
  std::vector<std::string> log;
  LAttachable host;
  host.AddAttachment(new Probe(811, false, log, "811"));
  host.AddAttachment(new Probe(kMsgAny, true, log, "any"));
  log.clear();
  // Only the kMsgAny probe matches 810. The false flag of the other one does not count, because an
  // attachment that is not run has no say in the answer.
  EXPECT_TRUE(host.ExecuteAttachments(810, nullptr));
  EXPECT_EQ(log, (Names{"any"}));
  log.clear();
  EXPECT_FALSE(host.ExecuteAttachments(811, nullptr));
  EXPECT_EQ(log, (Names{"811", "any"}));
}

TEST(LAttachable, InsertsBeforeAndOwnsOnlyWhatItWasGiven) {
  std::vector<std::string> log;
  Probe stranger(1, true, log, "stranger");
  Probe unowned(1, true, log, "unowned");
  {
    LAttachable host;
    auto* first = new Probe(1, true, log, "first");
    auto* second = new Probe(1, true, log, "second");
    host.AddAttachment(first);
    host.AddAttachment(second, first);
    // With false as the last argument the host runs the attachment but does not own it, so its
    // owner host stays null and this stack object is not deleted by the host.
    host.AddAttachment(&unowned, &stranger, false);  // not in the list: appended
    EXPECT_EQ(first->GetOwnerHost(), &host);
    EXPECT_EQ(unowned.GetOwnerHost(), nullptr);
    log.clear();
    host.ExecuteAttachments(1, nullptr);
    EXPECT_EQ(log, (Names{"second", "first", "unowned"}));
    // Deleting an owned attachment takes it out of its host.
    delete first;
    // Three were attached and one deleted itself out of the list, which leaves two.
    EXPECT_EQ(host.GetAttachmentsList()->GetCount(), 2u);
    // Removes the "~first" entry, so that what follows comes from the host's destructor alone.
    log.clear();
  }
  // The host deleted the one it owned and only that one.
  EXPECT_EQ(log, (Names{"~second"}));
  EXPECT_EQ(unowned.GetOwnerHost(), nullptr);
}

TEST(LAttachable, RemoveAttachmentGivesUpOwnership) {
  std::vector<std::string> log;
  auto* kept = new Probe(1, true, log, "kept");
  {
    LAttachable host;
    host.AddAttachment(kept);
    host.RemoveAttachment(kept);
    EXPECT_EQ(kept->GetOwnerHost(), nullptr);
    EXPECT_TRUE(host.ExecuteAttachments(1, nullptr));
  }
  // An empty log shows that the host neither ran the removed attachment nor deleted it, so the
  // test has to delete it.
  EXPECT_TRUE(log.empty());
  delete kept;
}

TEST(LAttachable, AttachmentDeletingAnotherDuringExecution) {
  std::vector<std::string> log;
  class Remover : public LAttachment {
   public:
    explicit Remover(LAttachment*& victim) : LAttachment(5, false), mVictim(victim) {}
    void ExecuteSelf(int32_t, void*) override {
      delete mVictim;
      mVictim = nullptr;
    }
    // Refers to the test's own pointer, so setting it to null makes a second run delete nothing.
    LAttachment*& mVictim;
  };
  LAttachable host;
  LAttachment* victim = new Probe(5, false, log, "victim");
  host.AddAttachment(new Remover(victim));
  host.AddAttachment(victim);
  host.AddAttachment(new Probe(5, true, log, "after"));
  log.clear();
  // The list is Remover, victim, after. Remover deletes the victim before its turn, the walk goes
  // on to "after", and Remover's own false flag makes the answer false.
  EXPECT_FALSE(host.ExecuteAttachments(5, nullptr));
  EXPECT_EQ(log, (Names{"~victim", "after"}));
  EXPECT_EQ(host.GetAttachmentsList()->GetCount(), 2u);
}

TEST(LAttachment, ReadsItsStreamFormAndAttachesToTheDefault) {
  std::vector<std::string> log;
  LAttachable host;
  EXPECT_EQ(LAttachable::GetDefaultAttachable(), &host);
  // The message comes first with its high byte in front, 0x0000032B = 811, then the execute-host
  // byte (0) and the byte that says whether the host owns it (1).
  uint8_t bytes[] = {0x00, 0x00, 0x03, 0x2B, 0x00, 0x01};
  LDataStream stream(bytes, sizeof bytes);
  auto* a = new Probe(&stream, log);
  EXPECT_EQ(a->GetMessage(), 811);
  EXPECT_FALSE(a->GetExecuteHost());
  EXPECT_EQ(a->GetOwnerHost(), &host);
  EXPECT_EQ(host.GetAttachmentsList()->GetCount(), 1u);
  EXPECT_FALSE(host.ExecuteAttachments(811, nullptr));

  uint8_t unowned[] = {0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x00};
  LDataStream stream2(unowned, sizeof unowned);
  Probe b(&stream2, log);
  EXPECT_EQ(b.GetMessage(), kMsgAny);
  EXPECT_TRUE(b.GetExecuteHost());
  EXPECT_EQ(b.GetOwnerHost(), nullptr);
  EXPECT_EQ(host.GetAttachmentsList()->GetCount(), 2u);
  // Taken out by hand so that the count after the failed read below is 1 again, for the owned
  // probe alone.
  host.RemoveAttachment(&b);

  // A cut description throws and attaches nothing.
  LDataStream cut(bytes, 5);
  EXPECT_EQ(ThrownCode([&] { Probe c(&cut, log); }), readErr);
  EXPECT_EQ(host.GetAttachmentsList()->GetCount(), 1u);
}

TEST(LAttachable, DefaultAttachableFollowsConstructionAndDeath) {
  auto* first = new LAttachable;
  EXPECT_EQ(LAttachable::sDefaultAttachable, first);
  LAttachable second;
  EXPECT_EQ(LAttachable::sDefaultAttachable, &second);
  delete first;  // not the default: left alone
  EXPECT_EQ(LAttachable::sDefaultAttachable, &second);
  {
    LAttachable third;
  }
  // The third host had become the default; its death resets the default to null and does not hand
  // it back to the second, which is still alive.
  EXPECT_EQ(LAttachable::sDefaultAttachable, nullptr);
  std::vector<std::string> log;
  uint8_t bytes[] = {0, 0, 0, 1, 1, 1};
  LDataStream stream(bytes, sizeof bytes);
  Probe lone(&stream, log);  // no default: attaches to nothing
  EXPECT_EQ(lone.GetOwnerHost(), nullptr);
}
