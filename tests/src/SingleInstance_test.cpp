/*
 * Tests for a lock that lets only one process per identifier be the first instance, and for the
 * signal a later instance leaves for it. Each case sets TEMP, TMP and TMPDIR in a forked child,
 * builds Counting instances there, and checks the lock file "KWSIM_" plus the identifier and its
 * ".sig" companion on disk. inChild turns how the child ended into a number, and CHILD_CHECK makes
 * the body return 1 on the first failed condition. TempDir makes the folder in the parent and
 * removes it after the child has ended. An instance sees a signal only when checkSignal is called,
 * which then calls handleSignal.
 */
#include "SingleInstance.h"

#include <gtest/gtest.h>
#include <signal.h>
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

#include "Log.h"

namespace {

// The lock folder comes from environment variables, so every case runs in a
// child process; a failed check there names itself on standard error.
#define CHILD_CHECK(condition)                                        \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      return 1;                                                       \
    }                                                                 \
  } while (false)

// Returns the body's exit code, 100 plus the signal number when a signal ended the child, or -1
// when fork or waitpid fails. CHILD_CHECK's code 1 stays below 100, so a failed check and a signal
// death can be told apart.
int inChild(const std::function<int()>& body) {
  // Flushes every output stream so bytes still buffered in the parent are not written a second
  // time by the child.
  fflush(nullptr);
  const pid_t child = fork();
  if (child == -1) return -1;
  // _exit skips atexit handlers and stack unwinding, so the child never returns into the test
  // framework. Objects such as a TempDir copied into the child are never destroyed there.
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A null value unsets the variable, so a folder inherited from the test's own environment cannot
// decide where the lock goes.
void useFolders(const char* temp, const char* tmp, const char* tmpdir) {
  const char* names[] = {"TEMP", "TMP", "TMPDIR"};
  const char* values[] = {temp, tmp, tmpdir};
  for (int i = 0; i < 3; ++i) {
    if (values[i] != nullptr)
      setenv(names[i], values[i], 1);
    else
      unsetenv(names[i]);
  }
}

// Counts handleSignal calls, so a case can see how many signals checkSignal passed on.
class Counting : public Utils::SingleInstance {
 public:
  explicit Counting(const std::string& id) : Utils::SingleInstance(id) {}
  void handleSignal() override { ++FSignals; }
  int FSignals = 0;
};

// lstat does not follow a symbolic link, so a link counts as present even when its target does not
// exist.
bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in the buffer in place, which is why the string's writable data
    // is passed.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/instance-XXXXXX";
    FPath = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(FPath); }
  const std::string& path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace

// A second process finds the lock taken and signals twice before ending. The first then sees
// exactly one signal, and the ".sig" file is gone after checkSignal. A first instance signalling
// itself leaves no ".sig" file and no count. Destroying the first instance removes the lock file.
TEST(SingleInstance, SecondProcessSignalsTheFirst) {
  TempDir dir;
  const std::string lock = dir.path() + "/KWSIM_Disk Tool";
  const int code = inChild([&] {
    useFolders(dir.path().c_str(), nullptr, nullptr);
    {
      Counting first("Disk Tool");
      CHILD_CHECK(first.isFirstInstance());
      CHILD_CHECK(!first.isSecondInstance());
      // The second instance runs in its own process, and the lock is still held by the first
      // instance's object.
      const int second = inChild([&] {
        Counting other("Disk Tool");
        CHILD_CHECK(other.isSecondInstance());
        other.checkSignal();
        other.signalFirstInstance();
        // Both calls leave only one ".sig" file, so checkSignal counts them once.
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
      // Called on the first instance itself, this creates no ".sig" file, as the next check shows.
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

// The lock folder is TEMP if set, else TMP, else TMPDIR. A trailing slash on the folder does not
// double in the lock path. In the identifier only letters, digits and blanks are kept, so "Disk.
// Tool 2!" and "Disk Tool 2" share one lock.
TEST(SingleInstance, LockFolderAndIdentifier) {
  TempDir temp, tmp, tmpdir;
  struct Case {
    const char* temp;
    const char* tmp;
    const char* tmpdir;
    std::string folder;
  };
  const std::string slashed = tmpdir.path() + "/";
  // Each case unsets the variables ahead of the one it expects, showing the fallback order.
  const Case cases[] = {
      {temp.path().c_str(), tmp.path().c_str(), tmpdir.path().c_str(), temp.path()},
      {nullptr, tmp.path().c_str(), tmpdir.path().c_str(), tmp.path()},
      {nullptr, nullptr, slashed.c_str(), tmpdir.path()},
  };
  for (const Case& c : cases) {
    const int code = inChild([&] {
      useFolders(c.temp, c.tmp, c.tmpdir);
      const std::string lock = c.folder + "/KWSIM_Disk Tool 2";
      Counting first("Disk. Tool 2!");
      CHILD_CHECK(first.isFirstInstance());
      struct stat status;
      CHILD_CHECK(stat(lock.c_str(), &status) == 0);
      // The 07777 mask drops the file-type bits and keeps permissions plus the setuid, setgid and
      // sticky bits, so the lock must be exactly 0770.
      CHILD_CHECK((status.st_mode & 07777) == 0770);
      // Only letters, digits and blanks count.
      Counting other("Disk Tool 2");
      CHILD_CHECK(other.isSecondInstance());
      return 0;
    });
    EXPECT_EQ(code, 0) << c.folder;
  }
}

// A child takes the lock and dies by SIGKILL, so no destructor runs and the lock file stays. A
// later instance must still become first, so a leftover file does not decide who holds the lock.
TEST(SingleInstance, LockOfAKilledProcessIsFree) {
  TempDir dir;
  const int code = inChild([&] {
    useFolders(dir.path().c_str(), nullptr, nullptr);
    const int killed = inChild([] {
      Counting first("tool");
      // The body returns 1 only when the lock was not won, and then the check on the exit code
      // fails.
      if (first.isFirstInstance()) raise(SIGKILL);
      return 1;
    });
    CHILD_CHECK(killed == 100 + SIGKILL);
    CHILD_CHECK(exists(dir.path() + "/KWSIM_tool"));
    Counting next("tool");
    CHILD_CHECK(next.isFirstInstance());
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// Names anyone can plant in a shared folder are neither followed nor taken
// over.
TEST(SingleInstance, PlantedLockFilesAreRefused) {
  // Each plant sits at the lock path before any instance exists. The instance must then call
  // itself second, leave the plant in place, and leave the plant's target untouched. ForeignFile
  // is given another owner with chown, which needs root, so it is skipped for other users.
  enum Plant { LinkToFile, DanglingLink, Pipe, ForeignFile };
  for (Plant plant : {LinkToFile, DanglingLink, Pipe, ForeignFile}) {
    if (plant == ForeignFile && geteuid() != 0) continue;  // only root can plant one
    TempDir dir;
    const std::string lock = dir.path() + "/KWSIM_tool";
    const std::string victim = dir.path() + "/victim";
    switch (plant) {
      case LinkToFile:
        // The target keeps mode 0600. A followed link would have been given the lock's 0770 mode,
        // as the lock-folder case shows.
        std::ofstream(victim) << "keep";
        chmod(victim.c_str(), 0600);
        ASSERT_EQ(symlink(victim.c_str(), lock.c_str()), 0);
        break;
      case DanglingLink:
        // The target does not exist, so creating the lock through the link would make it appear.
        ASSERT_EQ(symlink(victim.c_str(), lock.c_str()), 0);
        break;
      case Pipe:
        ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
        break;
      case ForeignFile:
        // An empty regular file with another owner. Its mode must stay 0600 after the instance has
        // run.
        std::ofstream(lock).flush();
        ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
        ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
        break;
    }
    const int code = inChild([&] {
      useFolders(dir.path().c_str(), nullptr, nullptr);
      {
        Counting instance("tool");
        CHILD_CHECK(instance.isSecondInstance());
      }
      struct stat status;
      // lstat checks the planted name itself, not what a link points to.
      CHILD_CHECK(lstat(lock.c_str(), &status) == 0);  // left in place
      if (plant == ForeignFile) CHILD_CHECK((status.st_mode & 07777) == 0600);
      if (plant == LinkToFile) {
        CHILD_CHECK(stat(victim.c_str(), &status) == 0 && (status.st_mode & 07777) == 0600);
      }
      if (plant == DanglingLink) CHILD_CHECK(!exists(victim));
      return 0;
    });
    EXPECT_EQ(code, 0) << "plant " << plant;
  }
}

// Plants at the ".sig" path must not count as a signal. Signalling must not write through them,
// and checkSignal must leave them in place.
TEST(SingleInstance, PlantedSignalFilesAreIgnored) {
  enum Plant { LinkToFile, DanglingLink, Pipe };
  for (Plant plant : {LinkToFile, DanglingLink, Pipe}) {
    TempDir dir;
    const std::string signal = dir.path() + "/KWSIM_tool.sig";
    const std::string victim = dir.path() + "/victim";
    if (plant == LinkToFile) std::ofstream(victim) << "keep";
    if (plant == Pipe) {
      ASSERT_EQ(mkfifo(signal.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(symlink(victim.c_str(), signal.c_str()), 0);
    }
    const int code = inChild([&] {
      // If a call blocks anyway, SIGALRM's default action ends the child and inChild reports 100
      // plus SIGALRM.
      alarm(60);  // a pipe opened for reading would block for good
      useFolders(dir.path().c_str(), nullptr, nullptr);
      Counting first("tool");
      CHILD_CHECK(first.isFirstInstance());
      const int second = inChild([&] {
        Counting other("tool");
        other.signalFirstInstance();
        return other.isSecondInstance() ? 0 : 1;
      });
      CHILD_CHECK(second == 0);
      // For a dangling link, signalling must not have created the link's target.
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
  // Formats each record as file name, function name in brackets, prefix, ": " and message, the
  // shape of `head` in the test below.
  void dispatch(const Log::Loggable& record) override {
    FLines.push_back(std::string(record.getFileName()) + " [" + record.getFunctionName() + "] " +
                     record.getPrefix() + ": " + record.getMessage());
  }
  void flush() override {}
  std::vector<std::string> FLines;
};

}  // namespace

// Three instances are built in one process with a capturing dispatcher, and their log lines must
// match the list exactly and in construction order. The second "tool" instance reports the failed
// flock with its errno and text. "planted" resolves to a symbolic link to the tool's lock, which
// cannot be opened.
TEST(SingleInstance, LogLines) {
  TempDir dir;
  const int code = inChild([&] {
    useFolders(dir.path().c_str(), nullptr, nullptr);
    const std::string lock = dir.path() + "/KWSIM_tool";
    const std::string planted = dir.path() + "/KWSIM_planted";
    CHILD_CHECK(symlink(lock.c_str(), planted.c_str()) == 0);
    auto capture = std::make_shared<LogCapture>();
    // The dispatcher is replaced only in this forked child, so the parent's logging is left as it
    // was.
    Log::globalDispatcher = capture;
    {
      Counting first("tool");
      Counting second("tool");
      Counting refused("planted");
    }
    const std::string head = "src/SingleInstance [SingleInstance] this=[SingleInstance:]: ";
    const std::vector<std::string> expected = {
        head + "Using " + lock + " for locking",
        head + "flock of " + lock + " succeeded",
        head + "Using " + lock + " for locking",
        head + "flock of " + lock + " failed: 11:'Resource temporarily unavailable'",
        head + "Using " + planted + " for locking",
        head + "Could not open " + planted,
    };
    // Runs to the longer of the two lists and prints each mismatching line before the check. An
    // extra line or a missing one, shown as "(none)", fails too.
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
