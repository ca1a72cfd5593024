#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AllocationHooks.h"
#include "Alerts.h"
#include "Captured.h"
#include "DamagedBytes.h"
#include "EffectContext.h"
#include "ExportedSettings.h"
#include "GuardedMemory.h"
#include "HostThread.h"
#include "KeyFrame.h"
#include "KeyFrameList.h"
#include "MemoryMgr.h"
#include "PreparedEffects.h"
#include "RenderCalls.h"
#include "RexEditHost.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "YUV.h"

namespace {

// Keeps the adapter's settings as a test found them.
class StRexSettings {
 public:
  StRexSettings() : mSaved(RexEditHost::sSettings.GetHandle()) {
    RexEditHost::sSettings.GetHandle() = nullptr;
    Captured::Clear();
  }
  ~StRexSettings() {
    RexEditHost::sSettings.DisposeSpecs();
    RexEditHost::sSettings.GetHandle() = mSaved;
  }

 private:
  Handle mSaved;
};

void SetSettings(const std::vector<uint8_t>& bytes) {
  RexEditHost::sSettings.DisposeSpecs();
  Handle h = NewHandle(int32_t(bytes.size()));
  ASSERT_NE(h, nullptr);
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  RexEditHost::sSettings.GetHandle() = h;
}

std::vector<uint8_t> Settings() {
  Handle h = RexEditHost::sSettings.GetHandle();
  std::vector<uint8_t> bytes;
  if (h == nullptr) return bytes;
  bytes.resize(size_t(GetHandleSize(h)));
  if (!bytes.empty()) std::memcpy(bytes.data(), *h, bytes.size());
  return bytes;
}

std::vector<uint8_t> Block(int32_t size, int32_t version, int32_t n,
                           const std::vector<uint8_t>& body, size_t length = 65536) {
  std::vector<uint8_t> b(length, 0xEE);
  auto put = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (24 - 8 * i));
  };
  put(0, size);
  put(4, version);
  put(8, n);
  std::copy(body.begin(), body.end(), b.begin() + 12);
  return b;
}

RexTransition Record(int32_t a, int32_t b, int32_t duration, RexBitmap* dest) {
  RexTransition r = {};
  r.aspectA = a;
  r.aspectB = b;
  r.duration = duration;
  r.destination = dest;
  return r;
}

TEST(RexEditExport, CommandsWithoutDataAnswerTheTable) {
  StRexSettings keep;
  for (int32_t command = -3; command <= 40; ++command) {
    if (command == 1 || command == 11 || command == 12 || command == 21 || command == 29 ||
        command == 31)
      continue;
    int32_t expected = 0;
    if (command == 0 || command == 20 || command == 30 || command == 32) expected = 1;
    if (command == 10) expected = 65536;
    EXPECT_EQ(RexEditFunctionControl(0, command, nullptr), expected) << command;
    EXPECT_EQ(RexEditFunctionControl(1, command, nullptr), 0) << command;
  }
  uint8_t buffer[64];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(RexEditFunctionControl(-1, 1, buffer), 0);
  EXPECT_EQ(buffer[0], 0xEE);
}

TEST(RexEditExport, NameAndPixelFormat) {
  uint8_t buffer[32];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(RexEditFunctionControl(0, 1, buffer), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 18),
            std::string("Velko Travine(tm)\0", 18));
  EXPECT_EQ(buffer[18], 0xEE);
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(RexEditFunctionControl(0, 29, buffer), 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5),
            (std::vector<uint8_t>{0x59, 0x55, 0x59, 0x32, 0xEE}));
}

TEST(RexEditExport, ExportWithoutSettingsWritesTheTwelveByteHeader) {
  StRexSettings keep;
  std::vector<uint8_t> buffer(65536, 0xEE);
  EXPECT_EQ(RexEditFunctionControl(0, 11, buffer.data()), 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 13),
            (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xEE}));
  SetSettings({1, 2, 3});
  EXPECT_EQ(RexEditFunctionControl(0, 12, buffer.data()), 1);
  EXPECT_EQ(RexEditHost::sSettings.GetHandle(), nullptr);
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(RexEditExport, SettingsRoundTripThroughTheBlock) {
  StRexSettings keep;
  std::vector<uint8_t> settings;
  for (int i = 0; i < 1300; ++i) settings.push_back(uint8_t(i * 7));
  SetSettings(settings);
  std::vector<uint8_t> buffer(65536, 0xEE);
  EXPECT_EQ(RexEditFunctionControl(0, 11, buffer.data()), 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 12),
            (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0x05, 0x14}));
  EXPECT_EQ(buffer[12 + 1300], 0xEE);
  RexEditHost::sSettings.DisposeSpecs();
  EXPECT_EQ(RexEditFunctionControl(0, 12, buffer.data()), 1);
  EXPECT_EQ(Settings(), settings);
}

void Import(const std::vector<uint8_t>& settings) {
  std::vector<uint8_t> block = Block(65536, 1, int32_t(settings.size()), settings);
  EXPECT_EQ(RexEditFunctionControl(0, 12, block.data()), 1);
}

TEST(RexEditExport, EachThreadKeepsTheSettingsItImported) {
  StRexSettings keep;
  const std::vector<uint8_t> first{1, 2, 3}, second{4, 5, 6, 7};
  HostThread other, idle;
  Import(first);
  other.Run([&] { Import(second); });
  // Each thread's own, whatever the other imported since.
  EXPECT_EQ(Exported(), first);
  other.Run([&] { EXPECT_EQ(Exported(), second); });
  EXPECT_EQ(Settings(), first);
  // A thread that imported nothing has the settings imported last.
  idle.Run([&] { EXPECT_EQ(Exported(), second); });
  Import(first);
  idle.Run([&] { EXPECT_EQ(Exported(), first); });
  // A block that holds no settings leaves the importing thread none.
  other.Run([&] {
    RexEditFunctionControl(0, 12, nullptr);
    EXPECT_EQ(Exported(), std::vector<uint8_t>());
  });
  EXPECT_EQ(Exported(), first);
  idle.Run([&] { EXPECT_EQ(Exported(), std::vector<uint8_t>()); });
  EXPECT_TRUE(Captured::Boxes().empty());
}

