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
#include <limits>
#include <set>

#include "Log.h"
#include "MountInfo.h"
#include "ProcessFiles.h"

namespace Platform {

namespace {

// Process 0 stands for this process, read through <procRoot>/self.
const int32_t kSelf = 0;

// How often a watch lists the processes, and reads a table that keeps
// changing; how soon after an update began the next may read a table that
// is due; how much longer than an update took the watch rests after it.
const std::chrono::seconds kPace(2);
const std::chrono::milliseconds kBetween(200);
const int kRest = 19;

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

MountNamespaces::MountNamespaces(const std::string& procRoot, bool keep, std::unique_ptr<Waiting> waiting)
    : FProcRoot(procRoot),
      FKeep(keep),
      FWaiting(waiting ? std::move(waiting) : std::make_unique<Waiting>()),
      FMostKept(mostKept()) {}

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
  space.readAt = FWaiting->now();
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

bool MountNamespaces::readAgain(const std::string& name, Space& space) {
  if (space.table != -1) {
    space.marked = false;
    std::vector<MountInfoEntry> entries;
    if (lseek(space.table, 0, SEEK_SET) == 0 && readMountInfo(space.table, entries)) {
      ++FTablesRead;
      space.readAt = FWaiting->now();
      space.devices.clear();
      for (const MountInfoEntry& entry : entries)
        if (entry.major != 0) space.devices.push_back(makedev(entry.major, entry.minor));
      return true;
    }
  }
  for (int32_t process : space.processes)
    if (read(name, process, space)) return true;
  return false;
}

MountNamespaces::Clock::time_point MountNamespaces::due(const Space& space) const {
  return space.readAt + kPace;
}

MountNamespaces::Clock::time_point MountNamespaces::firstDue() const {
  Clock::time_point first = Clock::time_point::max();
  for (const auto& space : FSpaces)
    if (space.second.marked) first = std::min(first, due(space.second));
  return first;
}

bool MountNamespaces::update(const std::function<bool()>& stopped) {
  FTablesRead = 0;
  const std::string own = mountNamespaceOf(FProcRoot + "/self");
  const std::vector<int32_t> processes = listProcesses(FProcRoot);
  if (own.empty() || processes.empty()) {
    errno = ENOENT;
    return false;
  }
  collect(Clock::time_point(), -1);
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
  FOwn = own;
  for (auto& found : members) {
    if (stopped && stopped()) {
      errno = EINTR;
      return false;
    }
    const bool known = FSpaces.count(found.first) != 0;
    Space& space = FSpaces[found.first];
    space.processes = std::move(found.second);
    // A kept table is read again only once marked, and then as paced.
    if (known && space.table != -1 && !space.marked) continue;
    if (known && space.marked && due(space) > FWaiting->now()) continue;
    if (!readAgain(found.first, space)) {
      FSpaces.erase(found.first);
      if (found.first == own) {
        errno = ENOENT;
        return false;
      }
    }
    // A long read: what ended meanwhile is let go now, not after the rest.
    collect(Clock::time_point(), -1);
  }
  tellMounts(own);
  return true;
}

bool MountNamespaces::readDue(const std::function<bool()>& stopped) {
  FTablesRead = 0;
  // Without this namespace's own mounts, nothing can be told.
  if (FSpaces.count(FOwn) == 0) {
    errno = ENOENT;
    return false;
  }
  for (auto space = FSpaces.begin(); space != FSpaces.end();) {
    if (stopped && stopped()) {
      errno = EINTR;
      return false;
    }
    if (!space->second.marked || due(space->second) > FWaiting->now()) {
      ++space;
      continue;
    }
    if (readAgain(space->first, space->second)) {
      ++space;
    } else if (space->first == FOwn) {
      FSpaces.erase(space);
      errno = ENOENT;
      return false;
    } else {
      space = FSpaces.erase(space);
    }
    collect(Clock::time_point(), -1);
  }
  tellMounts(FOwn);
  return true;
}

void MountNamespaces::tellMounts(const std::string& own) {
  const Space& here = FSpaces.at(own);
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
}

bool MountNamespaces::collect(Clock::time_point until, int stop) {
  std::vector<pollfd> watched;
  std::vector<Space*> owners;
  for (auto& entry : FSpaces) {
    Space& space = entry.second;
    // A marked table would only say so again.
    if (space.table != -1 && !space.marked) {
      watched.push_back({space.table, POLLPRI, 0});
      owners.push_back(&space);
    }
    if (space.ended != -1) {
      watched.push_back({space.ended, POLLIN, 0});
      owners.push_back(&space);
    }
  }
  if (stop != -1) watched.push_back({stop, POLLIN, 0});
  int milliseconds = -1;
  if (until != Clock::time_point::max()) {
    const Clock::time_point now = FWaiting->now();
    milliseconds = until <= now ? 0
                                : static_cast<int>(std::min<int64_t>(
                                      std::chrono::ceil<std::chrono::milliseconds>(until - now).count(),
                                      std::numeric_limits<int>::max()));
  }
  if (FWaiting->poll(watched.data(), watched.size(), milliseconds) <= 0) return false;
  for (size_t i = 0; i < owners.size(); ++i) {
    if (watched[i].revents == 0) continue;
    Space& space = *owners[i];
    if (watched[i].fd == space.table) {
      space.marked = true;
    } else if (watched[i].fd == space.ended) {
      // The process ended: its table would keep the namespace alive. The
      // namespace is read anew, through another of its processes.
      letGo(space);
      space.marked = true;
    }
  }
  return stop != -1 && watched.back().revents != 0;
}

bool MountNamespaces::waitUntil(const std::function<Clock::time_point()>& deadline, int stop) {
  for (;;) {
    const Clock::time_point until = deadline();
    if (until <= FWaiting->now()) return true;
    if (collect(until, stop)) return false;
  }
}

bool MountNamespaces::wait(int milliseconds, int stop) {
  const Clock::time_point until =
      milliseconds < 0 ? Clock::time_point::max() : FWaiting->now() + std::chrono::milliseconds(milliseconds);
  if (!waitUntil([&] { return std::min(until, firstDue()); }, stop)) return true;
  return firstDue() <= FWaiting->now();
}

bool MountNamespaces::next(int stop, const std::function<bool()>& stopped) {
  if (!waitUntil([this] { return std::min(FNextListing, std::max(FEarliest, firstDue())); }, stop))
    return false;
  if (stopped && stopped()) return false;
  const Clock::time_point begun = FWaiting->now();
  const bool listing = begun >= FNextListing;
  const bool updated = listing ? update(stopped) : readDue(stopped);
  const Clock::time_point ended = FWaiting->now();
  FEarliest = std::max(begun + kBetween, ended + kRest * (ended - begun));
  FNextListing = std::max(listing ? begun + kPace : FNextListing, FEarliest);
  return updated;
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
  MountNamespaces spaces(FProcRoot, true);
  while (!isStopRequested()) {
    // An update that failed (the processes could not be listed, no
    // descriptor was left) says nothing: the last answer stands.
    if (!spaces.next(FStop[0], [this] { return isStopRequested(); }) || isStopRequested()) continue;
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
  return 0;
}

}  // namespace Platform
