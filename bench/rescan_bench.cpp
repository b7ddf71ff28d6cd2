// The device scan in process, as the program runs it at start and on
// Rescan: the device manager over this machine's /sys, /dev and mount table,
// which lists every block device, reads its properties and mounts, and reads
// the file system signature of every volume and the used and free figures
// of every file system mounted from a device. Each run makes a new manager,
// times its first scan and then rescans of the devices it knows, and prints
//   first_us=<first scan> rescan_us=<median rescan> longest_us=<longest scan>
//   physical=<disks> logical=<volumes> named=<disks> mounted=<volumes>
//   figures=<volumes>
// where first and rescan are the whole scan, from its beginning until the
// lists are up to date, and longest is the longest any one scan of the run
// (the first among them) kept the calling thread, the window's thread in
// the program, busy: beginning it and taking it in, not the wait for what
// the volumes tell, which a child reads while the window goes on;
// named counts the disks it listed among the device nodes given (the
// bench's own), physical and logical count all it listed, mounted counts
// the volumes of the named disks it listed as mounted here, and figures
// those of them whose figures the last scan told (the scan asks them of
// the machine's own file systems too, in the same look as the volumes,
// through the asking program).
//
//   rescan_bench [options] [runs] [device node...]
//     --rescans N     rescans a run (1 unless given; 0: none, rescan_us=0)
//     --namespaces N  first makes N mount namespaces of uid 65534 (as an
//                     ordinary user does, with unshare -Urm), each with
//                     --mounts M bind mounts (1000 unless given) on paths of
//                     --path L bytes (3900 unless given), held while it runs
//     --changing      one more such namespace mounts and unmounts all the
//                     time while the scans run
//     --following     the N namespaces follow one more such namespace
//                     (their mounts are its mounts' peers), which mounts a
//                     tmpfs, or unmounts it, once a second
//     --idle S        after the runs, a new manager scans once and is left
//                     idle (as the program's is while its window waits):
//                     prints idle_cpu_percent=<the processor time this
//                     process used over S seconds, after ten for its first
//                     look at the namespaces, in percent of one core>; a
//                     watch that rests long after reading many tables
//                     needs S of a minute or more to be averaged fairly
// Built with -DQIV_BENCH=ON; rescan_bench.sh runs it beside lsblk and blkid.
// The namespaces need root (the bench gives them to uid 65534 itself).

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Devices.h"
#include "Log.h"

namespace {

template <typename Step>
long long microseconds(Step step) {
  const auto begin = std::chrono::steady_clock::now();
  step();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::microseconds>(end - begin).count();
}

// The processor time this process has used, its threads' all together.
long long processorMicroseconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const auto of = [](const timeval& time) { return time.tv_sec * 1000000LL + time.tv_usec; };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

bool writeFile(const char* path, const std::string& text) {
  const int file = open(path, O_WRONLY | O_CLOEXEC);
  if (file == -1) return false;
  const bool done = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(file);
  return done;
}

// Becomes uid 65534 in a user and mount namespace of its own, as unshare
// -Urm makes one, mounts a tmpfs on /tmp there (shared: a namespace made
// from this one then follows its mounts there) and bind mounts a folder of
// it mounts times on paths of pathLength bytes; the working folder is then
// the one that holds them, with an empty folder "changing". Ends the
// process when it cannot.
void makeNamespace(int mounts, size_t pathLength, bool shared) {
  const uid_t nobody = 65534;
  if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
      setresuid(nobody, nobody, nobody) != 0)
    _exit(2);
  // Its own /proc files stay its own, so that it may write its maps.
  prctl(PR_SET_DUMPABLE, 1);
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeFile("/proc/self/setgroups", "deny") ||
      !writeFile("/proc/self/uid_map", "0 65534 1") || !writeFile("/proc/self/gid_map", "0 65534 1"))
    _exit(3);
  if (mount("none", "/tmp", "tmpfs", 0, "size=4m") != 0 ||
      (shared && mount(nullptr, "/tmp", nullptr, MS_SHARED, nullptr) != 0) || chdir("/tmp") != 0 ||
      mkdir("src", 0700) != 0)
    _exit(4);
  // Folders of 250 bytes down to the length, then one for each mount.
  size_t length = std::strlen("/tmp/");
  const std::string folder(250, 'n');
  while (length + folder.size() + 1 + 32 < pathLength) {
    if (mkdir(folder.c_str(), 0700) != 0 || chdir(folder.c_str()) != 0) _exit(5);
    length += folder.size() + 1;
  }
  const size_t leaf = pathLength > length ? std::min<size_t>(pathLength - length, 255) : 8;
  for (int i = 0; i < mounts; ++i) {
    std::string name = std::to_string(i);
    name += std::string(leaf > name.size() ? leaf - name.size() : 0, 'm');
    if (mkdir(name.c_str(), 0700) != 0 || mount("/tmp/src", name.c_str(), nullptr, MS_BIND, nullptr) != 0)
      _exit(6);
  }
  if (mkdir("changing", 0700) != 0) _exit(7);
}