// A long-lived host thread imports once and asks for its frames after each
// of 200 short-lived threads that import their own, export and end: it
// keeps its settings throughout, and each short thread has its own.
TEST(RexEditExport, AThreadKeepsItsSettingsWhileShortLivedThreadsComeAndGo) {
  StRexSettings keep;
  HostThread longLived;
  longLived.Run([] { Import({1, 1}); });
  int wrong = 0, firstWrong = -1, shortWrong = 0;
  for (int k = 0; k < 200; ++k) {
    OnAThreadOfItsOwn([k, &shortWrong] {
      Import({2, uint8_t(k)});
      if (Exported() != std::vector<uint8_t>{2, uint8_t(k)}) ++shortWrong;
    });
    longLived.Run([&] {
      if (Exported() != std::vector<uint8_t>{1, 1} && wrong++ == 0) firstWrong = k;
    });
  }
  EXPECT_EQ(wrong, 0) << "the first after short thread " << firstWrong;
  EXPECT_EQ(shortWrong, 0);
  // A thread that imported nothing has the settings imported last.
  EXPECT_EQ(Exported(), (std::vector<uint8_t>{2, 199}));
  // Finding a thread's settings leaves its last error as it was.
  longLived.Run([] {
    SetLastError(1234);
    RexEditHost::sSettings.GetHandle();
    EXPECT_EQ(GetLastError(), 1234u);
  });
  EXPECT_TRUE(Captured::Boxes().empty());
}

// 64 live host threads, each with its own settings, keep them while 200
// short-lived threads import theirs, export and end, one after another,
// the live threads calling in turns meanwhile.
TEST(RexEditExport, SixtyFourLiveThreadsKeepTheirSettingsWhileOthersComeAndGo) {
  StRexSettings keep;
  std::vector<std::unique_ptr<HostThread>> live;
  for (int t = 0; t < 64; ++t) {
    live.emplace_back(new HostThread);
    live.back()->Run([t] { Import({3, uint8_t(t)}); });
  }
  int wrong = 0, shortWrong = 0;
  std::string firstWrong;
  auto check = [&](int t, int k) {
    live[size_t(t)]->Run([&, t, k] {
      if (Exported() != std::vector<uint8_t>{3, uint8_t(t)} && wrong++ == 0)
        firstWrong = "thread " + std::to_string(t) + " after short thread " + std::to_string(k);
    });
  };
  for (int k = 0; k < 200; ++k) {
    OnAThreadOfItsOwn([k, &shortWrong] {
      Import({4, uint8_t(k)});
      if (Exported() != std::vector<uint8_t>{4, uint8_t(k)}) ++shortWrong;
    });
    check(k % 64, k);
  }
  for (int t = 0; t < 64; ++t) check(t, 200);
  EXPECT_EQ(wrong, 0) << "the first: " << firstWrong;
  EXPECT_EQ(shortWrong, 0);
}

// With every entry held by a live thread, a further thread's import takes
// the entry of the thread that used its own least lately, a render or an
// export counting as use as much as an import; never the entry imported
// into last. A thread whose entry was taken has the last imported settings.
TEST(RexEditExport, ALiveThreadsEntryGoesToAFurtherThreadWhenUsedLeastLately) {
  StRexSettings keep;
  const int held = RexEditHost::Settings::kThreads;
  auto render = [] {
    std::vector<uint32_t> pixels(32 * 10, 0);
    RexBitmap dest = {32, 10, 128, 32, pixels.data(), 0, kRexRGBQ, 0};
    RexTransition r = Record(11, 10, 10, &dest);
    EXPECT_EQ(RexEditFunctionControl(0, 31, &r), 1);
  };
  std::vector<std::unique_ptr<HostThread>> threads;
  // Each thread's first call makes what the runtime keeps for a thread, and
  // a first render what renders keep.
  for (int t = 0; t <= held + 1; ++t) {
    threads.emplace_back(new HostThread);
    threads.back()->Run([] { Exported(); });
  }
  threads[1]->Run(render);
  const int64_t before = LiveAllocations();
  auto own = [](int t) { return std::vector<uint8_t>{uint8_t(t), uint8_t(t)}; };
  // Thread 1 keeps no settings of its own: it renders the default effect.
  for (int t = 0; t < held; ++t) threads[size_t(t)]->Run([&, t] { Import(t == 1 ? std::vector<uint8_t>() : own(t)); });
  // Thread 0 exports and thread 1 renders: thread 2 has used its own least
  // lately.
  threads[0]->Run([] { Exported(); });
  threads[1]->Run(render);
  HostThread& further = *threads[size_t(held)];
  further.Run([] { Import({200}); });
  threads[0]->Run([&] { EXPECT_EQ(Exported(), own(0)); });
  threads[1]->Run([] { EXPECT_EQ(Exported(), std::vector<uint8_t>()); });
  threads[2]->Run([] { EXPECT_EQ(Exported(), std::vector<uint8_t>{200}); });
  threads[3]->Run([&] { EXPECT_EQ(Exported(), own(3)); });
  // The settings imported last are never the ones dropped: thread 2 takes
  // thread 4's entry, the least lately used now but for the further
  // thread's.
  threads[2]->Run([] { Import({201}); });
  threads[4]->Run([] { EXPECT_EQ(Exported(), std::vector<uint8_t>{201}); });
  further.Run([] { EXPECT_EQ(Exported(), std::vector<uint8_t>{200}); });
  for (int t = 5; t < held; ++t) threads[size_t(t)]->Run([&, t] { EXPECT_EQ(Exported(), own(t)) << t; });
  // A thread that imported nothing has the settings imported last.
  threads[size_t(held + 1)]->Run([] { EXPECT_EQ(Exported(), std::vector<uint8_t>{201}); });
  // One handle a thread that has settings of its own: the dropped ones went.
  EXPECT_EQ(LiveAllocations() - before, held - 1);
  RexEditHost::sSettings.DisposeSpecs();
  EXPECT_EQ(LiveAllocations() - before, 0);
}

// The id the settings table sees for every calling thread while it lives.
class StThreadId {
 public:
  explicit StThreadId(uint32_t id) { RexEditHost::Settings::OverrideThreadId(id); }
  ~StThreadId() { RexEditHost::Settings::OverrideThreadId(0); }
  StThreadId(const StThreadId&) = delete;
  StThreadId& operator=(const StThreadId&) = delete;
};

// Settings are only ever the thread's that imported them: a new thread that
// the system gives the id of a thread that ended finds nothing of that
// thread's, and its own import leaves the others theirs.
TEST(RexEditExport, ANewThreadGivenAnEndedThreadsIdFindsNoneOfItsSettings) {
  StRexSettings keep;
  uint32_t ended = 0;
  OnAThreadOfItsOwn([&ended] {
    ended = GetCurrentThreadId();
    Import({8});
  });
  HostThread other;
  other.Run([] { Import({9}); });
  OnAThreadOfItsOwn([ended] {
    StThreadId reused(ended);
    EXPECT_EQ(Exported(), std::vector<uint8_t>{9});
    Import({10});
    EXPECT_EQ(Exported(), std::vector<uint8_t>{10});
  });
  other.Run([] { EXPECT_EQ(Exported(), std::vector<uint8_t>{9}); });
  EXPECT_EQ(Exported(), std::vector<uint8_t>{10});
  // A thread that keeps living under an id that another thread had when it
  // imported finds nothing of that thread's either.
  HostThread later;
  later.Run([ended] {
    StThreadId reused(ended);
    EXPECT_EQ(Exported(), std::vector<uint8_t>{10});
  });
}

