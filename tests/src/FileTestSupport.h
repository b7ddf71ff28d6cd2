#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A fresh folder of its own for one test, removed with everything in it
// afterwards, so tests can run in parallel. A process that ends through
// exit() runs no destructor of the test it was in: the child of a death
// test that runs the program's own end (a fatal box, a refused start)
// removes the folders it made itself at exit, never those of the process
// it was forked from.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qiv-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) FPath = pattern;
    EXPECT_FALSE(FPath.empty()) << "mkdtemp failed";
    if (!FPath.empty()) Made::add(FPath);
  }
  ~TempFolder() {
    if (FPath.empty()) return;
    Made::remove(FPath);
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return FPath; }
  std::string path(const std::string& name) const { return FPath + "/" + name; }

  // Removes the folders this process made that are still there, as its end
  // through exit() does: for a death test's child that ends through
  // _exit(), which runs nothing at exit.
  static void removeThoseThisProcessMade() { Made::removeLeft(); }

 private:
  // The folders this process made that are still there, each with the
  // process that made it: a forked child inherits the list with its
  // parent's folders, which it leaves alone. Tests make their folders on
  // their own thread.
  class Made {
   public:
    static void add(const std::string& path) { folders()[path] = getpid(); }
    static void remove(const std::string& path) { folders().erase(path); }
    static void removeLeft() {
      for (const auto& [path, maker] : folders()) {
        std::error_code ignored;
        if (maker == getpid()) std::filesystem::remove_all(path, ignored);
      }
      folders().clear();
    }

   private:
    static std::map<std::string, pid_t>& folders() {
      static std::map<std::string, pid_t> made;
      // After the list is made, so that it is still there at exit.
      static const bool removedAtExit = std::atexit(removeLeft) == 0;
      (void)removedAtExit;
      return made;
    }
  };

  std::string FPath;
};

// The process's umask, set for as long as the object lives and put back
// when it goes, also when a check fails first: it is the whole program's.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : FBefore(umask(mask)) {}
  ~ScopedUmask() { umask(FBefore); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t FBefore;
};

inline void writeWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A process in a folder that stands for /proc: the link that names its
// mount namespace (none when space is empty), its mount table and its
// command name.
inline void fakeProcess(const std::string& proc, const std::string& process, const std::string& space,
                        const std::string& table, const std::string& name) {
  const std::string folder = proc + "/" + process;
  std::filesystem::create_directories(folder + "/ns");
  if (!space.empty()) std::filesystem::create_symlink(space, folder + "/ns/mnt");
  writeWholeFile(folder + "/mountinfo", table);
  writeWholeFile(folder + "/comm", name + "\n");
}

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // A file of /proc whose process went meanwhile fails its read (ESRCH).
    return "";
  }
}

// Another ordinary user of the machine ("nobody"), who plants files where
// the program, running as root, may write.
const uid_t kOtherUser = 65534;

// Runs body in a child process that has become kOtherUser, so that what it
// makes is that user's; the child's exit status, or -1 when the change of
// user failed. Needs root.
inline int asOtherUser(const std::function<int()>& body) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  if (child == -1 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 99 ? -1 : WEXITSTATUS(status);
}