void answer(int ready) {
  const char done = 'y';
  if (write(ready, &done, 1) != 1) _exit(8);
  close(ready);
}

// A namespace as makeNamespace makes it; answers on ready, then waits to
// be killed, or mounts and unmounts for ever when changing.
[[noreturn]] void holdNamespace(int mounts, size_t pathLength, bool changing, int ready) {
  makeNamespace(mounts, pathLength, false);
  answer(ready);
  while (changing) {
    mount("/tmp/src", "changing", nullptr, MS_BIND, nullptr);
    umount2("changing", 0);
  }
  for (;;) pause();
}

// A namespace as makeNamespace makes it, and followers namespaces made
// from it that follow its mounts; answers on ready once all are made, then
// mounts a tmpfs, or unmounts it, once a second until killed (the
// followers go with it).
[[noreturn]] void leadNamespaces(int followers, int mounts, size_t pathLength, int ready) {
  makeNamespace(mounts, pathLength, true);
  const pid_t leader = getpid();
  for (int i = 0; i < followers; ++i) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) _exit(9);
    const pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != leader || unshare(CLONE_NEWNS) != 0)
        _exit(10);
      answer(ends[1]);
      for (;;) pause();
    }
    close(ends[1]);
    char done = 0;
    if (child <= 0 || read(ends[0], &done, 1) != 1) _exit(11);
    close(ends[0]);
  }
  answer(ready);
  for (bool mounted = false;; mounted = !mounted) {
    sleep(1);
    if (mounted)
      umount2("changing", 0);
    else
      mount("none", "changing", "tmpfs", 0, "size=64k");
  }
}

// The namespaces the bench holds while it runs; killed with the object.
class Namespaces {
 public:
  ~Namespaces() {
    for (pid_t child : FChildren) kill(child, SIGKILL);
    for (pid_t child : FChildren) waitpid(child, nullptr, 0);
  }
  // count namespaces, the last of them changing when asked; or, with
  // following, count that follow one more.
  bool make(int count, int mounts, size_t pathLength, bool changing, bool following) {
    const int made = following ? 1 : count;
    for (int i = 0; i < made; ++i) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return false;
      fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        close(ends[0]);
        if (following) leadNamespaces(count, mounts, pathLength, ends[1]);
        holdNamespace(mounts, pathLength, changing && i == count - 1, ends[1]);
      }
      close(ends[1]);
      if (child > 0) FChildren.push_back(child);
      char answer = 0;
      const bool ready = child > 0 && read(ends[0], &answer, 1) == 1;
      close(ends[0]);
      if (!ready) {
        int status = 0;
        if (child > 0) waitpid(child, &status, 0);
        std::fprintf(stderr, "namespace %d of %d could not be made (status %d)\n", i + 1, made,
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (child > 0) FChildren.pop_back();
        return false;
      }
    }
    return true;
  }

 private:
  std::vector<pid_t> FChildren;
};

}  // namespace

