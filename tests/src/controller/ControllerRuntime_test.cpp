#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Configuration.h"
#include "Controller.h"
#include "../ControllerHarness.h"
#include "Log.h"
#include "StoreXMLFile.h"

using namespace ControllerTest;
using OEM::Variant;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The customisation data names the configuration file, and the
// configuration holds the debug-log settings given.
void debugLogSetUp(Tree& tree, int debugLog, const std::string& logFile,
                   const std::function<void(OEM::OEMData&)>& extra = nullptr) {
  const std::string config = tree.path("home/config.xml");
  tree.writeOEM("res/Qiv.OEM", [&](OEM::OEMData& data) {
    setOEM(data, "Settings/ConfigFile", Variant(config));
    if (extra) extra(data);
  });
  Configuration::Group root("", "");
  // As this version keeps it: the top-level settings are root's own.
  root.getValue("SettingsPerUser").setInt(1);
  root.getValue("DebugLog").setInt(debugLog);
  if (!logFile.empty()) root.getValue("DebugLogFile").setString(logFile);
  ASSERT_TRUE(Configuration::StoreXMLFile(config).save(root));
}

void marker(const char* text) { LOG_GLOBAL(Log::llInfo) << text; }

// Waits for another process to create the file.
bool waitForFile(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class Recorder : public Application::ControllerEventHandler {
 public:
  explicit Recorder(std::vector<Recorder*>& calls) : FCalls(calls) {}
  void onOEMChanged() override {
    FCalls.push_back(this);
    // A copy, since the call may delete this handler or change its call.
    const std::function<void(Recorder&)> call = FOnCall;
    if (call) call(*this);
  }
  void onTranslationsChanged() override { onOEMChanged(); }
  void onConfigurationChanged() override { onOEMChanged(); }
  void onMessage(const std::string&) override { onOEMChanged(); }
  void onSecondaryInstanceSignal() override { ++FSignals; }

  std::vector<Recorder*>& FCalls;
  std::function<void(Recorder&)> FOnCall;
  int FSignals = 0;
};

}  // namespace

