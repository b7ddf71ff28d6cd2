#include "MountNamespaces.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>

#include "Log.h"
#include "MountInfo.h"
#include "ProcessFiles.h"

namespace Platform {

namespace {

// Process 0 stands for this process, read through <procRoot>/self.
const int32_t kSelf = 0;

// A descriptor that becomes readable once the process has ended; -1 where
// the kernel gives none, or the process is gone.
int watchEnd(int32_t process) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, process, 0));
#else
  (void)process;
  return -1;
#endif
}

void closeDescriptor(int& descriptor) {
  if (descriptor != -1) ::close(descriptor);
  descriptor = -1;
}

// How many namespaces may keep their table (and the watch on their
// process) open: a quarter of the descriptors the process may open.
size_t mostKept() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  return std::min<size_t>(static_cast<size_t>(limit.rlim_cur) / 8, 4096);
}

// The processes under the folder by number, lowest first.
std::vector<int32_t> listProcesses(const std::string& procRoot) {
  std::vector<int32_t> processes;
  for (const std::string& name : folderNames(procRoot)) {
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    processes.push_back(static_cast<int32_t>(std::strtol(name.c_str(), nullptr, 10)));
  }
  std::sort(processes.begin(), processes.end());
  return processes;
}

bool sameOpener(const DeviceOpener& a, const DeviceOpener& b) {
  return a.processID == b.processID && a.name == b.name && a.mountPoint == b.mountPoint &&
         a.kind == b.kind && a.disk == b.disk;
}

}  // namespace

MountNamespaces::MountNamespaces(const std::string& procRoot, bool keep)
    : FProcRoot(procRoot), FKeep(keep), FMostKept(mostKept()) {}

MountNamespaces::~MountNamespaces() {
  for (auto& space : FSpaces) letGo(space.second);
}

int MountNamespaces::getTablesKept() const {
  int kept = 0;
  for (const auto& space : FSpaces) kept += space.second.table != -1 ? 1 : 0;
  return kept;
}

void MountNamespaces::letGo(Space& space) {
  closeDescriptor(space.table);
  closeDescriptor(space.ended);
  space.marked = false;
}

bool MountNamespaces::read(const std::string& name, int32_t process, Space& space) {
  letGo(space);
  const std::string folder = FProcRoot + "/" + (process == kSelf ? "self" : std::to_string(process));
  // This process never ends while it reads; another is watched for its
  // end before its table is opened, so that a number taken over by a new
  // process cannot go unnoticed.
  bool keep = FKeep && (process == kSelf || static_cast<size_t>(getTablesKept()) < FMostKept);
  int ended = keep && process != kSelf ? watchEnd(process) : -1;
  if (ended == -1 && process != kSelf) keep = false;
  int table = ::open((folder + "/mountinfo").c_str(), O_RDONLY | O_CLOEXEC);
  // The table shows the namespace the process was in when it was opened.
  std::vector<MountInfoEntry> entries;
  if (table == -1 || mountNamespaceOf(folder) != name || !readMountInfo(table, entries)) {
    closeDescriptor(table);
    closeDescriptor(ended);
    return false;
  }
  ++FTablesRead;
  space.process = process;
  space.name = commandName(folder);
  space.devices.clear();
  // Only the number tells a device: the source is the mounter's text.
  for (const MountInfoEntry& entry : entries)
    if (entry.major != 0) space.devices.push_back(makedev(entry.major, entry.minor));
  if (keep) {
    space.table = table;
    space.ended = ended;
  } else {
    closeDescriptor(table);
    closeDescriptor(ended);
  }
  return true;
}

bool MountNamespaces::update(const std::function<bool()>& stopped) {
  FTablesRead = 0;
  const std::string own = mountNamespaceOf(FProcRoot + "/self");
  const std::vector<int32_t> processes = listProcesses(FProcRoot);
  if (own.empty() || processes.empty()) {
    errno = ENOENT;
    return false;
  }
  collect(0, -1);
  // Each namespace through its lowest process that can be read (this one,
  // for its own): one may end, or move to another namespace, once listed.
  // One whose processes are all gone meanwhile, or (for an ordinary user)
  // another user's, is passed over.
  std::map<std::string, std::vector<int32_t>> members;
  for (int32_t process : processes) {
    const std::string space = mountNamespaceOf(FProcRoot + "/" + std::to_string(process));
    if (!space.empty() && space != own) members[space].push_back(process);
  }
  members[own] = {kSelf};
  for (auto known = FSpaces.begin(); known != FSpaces.end();) {
    if (members.count(known->first) != 0) {
      ++known;
      continue;
    }
    letGo(known->second);
    known = FSpaces.erase(known);
  }
  for (const auto& found : members) {
    if (stopped && stopped()) {
      errno = EINTR;
      return false;
    }
    Space& space = FSpaces[found.first];
    if (space.table != -1 && !space.marked) continue;
    if (space.table != -1) {
      // Marked: something was mounted or unmounted there since.
      space.marked = false;
      std::vector<MountInfoEntry> entries;
      if (lseek(space.table, 0, SEEK_SET) == 0 && readMountInfo(space.table, entries)) {
        ++FTablesRead;
        space.devices.clear();
        for (const MountInfoEntry& entry : entries)
          if (entry.major != 0) space.devices.push_back(makedev(entry.major, entry.minor));
        continue;
      }
    }
    bool done = false;
    for (auto process = found.second.begin(); !done && process != found.second.end(); ++process)
      done = read(found.first, *process, space);
    if (!done) {
      FSpaces.erase(found.first);
      if (found.first == own) {
        errno = ENOENT;
        return false;
      }
    }
    // A long read: what ended meanwhile is let go now, not after the rest.
    collect(0, -1);
  }
  const Space& here = FSpaces[own];
  const std::set<dev_t> ownDevices(here.devices.begin(), here.devices.end());
  std::vector<const Space*> others;
  for (const auto& space : FSpaces)
    if (space.first != own) others.push_back(&space.second);
  std::sort(others.begin(), others.end(),
            [](const Space* a, const Space* b) { return a->process < b->process; });
  FMounts.clear();
  for (const Space* space : others) {
    for (dev_t device : space->devices) {
      if (ownDevices.count(device) != 0 || FMounts.count(device) != 0) continue;
      FMounts[device] = DeviceOpener(space->process, space->name, std::string(), hkMountedElsewhere);
    }
  }
  return true;
}

