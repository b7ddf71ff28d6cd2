// The mounts of other mount namespaces, with a namespace of the test's own:
// a process that unshares its mounts from the test's and mounts a loop
// device of the test's, and a second process that joins it. The processes
// are looked at through a folder that lists only them and the test itself.
// Needs root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../../src/LoopTestSupport.h"
#include "MountNamespaces.h"

namespace {

// A process in a mount namespace of its own (a copy of the test's, its
// mounts private), and a second that joins it: each does what it is told
// over a pipe of its own and answers when done. Both are ended when the
// object goes.
class Namespace {
 public:
  explicit Namespace(const char* name) : FName(name) {
    for (int* ends : {FFirst.command, FFirst.answer, FSecond.command, FSecond.answer})
      if (pipe2(ends, O_CLOEXEC) != 0) return;
    fflush(nullptr);
    FFirst.pid = fork();
    if (FFirst.pid == 0) {
      serve(FFirst, FName.c_str(), makePrivateMountNamespace());
    }
    char answer = 0;
    if (FFirst.pid <= 0 || read(FFirst.answer[0], &answer, 1) != 1 || answer != 'y') FFirst.pid = -1;
  }
  ~Namespace() {
    end(FSecond);
    end(FFirst);
    if (FFirst.pid > 0) waitpid(FFirst.pid, nullptr, 0);
    for (Process* process : {&FFirst, &FSecond})
      for (int* ends : {process->command, process->answer})
        for (int i = 0; i < 2; ++i)
          if (ends[i] != -1) close(ends[i]);
  }
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;

  bool made() const { return FFirst.pid > 0; }
  pid_t first() const { return FFirst.pid; }
  pid_t second() const { return FSecond.pid; }

  // The first mounts, or unmounts; true when done.
  bool mount(const std::string& source, const std::string& folder, const std::string& type) {
    return ask(FFirst, 'm', {source, folder, type});
  }
  bool unmount(const std::string& folder) { return ask(FFirst, 'u', {folder}); }
  // The first starts the second in its namespace.
  bool addSecond() {
    if (!ask(FFirst, 's')) return false;
    pid_t pid = 0;
    if (read(FFirst.answer[0], &pid, sizeof(pid)) != static_cast<ssize_t>(sizeof(pid))) return false;
    FSecond.pid = pid;
    return true;
  }
  // Ends the first or the second; true once it has ended.
  bool endFirst() {
    if (!end(FFirst)) return false;
    waitpid(FFirst.pid, nullptr, 0);
    FFirst.pid = -1;
    return true;
  }
  bool endSecond() {
    if (!end(FSecond)) return false;
    FSecond.pid = -1;
    return true;
  }

 private:
  struct Process {
    pid_t pid = -1;
    int command[2] = {-1, -1};
    int answer[2] = {-1, -1};
  };

  [[noreturn]] void serve(Process& self, const char* name, bool ready) {
    prctl(PR_SET_NAME, name);
    char command = ready ? 'y' : 'n';
    if (write(self.answer[1], &command, 1) != 1 || !ready) _exit(1);
    while (read(self.command[0], &command, 1) == 1) {
      bool done = true;
      if (command == 'm') {
        const std::string source = receive(self), folder = receive(self), type = receive(self);
        done = ::mount(source.c_str(), folder.c_str(), type.c_str(), 0, nullptr) == 0;
      } else if (command == 'u') {
        done = umount2(receive(self).c_str(), 0) == 0;
      } else if (command == 's') {
        const pid_t second = fork();
        if (second == 0) serve(FSecond, (FName + "-2").c_str(), true);
        char started = 0;
        done = second > 0 && read(FSecond.answer[0], &started, 1) == 1;
        const char answer = done ? 'y' : 'n';
        if (write(self.answer[1], &answer, 1) != 1) _exit(1);
        if (done && write(self.answer[1], &second, sizeof(second)) != static_cast<ssize_t>(sizeof(second)))
          _exit(1);
        continue;
      } else if (command == 'x') {
        _exit(0);
      }
      const char answer = done ? 'y' : 'n';
      if (write(self.answer[1], &answer, 1) != 1) _exit(1);
    }
    _exit(0);
  }