// A thread that ended: its id and when it was made.
struct EndedThread {
  uint32_t id = 0;
  FILETIME made = {};
};

// Whether some handle still holds the ended thread: the system then still
// opens it by its id (a new thread given the id was made later).
bool StillHeld(const EndedThread& ended) {
  HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, ended.id);
  if (h == nullptr) return false;
  FILETIME made = {}, exited, kernel, user;
  const bool same = GetThreadTimes(h, &made, &exited, &kernel, &user) && CompareFileTime(&made, &ended.made) == 0;
  CloseHandle(h);
  return same;
}

// The table holds one handle on each thread it keeps an entry for, and
// closes it when the entry is taken or disposed of.
TEST(RexEditExport, TheSettingsTableClosesTheHandlesItOpens) {
  StRexSettings keep;
  std::vector<EndedThread> ended(200);
  auto held = [&ended] { return std::count_if(ended.begin(), ended.end(), StillHeld); };
  for (int k = 0; k < 200; ++k) {
    OnAThreadOfItsOwn([k, &ended] {
      FILETIME exited, kernel, user;
      ended[size_t(k)].id = GetCurrentThreadId();
      GetThreadTimes(GetCurrentThread(), &ended[size_t(k)].made, &exited, &kernel, &user);
      Import({uint8_t(k)});
    });
    // The first 65 entries fill the table, then each new thread's takes an
    // ended thread's.
    if (k == 64 || k == 65 || k == 199) {
      EXPECT_EQ(held(), 65) << "after thread " << k;
    }
  }
  RexEditHost::sSettings.DisposeSpecs();
  EXPECT_EQ(held(), 0);
}

TEST(RexEditExport, SettingsThatDoNotFitTheBlockShowTheMemoryAlert) {
  StRexSettings keep;
  for (int32_t n : {65524, 65525, 70000}) {
    SetSettings(std::vector<uint8_t>(size_t(n), 0x42));
    Captured::Clear();
    std::vector<uint8_t> buffer(65536, 0xEE);
    EXPECT_EQ(RexEditFunctionControl(0, 11, buffer.data()), 1);
    if (n == 65524) {
      EXPECT_TRUE(Captured::Boxes().empty());
      EXPECT_EQ(buffer[65535], 0x42);
      EXPECT_EQ(buffer[0], 0);
      EXPECT_EQ(buffer[1], 1);
    } else {
      EXPECT_EQ(Captured::Boxes().size(), 1u) << n;
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4),
                (std::vector<uint8_t>{0, 0, 0, 0}))
          << n;
      // A later import of it keeps no settings.
      EXPECT_EQ(RexEditFunctionControl(0, 12, buffer.data()), 1);
      EXPECT_EQ(RexEditHost::sSettings.GetHandle(), nullptr);
    }
  }
}

// Blocks of the settings {7, 8, 9}, each flush against an inaccessible page
// at the length it is given (a read past it faults): the answer tells the
// host whether its block was taken. A block that is refused leaves no
// settings and answers 0; no block, one of size 0 (what an export that did
// not fit leaves) or one of no settings leaves none and answers 1.
TEST(RexEditExport, ImportAnswersWhetherItTookTheBlock) {
  StRexSettings keep;
  const char* const kNewer = "These settings are not compatible with this version of Velko Travine.";
  const struct {
    int32_t size, version, n;
    size_t length;
    int32_t answer;
    bool kept;
    const char* box;
  } cases[] = {
      {65536, 1, 3, 65536, 1, true, nullptr},        // a whole block
      {15, 1, 3, 15, 1, true, nullptr},              // exactly large enough
      {65536, 0, 3, 65536, 1, true, nullptr},        // an older version reads
      {0, 1, 3, 65536, 1, false, nullptr},           // size 0: an empty block
      {65536, 1, 0, 65536, 1, false, nullptr},       // no settings
      {12, 1, 0, 12, 1, false, nullptr},             // no settings, nothing past the length
      {14, 1, 3, 15, 0, false, nullptr},             // the settings run past the size
      {-1, 1, 3, 65536, 0, false, nullptr},          // a negative size
      {65536, 2, 3, 65536, 0, false, kNewer},        // a newer version
      {65536, 2, 0, 65536, 0, false, kNewer},        // a newer version without settings
      {65536, 1, -5, 65536, 0, false, nullptr},      // a negative length
      {65536, 1, 65525, 65536, 0, false, nullptr},   // more than the block holds
      {0x7FFFFFFF, 1, 65525, 65536, 0, false, nullptr},  // the size value cannot widen it
      {8, 1, 3, 8, 0, false, nullptr},               // cut before the length
      {11, 1, 0, 11, 0, false, nullptr},             // cut inside the length
  };
  for (const auto& c : cases) {
    const std::string at = std::to_string(c.size) + " " + std::to_string(c.version) + " " + std::to_string(c.n);
    SetSettings({9, 9});
    Captured::Clear();
    std::vector<uint8_t> bytes = Block(c.size, c.version, c.n, {7, 8, 9}, std::max<size_t>(c.length, 15));
    bytes.resize(c.length);
    GuardedBlock block(bytes);
    EXPECT_EQ(RexEditFunctionControl(0, 12, block.Data()), c.answer) << at;
    if (c.kept) {
      EXPECT_EQ(Settings(), (std::vector<uint8_t>{7, 8, 9})) << at;
    } else {
      EXPECT_EQ(RexEditHost::sSettings.GetHandle(), nullptr) << at;
    }
    const std::vector<CapturedBox> boxes = Captured::Boxes();
    ASSERT_EQ(boxes.size(), c.box != nullptr ? 1u : 0u) << at;
    if (c.box != nullptr) {
      EXPECT_EQ(boxes[0].text, c.box) << at;
    }
  }
  // The whole block cut at every length, its size value saying where it
  // ends (0 is the empty block), and no block at all.
  const std::vector<uint8_t> whole = Block(15, 1, 3, {7, 8, 9}, 15);
  for (size_t length = 4; length <= whole.size(); ++length) {
    SetSettings({9, 9});
    Captured::Clear();
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(length));
    bytes[3] = uint8_t(length);
    GuardedBlock block(bytes);
    const int32_t answer = RexEditFunctionControl(0, 12, block.Data());
    EXPECT_EQ(answer, length == 15 ? 1 : 0) << length;
    EXPECT_EQ(Settings(), length == 15 ? (std::vector<uint8_t>{7, 8, 9}) : std::vector<uint8_t>()) << length;
    EXPECT_TRUE(Captured::Boxes().empty()) << length;
  }
  SetSettings({9});
  EXPECT_EQ(RexEditFunctionControl(0, 12, nullptr), 1);
  EXPECT_EQ(RexEditHost::sSettings.GetHandle(), nullptr);
  EXPECT_TRUE(Captured::Boxes().empty());
  // The whole export call: the newer version's alert is shown once the
  // program's lock is let go.
  SetSettings({9});
  std::vector<uint8_t> newer = Block(65536, 2, 3, {7, 8, 9});
  EXPECT_EQ(RexEditExportCall(0, 12, newer.data()), 0);
  EXPECT_EQ(RexEditHost::sSettings.GetHandle(), nullptr);
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kNewer);
}

