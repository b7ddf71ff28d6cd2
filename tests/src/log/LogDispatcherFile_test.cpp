#include "LogDispatcherFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../FileTestSupport.h"
#include "TextConversion.h"

namespace {

class Record : public Log::Loggable {
 public:
  Record(const std::string& prefix, const std::string& message)
      : Log::Loggable("function", "src/Source", 12, Log::llInfo),
        FPrefix(prefix),
        FMessage(message) {}
  std::string getPrefix() const override { return FPrefix; }
  std::string getMessage() const override { return FMessage; }

 private:
  std::string FPrefix;
  std::string FMessage;
};

}  // namespace

TEST(LogDispatcherFile, WritesOneLinePerRecord) {
  TempFolder folder;
  const std::string path = folder.path("debug.log");
  Log::LogDispatcherFile dispatcher(path);
  EXPECT_TRUE(dispatcher.isWriting());
  EXPECT_EQ(dispatcher.getFileName(), path);
  EXPECT_EQ(dispatcher.getMinLevel(), 0);
  const Record withPrefix("this=[Global:]", "first"), withoutPrefix("", "second \xc3\xa9");
  dispatcher.dispatch(withPrefix);
  dispatcher.dispatch(withoutPrefix);
  const std::string content = readWholeFile(path);  // auto-flush: already on disk
  EXPECT_EQ(content, withPrefix.formatLine(true) + "\n" + withoutPrefix.formatLine(true) + "\n");
  EXPECT_NE(content.find("Source:12 [function] this=[Global:]: first\n"), std::string::npos);
  EXPECT_NE(content.find("Source:12 [function] : second \xc3\xa9\n"), std::string::npos);
}

TEST(LogDispatcherFile, ReplacesAnOldFile) {
  TempFolder folder;
  const std::string path = folder.path("debug.log");
  writeWholeFile(path, "old content\n");
  Log::LogDispatcherFile dispatcher(path);
  EXPECT_TRUE(dispatcher.isWriting());
  EXPECT_EQ(readWholeFile(path), "");
}

// A path that cannot be created leaves the dispatcher silent, and says so,
// so the caller can keep what it would otherwise hand over and lose. A
// missing folder is one: none is made.
TEST(LogDispatcherFile, SilentOnAPathItCannotCreate) {
  TempFolder folder;
  writeWholeFile(folder.path("blocker"), "");
  for (const std::string& path : {folder.path("blocker/sub/debug.log"), folder.path("blocker/debug.log"),
                                  folder.path("missing/debug.log"), std::string()}) {
    Log::LogDispatcherFile dispatcher(path);
    EXPECT_FALSE(dispatcher.isWriting()) << path;
    dispatcher.dispatch(Record("", "dropped"));
    dispatcher.flush();
  }
  EXPECT_EQ(readWholeFile(folder.path("blocker")), "");
  EXPECT_FALSE(std::filesystem::exists(folder.path("missing")));
}

// The program may run as root: a link at the log's path, planted before
// the start or before a change of path, is replaced by the new log and what
// it names keeps every byte.
TEST(LogDispatcherFile, ALinkAtThePathIsReplacedNotFollowed) {
  TempFolder folder;
  const std::string victim = folder.path("victim"), link = folder.path("debug.log");
  writeWholeFile(victim, "root's own\n");
  for (const bool byChange : {false, true}) {
    SCOPED_TRACE(byChange ? "path changed" : "constructed");
    std::filesystem::remove(link);
    std::unique_ptr<Log::LogDispatcherFile> dispatcher;
    if (byChange) {
      dispatcher.reset(new Log::LogDispatcherFile(folder.path("first.log")));
      ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
      dispatcher->setFileName(link);
    } else {
      ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
      dispatcher.reset(new Log::LogDispatcherFile(link));
    }
    ASSERT_TRUE(dispatcher->isWriting());
    dispatcher->dispatch(Record("", "logged"));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_NE(readWholeFile(link).find(": logged\n"), std::string::npos);
    EXPECT_EQ(readWholeFile(victim), "root's own\n");
  }
}

