#include "SingleInstance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../FileTestSupport.h"
#include "Log.h"

namespace {

// Locks belong to processes, so every case runs in a child process; a
// failed check there names itself on standard error.
#define CHILD_CHECK(condition)                                        \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      return 1;                                                       \
    }                                                                 \
  } while (false)

int inChild(const std::function<int()>& body) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == -1) return -1;
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class Counting : public Utils::SingleInstance {
 public:
  Counting(const std::string& id, const std::string& folder) : Utils::SingleInstance(id, folder) {}
  void handleSignal() override { ++FSignals; }
  int FSignals = 0;
};

bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

mode_t modeOf(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

}  // namespace

TEST(SingleInstance, SecondProcessSignalsTheFirst) {
  TempFolder dir;
  const std::string folder = dir.path("lock");
  const std::string lock = folder + "/KWSIM_Disk Tool";
  const int code = inChild([&] {
    {
      Counting first("Disk Tool", folder);
      CHILD_CHECK(first.isFirstInstance());
      CHILD_CHECK(!first.isSecondInstance());
      const int second = inChild([&] {
        Counting other("Disk Tool", folder);
        CHILD_CHECK(other.isSecondInstance());
        CHILD_CHECK(other.isLockedElsewhere());
        other.checkSignal();
        other.signalFirstInstance();
        other.signalFirstInstance();  // seen as one
        CHILD_CHECK(other.FSignals == 0);
        return 0;
      });
      CHILD_CHECK(second == 0);
      CHILD_CHECK(exists(lock));  // a second instance leaves it
      CHILD_CHECK(exists(lock + ".sig"));
      first.checkSignal();
      CHILD_CHECK(first.FSignals == 1);
      CHILD_CHECK(!exists(lock + ".sig"));
      first.checkSignal();
      first.signalFirstInstance();
      CHILD_CHECK(!exists(lock + ".sig"));
      first.checkSignal();
      CHILD_CHECK(first.FSignals == 1);
    }
    CHILD_CHECK(!exists(lock));  // the first instance removes it
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// The lock folder is made for the user alone, or closed to everybody else
// when it was open; a folder that is not the user's own, a link or no
// folder at all gives no lock, and no false news of another instance.
TEST(SingleInstance, LockFolderAndIdentifier) {
  TempFolder dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("open")));
  ASSERT_EQ(chmod(dir.path("open").c_str(), 0777), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("real")));
  std::filesystem::create_directory_symlink(dir.path("real"), dir.path("link"));
  writeWholeFile(dir.path("file"), "");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_TRUE(std::filesystem::create_directory(dir.path("theirs")));
    ASSERT_EQ(chown(dir.path("theirs").c_str(), kOtherUser, kOtherUser), 0);
  }
  struct Case {
    std::string folder;
    bool locks;
  };
  std::vector<Case> cases = {
      {dir.path("made"), true},  {dir.path("open"), true},          {dir.path("link"), false},
      {dir.path("file"), false}, {dir.path("missing/made"), false}, {"", false},
  };
  if (root) cases.push_back({dir.path("theirs"), false});
  const mode_t realMode = modeOf(dir.path("real"));
  for (const Case& c : cases) {
    const int code = inChild([&] {
      const mode_t oldMask = umask(0);
      Counting first("Disk. Tool 2!", c.folder);
      umask(oldMask);
      CHILD_CHECK(first.isFirstInstance() == c.locks);
      CHILD_CHECK(!first.isLockedElsewhere());
      if (!c.locks) {
        CHILD_CHECK(!exists(dir.path("missing")));
        CHILD_CHECK(!exists(dir.path("real/KWSIM_Disk Tool 2")));
        CHILD_CHECK(c.folder.empty() || !exists(c.folder + "/KWSIM_Disk Tool 2"));
        return 0;
      }
      CHILD_CHECK(modeOf(c.folder) == 0700);
      CHILD_CHECK(modeOf(c.folder + "/KWSIM_Disk Tool 2") == 0600);
      // Only letters, digits and blanks count.
      Counting other("Disk Tool 2", c.folder);
      CHILD_CHECK(other.isSecondInstance() && other.isLockedElsewhere());
      return 0;
    });
    EXPECT_EQ(code, 0) << c.folder;
  }
  EXPECT_EQ(modeOf(dir.path("real")), realMode);  // not closed through the link
}