  // A command and its texts, each after its length; true when it was done.
  bool ask(Process& process, char command, const std::vector<std::string>& texts = {}) {
    std::string message(1, command);
    for (const std::string& text : texts) {
      const uint32_t size = static_cast<uint32_t>(text.size());
      message.append(reinterpret_cast<const char*>(&size), sizeof(size)).append(text);
    }
    char answer = 0;
    return process.pid > 0 &&
           write(process.command[1], message.data(), message.size()) == static_cast<ssize_t>(message.size()) &&
           read(process.answer[0], &answer, 1) == 1 && answer == 'y';
  }
  static std::string receive(Process& self) {
    uint32_t size = 0;
    if (read(self.command[0], &size, sizeof(size)) != static_cast<ssize_t>(sizeof(size))) _exit(1);
    std::string text(size, '\0');
    for (size_t done = 0; done < size;) {
      const ssize_t got = read(self.command[0], &text[done], size - done);
      if (got <= 0) _exit(1);
      done += static_cast<size_t>(got);
    }
    return text;
  }

  // Whether it has ended once asked to, reaped or not (the second is not
  // the test's child).
  bool end(Process& process) {
    if (process.pid <= 0) return true;
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, process.pid, 0));
    const char command = 'x';
    if (ended == -1 || write(process.command[1], &command, 1) != 1) {
      if (ended != -1) close(ended);
      return false;
    }
    pollfd watched = {ended, POLLIN, 0};
    const bool done = poll(&watched, 1, 60000) == 1;
    close(ended);
    return done;
  }

  std::string FName;
  Process FFirst;
  Process FSecond;
};

// Whether the device can be claimed: nothing has it mounted, in any namespace.
bool claimable(const std::string& device) {
  const int claim = open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  if (claim == -1) return false;
  close(claim);
  return true;
}

// The processes as MountNamespaces sees them: a folder like /proc that
// lists only the processes given, the first of them as its own ("self"):
// what the rest of the machine mounts meanwhile is none of its business.
class Processes {
 public:
  explicit Processes(pid_t self) {
    std::filesystem::create_symlink("/proc/" + std::to_string(self), FFolder.path("self"));
    add(self);
  }
  void add(pid_t pid) {
    std::filesystem::create_symlink("/proc/" + std::to_string(pid), FFolder.path(std::to_string(pid)));
  }
  std::string root() const { return FFolder.path(""); }

 private:
  TempFolder FFolder;
};

std::string names(const std::map<dev_t, Platform::DeviceOpener>& mounts) {
  std::string text;
  for (const auto& mount : mounts)
    text += std::to_string(major(mount.first)) + ":" + std::to_string(minor(mount.first)) + " " +
            std::to_string(mount.second.processID) + " " + mount.second.name + ";";
  return text;
}

// An 8 MiB ext4 file system in a file.
bool makeExt4Image(const std::string& path) {
  writeWholeFile(path, "");
  std::filesystem::resize_file(path, 8u << 20);
  return runProgram({"/sbin/mkfs.ext4", "-q", "-F", path});
}

}  // namespace