// In a folder like /tmp another user's file at the path is neither emptied
// nor replaced: the dispatcher stays silent.
TEST(LogDispatcherFile, AnotherUsersFileInASharedStickyFolderIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  TempFolder folder;
  const std::string shared = makeSharedFolder(folder, "shared");
  const std::string path = shared + "/debug.log";
  ASSERT_EQ(asOtherUser([&] {
              writeWholeFile(path, "theirs");
              return 0;
            }),
            0);
  Log::LogDispatcherFile dispatcher(path);
  EXPECT_FALSE(dispatcher.isWriting());
  dispatcher.dispatch(Record("", "dropped"));
  EXPECT_EQ(readWholeFile(path), "theirs");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kOtherUser);
}

TEST(LogDispatcherFile, SetFileName) {
  TempFolder folder;
  ASSERT_TRUE(std::filesystem::create_directory(folder.path("x")));
  const std::string first = folder.path("first.log"), second = folder.path("x/second.log");
  Log::LogDispatcherFile dispatcher(first);
  dispatcher.dispatch(Record("", "one"));
  dispatcher.setFileName(first);  // same path, file held: nothing happens
  dispatcher.dispatch(Record("", "two"));
  const std::string firstContent = readWholeFile(first);
  EXPECT_NE(firstContent.find(": one\n"), std::string::npos);
  EXPECT_NE(firstContent.find(": two\n"), std::string::npos);

  dispatcher.setFileName(second);
  EXPECT_EQ(dispatcher.getFileName(), second);
  EXPECT_TRUE(dispatcher.isWriting());
  dispatcher.dispatch(Record("", "three"));
  EXPECT_EQ(readWholeFile(first), firstContent);  // the old file keeps what it had
  EXPECT_NE(readWholeFile(second).find(": three\n"), std::string::npos);

  // A path change does not delete first; creating it empties it.
  dispatcher.setFileName(first);
  EXPECT_EQ(readWholeFile(first), "");
}

TEST(LogDispatcherFile, SamePathRetriesWhenSilent) {
  TempFolder folder;
  writeWholeFile(folder.path("logs"), "");
  const std::string path = folder.path("logs/debug.log");
  Log::LogDispatcherFile dispatcher(path);
  ASSERT_FALSE(dispatcher.isWriting());
  ASSERT_TRUE(std::filesystem::remove(folder.path("logs")));
  ASSERT_TRUE(std::filesystem::create_directory(folder.path("logs")));
  dispatcher.setFileName(path);
  EXPECT_TRUE(dispatcher.isWriting());
  dispatcher.dispatch(Record("", "now written"));
  EXPECT_NE(readWholeFile(path).find(": now written\n"), std::string::npos);
}

TEST(LogDispatcherFile, FlushingWithoutAutoFlush) {
  TempFolder folder;
  const std::string path = folder.path("debug.log");
  Log::LogDispatcherFile dispatcher(path);
  dispatcher.setAutoFlush(false);
  dispatcher.dispatch(Record("", "buffered"));
  EXPECT_EQ(readWholeFile(path), "");
  dispatcher.setAutoFlush(true);  // switching it on writes out what is pending
  EXPECT_NE(readWholeFile(path).find(": buffered\n"), std::string::npos);

  dispatcher.setAutoFlush(false);
  dispatcher.dispatch(Record("", "later"));
  EXPECT_EQ(readWholeFile(path).find("later"), std::string::npos);
  dispatcher.flush();
  EXPECT_NE(readWholeFile(path).find(": later\n"), std::string::npos);
}