// A settings handle that cannot be had, its record or its block: the import
// keeps no settings, shows the memory alert and answers 0; every other
// refusal of the import ends in the settings whole.
TEST(RexEditExport, ImportWithoutMemoryKeepsNoSettingsAndShowsTheMemoryAlert) {
  StRexSettings keep;
  std::vector<uint8_t> block = Block(65536, 1, 3, {7, 8, 9});
  // The captured boxes' list has its room before anything is counted.
  DoPostMemoryAlert();
  for (uint32_t kinds : {uint32_t(UMemoryFaults::kBlocks), uint32_t(UMemoryFaults::kObjects)}) {
    for (int32_t skip = 0;; ++skip) {
      SetSettings({9, 9});
      Captured::Clear();
      const int64_t live = LiveAllocations();
      int32_t answer;
      bool met;
      {
        StMemoryFaults faults(skip, 1, kinds);
        answer = RexEditFunctionControl(0, 12, block.data());
        met = UMemoryFaults::Pending() == 0;
      }
      EXPECT_EQ(answer, met ? 0 : 1) << kinds << " " << skip;
      if (!met) {
        EXPECT_EQ(Settings(), (std::vector<uint8_t>{7, 8, 9})) << kinds << " " << skip;
        EXPECT_TRUE(Captured::Boxes().empty());
        break;
      }
      EXPECT_EQ(RexEditHost::sSettings.GetHandle(), nullptr) << kinds << " " << skip;
      ASSERT_EQ(Captured::Boxes().size(), 1u) << kinds << " " << skip;
      EXPECT_EQ(Captured::Boxes()[0].text, "Memory Allocation Failed!!!");
      Captured::Clear();
      // Nothing of the refused handle is left; the old settings went first.
      EXPECT_EQ(LiveAllocations(), live - 1) << kinds << " " << skip;
      ASSERT_LT(skip, 10);
    }
  }
}

// Every cut and 10,000 seeded mutations of a settings block, imported
// (command 12) from a host block of its full size that ends at an
// inaccessible page, then read as a render reads it. The cuts end the block
// where it says it ends. An import that keeps nothing leaves no block and
// answers 0, unless the block holds no settings; kept settings that do not
// read give the host their error and the default effect
// and are not changed by the read; no block outlives a round.
TEST(RexEditExport, DamagedSettingsBlocksImportAndReadWholeOrChangeNothing) {
  using StreamBytes::B32;
  using StreamBytes::Cat;
  using StreamBytes::Written;
  typedef std::vector<uint8_t> Bytes;
  StRexSettings keep;
  std::vector<uint32_t> pixels(8 * 6, 0);
  RexBitmap dest = {8, 6, 32, 8, pixels.data(), 0, kRexRGBQ, 1};
  RexTransition r = Record(11, 10, 30, &dest);
  Bytes defaultEffect, record;
  {
    RexEditHost host(RexEditHost::kModeExecute, &r);
    EffectContext context(&host, true);
    defaultEffect = Written([&](Stream& s) { s << context; });
    // The effect of the record: the default one with its first track's
    // keyframes moved, under a name of its own.
    const unsigned char name[] = {8, 'I', 'm', 'p', 'o', 'r', 't', 'e', 'd'};
    context.SetEffectName(name);
    record = Written([&](Stream& s) { s << context; });
  }
  ASSERT_NE(record, defaultEffect);
  const int32_t n = int32_t(record.size());
  const Bytes valid = Cat({B32(uint32_t(12 + n)), B32(1), B32(uint32_t(n)), record});
  // The captured boxes' list has its room before anything is counted.
  DoPostMemoryAlert();
  Captured::Clear();
  int32_t read = 0, refusedReads = 0, notKept = 0, failedForms = 0;
  DamagedBytes::ForEachDamaged(valid, 10000, 84, [&](const Bytes& damaged, bool truncated) {
    if (failedForms > 10) return;
    const int failedBefore = DamagedBytes::FailedChecks();
    Bytes bytes = damaged;
    if (truncated) {
      // The block says where it ends.
      auto put = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = uint8_t(v >> (24 - 8 * i));
      };
      put(0, uint32_t(bytes.size()));
      if (bytes.size() >= 12) put(8, uint32_t(bytes.size() - 12));
    }
    RexEditHost::sSettings.DisposeSpecs();
    const int64_t live = LiveAllocations();
    int32_t answer = -1;
    // What the block says of itself: its size value and its length.
    int32_t sizeValue = 0, lengthValue = -1;
    {
      GuardedBlock block(size_t(65536));
      std::memset(block.Data(), 0xEE, block.Size());
      std::memcpy(block.Data(), bytes.data(), std::min(bytes.size(), block.Size()));
      answer = RexEditFunctionControl(0, 12, block.Data());
      const uint8_t* b = block.Data();
      sizeValue = int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
      lengthValue = int32_t(uint32_t(b[8]) << 24 | uint32_t(b[9]) << 16 | uint32_t(b[10]) << 8 | b[11]);
    }
    if (RexEditHost::sSettings.GetHandle() == nullptr) {
      ++notKept;
      // A block that leaves no settings is refused, unless it holds none.
      if (answer != 0) {
        EXPECT_EQ(answer, 1);
        EXPECT_TRUE(sizeValue == 0 || (sizeValue >= 12 && lengthValue == 0))
            << "a block refused as taken: size " << sizeValue << ", length " << lengthValue;
      }
    } else {
      EXPECT_EQ(answer, 1);
      const Bytes kept = Settings();
      RexEditHost host(RexEditHost::kModeExecute, &r);
      EffectContext context(&host, true);
      EXPECT_EQ(Settings(), kept) << "the read changed the host's settings";
      if (host.GetError() != noErr) {
        ++refusedReads;
        EXPECT_EQ(Written([&](Stream& s) { s << context; }), defaultEffect) << bytes.size();
      } else {
        ++read;
        EXPECT_FALSE(truncated) << "a cut record read whole: " << bytes.size();
      }
    }
    Captured::Clear();
    RexEditHost::sSettings.DisposeSpecs();
    EXPECT_EQ(LiveAllocations(), live) << "a block outlived the round";
    if (DamagedBytes::FailedChecks() != failedBefore) ++failedForms;
  });
  EXPECT_GT(read, 0);
  EXPECT_GT(refusedReads, 0);
  EXPECT_GT(notKept, 0);
}