// A namespace's table is read when it is found and then only once the
// kernel has marked it, after a mount or an unmount there; a second
// process of the namespace adds no table to read. When the process it was
// read through ends, it is read through the other; when that one ends
// too, the namespace goes with it, its mounts with it, and nothing the
// watcher held keeps the device in use. A tmpfs that a mounter named
// after the device, on a folder whose name reads as a line of the table,
// is no mount of the device.
TEST(MountNamespaces, ATableIsReadAgainOnlyOnceItsNamespaceChanged) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
    GTEST_SKIP() << "needs root and /dev/loop-control";
  if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
  if (!ownMountNamespacePossible()) GTEST_SKIP() << kNoOwnMountNamespace;
  TempFolder folder;
  ASSERT_TRUE(makeExt4Image(folder.path("image")));
  LoopTest::LoopOver loop(folder.path("image"));
  ASSERT_TRUE(loop.isSetUp()) << "no free loop device";
  const std::string& device = loop.name;
  struct stat node;
  ASSERT_EQ(stat(device.c_str(), &node), 0);
  const std::string mountPoint = folder.path("mnt");
  // No slash in it: a line "21 1 <device> r x rw - ext4 loopN rw".
  const std::string named = folder.path("x\n21 1 " + std::to_string(major(node.st_rdev)) + ":" +
                                        std::to_string(minor(node.st_rdev)) + " r x rw - ext4 " +
                                        device.substr(device.rfind('/') + 1) + " rw");
  std::filesystem::create_directory(mountPoint);
  std::filesystem::create_directory(named);

  Namespace home("home"), space("space");
  ASSERT_TRUE(home.made() && space.made()) << strerror(errno);
  Processes processes(home.first());
  processes.add(space.first());
  Platform::MountNamespaces spaces(processes.root(), true);
  ASSERT_TRUE(spaces.update());
  EXPECT_EQ(spaces.getTablesRead(), 2);
  EXPECT_EQ(spaces.getTablesKept(), 2);
  EXPECT_EQ(names(spaces.getMounts()), "");
  ASSERT_TRUE(spaces.update());
  EXPECT_EQ(spaces.getTablesRead(), 0);

  ASSERT_TRUE(space.mount(device, named, "tmpfs")) << strerror(errno);
  EXPECT_TRUE(spaces.wait(60000, -1));
  ASSERT_TRUE(spaces.update());
  EXPECT_EQ(spaces.getTablesRead(), 1);
  EXPECT_EQ(names(spaces.getMounts()), "");

  ASSERT_TRUE(space.mount(device, mountPoint, "ext4")) << strerror(errno);
  EXPECT_TRUE(spaces.wait(60000, -1));
  ASSERT_TRUE(spaces.update());
  EXPECT_EQ(spaces.getTablesRead(), 1);
  const std::string number = std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
  EXPECT_EQ(names(spaces.getMounts()), number + " " + std::to_string(space.first()) + " space;");

  ASSERT_TRUE(space.addSecond());
  processes.add(space.second());
  ASSERT_TRUE(spaces.update());
  EXPECT_EQ(spaces.getTablesRead(), 0);
  EXPECT_EQ(spaces.getTablesKept(), 2);

  ASSERT_TRUE(space.endFirst());
  EXPECT_TRUE(spaces.wait(60000, -1));
  ASSERT_TRUE(spaces.update());
  EXPECT_EQ(spaces.getTablesRead(), 1);
  EXPECT_EQ(names(spaces.getMounts()), number + " " + std::to_string(space.second()) + " space-2;");

  const pid_t second = space.second();
  ASSERT_TRUE(space.endSecond());
  EXPECT_TRUE(spaces.wait(60000, -1));
  EXPECT_EQ(spaces.getTablesKept(), 1);
  // The namespace went with its last process: its mount is gone.
  bool free = false;
  for (int i = 0; i < 60000 && !(free = claimable(device)); ++i) usleep(1000);
  EXPECT_TRUE(free) << device << " is still mounted after process " << second << " ended";
  ASSERT_TRUE(spaces.update());
  EXPECT_EQ(names(spaces.getMounts()), "");
}

// The watcher has what the namespaces mount at hand for whoever asks, and
// counts each change of it.
TEST(MountNamespaces, TheWatcherFollowsTheMountsOfAnotherNamespace) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
    GTEST_SKIP() << "needs root and /dev/loop-control";
  if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
  if (!ownMountNamespacePossible()) GTEST_SKIP() << kNoOwnMountNamespace;
  TempFolder folder;
  ASSERT_TRUE(makeExt4Image(folder.path("image")));
  LoopTest::LoopOver loop(folder.path("image"));
  ASSERT_TRUE(loop.isSetUp()) << "no free loop device";
  const std::string& device = loop.name;
  struct stat node;
  ASSERT_EQ(stat(device.c_str(), &node), 0);
  std::filesystem::create_directory(folder.path("mnt"));

  Namespace home("home"), space("space");
  ASSERT_TRUE(home.made() && space.made()) << strerror(errno);
  Processes processes(home.first());
  processes.add(space.first());
  Platform::MountNamespaceWatcher watcher(processes.root());
  const auto waitForVersion = [&](uint64_t version) {
    for (int i = 0; i < 60000 && watcher.getVersion() < version; ++i) usleep(1000);
    return watcher.getVersion() >= version;
  };
  const uint64_t before = watcher.getVersion();
  ASSERT_TRUE(space.mount(device, folder.path("mnt"), "ext4")) << strerror(errno);
  ASSERT_TRUE(waitForVersion(before + 1));
  const auto mounts = watcher.getMounts();
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts.begin()->first, node.st_rdev);
  EXPECT_EQ(mounts.begin()->second.processID, space.first());
  EXPECT_EQ(mounts.begin()->second.kind, Platform::hkMountedElsewhere);
  ASSERT_TRUE(space.unmount(folder.path("mnt"))) << strerror(errno);
  ASSERT_TRUE(waitForVersion(before + 2));
  EXPECT_TRUE(watcher.getMounts().empty());
}