// Runs a program (an absolute path and its arguments) with its output thrown
// away; true when it ran and exited with status 0.
inline bool runProgram(const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Makes name in the test's folder a folder like /tmp (anyone may write,
// the sticky bit keeps each entry its owner's) and lets anyone pass through
// the test's folder to it. Its path.
inline std::string makeSharedFolder(const TempFolder& folder, const std::string& name) {
  const std::string path = folder.path(name);
  EXPECT_EQ(chmod(folder.path().c_str(), 0711), 0);
  EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(chmod(path.c_str(), 01777), 0);
  return path;
}

// In a child just forked: closes every descriptor it took over from the
// test but the standard ones and the two given, so that it holds nothing of
// the test's (a loop device, a disk) but what it opens itself.
inline void closeInheritedDescriptors(int keep, int alsoKeep) {
  const unsigned int low = static_cast<unsigned int>(std::min(keep, alsoKeep));
  const unsigned int high = static_cast<unsigned int>(std::max(keep, alsoKeep));
  if (low > 3) close_range(3, low - 1, 0);
  if (high > low + 1) close_range(low + 1, high - 1, 0);
  close_range(high + 1, ~0U, 0);
}

// Another process under a command name of its choice that does `hold`
// (open a file, change its folder, ...) and then keeps what that took until
// the object goes. It holds nothing else of the test's.
class HoldingProcess {
 public:
  HoldingProcess(const char* name, const std::function<bool()>& hold) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(FStop) != 0) return;
    fflush(nullptr);
    FProcess = fork();
    if (FProcess == 0) {
      close(ready[0]);
      close(FStop[1]);
      closeInheritedDescriptors(ready[1], FStop[0]);
      prctl(PR_SET_NAME, name);
      char byte = hold() ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      // Until the test closes its end.
      while (read(FStop[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(FStop[0]);
    char byte = 0;
    FHolds = FProcess > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
  }
  ~HoldingProcess() { release(); }
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  // Whether `hold` succeeded in the process.
  bool holds() const { return FHolds; }
  pid_t process() const { return FProcess; }
  // Lets go of what it holds, and waits until the process has ended.
  void release() {
    if (FStop[1] != -1) close(FStop[1]);
    FStop[1] = -1;
    if (FProcess > 0) waitpid(FProcess, nullptr, 0);
    FProcess = -1;
  }

 private:
  int FStop[2] = {-1, -1};
  pid_t FProcess = -1;
  bool FHolds = false;
};

// A holding process that opens a file (for writing) and keeps it open; or,
// mapped, maps the file's first page shared and writable and closes its
// descriptor, keeping only the mapping.
class OpenHolder : public HoldingProcess {
 public:
  OpenHolder(const std::string& path, const char* name, bool mapped = false)
      : HoldingProcess(name, [&path, mapped] {
          const int descriptor = open(path.c_str(), O_RDWR);
          if (descriptor == -1 || !mapped) return descriptor != -1;
          const bool held =
              mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0) != MAP_FAILED;
          close(descriptor);
          return held;
        }) {}

  bool isOpen() const { return holds(); }
};

// A holding process whose working folder, or root, is a folder.
class FolderHolder : public HoldingProcess {
 public:
  FolderHolder(const std::string& folder, const char* name, bool root)
      : HoldingProcess(name, [&folder, root] {
          return (root ? chroot(folder.c_str()) : chdir(folder.c_str())) == 0;
        }) {}

  bool isIn() const { return holds(); }
};

// A process that the user who raised the program (kOtherUser, RaisedBy) may
// not look into: run by root, one of root's own, working in "/"; run by
// anyone else, the first process, unless it is theirs.
class ProcessOfAnother {
 public:
  ProcessOfAnother() {
    if (geteuid() == 0) {
      FRoots.reset(new HoldingProcess("qiv-roots", [] { return chdir("/") == 0; }));
      if (FRoots->holds()) FPath = "/proc/" + std::to_string(FRoots->process());
      return;
    }
    struct stat first;
    if (stat("/proc/1", &first) == 0 && first.st_uid != geteuid()) FPath = "/proc/1";
  }

  // Its folder under /proc, without "/" at the end; "" when there is none.
  const std::string& path() const { return FPath; }

 private:
  std::unique_ptr<HoldingProcess> FRoots;
  std::string FPath;
};

// The names in the folder open at the descriptor (by O_PATH too), sorted,
// without "." and "..": what is in that very folder, whatever its name is
// now.
inline std::vector<std::string> namesInFolder(int folder) {
  std::vector<std::string> names;
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = listed != -1 ? fdopendir(listed) : nullptr;
  if (stream == nullptr) {
    if (listed != -1) close(listed);
    ADD_FAILURE() << "cannot list a held folder";
    return names;
  }
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

// Deletes every file in the folder open at the descriptor.
inline void emptyFolder(int folder) {
  for (const std::string& name : namesInFolder(folder))
    EXPECT_EQ(unlinkat(folder, name.c_str(), 0), 0) << name;
}

// A folder of root's (of the mode given), and a home of the other user's
// holding a real folder of theirs and a link of theirs to root's folder, in
// the test's folder, which anyone may pass. Needs root.
struct LinkedHome {
  LinkedHome(const TempFolder& folder, const std::string& link, mode_t rootsMode = 0755)
      : roots(folder.path("roots")), home(folder.path("home")) {
    EXPECT_EQ(chmod(folder.path().c_str(), 0711), 0);
    EXPECT_EQ(mkdir(roots.c_str(), rootsMode), 0);
    EXPECT_EQ(mkdir(home.c_str(), 0755), 0);
    EXPECT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(asOtherUser([&] {
                return mkdir((home + "/real").c_str(), 0755) == 0 &&
                               symlink(roots.c_str(), (home + "/" + link).c_str()) == 0
                           ? 0
                           : 1;
              }),
              0);
  }

  const std::string roots;
  const std::string home;
};

// A folder only root may enter (0700) holding root's file "victim" (0600)
// and folder "inner", and a home of the other user's holding a link of
// root's, "reports", to it, in the test's folder, which anyone may pass:
// as a medium's link that says it is root's leads whoever lists the home
// as root into that folder. Needs root.
struct RootsLinkInHome {
  explicit RootsLinkInHome(const TempFolder& folder)
      : roots(folder.path("roots")), home(folder.path("home")), way(folder.path("home/reports")) {
    EXPECT_EQ(chmod(folder.path().c_str(), 0711), 0);
    EXPECT_EQ(mkdir(roots.c_str(), 0700), 0);
    writeWholeFile(roots + "/victim", "root's");
    EXPECT_EQ(chmod((roots + "/victim").c_str(), 0600), 0);
    EXPECT_EQ(mkdir((roots + "/inner").c_str(), 0700), 0);
    EXPECT_EQ(mkdir(home.c_str(), 0755), 0);
    EXPECT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(symlink(roots.c_str(), way.c_str()), 0);
  }

  // Whether the folder holds just what it was made with.
  bool untouched() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(roots))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names == std::vector<std::string>{"inner", "victim"} && readWholeFile(roots + "/victim") == "root's" &&
           std::filesystem::is_empty(roots + "/inner");
  }

  const std::string roots;
  const std::string home;
  // The link, the way into the folder.
  const std::string way;
};

// Another user (kOtherUser) who exchanges two entries of a folder they may
// write (renameat2 with RENAME_EXCHANGE, a folder and a link to elsewhere,
// say) again and again, as fast as it can, from its first exchange, which
// the constructor waits for, until the object goes: a folder on a path is
// then one thing when it is checked and the other a moment later, unless
// what was checked is held. Needs root.
class SwappingUser {
 public:
  SwappingUser(const std::string& first, const std::string& second) {
    int started[2];
    if (pipe(started) != 0) return;
    if (pipe(FStop) != 0) {
      close(started[0]);
      close(started[1]);
      return;
    }
    fflush(nullptr);
    FProcess = fork();
    if (FProcess == 0) {
      close(started[0]);
      close(FStop[1]);
      closeInheritedDescriptors(started[1], FStop[0]);
      if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(99);
      if (fcntl(FStop[0], F_SETFL, O_NONBLOCK) != 0) _exit(98);
      bool told = false;
      while (true) {
        if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) _exit(1);
        if (!told && write(started[1], "y", 1) != 1) _exit(2);
        told = true;
        char byte;
        const ssize_t got = read(FStop[0], &byte, 1);
        // The test closed its end: done.
        if (got == 0) _exit(0);
        if (got == -1 && errno != EAGAIN) _exit(3);
      }
    }
    close(started[1]);
    close(FStop[0]);
    FStop[0] = -1;
    char byte = 0;
    FSwapping = FProcess > 0 && read(started[0], &byte, 1) == 1 && byte == 'y';
    close(started[0]);
  }
  ~SwappingUser() { stop(); }
  SwappingUser(const SwappingUser&) = delete;
  SwappingUser& operator=(const SwappingUser&) = delete;

  // Whether the exchanges have begun.
  bool isSwapping() const { return FSwapping; }
  // Ends the exchanges and waits for the process; true when it swapped
  // without a failure until then.
  bool stop() {
    if (FStop[1] != -1) close(FStop[1]);
    FStop[1] = -1;
    int status = -1;
    if (FProcess > 0 && waitpid(FProcess, &status, 0) == FProcess) FEnded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    FProcess = -1;
    return FEnded;
  }

 private:
  int FStop[2] = {-1, -1};
  pid_t FProcess = -1;
  bool FSwapping = false;
  bool FEnded = false;
};