TEST(RexEditHost, VideoSpecsAndThePixelsShapeFollowTheStandardTheAspectValuesChoose) {
  // A greater than B: 720 x 480 at 29.97, pixels 0.8888889 as wide as high
  // on the 4:3 display; else 720 x 576 at 25, pixels 1.0666667 wide. The
  // ratio of the two values plays no part, nor a value of 0.
  const struct {
    int32_t a, b;
    int32_t height;
    float fps, pixelAspect;
  } cases[] = {{10, 11, 576, 25.0f, 1.0666667f},       {11, 10, 480, 29.97f, 0.8888889f},
               {10, 10, 576, 25.0f, 1.0666667f},       {-1, -2, 480, 29.97f, 0.8888889f},
               {4, 3, 480, 29.97f, 0.8888889f},        {1, 0, 480, 29.97f, 0.8888889f},
               {0, 0, 576, 25.0f, 1.0666667f},         {0, -7, 480, 29.97f, 0.8888889f},
               {INT32_MAX, 1, 480, 29.97f, 0.8888889f}, {INT32_MIN, 0, 576, 25.0f, 1.0666667f}};
  for (const auto& c : cases) {
    RexTransition r = Record(c.a, c.b, 10, nullptr);
    RexEditHost host(RexEditHost::kModeSetUp, &r);
    int32_t w = 0, h = 0;
    float fps = 0;
    EXPECT_TRUE(host.GetVideoSpecs(&w, &h, &fps));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(fps, c.fps);
    EXPECT_EQ(host.GetPixelAspect(), c.pixelAspect) << c.a << " " << c.b;
    EXPECT_TRUE(host.GetVideoSpecs(nullptr, nullptr, nullptr));
  }
}

// What a host renders of a shipped effect is the same for every record of
// one standard: frame 12 of a cube turning in depth, in whole frames and in
// fields, at a small size of each standard's shape, with the aspect values
// the editor's NTSC and PAL records hold and with others of the same
// standard, 0 among them.
TEST(RexEditExport, EveryRecordOfAStandardDrawsTheSameFrame) {
  StRexSettings keep;
  StRealShapes real;
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  const EffectScript::Effect* cube = PreparedEffects::EffectNamed(library, "Cube Tumble");
  ASSERT_NE(cube, nullptr);
  std::vector<uint8_t> block = UserDataBlock(PreparedEffects::EffectSettings(*cube));
  ASSERT_EQ(RexEditFunctionControl(0, 12, block.data()), 1);
  const struct {
    int32_t height;
    std::vector<std::pair<int32_t, int32_t>> records;  // the first is the editor's
  } standards[] = {{60, {{11, 10}, {4, 3}, {1, 0}, {2, 1}, {640, 480}, {-1, -300}}},
                   {72, {{10, 11}, {3, 4}, {0, 0}, {0, 1}, {768, 768}, {-300, -1}}}};
  for (const auto& standard : standards) {
    for (int32_t fieldType : {0, 1}) {
      std::vector<uint8_t> first;
      for (const auto& r : standard.records) {
        SCOPED_TRACE(testing::Message() << "record " << r.first << ", " << r.second << " field type " << fieldType);
        YUY2RenderCall call(90, standard.height, fieldType, 12, YUY2Ramp(90, standard.height, 7, 0),
                            YUY2Ramp(90, standard.height, 13, 5));
        call.record.aspectA = r.first;
        call.record.aspectB = r.second;
        ASSERT_EQ(call.RenderThrough(RexEditFunctionControl), 1);
        if (first.empty()) {
          first = call.out;
          EXPECT_NE(first, YUY2Ramp(90, standard.height, 7, 0));
        }
        EXPECT_TRUE(call.out == first);
      }
    }
  }
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(RexEditHost, FieldsDoubleTheTotalAndSettleWhichRowsAPassSees) {
  std::vector<uint32_t> pixels(16 * 6);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i / 16);  // the row number
  RexBitmap dest = {16, 6, 64, 32, pixels.data(), 0, kRexRGBQ, 0};
  for (int32_t type : {0, 1, 2}) {
    dest.fieldType = type;
    RexTransition r = Record(11, 10, 12, &dest);
    RexEditHost host(RexEditHost::kModeExecute, &r);
    EXPECT_EQ(host.GetTotal(), type == 0 ? 12 : 24);
    EXPECT_EQ(host.GetFieldRendering(), type != 0);
    host.PreProcessImages(nullptr, nullptr, &dest);
    // Field 1 sees frame rows 0, 2, 4; field 2 rows 1, 3, 5.
    for (FieldType field : {kWholeFrame, kFirstField, kSecondField}) {
      host.PrepareToRender(6 + (field == kSecondField ? 0 : 1), field);
      PixWorld view = host.GetDestination();
      ASSERT_EQ(view.Height(), field == kWholeFrame ? 6 : 3);
      for (int16_t row = 0; row < view.Height(); ++row) {
        int32_t frameRow = field == kWholeFrame ? row : 2 * row + (field == kSecondField ? 1 : 0);
        EXPECT_EQ(view.RowAddress(row)[0].Value(), uint32_t(frameRow)) << type << " " << field;
      }
    }
    // The host's own idea of the field agrees with the pass.
    if (type != 0) {
      host.PrepareToRender(6, type == 2 ? kSecondField : kFirstField);
      EXPECT_EQ(host.IsField2(), type == 2);
      host.PrepareToRender(7, type == 2 ? kFirstField : kSecondField);
      EXPECT_EQ(host.IsField2(), type != 2);
    }
  }
  // A set-up request has no field type, whatever the destination says.
  dest.fieldType = 2;
  RexTransition r = Record(11, 10, 0, &dest);
  RexEditHost setUp(RexEditHost::kModeSetUp, &r);
  EXPECT_EQ(setUp.GetFieldType(), 0);
  EXPECT_EQ(setUp.GetTotal(), 30);
}