TEST(LogDispatcherFile, LinesOfDifferentThreadsDoNotMix) {
  TempFolder folder;
  const std::string path = folder.path("debug.log");
  const int kThreads = 4, kLines = 200;
  {
    Log::LogDispatcherFile dispatcher(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&dispatcher, t] {
        for (int i = 0; i < kLines; ++i) {
          const std::string message = "thread " + std::to_string(t) + " line " + std::to_string(i);
          dispatcher.dispatch(Record("", message));
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  std::istringstream lines(readWholeFile(path));
  std::set<std::string> messages;
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find("] : ");
    ASSERT_NE(colon, std::string::npos) << line;
    messages.insert(line.substr(colon + 4));
  }
  EXPECT_EQ(messages.size(), static_cast<size_t>(kThreads * kLines));
}

// The program may run as root: a folder on the log's path that another user
// made a link to a folder of root's leads the log nowhere. Root's file of
// that name there is neither deleted nor replaced and nothing is made there,
// whether the dispatcher starts with the path or changes to it; a real
// folder of that user's takes the log.
TEST(LogDispatcherFile, AFolderOnThePathThatAnotherUserMadeALinkToARootFolderTakesNoLog) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  const std::string roots = folder.path("roots"), home = folder.path("home");
  ASSERT_EQ(mkdir(roots.c_str(), 0755), 0);
  writeWholeFile(roots + "/debug.log", "root's own\n");
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(asOtherUser([&] {
              return mkdir((home + "/real").c_str(), 0755) == 0 &&
                             symlink(roots.c_str(), (home + "/logs").c_str()) == 0
                         ? 0
                         : 1;
            }),
            0);
  const std::string path = home + "/logs/debug.log";
  for (const bool byChange : {false, true}) {
    SCOPED_TRACE(byChange ? "path changed" : "constructed");
    std::unique_ptr<Log::LogDispatcherFile> dispatcher;
    if (byChange) {
      dispatcher.reset(new Log::LogDispatcherFile(folder.path("first.log")));
      dispatcher->setFileName(path);
    } else {
      dispatcher.reset(new Log::LogDispatcherFile(path));
    }
    EXPECT_FALSE(dispatcher->isWriting());
    EXPECT_EQ(dispatcher->getLastError(), EPERM);
    EXPECT_EQ(dispatcher->getRefusal().kind, Files::PathRefusal::rkLink);
    EXPECT_EQ(dispatcher->getRefusal().path, home + "/logs");
    dispatcher->dispatch(Record("", "dropped"));
    EXPECT_EQ(readWholeFile(roots + "/debug.log"), "root's own\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(roots), std::filesystem::directory_iterator()), 1);
  }
  Log::LogDispatcherFile real(home + "/real/debug.log");
  ASSERT_TRUE(real.isWriting());
  real.dispatch(Record("", "kept"));
  EXPECT_NE(readWholeFile(home + "/real/debug.log").find(": kept\n"), std::string::npos);
}

// Raised by a user, the log at a path they set is deleted and made with
// their rights: through a medium authored elsewhere whose link to a
// root-only folder says it is root's, or root's link in a folder anyone may
// write to, root's file of that name stays and nothing is made, and the
// refusal names the folder and whose it is; a folder of the user's on that
// medium takes the log, theirs. The log's own place (riOwn) keeps the
// program's rights.
TEST(LogDispatcherFile, ARaisedUsersLogGoesOnlyWhereTheyMayWrite) {
  const PlacesBeyondTheUser places;
  if (places.unusable() != nullptr) GTEST_SKIP() << places.unusable();
  const RaisedBy raised;
  for (const std::string& way : places.waysToRoots()) {
    for (const bool byChange : {false, true}) {
      SCOPED_TRACE(way + (byChange ? ", path changed" : ", constructed"));
      std::unique_ptr<Log::LogDispatcherFile> dispatcher;
      if (byChange) {
        dispatcher.reset(new Log::LogDispatcherFile(places.usersOwn() + "first.log"));
        ASSERT_TRUE(dispatcher->isWriting());
        dispatcher->setFileName(way + "victim");
      } else {
        dispatcher.reset(new Log::LogDispatcherFile(way + "victim"));
      }
      EXPECT_FALSE(dispatcher->isWriting());
      EXPECT_EQ(dispatcher->getLastError(), EACCES);
      EXPECT_EQ(dispatcher->getRefusal().describe(),
                "you may not write to " + way.substr(0, way.size() - 1) + ": it is root's");
      dispatcher->dispatch(Record("", "dropped"));
    }
  }
  EXPECT_TRUE(places.rootsUntouched());
  Log::LogDispatcherFile mine(places.usersOwn() + "debug.log");
  ASSERT_TRUE(mine.isWriting());
  mine.dispatch(Record("", "kept"));
  struct stat made;
  ASSERT_EQ(lstat((places.usersOwn() + "debug.log").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, kOtherUser);
  EXPECT_NE(readWholeFile(places.usersOwn() + "debug.log").find(": kept\n"), std::string::npos);

  Log::LogDispatcherFile own(places.roots + "/own.log", Files::riOwn);
  EXPECT_TRUE(own.isWriting());
}