TEST(ControllerDebugLog, HeldLinesReachTheFileOnlyAfterInit) {
  Tree tree;
  std::filesystem::create_directory(tree.path("home/logs"));
  const std::string first = tree.path("home/logs/first.log");
  const std::string second = tree.path("home/logs/second.log");
  debugLogSetUp(tree, 1, first);
  const ChildResult result = tree.run([&] {
    TestController controller(false);
    CHILD_CHECK(!std::filesystem::exists(first));
    controller.init();
    const std::string content = readWholeFile(first);
    CHILD_CHECK(contains(content, "Using OEM "));  // held since construction
    CHILD_CHECK(contains(content, "StartupPath '"));
    marker("marker one");
    // Another path: a new file without the history.
    controller.setDebugLog(true, second);
    marker("marker two");
    CHILD_CHECK(!contains(readWholeFile(second), "Using OEM "));
    CHILD_CHECK(contains(readWholeFile(second), "marker two"));
    CHILD_CHECK(contains(readWholeFile(first), "marker one"));
    CHILD_CHECK(!contains(readWholeFile(first), "marker two"));
    // Off keeps the file as it is; on again starts it afresh.
    controller.setDebugLog(false, second);
    marker("marker three");
    CHILD_CHECK(!contains(readWholeFile(second), "marker three"));
    controller.setDebugLog(true, second);
    marker("marker four");
    CHILD_CHECK(!contains(readWholeFile(second), "marker two"));
    CHILD_CHECK(contains(readWholeFile(second), "marker four"));
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

// The log goes to the file the path names, byte for byte: a name that is
// not UTF-8 is not written as another one.
TEST(ControllerDebugLog, APathThatIsNotUTF8IsWrittenByteForByte) {
  Tree tree;
  const std::string log = tree.path("home/CAF\xC9.log");
  debugLogSetUp(tree, 1, log);
  const ChildResult result = tree.run([&] {
    TestController controller(false);
    controller.init();
    marker("in the file");
    CHILD_CHECK(contains(readWholeFile(log), "in the file"));
    CHILD_CHECK(!std::filesystem::exists(tree.path("home/CAF\xEF\xBF\xBD.log")));
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerDebugLog, SwitchedOnLaterWritesTheWholeHistoryToTheDefaultFile) {
  Tree tree;
  debugLogSetUp(tree, 0, "");
  const std::string log = tree.path("home/debug.log");
  const ChildResult result = tree.run([&] {
    TestController controller(false);
    controller.init();
    marker("while off");
    CHILD_CHECK(!std::filesystem::exists(log));
    CHILD_CHECK(controller.getDebugLogFile() == log);
    controller.setDebugLog(true, log);
    const std::string content = readWholeFile(log);
    CHILD_CHECK(contains(content, "Using OEM "));
    CHILD_CHECK(contains(content, "while off"));
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerDebugLog, HoldIsKeptWhileTheFileCannotBeWritten) {
  Tree tree;
  writeWholeFile(tree.path("home/blocker"), "a file where a folder should be");
  const std::string bad = tree.path("home/blocker/debug.log");
  const std::string good = tree.path("home/good.log");
  debugLogSetUp(tree, 1, bad);
  const ChildResult result = tree.run([&] {
    TestController controller(false);
    controller.init();
    controller.setDebugLog(true, good);
    const std::string content = readWholeFile(good);
    CHILD_CHECK(contains(content, "Using OEM "));
    CHILD_CHECK(contains(content, "Could not create the debug log file " + bad));
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

// sudo can keep the caller's HOME: root then reads that user's
// configuration, which must not choose where (or whether) root writes its
// log. The same settings in the process user's own file are followed.
TEST(ControllerDebugLog, AConfigurationOfAnotherUserChoosesNoLogFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  const struct {
    const char* name;
    bool planted;
  } cases[] = {{"own configuration", false}, {"another user's configuration", true}};
  for (const auto& c : cases) {
    Tree tree;
    const std::string chosen = tree.path("tmp/chosen.log");
    debugLogSetUp(tree, 1, chosen);
    if (c.planted) {
      ASSERT_EQ(chown(tree.path("home/config.xml").c_str(), kOtherUser, kOtherUser), 0);
    }
    const ChildResult result = tree.run([&] {
      TestController controller(false);
      controller.init();
      marker("started");
      return 0;
    });
    EXPECT_EQ(result.status, 0) << c.name << result.err;
    EXPECT_EQ(std::filesystem::exists(chosen), !c.planted) << c.name;
    EXPECT_FALSE(std::filesystem::exists(tree.path("home/debug.log"))) << c.name;
  }
}

// Root's debug log never follows a folder on its path that another user
// made a link to a folder of root's: root's file of that name there is
// neither deleted nor made anew, at a start with the path configured and at
// the switch to it in Options; the log says which part of the path and who.
TEST(ControllerDebugLog, APathThroughAnotherUsersLinkNeitherDeletesNorMakesAFileThere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  const struct {
    const char* name;
    bool atStart;
  } cases[] = {{"at a start", true}, {"at the switch in Options", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    ASSERT_EQ(chmod(tree.path("").c_str(), 0711), 0);
    const std::string roots = tree.path("roots"), theirs = tree.path("theirs");
    ASSERT_EQ(mkdir(roots.c_str(), 0755), 0);
    writeWholeFile(roots + "/debug.log", "root's own\n");
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(asOtherUser([&] { return symlink(roots.c_str(), (theirs + "/logs").c_str()) == 0 ? 0 : 1; }), 0);
    const std::string path = theirs + "/logs/debug.log";
    const std::string good = tree.path("home/good.log");
    debugLogSetUp(tree, c.atStart ? 1 : 0, c.atStart ? path : "");
    const ChildResult result = tree.run([&] {
      TestController controller(false);
      controller.init();
      if (!c.atStart) controller.setDebugLog(true, path);
      marker("after the refused path");
      // The held lines, the refusal among them, reach a file that takes them.
      controller.setDebugLog(true, good);
      CHILD_CHECK(contains(readWholeFile(good), "Could not create the debug log file " + path + ": " + theirs +
                                                     "/logs is a link that user "));
      return 0;
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readWholeFile(roots + "/debug.log"), "root's own\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(roots), std::filesystem::directory_iterator()), 1);
  }
}

// Raised by a user, the debug log at a path set for it (kept from their
// start before, or in Options) is deleted and made with that user's
// rights: a medium's link that says it is root's, or root's link in a
// folder anyone may write to, leads it into no root-only folder, and the
// log says which folder the user may not write to. At its default place,
// root's home, which no user set, the log is still written.
TEST(ControllerDebugLog, ARaisedUsersLogGoesOnlyWhereTheyMayWriteAndTheDefaultStaysTheProgramsOwn) {
  const RaisedBy raised;
  for (const bool atStart : {true, false}) {
    SCOPED_TRACE(atStart ? "at a start" : "at the switch in Options");
    Tree tree;
    const PlacesBeyondTheUser places;
    if (places.unusable() != nullptr) GTEST_SKIP() << places.unusable();
    const std::vector<std::string> ways = places.waysToRoots();
    const std::string good = places.usersOwn() + "good.log";
    debugLogSetUp(tree, 0, "", [](OEM::OEMData& data) { setOEM(data, "Settings/DebugLogDefault", Variant(true)); });
    if (atStart) {
      const ChildResult before = tree.run([&] {
        TestController controller(false);
        controller.init();
        controller.setDebugLog(true, ways[0] + "victim");
        return 0;
      });
      ASSERT_EQ(before.status, 0) << before.err;
    }
    const ChildResult result = tree.run([&] {
      TestController controller(false);
      controller.init();
      // Off a start, the default place: root's home, the program's own.
      CHILD_CHECK(atStart || contains(readWholeFile(tree.path("home/debug.log")), "Using OEM "));
      int error = 0;
      Files::PathRefusal refusal;
      for (const std::string& way : ways) {
        if (!atStart || way != ways[0]) controller.setDebugLog(true, way + "victim");
        CHILD_CHECK(controller.getDebugLogFailure(error, refusal));
        CHILD_CHECK(error == EACCES);
        CHILD_CHECK(refusal.kind == Files::PathRefusal::rkWrite);
      }
      controller.setDebugLog(true, good);
      CHILD_CHECK(!controller.getDebugLogFailure(error, refusal));
      // The lines held since the start reach the file that takes them;
      // switched from a file that was written, Options say it instead.
      for (const std::string& way : atStart ? ways : std::vector<std::string>())
        CHILD_CHECK(contains(readWholeFile(good), "Could not create the debug log file " + way + "victim: you may not write to " +
                                                      way.substr(0, way.size() - 1) + ": it is root's"));
      return 0;
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(places.rootsUntouched());
    struct stat made;
    ASSERT_EQ(lstat(good.c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, kOtherUser);
  }
}

// Every raised start and root started alone share root's one
// configuration. A debug log switched on in a start raised by one user
// (at a path in another user's folder) is used in that user's later
// starts only: a start raised by someone else, root's own, or one raised
// by an id that names nobody neither writes it nor shows it in Options;
// root's own choice stays root's. A configuration that belongs to the
// raising user (sudo keeping HOME) chooses nothing for them either.
TEST(ControllerDebugLog, ALogChosenInARaisedStartIsUsedOnlyInThatUsersStarts) {
  if (geteuid() != 0) GTEST_SKIP() << "only root is raised";
  const uid_t other = 1;
  ASSERT_NE(getpwuid(other), nullptr) << "no user with the id " << other;
  Tree tree;
  ASSERT_EQ(chmod(tree.path("").c_str(), 0711), 0);
  // The other user's folder, which only they may enter, and a file of theirs.
  const std::string theirs = tree.path("theirs");
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  const std::string important = theirs + "/important.txt";
  writeWholeFile(important, "theirs\n");
  ASSERT_EQ(chown(important.c_str(), other, other), 0);
  ASSERT_EQ(chown(theirs.c_str(), other, other), 0);
  const std::string roots = tree.path("tmp/root.log");
  debugLogSetUp(tree, 0, "");
  const std::string fallback = tree.path("home/debug.log");
  const std::string raiser = std::to_string(kOtherUser), nobody = "4000000000";
  const struct {
    const char* what;
    std::string raisedBy;  // PKEXEC_UID; "" for root alone
    bool on;               // what the start finds
    std::string file;
    std::string choose;    // switched on at the start's end; "" for none
    bool ownedByRaiser;    // the configuration is the raising user's
  } starts[] = {
      {"raised by one user, who chooses", raiser, false, fallback, important, false},
      {"raised by another", std::to_string(other), false, fallback, "", false},
      {"root alone, who chooses", "", false, fallback, roots, false},
      {"raised by the first again", raiser, true, important, "", false},
      {"raised by an id that names nobody, who chooses", nobody, false, fallback, important, false},
      {"root alone again", "", true, roots, "", false},
      {"raised by the first from their own file", raiser, false, fallback, "", true},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.what);
    if (start.ownedByRaiser) {
      ASSERT_EQ(chown(tree.path("home/config.xml").c_str(), kOtherUser, kOtherUser), 0);
    }
    const ChildResult result = tree.run([&] {
      for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID"}) unsetenv(name);
      if (!start.raisedBy.empty()) setenv("PKEXEC_UID", start.raisedBy.c_str(), 1);
      TestController controller(false);
      controller.init();
      CHILD_CHECK(controller.isDebugLogEnabled() == start.on);
      CHILD_CHECK(controller.getDebugLogFile() == start.file);
      if (!start.choose.empty()) controller.setDebugLog(true, start.choose);
      return 0;
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readWholeFile(important), "theirs\n");
  }
  EXPECT_TRUE(std::filesystem::exists(roots));
}

// Root's configuration as an earlier version kept it, every raised start's
// debug log at the top level, says nothing of whose choice that was: root
// started alone neither writes the log there nor shows it in Options. Once
// read, the file's top level is root's, and root's own choice then holds.
TEST(ControllerDebugLog, AnEarlierVersionsDebugLogIsNotRootsAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's configuration held every raised start's choices";
  Tree tree;
  const std::string config = tree.path("home/config.xml");
  tree.writeOEM("res/Qiv.OEM", [&](OEM::OEMData& data) { setOEM(data, "Settings/ConfigFile", Variant(config)); });
  const std::string theirs = tree.path("theirs.log");
  Configuration::Group earlier("", "");
  earlier.getValue("DebugLog").setInt(1);
  earlier.getValue("DebugLogFile").setString(theirs);
  earlier.getValue("Language").setString("de");
  ASSERT_TRUE(Configuration::StoreXMLFile(config).save(earlier));
  const std::string fallback = tree.path("home/debug.log");
  const std::string roots = tree.path("tmp/root.log");
  const struct {
    const char* what;
    bool on;
    std::string file;
    std::string choose;  // switched on at the start's end; "" for none
  } starts[] = {
      {"root alone, reading the earlier version's file", false, fallback, roots},
      {"root alone again", true, roots, ""},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.what);
    const ChildResult result = tree.run([&] {
      for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID"}) unsetenv(name);
      TestController controller(false);
      controller.init();
      CHILD_CHECK(controller.isDebugLogEnabled() == start.on);
      CHILD_CHECK(controller.getDebugLogFile() == start.file);
      // What names no file is kept.
      CHILD_CHECK(controller.getConfigString("Language", "") == "de");
      if (!start.choose.empty()) controller.setDebugLog(true, start.choose);
      return 0;
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(theirs));
  }
  EXPECT_TRUE(std::filesystem::exists(roots));
}

TEST(ControllerDebugLog, EnabledReadsAnyStoredType) {
  Tree tree;
  debugLogSetUp(tree, 0, "", [](OEM::OEMData& data) {
    setOEM(data, "Settings/DebugLogDefault", Variant(true));
    setOEM(data, "Settings/DefaultDebugLogFileName", Variant("sub//trace.txt"));
  });
  const std::string home = tree.path("home");
  const ChildResult result = tree.run([&] {
    TestController controller;
    Configuration::Group& user = *controller.getConfiguration();
    const struct {
      const char* text;
      bool on;
    } cases[] = {{"3x", true}, {"x3", false}, {"0", false}, {"", false}};
    for (const auto& c : cases) {
      user.getValue("DebugLog").setString(c.text);
      CHILD_CHECK(controller.isDebugLogEnabled() == c.on);
    }
    user.removeValue("DebugLog");
    CHILD_CHECK(controller.isDebugLogEnabled());  // the customisation default
    CHILD_CHECK(controller.getDebugLogFile() == home + "/sub/trace.txt");
    user.getValue("DebugLogFile").setString("a//b\\c");
    CHILD_CHECK(controller.getDebugLogFile() == "a//b\\c");
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerObservers, AddressOrderAndChangesDuringABroadcast) {
  Tree tree;
  tree.writeOEM("res/Qiv.OEM", [](OEM::OEMData&) {});
  const ChildResult result = tree.run([] {
    TestController controller;
    std::vector<Recorder*> calls;
    std::vector<std::unique_ptr<Recorder>> handlers;
    for (int i = 0; i < 4; ++i) handlers.emplace_back(new Recorder(calls));
    std::vector<Recorder*> sorted;
    for (auto& handler : handlers) sorted.push_back(handler.get());
    std::sort(sorted.begin(), sorted.end());
    controller.notifyOEMChanged();
    CHILD_CHECK(calls == sorted);

    // The first removes the last; the second deletes itself and registers a
    // newcomer; the third starts a nested broadcast.
    Recorder* first = sorted[0];
    Recorder* second = sorted[1];
    Recorder* third = sorted[2];
    Recorder* last = sorted[3];
    std::unique_ptr<Recorder> newcomer;
    first->FOnCall = [&](Recorder&) { controller.unregisterEventHandler(last); };
    second->FOnCall = [&](Recorder& self) {
      for (auto& handler : handlers)
        if (handler.get() == &self) handler.reset();
      newcomer.reset(new Recorder(calls));
    };
    int nested = 0;
    third->FOnCall = [&](Recorder& self) {
      if (nested++ == 0) controller.notifyMessage("inner");
      self.FOnCall = nullptr;
    };
    calls.clear();
    controller.notifyConfigurationChanged();
    // Outer: first, second, third; nested inside third: first, third.
    const std::vector<Recorder*> expected = {first, second, third, first, third};
    CHILD_CHECK(calls == expected);

    first->FOnCall = nullptr;
    calls.clear();
    controller.notifyTranslationsChanged();
    std::vector<Recorder*> now = {first, third, newcomer.get()};
    std::sort(now.begin(), now.end());
    CHILD_CHECK(calls == now);

    // Removed and registered again within one broadcast: skipped for the
    // rest of it, like any handler registered during one, and active from
    // the next.
    first->FOnCall = [&](Recorder&) {
      controller.unregisterEventHandler(third);
      controller.registerEventHandler(third);
    };
    calls.clear();
    controller.notifyOEMChanged();
    std::vector<Recorder*> withoutThird = now;
    withoutThird.erase(std::find(withoutThird.begin(), withoutThird.end(), third));
    CHILD_CHECK(calls == withoutThird);
    first->FOnCall = nullptr;
    calls.clear();
    controller.notifyOEMChanged();
    CHILD_CHECK(calls == now);
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

// A handler deleted during a broadcast and a newcomer built at the same
// address (what an allocator usually does) are two handlers: the newcomer
// is not called in that broadcast, and is from the next one on. Built in
// place, so the address is the same whatever the allocator does.
TEST(ControllerObservers, AnAddressReusedDuringABroadcastIsANewHandler) {
  Tree tree;
  tree.writeOEM("res/Qiv.OEM", [](OEM::OEMData&) {});
  const ChildResult result = tree.run([] {
    TestController controller;
    std::vector<Recorder*> calls;
    alignas(Recorder) unsigned char places[2][sizeof(Recorder)];
    Recorder* low = new (places[0]) Recorder(calls);
    Recorder* high = new (places[1]) Recorder(calls);
    if (high < low) std::swap(low, high);
    Recorder* newcomer = nullptr;
    // The earlier one deletes the later one and builds the newcomer in its place.
    low->FOnCall = [&](Recorder& self) {
      self.FOnCall = nullptr;
      void* place = high;
      high->~Recorder();
      newcomer = new (place) Recorder(calls);
    };
    controller.notifyOEMChanged();
    const std::vector<Recorder*> once = {low};
    CHILD_CHECK(calls == once);
    calls.clear();
    controller.notifyOEMChanged();
    const std::vector<Recorder*> both = {low, newcomer};
    CHILD_CHECK(calls == both);
    newcomer->~Recorder();
    low->~Recorder();
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerSingleInstance, SecondStartSignalsTheFirstAndLeavesItsLog) {
  Tree tree;
  const std::string log = tree.path("home/debug.log");
  debugLogSetUp(tree, 1, log, [](OEM::OEMData& data) {
    setOEM(data, "Settings/SingleInstanceID", Variant("qiv test!"));
  });
  const std::string ready = tree.path("ready"), go = tree.path("go");
  const pid_t first = tree.start([&] {
    TestController controller(false);
    controller.init();
    std::vector<Recorder*> calls;
    Recorder recorder(calls);
    marker("first instance");
    writeWholeFile(ready, "");
    CHILD_CHECK(waitForFile(go));
    controller.pollSingleInstance();
    controller.pollSingleInstance();
    CHILD_CHECK(recorder.FSignals == 1);
    const std::string content = readWholeFile(log);
    CHILD_CHECK(contains(content, "first instance"));
    CHILD_CHECK(contains(content, "Signal from secondary instance"));
    CHILD_CHECK(!contains(content, "Another instance found."));
    return 0;
  });
  ASSERT_TRUE(waitForFile(ready));
  for (bool noLogging : {false, true}) {
    const ChildResult second = tree.run([&] {
      TestController controller(noLogging);
      controller.init();
      return 3;  // not reached
    });
    EXPECT_EQ(second.status, 0) << second.err;
    if (noLogging) {
      EXPECT_TRUE(contains(second.out, "Another instance found.")) << second.out;
    }
  }
  writeWholeFile(go, "");
  const ChildResult result = tree.finish(first);
  EXPECT_EQ(result.status, 0) << result.err;
  // The lock is gone with the first instance.
  EXPECT_TRUE(std::filesystem::exists(tree.path("run/qiv")));
  EXPECT_FALSE(std::filesystem::exists(tree.path("run/qiv/KWSIM_qiv test")));
}

// Without a lock the process knows of no other instance and runs on; but
// another one may be running, so it leaves the debug log file alone.
TEST(ControllerSingleInstance, LockFailureIsNoOtherInstanceAndLeavesTheDebugLogAlone) {
  for (const char* folder : {"/nonexistent-folder-for-the-lock/qiv", ""}) {
    for (const bool noLogging : {true, false}) {
      SCOPED_TRACE(std::string(folder) + (noLogging ? " no logging" : " logging"));
      Tree tree;
      const std::string log = tree.path("home/debug.log");
      debugLogSetUp(tree, 1, log, [](OEM::OEMData& data) {
        setOEM(data, "Settings/SingleInstanceID", Variant("qiv"));
      });
      writeWholeFile(log, "another instance's log\n");
      tree.system.lockFolder = folder;
      const ChildResult result = tree.run([&] {
        // Where the lock once lay: not there either.
        setenv("TMPDIR", "/nonexistent-folder-for-the-lock", 1);
        TestController controller(noLogging);
        controller.init();
        controller.setDebugLog(true, log);
        marker("running");
        return 0;
      });
      EXPECT_EQ(result.status, 0) << result.err;
      if (noLogging) {
        EXPECT_TRUE(contains(result.out, "Could not take the single-instance lock")) << result.out;
      }
      EXPECT_EQ(readWholeFile(log), "another instance's log\n");
    }
  }
}

// Another user plants the lock file (and holds a lock on it) in the
// temporary folder and in the lock folder, which was left open to them:
// the first start still takes the lock, and a second start still hands over
// to it and leaves its debug log alone.
TEST(ControllerSingleInstance, ALockFilePlantedByAnotherUserNeitherStopsTheFirstNorLetsASecondRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  Tree tree;
  const std::string log = tree.path("home/debug.log");
  debugLogSetUp(tree, 1, log, [](OEM::OEMData& data) {
    setOEM(data, "Settings/SingleInstanceID", Variant("qiv"));
  });
  ASSERT_EQ(chmod(tree.path("").c_str(), 0711), 0);
  ASSERT_EQ(chmod(tree.path("tmp").c_str(), 01777), 0);
  ASSERT_EQ(chmod(tree.path("run").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tree.path("run/qiv").c_str(), 0700), 0);
  ASSERT_EQ(chmod(tree.path("run/qiv").c_str(), 01777), 0);
  const std::string planted = tree.path("planted"), release = tree.path("release");
  writeWholeFile(planted, "");
  ASSERT_EQ(chown(planted.c_str(), kOtherUser, kOtherUser), 0);
  // A child of the tree's: ended with it, also when a check below fails.
  const pid_t planter = tree.start([&] {
    return asOtherUser([&] {
      for (const char* folder : {"tmp", "run/qiv"}) {
        const int held = open(tree.path(std::string(folder) + "/KWSIM_qiv").c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (held == -1 || flock(held, LOCK_EX | LOCK_NB) != 0) return 1;
      }
      writeWholeFile(planted, "planted");
      return waitForFile(release) ? 0 : 1;
    });
  });
  ASSERT_TRUE(waitForFile(planted) && [&] {
    for (int i = 0; i < 2000 && readWholeFile(planted).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return readWholeFile(planted) == "planted";
  }());

  const std::string ready = tree.path("ready"), go = tree.path("go");
  const pid_t first = tree.start([&] {
    TestController controller(false);
    controller.init();
    std::vector<Recorder*> calls;
    Recorder recorder(calls);
    marker("first instance");
    writeWholeFile(ready, "");
    CHILD_CHECK(waitForFile(go));
    controller.pollSingleInstance();
    CHILD_CHECK(recorder.FSignals == 1);
    CHILD_CHECK(contains(readWholeFile(log), "first instance"));
    return 0;
  });
  const bool started = waitForFile(ready);
  if (started) {
    const ChildResult second = tree.run([&] {
      TestController controller;
      controller.init();
      return 3;  // not reached
    });
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_TRUE(contains(second.out, "Another instance found.")) << second.out;
  }
  writeWholeFile(go, "");
  writeWholeFile(release, "");
  const ChildResult result = tree.finish(first);
  const ChildResult planting = tree.finish(planter);
  ASSERT_TRUE(started) << result.out << result.err;
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(planting.status, 0) << planting.out << planting.err;
}

TEST(ControllerRestart, PrivilegeHelperRunsOnlyWhenTrusted) {
  struct Case {
    const char* name;
    const char* setting;  // Settings/OSXSUDO
    const char* file;     // where the helper lies, relative to the tree
    const char* content;
    mode_t mode;
    bool privileged;
    int status;
    const char* logLine;  // expected on standard output, empty for none
  } cases[] = {
      {"trusted", "helper", "bin/helper", nullptr, 0755, false, 7, ""},
      {"already root", "helper", "bin/helper", nullptr, 0755, true, 0, ""},
      {"world-writable", "helper", "bin/helper", nullptr, 0757, false, 0, "others may change it"},
      {"group-writable", "helper", "bin/helper", nullptr, 0775, false, 0, "others may change it"},
      {"outside", "../work/helper", "work/helper", nullptr, 0755, false, 0,
       "lies outside the executable's folder"},
      {"not executable", "helper", "bin/helper", nullptr, 0644, false, 0, "not executable"},
      {"missing", "absent", "bin/helper", nullptr, 0755, false, 0, "Couldn't find sudo"},
      {"not a program", "helper", "bin/helper", "no program at all\n", 0755, false, 1, ""},
  };
  for (const Case& c : cases) {
    Tree tree;
    tree.writeOEM("res/Qiv.OEM", [&](OEM::OEMData& data) {
      setOEM(data, "Settings/OSXSUDO", Variant(c.setting));
    });
    const std::string record = tree.path("record");
    writeWholeFile(tree.path(c.file), c.content != nullptr
                                          ? c.content
                                          : "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + record +
                                                "\nexit 7\n");
    chmod(tree.path(c.file).c_str(), c.mode);
    tree.system.privileged = c.privileged;
    const ChildResult result = tree.run([] {
      static char program[] = "qiv";
      static char option[] = "--option";
      static char* arguments[] = {program, option, nullptr};
      Application::globalArgc = 2;
      Application::globalArgv = arguments;
      TestController controller;
      return 0;
    });
    EXPECT_EQ(result.status, c.status) << c.name << result.out << result.err;
    if (c.logLine[0] != '\0') {
      EXPECT_TRUE(contains(result.out, c.logLine)) << c.name << result.out;
      if (c.status == 0 && std::string(c.logLine) != "Couldn't find sudo") {
        EXPECT_TRUE(contains(result.out, "Refusing the privilege helper " + tree.path(c.file)))
            << c.name << result.out;
      }
    }
    if (c.status == 7) {
      // The program's own arguments are passed on.
      EXPECT_EQ(readWholeFile(record),
                tree.path(c.file) + "\n" + tree.path("bin/qiv") + "\n--option\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(record)) << c.name;
    }
    if (c.status == 1) {
      EXPECT_TRUE(contains(result.err, "Could not start ")) << result.err;
    }
  }
}

// A start by an ordinary user only hands over: to the program the helper
// ran with administrator rights, or, when pkexec gave none, to the report
// that says so. Neither writes a configuration: the user's home keeps no
// file (nor folder) of a run that ran nothing.
TEST(ControllerRestart, AStartThatOnlyHandsOverWritesNoConfiguration) {
  for (const int helperStatus : {0, 127}) {
    Tree tree;
    tree.writeOEM("res/Qiv.OEM", [&](OEM::OEMData& data) {
      setOEM(data, "Settings/ConfigFile", Variant(tree.path("home/config/qiv.xml")));
      setOEM(data, "Settings/OSXSUDO", Variant("helper"));
    });
    writeWholeFile(tree.path("bin/helper"), "#!/bin/sh\nexit " + std::to_string(helperStatus) + "\n");
    chmod(tree.path("bin/helper").c_str(), 0755);
    const ChildResult result = tree.run([] {
      TestController controller;
      controller.init();
      return 3;  // not reached
    });
    EXPECT_EQ(result.status, helperStatus) << result.err;
    EXPECT_FALSE(std::filesystem::exists(tree.path("home/config"))) << "helper status " << helperStatus;
  }
}

// pkexec ends with 126 when the request was refused and with 127 when it
// could not ask (no authentication agent, no terminal). The user's process
// then lives on to say so: the constructor returns, and init reports the
// helper's first line before anything else happens (no lock is taken). The
// helper's standard error reaches the user's as it is.
TEST(ControllerRestart, ARestartThatGotNoRightsReachesInitWithTheHelpersFirstLine) {
  class Reporting : public TestController {
   public:
    explicit Reporting(std::string lockFolder) : FLockFolder(std::move(lockFolder)) {}
    [[noreturn]] void privilegesUnavailable(const std::string& reason, int status) override {
      printf("unavailable %d [%s] locked %d\n", status, reason.c_str(),
             int(std::filesystem::exists(FLockFolder)));
      fflush(stdout);
      exit(status);
    }

   private:
    std::string FLockFolder;
  };
  const std::string noAgent =
      "Error creating textual authentication agent: Error opening current controlling terminal for "
      "the process (`/dev/tty'): No such device or address";
  const struct {
    const char* name;
    std::string written;  // to standard error
    int status;
    std::string reported;  // empty: the process ends in the constructor
  } cases[] = {
      {"no agent", noAgent + "\n", 127, "unavailable 127 [" + noAgent + "] locked 0\n"},
      {"refused",
       "Error executing command as another user: Not authorized\n\n"
       "This incident has been reported.\n",
       126, "unavailable 126 [Error executing command as another user: Not authorized] locked 0\n"},
      {"silent", "", 127, "unavailable 127 [] locked 0\n"},
      {"ended its own way", "the restarted program said this\n", 3, ""},
  };
  for (const auto& c : cases) {
    Tree tree;
    tree.writeOEM("res/Qiv.OEM", [&](OEM::OEMData& data) {
      setOEM(data, "Settings/OSXSUDO", Variant("helper"));
      setOEM(data, "Settings/SingleInstanceID", Variant("qiv"));
    });
    writeWholeFile(tree.path("said"), c.written);
    writeWholeFile(tree.path("bin/helper"), "#!/bin/sh\ncat '" + tree.path("said") + "' >&2\nexit " +
                                                std::to_string(c.status) + "\n");
    chmod(tree.path("bin/helper").c_str(), 0755);
    const std::string lockFolder = tree.system.lockFolder;
    const ChildResult result = tree.run([&] {
      Reporting controller(lockFolder);
      controller.init();
      return 0;  // not reached
    });
    EXPECT_EQ(result.status, c.status) << c.name << result.err;
    if (c.reported.empty())
      EXPECT_FALSE(contains(result.out, "unavailable")) << c.name << result.out;
    else
      EXPECT_TRUE(contains(result.out, c.reported)) << c.name << result.out;
    EXPECT_EQ(result.err, c.written) << c.name;
  }
}