// A field pass of a frame in fields holds that field of a 'YUY2' buffer
// alone: the source is an image of the field's rows (converted again, into
// the same block, for the other field), and the destination an image of one
// field, cleared after a pass that drew nothing into it and written into
// that field's rows of the host's frame after it. A buffer of an odd height, or an 'RGBQ' one, is
// seen through a view of the whole frame, as before.
TEST(RexEditHost, AFieldPassHoldsOnlyItsFieldOfAYUY2Buffer) {
  const int32_t width = 16;
  const struct {
    int32_t height;
    uint32_t format;
    bool held;
  } cases[] = {{6, kRexYUY2, true}, {4, kRexYUY2, true}, {5, kRexYUY2, false}, {6, kRexRGBQ, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + (c.format == kRexYUY2 ? " YUY2" : " RGBQ"));
    const int32_t bytesPerPixel = c.format == kRexYUY2 ? 2 : 4;
    // Each row of the source its own grey (and, as 32 bits, its own value).
    std::vector<uint8_t> source(size_t(width * bytesPerPixel * c.height));
    for (size_t i = 0; i < source.size(); ++i) {
      const int32_t row = int32_t(i / size_t(width * bytesPerPixel));
      source[i] = c.format == kRexYUY2 ? uint8_t(i % 2 == 0 ? 30 + 30 * row : 128) : uint8_t(row);
    }
    std::vector<uint8_t> out(size_t(width * bytesPerPixel * c.height), 0x55);
    RexBitmap first = {width, c.height, width * bytesPerPixel, 16, source.data(), 0, c.format, 0};
    RexBitmap dest = {width, c.height, width * bytesPerPixel, 16, out.data(), 0, c.format, 1};
    RexTransition r = Record(11, 10, 10, &dest);
    RexEditHost host(RexEditHost::kModeExecute, &r);
    host.PreProcessImages(&first, nullptr, &dest);
    PixWorld whole;
    if (c.format == kRexYUY2) {
      ASSERT_EQ(YUY2toRGBQ(whole, width, c.height, source.data(), width * 2), noErr);
    } else {
      whole = PixWorld(int16_t(width), int16_t(c.height), int16_t(width * 4), source.data());
    }
    const void* heldBlock = nullptr;
    for (FieldType field : {kFirstField, kSecondField}) {
      host.PrepareToRender(0, field);
      PixWorld seen;
      host.GetSource(0, seen);
      const PixWorld into = host.GetDestination();
      ASSERT_EQ(seen.Height(), c.height / 2) << field;
      ASSERT_EQ(into.Height(), c.height / 2) << field;
      // A field held alone has rows of one row's bytes; a view of the whole
      // frame steps over the other field's rows.
      EXPECT_EQ(seen.GetRowBytes(), c.held ? width * 4 : width * 4 * 2) << field;
      EXPECT_EQ(into.GetRowBytes(), c.held ? width * 4 : width * 4 * 2) << field;
      for (int32_t row = 0; row < seen.Height(); ++row) {
        // A whole frame's image of an odd height is stored bottom-up: its
        // field views start a row lower.
        const int32_t frameRow = 2 * row + (field == kSecondField ? 1 : 0) + (c.height % 2);
        EXPECT_EQ(std::memcmp(seen.RowAddress(row), whole.RowAddress(frameRow), size_t(width) * 4), 0)
            << field << " " << row;
      }
      if (c.held) {
        // The second field's source takes the first field's block again.
        if (field == kFirstField) heldBlock = seen.GetBaseAddr();
        if (field == kSecondField) {
          EXPECT_EQ(seen.GetBaseAddr(), heldBlock);
        }
        // A pass that drew nothing leaves its image cleared; one written
        // into goes into the field's rows only.
        host.FinishPass();
        for (int32_t row = 0; row < into.Height(); ++row) {
          for (int32_t x = 0; x < width; ++x) EXPECT_EQ(into.RowAddress(row)[x].Value(), 0u) << field << " " << row;
        }
        into.Fill(into.Box(), Pix32(255, 255, 255, 255));
        host.PostProcessField(&dest);
        for (int32_t row = 0; row < c.height; ++row) {
          const bool written = row % 2 == (field == kSecondField ? 1 : 0) || field == kSecondField;
          const uint8_t* bytes = out.data() + size_t(row) * size_t(width) * 2;
          EXPECT_EQ(bytes[0], written ? 235 : 0x55) << field << " " << row;
        }
      }
    }
  }
}

// The adapter's own destination is not cleared before a pass: a pass that
// drew its background (which covers the frame) keeps what it drew, whatever
// the frame's block held before; one that drew nothing is cleared to
// transparent black after it, its rows only. The host's own 'RGBQ' pixels
// are left as the pass left them.
TEST(RexEditHost, OnlyAPassThatDrewNothingIsClearedAfterIt) {
  const int32_t width = 8;
  const Pix32 other = Pix32::FromValue(0x99887766), drawn = Pix32::FromValue(0xFF102030);
  for (const int32_t height : {4, 5}) {  // held one field at a time, and the whole frame's image
    SCOPED_TRACE(height);
    std::vector<uint8_t> out(size_t(width * 2 * height), 0x55);
    RexBitmap dest = {width, height, width * 2, 16, out.data(), 0, kRexYUY2, 1};
    RexTransition r = Record(11, 10, 10, &dest);
    RexEditHost host(RexEditHost::kModeExecute, &r);
    host.PreProcessImages(nullptr, nullptr, &dest);
    for (FieldType field : {kFirstField, kSecondField}) {
      host.PrepareToRender(0, field);
      const PixWorld into = host.GetDestination();
      into.Fill(into.Box(), other);  // what the frame's block held
      const bool draws = field == kFirstField;
      if (draws) {
        into.Fill(into.Box(), drawn);
        host.NoteDestinationDrawn(true);
      }
      host.FinishPass();
      for (int32_t row = 0; row < into.Height(); ++row)
        for (int32_t x = 0; x < width; ++x)
          EXPECT_EQ(into.RowAddress(row)[x].Value(), draws ? drawn.Value() : 0u) << field << " " << row;
    }
    // The frame's image: the first field's rows kept what that pass drew.
    if (height % 2 == 1) {
      host.PrepareToRender(0, kFirstField);
      const PixWorld first = host.GetDestination();
      for (int32_t row = 0; row < first.Height(); ++row) EXPECT_EQ(first.RowAddress(row)[0].Value(), drawn.Value());
    }
  }
  std::vector<uint32_t> pixels(8 * 4, 0x55555555u);
  RexBitmap rgbq = {8, 4, 32, 32, pixels.data(), 0, kRexRGBQ, 0};
  RexTransition r = Record(11, 10, 10, &rgbq);
  RexEditHost host(RexEditHost::kModeExecute, &r);
  host.PreProcessImages(nullptr, nullptr, &rgbq);
  host.PrepareToRender(0, kWholeFrame);
  host.FinishPass();
  EXPECT_EQ(pixels, std::vector<uint32_t>(8 * 4, 0x55555555u));
}

TEST(RexEditHost, NameIsTheAdaptersHostName) {
  RexTransition r = Record(1, 1, 1, nullptr);
  RexEditHost host(RexEditHost::kModeSetUp, &r);
  Str255 name;
  host.GetName(name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "RexEdit");
}