TEST(SingleInstance, LockOfAKilledProcessIsFree) {
  TempFolder dir;
  const int code = inChild([&] {
    const int killed = inChild([&] {
      Counting first("tool", dir.path());
      if (first.isFirstInstance()) raise(SIGKILL);
      return 1;
    });
    CHILD_CHECK(killed == 100 + SIGKILL);
    CHILD_CHECK(exists(dir.path("KWSIM_tool")));
    Counting next("tool", dir.path());
    CHILD_CHECK(next.isFirstInstance());
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// Whatever another user left in the lock folder while it was open to them
// (their own file, which they even hold locked, a link, a pipe) neither
// keeps the first instance from the lock nor lets a second one run beside
// it, and nothing a link names is touched.
TEST(SingleInstance, PlantedLockFilesNeitherBlockNorAreFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  enum Plant { ForeignFile, LinkToFile, DanglingLink, Pipe };
  for (Plant plant : {ForeignFile, LinkToFile, DanglingLink, Pipe}) {
    SCOPED_TRACE(plant);
    TempFolder dir;
    const std::string folder = makeSharedFolder(dir, "lock");
    const std::string lock = folder + "/KWSIM_tool";
    const std::string victim = dir.path("victim");
    writeWholeFile(victim, "keep");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    // The other user's process, which holds a lock on its file until the
    // object goes, also when a check below fails.
    const HoldingProcess planter("planter", [&] {
      if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) return false;
      switch (plant) {
        case ForeignFile: {
          const int held = open(lock.c_str(), O_RDWR | O_CREAT, 0666);
          return held != -1 && flock(held, LOCK_EX | LOCK_NB) == 0;
        }
        case LinkToFile:
          return symlink(victim.c_str(), lock.c_str()) == 0;
        case DanglingLink:
          return symlink(dir.path("missing").c_str(), lock.c_str()) == 0;
        case Pipe:
          return mkfifo(lock.c_str(), 0666) == 0;
      }
      return false;
    });
    ASSERT_TRUE(planter.holds());
    const int code = inChild([&] {
      alarm(60);  // a pipe opened for reading would block for good
      Counting first("tool", folder);
      CHILD_CHECK(first.isFirstInstance());
      CHILD_CHECK(modeOf(folder) == 0700);
      struct stat status;
      CHILD_CHECK(lstat(lock.c_str(), &status) == 0 && S_ISREG(status.st_mode));
      CHILD_CHECK(status.st_uid == 0);
      const int second = inChild([&] {
        Counting other("tool", folder);
        return other.isSecondInstance() && other.isLockedElsewhere() ? 0 : 1;
      });
      CHILD_CHECK(second == 0);
      return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readWholeFile(victim), "keep");
    EXPECT_EQ(modeOf(victim), 0644u);
    EXPECT_FALSE(exists(dir.path("missing")));
  }
}

TEST(SingleInstance, PlantedSignalFilesAreIgnored) {
  enum Plant { LinkToFile, DanglingLink, Pipe };
  for (Plant plant : {LinkToFile, DanglingLink, Pipe}) {
    TempFolder dir;
    const std::string signal = dir.path("KWSIM_tool.sig");
    const std::string victim = dir.path("victim");
    if (plant == LinkToFile) writeWholeFile(victim, "keep");
    if (plant == Pipe) {
      ASSERT_EQ(mkfifo(signal.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(symlink(victim.c_str(), signal.c_str()), 0);
    }
    const int code = inChild([&] {
      alarm(60);  // a pipe opened for reading would block for good
      Counting first("tool", dir.path());
      CHILD_CHECK(first.isFirstInstance());
      const int second = inChild([&] {
        Counting other("tool", dir.path());
        other.signalFirstInstance();
        return other.isSecondInstance() ? 0 : 1;
      });
      CHILD_CHECK(second == 0);
      CHILD_CHECK(plant != DanglingLink || !exists(victim));
      first.checkSignal();  // must not block on the pipe either
      CHILD_CHECK(first.FSignals == 0);
      CHILD_CHECK(exists(signal));
      CHILD_CHECK(plant != LinkToFile || exists(victim));
      return 0;
    });
    EXPECT_EQ(code, 0) << "plant " << plant;
  }
}

namespace {

// Collects the prefix and message of every log record while it is installed.
class LogCapture : public Log::LogDispatcher {
 public:
  void dispatch(const Log::Loggable& record) override {
    FLines.push_back(std::string(record.getFileName()) + " [" + record.getFunctionName() + "] " +
                     record.getPrefix() + ": " + record.getMessage());
  }
  void flush() override {}
  std::vector<std::string> FLines;
};

}  // namespace

TEST(SingleInstance, LogLines) {
  TempFolder dir;
  const int code = inChild([&] {
    const std::string lock = dir.path("KWSIM_tool");
    const std::string planted = dir.path("planted");
    CHILD_CHECK(symlink(dir.path().c_str(), planted.c_str()) == 0);
    auto capture = std::make_shared<LogCapture>();
    Log::globalDispatcher = capture;
    {
      Counting first("tool", dir.path());
      Counting second("tool", dir.path());
      Counting refused("tool", planted);
      Counting none("tool", "");
    }
    const std::string head = "src/threads/SingleInstance [SingleInstance] this=[SingleInstance:]: ";
    const std::vector<std::string> expected = {
        head + "Using " + lock + " for locking",
        head + "flock of " + lock + " succeeded",
        head + "Using " + lock + " for locking",
        head + "flock of " + lock + " failed: 11:'Resource temporarily unavailable'",
        head + "Using " + planted + "/KWSIM_tool for locking",
        head + "Refusing the lock folder " + planted + ": it cannot be opened as a folder",
        head + "No folder for the lock of KWSIM_tool",
    };
    for (size_t i = 0; i < expected.size() || i < capture->FLines.size(); ++i) {
      const std::string got = i < capture->FLines.size() ? capture->FLines[i] : "(none)";
      if (i >= expected.size() || got != expected[i])
        fprintf(stderr, "line %zu: %s\n", i, got.c_str());
      CHILD_CHECK(i < expected.size() && got == expected[i]);
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
}