bool MountNamespaces::wait(int milliseconds, int stop) { return collect(milliseconds, stop); }

bool MountNamespaces::collect(int milliseconds, int stop) {
  std::vector<pollfd> watched;
  std::vector<Space*> owners;
  for (auto& entry : FSpaces) {
    Space& space = entry.second;
    if (space.table == -1) continue;
    watched.push_back({space.table, POLLPRI, 0});
    owners.push_back(&space);
    if (space.ended == -1) continue;
    watched.push_back({space.ended, POLLIN, 0});
    owners.push_back(&space);
  }
  if (stop != -1) watched.push_back({stop, POLLIN, 0});
  if (poll(watched.data(), watched.size(), milliseconds) <= 0) return false;
  bool changed = false;
  for (size_t i = 0; i < owners.size(); ++i) {
    if (watched[i].revents == 0) continue;
    Space& space = *owners[i];
    changed = true;
    if (watched[i].fd == space.table) {
      space.marked = true;
    } else {
      // The process ended: its table would keep the namespace alive.
      letGo(space);
    }
  }
  return changed;
}

bool findMountsElsewhere(std::map<dev_t, DeviceOpener>& mounts, const std::string& procRoot) {
  mounts.clear();
  MountNamespaces spaces(procRoot, false);
  if (!spaces.update()) return false;
  mounts = spaces.getMounts();
  return true;
}

MountNamespaceWatcher::MountNamespaceWatcher(const std::string& procRoot)
    : Threads::Thread(nullptr), FProcRoot(procRoot) {
  setName("mount namespaces");
  if (pipe2(FStop, O_CLOEXEC) != 0) {
    const int error = errno;
    LOG_GLOBAL(Log::llError) << "Cannot watch the mount namespaces: pipe: " << error;
    return;
  }
  if (!start()) LOG_GLOBAL(Log::llError) << "Cannot watch the mount namespaces: no thread";
}

MountNamespaceWatcher::~MountNamespaceWatcher() {
  requestStop();
  if (FStop[1] != -1) {
    const char stop = 0;
    while (::write(FStop[1], &stop, 1) == -1 && errno == EINTR) {
    }
  }
  join();
  closeDescriptor(FStop[0]);
  closeDescriptor(FStop[1]);
}

std::map<dev_t, DeviceOpener> MountNamespaceWatcher::getMounts() const {
  Threads::MutexLocker lock(&FLock);
  return FMounts;
}

int32_t MountNamespaceWatcher::run() {
  using Clock = std::chrono::steady_clock;
  const auto left = [](Clock::time_point until) {
    return static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count() + 1));
  };
  MountNamespaces spaces(FProcRoot, true);
  while (!isStopRequested()) {
    const Clock::time_point begun = Clock::now();
    // An update that failed (the processes could not be listed, no
    // descriptor was left) says nothing: the last answer stands.
    const bool updated = spaces.update([this] { return isStopRequested(); });
    if (isStopRequested()) break;
    if (updated) {
      const std::map<dev_t, DeviceOpener>& mounts = spaces.getMounts();
      Threads::MutexLocker lock(&FLock);
      const bool same =
          mounts.size() == FMounts.size() &&
          std::equal(mounts.begin(), mounts.end(), FMounts.begin(), [](const auto& a, const auto& b) {
            return a.first == b.first && sameOpener(a.second, b.second);
          });
      if (!same) {
        FMounts = mounts;
        ++FVersion;
      }
    }
    // New namespaces show only in the list of processes, read every two
    // seconds; a marked table or an ended process is read at once, but
    // not sooner than a fifth of a second after the last update began.
    // An update that took longer is followed by a pause as long as it was,
    // so that the thread never reads all the time, however many tables
    // there are to read.
    const Clock::time_point ended = Clock::now();
    const Clock::time_point next = std::max(begun + std::chrono::seconds(2), ended + (ended - begun));
    const Clock::time_point earliest = std::max(begun + std::chrono::milliseconds(200), ended + (ended - begun));
    bool pending = false;
    while (!isStopRequested() && Clock::now() < next && !(pending && Clock::now() >= earliest)) {
      pending = spaces.wait(left(pending ? earliest : next), FStop[0]) || pending;
    }
  }
  return 0;
}

}  // namespace Platform