// The image-load hook of the test host: fills the frame with a value built
// from the source and the time it was asked for, row r of the top row first.
int32_t gHookCalls = 0;
int32_t __stdcall FillFrame(int32_t n, int32_t time, RexBitmap* b) {
  ++gHookCalls;
  EXPECT_EQ(b->bitsPerPixel, 32);
  EXPECT_EQ(b->format, kRexRGBQ);
  EXPECT_EQ(b->fieldType, 0);
  EXPECT_EQ(b->reserved, 0);
  for (int32_t row = 0; row < b->height; ++row) {
    uint32_t* p = reinterpret_cast<uint32_t*>(static_cast<char*>(b->pixels) + row * b->rowBytes);
    for (int32_t col = 0; col < b->width; ++col) p[col] = uint32_t(n << 24 | time << 8 | row);
  }
  return 0;
}

TEST(RexEditHost, LoadImageAsksTheHostAndReadsTheTopRowFirst) {
  RexTransition r = Record(1, 1, 10, nullptr);
  r.loadImage = &FillFrame;
  RexEditHost host(RexEditHost::kModeSetUp, &r);
  EXPECT_TRUE(host.CanLoadImage());
  PixWorld world(ShortRect{0, 0, 4, 5});
  gHookCalls = 0;
  host.LoadImage(12, 1, world);
  EXPECT_EQ(gHookCalls, 1);
  for (int16_t row = 0; row < 4; ++row)
    EXPECT_EQ(world.RowAddress(row)[4].Value(), uint32_t(1 << 24 | 9 << 8 | row));
  host.LoadImage(3, 0, world);
  EXPECT_EQ(world.RowAddress(0)[0].Value(), uint32_t(3 << 8));

  RexTransition bare = Record(1, 1, 10, nullptr);
  RexEditHost noHook(RexEditHost::kModeSetUp, &bare);
  EXPECT_FALSE(noHook.CanLoadImage());
  noHook.LoadImage(3, 0, world);
  EXPECT_EQ(gHookCalls, 2);
}

TEST(RexEditExport, SetUpWithoutTheBrowserAnswersZeroAndKeepsTheSettings) {
  StRexSettings keep;
  bool savedFlag = EditorHost::sHostNeedsUpdate;
  SetSettings({1, 2, 3});
  RexTransition r = Record(11, 10, 10, nullptr);
  EXPECT_EQ(RexEditFunctionControl(0, 21, &r), 0);
  EXPECT_EQ(Settings(), (std::vector<uint8_t>{1, 2, 3}));
  EditorHost::sHostNeedsUpdate = savedFlag;
}

TEST(RexEditExport, RenderWritesEveryRowOfAnRGBQDestination) {
  StRexSettings keep;
  for (int32_t type : {0, 1, 2}) {
    std::vector<uint32_t> pixels(32 * 10, 0x12345678);
    RexBitmap dest = {32, 10, 128, 32, pixels.data(), 0, kRexRGBQ, type};
    RexTransition r = Record(11, 10, 10, &dest);
    r.frame = 4;
    EXPECT_EQ(RexEditFunctionControl(0, 31, &r), 1);
    for (int32_t row = 0; row < 10; ++row)
      EXPECT_NE(pixels[size_t(row) * 32 + 5], 0x12345678u) << type << " " << row;
  }
  // An unknown destination format is rendered into nothing of the host's.
  std::vector<uint32_t> pixels(32 * 10, 0x12345678);
  RexBitmap dest = {32, 10, 128, 32, pixels.data(), 0, 0x41424344, 0};
  RexTransition r = Record(11, 10, 10, &dest);
  EXPECT_EQ(RexEditFunctionControl(0, 31, &r), 0);
  EXPECT_EQ(pixels[0], 0x12345678u);
}

TEST(RexEditExport, AYUY2FrameIsConvertedInAndOut) {
  StRexSettings keep;
  std::vector<uint8_t> yuy2(16 * 2 * 4, 0x55), src(16 * 2 * 4, 0x80);
  RexBitmap first = {16, 4, 32, 16, src.data(), 0, kRexYUY2, 0};
  RexBitmap dest = {16, 4, 32, 16, yuy2.data(), 0, kRexYUY2, 1};
  RexTransition r = Record(11, 10, 10, &dest);
  r.first = &first;
  EXPECT_EQ(RexEditFunctionControl(0, 31, &r), 1);
  EXPECT_NE(yuy2, std::vector<uint8_t>(yuy2.size(), 0x55));
  // A frame the conversion refuses is not written.
  std::vector<uint8_t> bad(64, 0x55);
  RexBitmap refused = {16, 4, 8, 16, bad.data(), 0, kRexYUY2, 0};
  r.destination = &refused;
  EXPECT_EQ(RexEditFunctionControl(0, 31, &r), 1);
  EXPECT_EQ(bad, std::vector<uint8_t>(64, 0x55));
}

// A render through the export with each allocation refused in turn, or
// every one from it on (the C++ allocator's or the memory manager's), in
// whole frames and in fields: the call draws the frame of the unrefused
// call, or tells the user, and a call answered 0 always with the memory
// alert. No block outlives a call.
TEST(RexEditExport, ARenderRefusedMemoryDrawsTheFrameOrTellsTheUser) {
  StRexSettings keep;
  std::vector<uint8_t> a = YUY2Ramp(16, 4, 7, 0), b = YUY2Ramp(16, 4, 13, 5), out(16 * 2 * 4);
  RexBitmap first = {16, 4, 32, 16, a.data(), 0, kRexYUY2, 0};
  RexBitmap second = {16, 4, 32, 16, b.data(), 0, kRexYUY2, 0};
  for (const int32_t fieldType : {0, 1}) {
    RexBitmap dest = {16, 4, 32, 16, out.data(), 0, kRexYUY2, fieldType};
    RexTransition r = Record(11, 10, 30, &dest);
    r.frame = 12;
    r.first = &first;
    r.second = &second;
    std::fill(out.begin(), out.end(), uint8_t(0xEE));
    ASSERT_EQ(RexEditFunctionControl(0, 31, &r), 1);
    const std::vector<uint8_t> whole = out;
    for (const int32_t count : {1, UMemoryFaults::kFromThereOn}) {
      for (const uint32_t kinds : {uint32_t(UMemoryFaults::kObjects), uint32_t(UMemoryFaults::kBlocks)}) {
        bool met = true;
        for (int32_t skip = 0; met && skip < 100000; ++skip) {
          int32_t answer = -1;
          std::vector<CapturedBox> boxes;
          int64_t left = 0;
          // A pool worker's scratch grows on its first job of a kind, and
          // which worker takes a job is the scheduler's: blocks count as
          // lost only when the same refusal leaves them five times.
          for (int32_t tries = 0; tries < 5 && (tries == 0 || left != 0); ++tries) {
            Captured::Clear();
            std::fill(out.begin(), out.end(), uint8_t(0xEE));
            const int64_t live = LiveBlocks();
            {
              StMemoryFaults faults(skip, count, kinds);
              answer = RexEditFunctionControl(0, 31, &r);
              met = UMemoryFaults::Refused() > 0;
            }
            boxes = Captured::Boxes();
            Captured::Clear();
            left = LiveBlocks() - live;
          }
          const std::string at = std::to_string(fieldType) + " " + std::to_string(count) + " " +
                                 std::to_string(kinds) + " from " + std::to_string(skip);
          EXPECT_EQ(left, 0) << at;
          if (answer == 1 && out == whole) continue;
          EXPECT_FALSE(boxes.empty()) << at << ": answered " << answer << " without a word";
          bool memoryAlert = false;
          for (const CapturedBox& box : boxes) memoryAlert = memoryAlert || box.text == "Memory Allocation Failed!!!";
          if (answer == 0) {
            EXPECT_TRUE(memoryAlert) << at;
          }
          if (HasFailure()) return;
        }
      }
    }
  }
}

