/*
 * Checks the dispatchers that route finished log records: a multiplex that passes each record to a
 * set of children, a hold that stores records and replays them later, and whole lines when two
 * threads log through a multiplex at once. Recorder appends "name:message" to one journal shared
 * by all recorders in a test, so a single vector shows the order across every dispatcher, and it
 * keeps a LoggableCopy of each record so fields such as time and thread can be checked afterwards.
 * Each test swaps the global dispatcher through ScopedGlobalDispatcher, which puts the previous
 * one back at scope end.
 */
#include "LogDispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Log.h"

namespace DispatcherTest {

namespace {

// Notes "name:message" (or "name:flush") into a journal shared by several
// dispatchers; the callers serialise access.
class Recorder : public Log::LogDispatcher {
 public:
  // minLevel only sets the base's FMinLevel; Recorder::dispatch itself never filters, so picky
  // seeing only llError records shows that the multiplex and the hold check the level before
  // calling it.
  Recorder(std::vector<std::string>& journal, std::string name, int minLevel = 0)
      : FJournal(journal), FName(std::move(name)) {
    FMinLevel = minLevel;
  }
  void dispatch(const Log::Loggable& record) override {
    FJournal.push_back(FName + ":" + record.getMessage());
    // The record passed in is a line that ends when send returns, so a LoggableCopy is stored for
    // later checks of time, thread, function and line.
    FRecords.push_back(std::make_unique<Log::LoggableCopy>(record));
  }
  void flush() override { FJournal.push_back(FName + ":flush"); }

  std::vector<std::unique_ptr<Log::LoggableCopy>> FRecords;

 private:
  // Held by reference, so the journal must outlive every Recorder that writes to it.
  std::vector<std::string>& FJournal;
  std::string FName;
};

// Builds a statement by hand with fixed source fields and hands it to the given dispatcher
// directly; the default level llDebug is below picky's llError, so picky skips it.
void send(Log::LogDispatcher& dispatcher, const char* message, int level = Log::llDebug) {
  Log::ObjectLogLine line("f", "src/F", 1, level);
  line << message;
  dispatcher.dispatch(line);
}

class ScopedGlobalDispatcher {
 public:
  // Keeps the old global dispatcher before replacing it, so the destructor can restore it even
  // when an assertion ends the test early.
  explicit ScopedGlobalDispatcher(std::shared_ptr<Log::LogDispatcher> dispatcher)
      : FPrevious(Log::globalDispatcher) {
    Log::globalDispatcher = std::move(dispatcher);
  }
  ~ScopedGlobalDispatcher() { Log::globalDispatcher = FPrevious; }

 private:
  std::shared_ptr<Log::LogDispatcher> FPrevious;
};

// Installed while a test sends statements by hand, so their own dispatch at
// their end goes nowhere.
class Silence : public Log::LogDispatcher {
 public:
  void dispatch(const Log::Loggable&) override {}
  void flush() override {}
};

}  // namespace

// Trace: "nobody" has no child and vanishes; a second add of a gives one "a:1"; flush reaches
// every child whatever its level; removing a dispatcher never added changes nothing; once all are
// removed, "4" goes nowhere.
TEST(LogDispatcherMultiplex, AddRemoveAndOrder) {
  ScopedGlobalDispatcher quiet(std::make_shared<Silence>());
  std::vector<std::string> journal;
  auto a = std::make_shared<Recorder>(journal, "a");
  auto b = std::make_shared<Recorder>(journal, "b");
  auto picky = std::make_shared<Recorder>(journal, "picky", Log::llError);
  Log::LogDispatcherMultiplex multiplex;
  send(multiplex, "nobody");  // no children: dropped
  multiplex.addDispatcher(a);
  multiplex.addDispatcher(b);
  multiplex.addDispatcher(a);  // already there
  multiplex.addDispatcher(picky);
  send(multiplex, "1");
  send(multiplex, "2", Log::llError);
  multiplex.flush();
  multiplex.removeDispatcher(a);
  // A new Recorder is a different object from those added, so nothing matches it and nothing is
  // removed.
  multiplex.removeDispatcher(std::make_shared<Recorder>(journal, "never added"));
  send(multiplex, "3");
  multiplex.removeDispatcher(b);
  multiplex.removeDispatcher(picky);
  send(multiplex, "4");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "b:1", "a:2", "b:2", "picky:2", "a:flush",
                                               "b:flush", "picky:flush", "b:3"}));
}