// While it lives, the program counts as raised to root by user through
// pkexec (PKEXEC_UID; sudo's variables are taken away meanwhile), as the
// files it makes, replaces, deletes and reads for that user are; the
// variables as they were come back afterwards.
class RaisedBy {
 public:
  explicit RaisedBy(uid_t user = kOtherUser) {
    for (auto& saved : FSaved) {
      const char* value = getenv(saved.first);
      saved.second = value != nullptr ? std::make_unique<std::string>(value) : nullptr;
      unsetenv(saved.first);
    }
    setenv("PKEXEC_UID", std::to_string(user).c_str(), 1);
  }
  ~RaisedBy() {
    for (const auto& saved : FSaved) {
      if (saved.second)
        setenv(saved.first, saved.second->c_str(), 1);
      else
        unsetenv(saved.first);
    }
  }
  RaisedBy(const RaisedBy&) = delete;
  RaisedBy& operator=(const RaisedBy&) = delete;

 private:
  std::pair<const char*, std::unique_ptr<std::string>> FSaved[3] = {
      {"PKEXEC_UID", nullptr}, {"SUDO_UID", nullptr}, {"SUDO_GID", nullptr}};
};

// What the system judges a thread's file accesses by, as its status file
// under /proc shows it: the file-system user and group ids, the groups and
// the effective capabilities (in hex).
struct ThreadIdentity {
  std::string fileUser;
  std::string fileGroup;
  std::string groups;
  std::string capabilities;