int main(int argc, char** argv) {
  int rescans = 1, namespaces = 0, mounts = 1000, idle = 0;
  size_t pathLength = 3900;
  bool changing = false, following = false;
  int next = 1;
  for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; ++next) {
    const std::string option = argv[next];
    if (option == "--changing" || option == "--following") {
      (option == "--changing" ? changing : following) = true;
      continue;
    }
    if (next + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", option.c_str());
      return 2;
    }
    const long value = std::atol(argv[++next]);
    if (option == "--rescans") rescans = static_cast<int>(value);
    else if (option == "--namespaces") namespaces = static_cast<int>(value);
    else if (option == "--mounts") mounts = static_cast<int>(value);
    else if (option == "--path") pathLength = static_cast<size_t>(value);
    else if (option == "--idle") idle = static_cast<int>(value);
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  const int runs = next < argc ? std::atoi(argv[next++]) : 1;
  const std::set<std::string> named(argv + std::min(argc, next), argv + argc);
  Namespaces held;
  if ((namespaces > 0 || changing || following) &&
      !held.make(namespaces + (changing ? 1 : 0), mounts, pathLength, changing, following))
    return 1;
  // The log as the program keeps it while its debug log is off: every
  // line made and held in memory, none written.
  Log::globalDispatcher = std::make_shared<Log::LogDispatcherHold>();
  // A scan as the window makes it: begun, waited for while the window goes
  // on, taken in. Answers its whole time and adds to busy the time the
  // calling thread worked on it.
  const auto scan = [](Devices::DeviceManager* manager, long long& busy) {
    const long long begin = microseconds([&] { manager->beginRescan(); });
    const long long wait = microseconds([&] { manager->isRescanReady(-1); });
    const long long end = microseconds([&] { manager->rescanDevices(); });
    busy = begin + end;
    return begin + wait + end;
  };
  for (int run = 0; run < runs; ++run) {
    Devices::DeviceManager* manager = Devices::createDeviceManager();
    long long longest = 0;
    const long long first = scan(manager, longest);
    std::vector<long long> times;
    for (int i = 0; i < rescans; ++i) {
      long long busy = 0;
      times.push_back(scan(manager, busy));
      longest = std::max(longest, busy);
    }
    std::sort(times.begin(), times.end());
    int listed = 0, mounted = 0, figures = 0;
    for (int i = 0; i < manager->getPhysicalDeviceCount(); ++i)
      listed += named.count(manager->getPhysicalDevice(i)->getUniquePath()) != 0;
    for (int i = 0; i < manager->getLogicalDeviceCount(); ++i) {
      const Devices::LogicalDevice* volume = manager->getLogicalDevice(i);
      bool ours = false;
      for (int j = 0; j < volume->getPhysicalDeviceCount() && !ours; ++j) {
        const Devices::PhysicalDevice* disk = manager->findPhysicalDevice(volume->getPhysicalDeviceIdentifier(j));
        ours = disk != nullptr && named.count(disk->getUniquePath()) != 0;
      }
      if (!ours || volume->getMountCount() == 0) continue;
      ++mounted;
      figures += volume->getFiguresUnknown() == Devices::fuKnown;
    }
    std::printf("first_us=%lld rescan_us=%lld longest_us=%lld physical=%d logical=%d named=%d mounted=%d figures=%d\n",
                first, times.empty() ? 0 : times[times.size() / 2], longest, manager->getPhysicalDeviceCount(),
                manager->getLogicalDeviceCount(), listed, mounted, figures);
    std::fflush(stdout);
    Devices::destroyDeviceManager(manager);
  }
  if (idle > 0) {
    Devices::DeviceManager* manager = Devices::createDeviceManager();
    manager->rescanDevices();
    sleep(10);
    const long long begin = processorMicroseconds();
    const auto begun = std::chrono::steady_clock::now();
    sleep(static_cast<unsigned>(idle));
    const long long used = processorMicroseconds() - begin;
    const long long spent = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - begun)
                                .count();
    std::printf("idle_cpu_percent=%.1f\n", 100.0 * static_cast<double>(used) / static_cast<double>(spent));
    std::fflush(stdout);
    Devices::destroyDeviceManager(manager);
  }
  return 0;
}