// The adapter knows its 'YUY2' sources opaque (their conversion writes every
// alpha 255), and nothing of an 'RGBQ' source (the host's own pixels), a
// source not given, or one past the second.
TEST(RexEditHost, OnlyYUY2SourcesAreKnownOpaque) {
  std::vector<uint8_t> yuy2(16 * 2 * 4, 0x80);
  std::vector<uint32_t> rgbq(16 * 4, 0);
  RexBitmap converted = {16, 4, 32, 16, yuy2.data(), 0, kRexYUY2, 0};
  RexBitmap wrapped = {16, 4, 64, 32, rgbq.data(), 0, kRexRGBQ, 0};
  std::vector<uint32_t> pixels(16 * 4, 0);
  RexBitmap dest = {16, 4, 64, 32, pixels.data(), 0, kRexRGBQ, 0};
  RexTransition r = Record(11, 10, 10, &dest);
  const struct {
    const RexBitmap* first;
    const RexBitmap* second;
    bool known[2];
  } cases[] = {{&converted, &wrapped, {true, false}}, {&wrapped, &converted, {false, true}},
               {nullptr, &converted, {false, true}}, {&converted, nullptr, {true, false}}};
  for (const auto& c : cases) {
    RexEditHost host(RexEditHost::kModeExecute, &r);
    host.PreProcessImages(c.first, c.second, &dest);
    for (int16_t n = 0; n < 2; ++n) EXPECT_EQ(host.SourceIsOpaque(n), c.known[n]) << n;
    EXPECT_FALSE(host.SourceIsOpaque(2));
    EXPECT_FALSE(host.SourceIsOpaque(-1));
    PixWorld world;
    host.GetSource(0, world);
    if (c.first == &converted) {
      ASSERT_TRUE(world.HasPixels());
      EXPECT_TRUE(world.IsOpaque(nullptr));
    }
  }
}

// A source is converted only when a pass asks for it: in the default effect
// frame 2 shows track 1 alone (the first source) and frame 28 track 2 alone
// (the second), so each renders with the other source's pixels in memory
// that cannot be read, and gives the bytes it gives with both readable.
TEST(RexEditExport, AFrameReadsOnlyTheSourcesItShows) {
  StRexSettings keep;
  const int32_t width = 64, height = 40, bytes = width * 2 * height;
  std::vector<uint8_t> first(bytes), second(bytes);
  for (int32_t i = 0; i < bytes; ++i) {
    first[size_t(i)] = uint8_t(16 + (i * 7) % 220);
    second[size_t(i)] = uint8_t(16 + (i * 13 + 5) % 220);
  }
  uint8_t* unreadable =
      static_cast<uint8_t*>(VirtualAlloc(nullptr, size_t(bytes), MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
  ASSERT_NE(unreadable, nullptr);
  for (const int32_t frame : {2, 28}) {
    std::vector<uint8_t> out[2];
    for (int32_t pass = 0; pass < 2; ++pass) {
      out[pass].assign(size_t(bytes), 0);
      // Pass 1: the source the frame does not show cannot be read.
      uint8_t* unshown = frame == 2 ? second.data() : first.data();
      if (pass == 1) unshown = unreadable;
      RexBitmap a = {width, height, width * 2, 16, frame == 2 ? first.data() : unshown, 0, kRexYUY2, 0};
      RexBitmap b = {width, height, width * 2, 16, frame == 2 ? unshown : second.data(), 0, kRexYUY2, 0};
      RexBitmap dest = {width, height, width * 2, 16, out[pass].data(), 0, kRexYUY2, 0};
      RexTransition r = Record(11, 10, 30, &dest);
      r.frame = frame;
      r.first = &a;
      r.second = &b;
      ASSERT_EQ(RexEditFunctionControl(0, 31, &r), 1) << "frame " << frame << " pass " << pass;
    }
    EXPECT_EQ(out[1], out[0]) << "frame " << frame;
    EXPECT_NE(out[0], std::vector<uint8_t>(size_t(bytes), 0)) << "frame " << frame;
  }
  VirtualFree(unreadable, 0, MEM_RELEASE);
}

// A render without settings builds the starting transition between the two
// sources: track 1 keyed at 0 and 0.5, track 2 at 0.5 and 1; track 1's
// keyframe at 0.5 holds the size (1, 2) and parameter 19 at 75, 7 at 22
// and 8 at 90.
TEST(RexEditHost, ARenderWithoutSettingsBuildsTheDefaultEffect) {
  StRexSettings keep;
  std::vector<uint32_t> pixels(32 * 10, 0);
  RexBitmap dest = {32, 10, 128, 32, pixels.data(), 0, kRexRGBQ, 1};
  RexTransition r = Record(11, 10, 10, &dest);
  RexEditHost host(RexEditHost::kModeExecute, &r);
  EffectContext context(&host, true);
  EffectTrackList* list = context.GetTrackList();
  ASSERT_EQ(list->CountTracks(), 2);
  auto times = [&](int16_t track) {
    std::vector<float> t;
    KeyFrameList* keys = list->GetKeyFrameList(track);
    for (int32_t i = 1; i <= keys->GetCount(); ++i) t.push_back(keys->GetFrameRef(i)->GetTime());
    return t;
  };
  EXPECT_EQ(times(1), (std::vector<float>{0.0f, 0.5f}));
  EXPECT_EQ(times(2), (std::vector<float>{0.5f, 1.0f}));
  KeyFrame* middle = list->GetKeyFrameList(1)->GetFrameRef(2);
  const struct {
    uint32_t id;
    float value;
  } held[] = {{1, 75.0f}, {2, 75.0f}, {19, 75.0f}, {7, 22.0f}, {8, 90.0f}};
  for (const auto& p : held) EXPECT_EQ(middle->GetParam(p.id), p.value) << p.id;
}

}  // namespace