// The hold keeps its records after a replay, so two replays to target give each line twice, and
// replaying to picky filters by level; flushing the hold before any target exists writes nothing
// to the journal.
TEST(LogDispatcherHold, ReplayKeepsOrderTimeAndThread) {
  ScopedGlobalDispatcher quiet(std::make_shared<Silence>());
  std::vector<std::string> journal;
  auto target = std::make_shared<Recorder>(journal, "t");
  auto picky = std::make_shared<Recorder>(journal, "picky", Log::llError);
  Log::LogDispatcherHold hold;
  hold.replayTo(target);
  EXPECT_TRUE(journal.empty());

  send(hold, "1");
  // A record from another thread keeps that thread and its own time.
  uint64_t otherTime = 0;
  pthread_t otherThread = pthread_t();
  // The record is made and dispatched on another thread; its time and thread id are kept so the
  // replayed copy can be compared with them.
  std::thread([&] {
    Log::ObjectLogLine line("g", "src/G", 2, Log::llError);
    line << "2";
    otherTime = line.getTime().getMicroseconds();
    otherThread = pthread_self();
    hold.dispatch(line);
  }).join();
  send(hold, "3");
  hold.flush();
  hold.replayTo(target);
  hold.replayTo(target);
  hold.replayTo(picky);
  EXPECT_EQ(journal, (std::vector<std::string>{"t:1", "t:2", "t:3", "t:1", "t:2", "t:3", "picky:2"}));
  // Two replays of three records give six stored copies.
  ASSERT_EQ(target->FRecords.size(), 6u);
  // Index 1 is the record sent from the other thread, in the first replay.
  const Log::Loggable& replayed = *target->FRecords[1];
  EXPECT_EQ(replayed.getTime().getMicroseconds(), otherTime);
  EXPECT_TRUE(pthread_equal(replayed.getThread(), otherThread));
  EXPECT_STREQ(replayed.getFunctionName(), "g");
  EXPECT_EQ(replayed.getLine(), 2);
}

TEST(LogDispatcherHold, KeepsFirstAndNewestAndNotesTheGap) {
  ScopedGlobalDispatcher quiet(std::make_shared<Silence>());
  std::vector<std::string> journal;
  auto target = std::make_shared<Recorder>(journal, "t");
  Log::LogDispatcherHold hold(3, 4);
  std::vector<uint64_t> times;
  for (int i = 0; i < 10; ++i) {
    Log::ObjectLogLine line("f", "src/F", 1, Log::llDebug);
    line << i;
    times.push_back(line.getTime().getMicroseconds());
    hold.dispatch(line);
  }
  hold.replayTo(target);
  const std::string note = "t:3 log lines dropped here: kept are the first 3 and the newest 4";
  EXPECT_EQ(journal, (std::vector<std::string>{"t:0", "t:1", "t:2", note, "t:6", "t:7", "t:8", "t:9"}));
  // The note stands where the first dropped line stood.
  const Log::Loggable& gap = *target->FRecords[3];
  EXPECT_EQ(gap.getLevel(), Log::llWarning);
  EXPECT_EQ(gap.getTime().getMicroseconds(), times[3]);
  EXPECT_EQ(std::string(gap.getFileName()), "src/log/LogDispatcher");

  // Within the bound nothing is dropped and no note is written.
  journal.clear();
  // Seven lines exactly fill 3 + 4, so nothing is dropped.
  Log::LogDispatcherHold roomy(3, 4);
  for (const char* m : {"a", "b", "c", "d", "e", "f", "g"}) send(roomy, m);
  roomy.replayTo(target);
  EXPECT_EQ(journal, (std::vector<std::string>{"t:a", "t:b", "t:c", "t:d", "t:e", "t:f", "t:g"}));
}

// Two threads each send 200 statements through the multiplex to a writer that yields after every
// character; the lines are then parsed to show that none were interleaved and each thread's
// numbers arrive in order.
TEST(LogDispatcherMultiplex, ConcurrentStatementsGiveWholeLines) {
  // Writes a line one character at a time, so that two unserialised
  // dispatches would mix their characters.
  class SlowWriter : public Log::LogDispatcher {
   public:
    void dispatch(const Log::Loggable& record) override {
      for (const char c : record.getMessage() + "\n") {
        FText += c;
        std::this_thread::yield();
      }
    }
    void flush() override {}
    std::string FText;
  };
  auto writer = std::make_shared<SlowWriter>();
  auto multiplex = std::make_shared<Log::LogDispatcherMultiplex>();
  multiplex->addDispatcher(writer);
  {
    // The scope ends only after both threads have joined, so the old dispatcher is restored once
    // no statement is left in flight.
    ScopedGlobalDispatcher installed(multiplex);
    auto work = [](const char* who) {
      for (int i = 0; i < 200; ++i) LOG_GLOBAL(Log::llDebug) << who << Log::Separator() << i;
    };
    std::thread first(work, "first");
    std::thread second(work, "second");
    first.join();
    second.join();
  }
  std::istringstream text(writer->FText);
  std::string line;
  int next[2] = {0, 0};
  while (std::getline(text, line)) {
    // rfind with position 0 tests whether the line starts with the given prefix.
    const bool isFirst = line.rfind("first ", 0) == 0;
    ASSERT_TRUE(isFirst || line.rfind("second ", 0) == 0) << line;
    int& expected = next[isFirst ? 0 : 1];
    // The text after the first blank must be this thread's next number, which catches both mixed
    // lines and lost or reordered ones.
    ASSERT_EQ(line.substr(line.find(' ') + 1), std::to_string(expected)) << line;
    ++expected;
  }
  // Every one of the 200 statements from each thread arrived.
  EXPECT_EQ(next[0], 200);
  EXPECT_EQ(next[1], 200);
}

}  // namespace DispatcherTest