  bool operator==(const ThreadIdentity& other) const {
    return fileUser == other.fileUser && fileGroup == other.fileGroup && groups == other.groups &&
           capabilities == other.capabilities;
  }
  friend std::ostream& operator<<(std::ostream& out, const ThreadIdentity& identity) {
    return out << "file user " << identity.fileUser << ", file group " << identity.fileGroup << ", groups ["
               << identity.groups << "], capabilities " << identity.capabilities;
  }
};

// A thread's identity; the calling thread's by default.
inline ThreadIdentity threadIdentity(pid_t thread = gettid()) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  ThreadIdentity identity;
  std::string line;
  // The ids come real, effective, saved and file-system: the last one.
  const auto last = [](const std::string& text) { return text.substr(text.find_last_of(" \t") + 1); };
  const auto value = [](const std::string& text, size_t from) {
    const size_t begin = text.find_first_not_of(" \t", from);
    const size_t end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
  };
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) identity.fileUser = last(line);
    if (line.rfind("Gid:", 0) == 0) identity.fileGroup = last(line);
    if (line.rfind("Groups:", 0) == 0) identity.groups = value(line, 7);
    if (line.rfind("CapEff:", 0) == 0) identity.capabilities = value(line, 7);
  }
  return identity;
}

// Gives the calling thread a mount namespace of its own, made private
// (mounts in it reach no other namespace); true when done. Needs root, and
// `/` a mount point: in a chroot it is none, and making its mounts private
// fails (EINVAL). It starts as a copy of every mount, those of the loop
// devices of a test running beside it among them: a test that makes one is
// named in its suite's OWN_MOUNT_NAMESPACE (tests/CMakeLists.txt), which
// keeps it apart from the loop-device tests.
inline bool makePrivateMountNamespace() {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The reason a test that needs a mount namespace of its own skips with
// where it cannot have one.
inline const char* const kNoOwnMountNamespace = "no mount namespace of the test's own";

// Whether a process can have a mount namespace of its own here, for a test
// that makes one in a child process: a child of its own makes one and
// ends, and the caller's mounts stay as they are. Asked once.
inline bool ownMountNamespacePossible() {
  static const bool possible = [] {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(makePrivateMountNamespace() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return possible;
}

// A private mount namespace of the calling thread's own
// (makePrivateMountNamespace) for as long as the object lives: the threads
// and processes the thread starts meanwhile are in it too. Then the thread
// goes back to the namespace it was in, with the root and the working
// folder it had there, and the namespace goes, with what the test mounted
// in it and its copies of the other mounts (a loop device's volume that a
// test beside it has mounted), once nothing the test started is left in
// it: the tests after it in the same program see the mounts as they are,
// and hold no copy of them.
class OwnMountNamespace {
 public:
  OwnMountNamespace() {
    FFormer = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    FRoot = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    FWorking = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFormer == -1 || FRoot == -1 || FWorking == -1) return;
    FEntered = unshare(CLONE_NEWNS) == 0;
    FMade = FEntered && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  ~OwnMountNamespace() {
    // A thread the test started that lives on (a toolkit's worker) shares
    // the thread's root and working folder, and only a thread that shares
    // them with none may enter another namespace: such a thread stays in
    // this one, which goes when it does. Entering a namespace makes its
    // root the thread's root and working folder: both are set back.
    if (FEntered) {
      EXPECT_TRUE(unshare(CLONE_FS) == 0 && setns(FFormer, CLONE_NEWNS) == 0 && fchdir(FRoot) == 0 &&
                  chroot(".") == 0 && fchdir(FWorking) == 0)
          << "the test's mount namespace was not left: " << strerror(errno);
    }
    for (const int descriptor : {FFormer, FRoot, FWorking}) {
      if (descriptor != -1) close(descriptor);
    }
  }
  OwnMountNamespace(const OwnMountNamespace&) = delete;
  OwnMountNamespace& operator=(const OwnMountNamespace&) = delete;

  // Whether the thread is in a private namespace of its own: needs root,
  // and `/` a mount point.
  bool made() const { return FMade; }

 private:
  int FFormer = -1;
  int FRoot = -1;
  int FWorking = -1;
  bool FEntered = false;
  bool FMade = false;
};

// Whether the calling thread has a private mount namespace of its own
// (makePrivateMountNamespace) for the rest of the process: the first call
// makes it, and the threads and processes it starts later inherit it. It
// is the GUI tests': their toolkit keeps the worker threads it starts from
// one chooser to the next, each in the namespace it was started in, so a
// test whose mounts come and go more than once makes them all in one
// namespace (ctest runs each GUI test in a process of its own). Other
// tests have an OwnMountNamespace, which ends with them.
inline bool inPrivateMountNamespace() {
  static const bool made = makePrivateMountNamespace();
  return made;
}

// Places where a path a user chooses may lead into a folder only root may
// write to or enter, whatever owners the folders on the way report:
// - a medium authored elsewhere, as a desktop mounts a stick in a folder of
//   the user's (a tmpfs, nosuid and nodev, at home/stick), whose own root
//   folder and whose link "reports", to the root-only folder, say they are
//   root's (its author chose so), and which holds a folder "mine" of the
//   user's;
// - a folder anyone may write to without the sticky bit (open), holding
//   root's own link "reports" to the root-only folder, which anyone could
//   have put there by a rename;
// - a hard link in the user's home (hardLink) to root's image, as a user
//   can make one where the system does not protect hard links.
// The root-only folder (roots, 0700) holds root's files (0600) "victim"
// and an image "root.img" of 1 MiB. All of it lives in a folder of its
// own; the medium is mounted in a mount namespace of the test's own
// (OwnMountNamespace), and goes with the object, as does the namespace.
// Needs root and that mount: unusable() says why not.
class PlacesBeyondTheUser {
 public:
  PlacesBeyondTheUser()
      : roots(FFolder.path("roots")),
        home(FFolder.path("home")),
        medium(FFolder.path("home/stick")),
        open(FFolder.path("open")),
        hardLink(FFolder.path("home/hard.img")) {
    if (geteuid() != 0) {
      FUnusable = "needs root to mount a medium and act as another user";
      return;
    }
    EXPECT_EQ(chmod(FFolder.path().c_str(), 0711), 0);
    EXPECT_EQ(mkdir(roots.c_str(), 0700), 0);
    writeWholeFile(roots + "/victim", "root's");
    writeWholeFile(roots + "/root.img", std::string(1 << 20, 'R'));
    EXPECT_EQ(chmod((roots + "/victim").c_str(), 0600), 0);
    EXPECT_EQ(chmod((roots + "/root.img").c_str(), 0600), 0);
    EXPECT_EQ(mkdir(home.c_str(), 0755), 0);
    EXPECT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(link((roots + "/root.img").c_str(), hardLink.c_str()), 0);
    EXPECT_EQ(asOtherUser([&] { return mkdir(medium.c_str(), 0755) == 0 ? 0 : 1; }), 0);
    FNamespace = std::make_unique<OwnMountNamespace>();
    FMounted = FNamespace->made() &&
               mount("stick", medium.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=8m") == 0;
    if (!FMounted) {
      FUnusable = "no tmpfs in a mount namespace of the test's own";
      return;
    }
    EXPECT_EQ(symlink(roots.c_str(), (medium + "/reports").c_str()), 0);
    EXPECT_EQ(mkdir((medium + "/mine").c_str(), 0755), 0);
    EXPECT_EQ(chown((medium + "/mine").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(mkdir(open.c_str(), 0777), 0);
    EXPECT_EQ(chmod(open.c_str(), 0777), 0);
    EXPECT_EQ(symlink(roots.c_str(), (open + "/reports").c_str()), 0);
  }
  ~PlacesBeyondTheUser() {
    if (FMounted) umount2(medium.c_str(), MNT_DETACH);
  }
  PlacesBeyondTheUser(const PlacesBeyondTheUser&) = delete;
  PlacesBeyondTheUser& operator=(const PlacesBeyondTheUser&) = delete;

  // Why the places could not be made, or null.
  const char* unusable() const { return FUnusable; }
  // The ways into the root-only folder, each ending in "/".
  std::vector<std::string> waysToRoots() const { return {medium + "/reports/", open + "/reports/"}; }
  // The user's own folder on the medium, ending in "/".
  std::string usersOwn() const { return medium + "/mine/"; }
  // What the root-only folder holds now, and whether it is just what it held.
  std::vector<std::string> rootsNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(roots))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool rootsUntouched() const {
    return rootsNames() == std::vector<std::string>{"root.img", "victim"} &&
           readWholeFile(roots + "/victim") == "root's" &&
           readWholeFile(roots + "/root.img") == std::string(1 << 20, 'R');
  }

 private:
  TempFolder FFolder;
  // Goes before the folder, which is then removed where the test started.
  std::unique_ptr<OwnMountNamespace> FNamespace;
  bool FMounted = false;
  const char* FUnusable = nullptr;

 public:
  const std::string roots;
  const std::string home;
  const std::string medium;
  const std::string open;
  const std::string hardLink;
};
