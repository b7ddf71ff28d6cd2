#pragma once

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RawDevices.h"
#include "Threads.h"

namespace Platform {

// The block devices mounted in the mount namespaces of the processes under
// procRoot, other than this process's own, and not in its own, named as
// findMountsElsewhere says. A namespace is known by its inode (which the
// link <process>/ns/mnt names), however many processes share it, and its
// table is read through one of them: the lowest by number that can still
// be read when the namespace is found (one may end, or move to another
// namespace, before its table is read). Only the number in a line tells a
// device; nothing a mounter writes in a line (its source, its paths) is
// taken for one.
//
// A watch (keep true) keeps the tables open between updates, so that a
// table is read again only once the kernel has marked it: after any mount
// or unmount in its namespace (poll: POLLPRI). A namespace that keeps
// changing marks its table again at once: a marked table is not polled
// again until it has been read, and is read no sooner than two seconds
// after it was last read. An open table holds its namespace, and every
// mount in it, alive: it is let go as soon as its process ends, and the
// namespace is read anew (as paced) through another of its processes, if
// one is left. Only the tables of namespaces whose process can be watched
// for its end are kept, with at most a quarter of the descriptors the
// process may open; the rest are read afresh whenever the processes are
// listed. A single look (keep false) reads every table and keeps none.
class MountNamespaces {
 public:
  using Clock = std::chrono::steady_clock;
  // The time a watch goes by and its wait on descriptors (poll); tests
  // give their own.
  class Waiting {
   public:
    virtual ~Waiting() = default;
    virtual Clock::time_point now() { return Clock::now(); }
    virtual int poll(pollfd* descriptors, nfds_t count, int milliseconds) {
      return ::poll(descriptors, count, milliseconds);
    }
  };

  MountNamespaces(const std::string& procRoot, bool keep,
                  std::unique_ptr<Waiting> waiting = std::unique_ptr<Waiting>());
  ~MountNamespaces();
  MountNamespaces(const MountNamespaces&) = delete;
  MountNamespaces& operator=(const MountNamespaces&) = delete;

  // Lists the processes and reads the tables of the namespaces found since
  // the last update, of those not kept, and of those marked (or whose
  // process ended) since that are due (as paced). False (errno set, the
  // mounts unchanged) when the processes cannot be listed, this process's
  // namespace cannot be told, or stopped (when given) said so between two
  // tables.
  bool update(const std::function<bool()>& stopped = std::function<bool()>());
  // Waits until a marked table, or the namespace of an ended process, is
  // due to be read, the descriptor stop (-1 for none) becomes readable or
  // the time (negative: none) has passed; lets go of the tables of ended
  // processes as they end. True when a table is due or stop is readable.
  bool wait(int milliseconds, int stop);
  // The watch's round: waits (as wait does) until the next update is due,
  // then makes it. The processes are listed (update) every two seconds;
  // between those, a table that is due is read as soon as a fifth of a
  // second has passed since the last update began, without listing them.
  // After an update that took long the next waits nineteen times as long,
  // so that reading, however many tables there are, takes at most a
  // twentieth of the time. False when stop became readable or stopped said
  // so, or the update failed (errno set, the mounts unchanged).
  bool next(int stop, const std::function<bool()>& stopped = std::function<bool()>());
  const std::map<dev_t, DeviceOpener>& getMounts() const { return FMounts; }
  // How many tables the last update (or next) read, and how many are kept
  // open.
  int getTablesRead() const { return FTablesRead; }
  int getTablesKept() const;

 private:
  // One namespace, by the name of its link ("mnt:[4026531841]").
  struct Space {
    int32_t process = 0;
    std::string name;                // the process's command name
    std::vector<int32_t> processes;  // those in it when last listed, lowest first
    int table = -1;                  // kept open, or -1
    int ended = -1;                  // readable once the process has ended, or -1
    // Marked since it was read, or its process ended: to be read again.
    bool marked = false;
    Clock::time_point readAt;
    std::vector<dev_t> devices;  // the block devices mounted there
  };
  // Reads the namespace's table through the process; keeps it open when
  // it may. False when the process is gone or in another namespace now.
  bool read(const std::string& space, int32_t process, Space& found);
  // Reads the namespace's table again: the kept one, or else through the
  // first of its processes that can be read. False when none can.
  bool readAgain(const std::string& name, Space& space);
  // When the namespace's table may be read again, once marked.
  Clock::time_point due(const Space& space) const;
  // The earliest a marked table is due; Clock::time_point::max() for none.
  Clock::time_point firstDue() const;
  // Reads the tables that are due, without listing the processes.
  bool readDue(const std::function<bool()>& stopped);
  // Which block devices are mounted elsewhere, from what was read.
  void tellMounts(const std::string& own);
  void letGo(Space& space);
  // Notes which kept tables are marked and lets go of those whose process
  // has ended, waiting for one of them until the time; true when stop
  // became readable.
  bool collect(Clock::time_point until, int stop);
  // Waits until the time that deadline tells (asked anew after each wait);
  // false when stop became readable first.
  bool waitUntil(const std::function<Clock::time_point()>& deadline, int stop);

  std::string FProcRoot;
  bool FKeep;
  std::unique_ptr<Waiting> FWaiting;
  size_t FMostKept;
  std::map<std::string, Space> FSpaces;
  std::string FOwn;
  std::map<dev_t, DeviceOpener> FMounts;
  int FTablesRead = 0;
  // When next may list the processes again, and update at all.
  Clock::time_point FNextListing;
  Clock::time_point FEarliest;
};

// The block devices that are mounted in a mount namespace other than this
// process's, and not in its own, by device number: a mount in any namespace
// keeps a device in use, though this process's mount table does not show
// it. One a mount of this process's namespace also shows is left out: its
// mounts elsewhere may be copies that follow this namespace's, and come off
// with it. Each is named by a process of that namespace, the lowest by
// number of the first namespace, by process number, that shows it, as an
// opener of kind hkMountedElsewhere. The processes are those under
// procRoot, this process's own at procRoot/self. False (errno set) when the
// processes cannot be listed or this process's namespace cannot be told.
bool findMountsElsewhere(std::map<dev_t, DeviceOpener>& mounts,
                         const std::string& procRoot = "/proc");

// Keeps the mounts of the other mount namespaces (MountNamespaces) on a
// thread of its own, so that whoever asks for them has them at once,
// however many namespaces there are and however long their tables: it
// lists the processes for new namespaces every two seconds, reads a kept
// table once it is marked and lets go of one whose process ended, as
// MountNamespaces::next paces it, so that namespaces that change all the
// time cannot keep it reading.
class MountNamespaceWatcher : private Threads::Thread {
 public:
  explicit MountNamespaceWatcher(const std::string& procRoot = "/proc");
  // Stops the thread and waits for it.
  ~MountNamespaceWatcher() override;

  // What the last update that could list the processes found; none before
  // the first has ended.
  std::map<dev_t, DeviceOpener> getMounts() const;
  // Counts the updates whose answer differed from the one before: a caller
  // that keeps it can tell whether what it has is out of date.
  uint64_t getVersion() const { return FVersion; }

 private:
  int32_t run() override;

  std::string FProcRoot;
  // Readable when the thread is to stop.
  int FStop[2] = {-1, -1};
  mutable Threads::Mutex FLock;
  std::map<dev_t, DeviceOpener> FMounts;
  std::atomic<uint64_t> FVersion{0};
};

}  // namespace Platform
