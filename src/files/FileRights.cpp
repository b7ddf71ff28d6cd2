#include "FileRights.h"

#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "RaisingUser.h"

namespace Files {

FileRights::FileRights(ERights rights) : FUser(geteuid()) {
  if (rights == riOwn) return;
  RaisingUser user;
  FKnown = findRaisingUser(user, FProblem);
  if (!FKnown) {
    FGroupUnknown = user.groupUnknown;
    FUnknownIdText = user.groupUnknown ? user.groupIdText : user.idText;
    return;
  }
  if (!user.raised) return;
  FOther = true;
  FUser = user.uid;
  FGroup = user.gid;
  FGroups = user.groups;
}

namespace {

// The calling thread's own groups, not the process's: glibc's setgroups
// would change every thread's.
bool setThreadGroups(const std::vector<gid_t>& groups) {
  return syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

// (uid_t)-1 changes nothing: the call then only tells the id in force.
uid_t currentFileUser() { return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))); }
gid_t currentFileGroup() { return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))); }

// The calling thread's capability sets, through the raw system calls, which
// act on that thread alone.
bool getCapabilities(__user_cap_data_struct (&sets)[_LINUX_CAPABILITY_U32S_3]) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, sets) == 0;
}

bool setCapabilities(const __user_cap_data_struct (&sets)[_LINUX_CAPABILITY_U32S_3]) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, sets) == 0;
}

// The run the calling thread keeps an identity in, if any.
thread_local ActingRun* tRun = nullptr;

}  // namespace

ActingWith::ActingWith(const FileRights& rights) {
  if (!rights.isKnown()) {
    errno = EPERM;
    return;
  }
  ActingRun* const run = tRun;
  if (run != nullptr && run->FKept.changed) {
    if (run->keeps(rights)) {
      ++run->FActors;
      FInRun = true;
      FActing = true;
      return;
    }
    // Other rights: the thread's own come back first. Not under one that
    // still acts with the kept identity, which would go on as root.
    if (run->FActors != 0) {
      errno = EPERM;
      return;
    }
    run->giveBack();
  }
  if (!rights.isOtherUser()) {
    FActing = true;
    return;
  }
  FSaved.user = currentFileUser();
  FSaved.group = currentFileGroup();
  const int count = getgroups(0, nullptr);
  FSaved.groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
  if (count < 0 || getgroups(count, FSaved.groups.data()) != count) {
    errno = EPERM;
    return;
  }
  // Saved before the file-system user id takes the file capabilities away.
  // Root's other powers would still let the thread fill the blocks a file
  // system keeps for root, pass the user's quota, and look into other
  // users' processes under /proc: acting for anyone but root, it has no
  // effective capability. The permitted set stays, to take them up again.
  static_assert(sizeof(FSaved.effective) / sizeof(FSaved.effective[0]) == _LINUX_CAPABILITY_U32S_3,
                "one saved word per word of the kernel's sets");
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3];
  const bool withoutCapabilities = rights.getUser() != 0;
  if (withoutCapabilities) {
    if (!getCapabilities(sets)) {
      errno = EPERM;
      return;
    }
    for (size_t i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) FSaved.effective[i] = sets[i].effective;
  }
  FSaved.changed = true;
  // Groups and group first: with the user's id in force the thread could
  // still change them (the capability to is no file capability), but a
  // failure is simpler to undo in this order.
  setfsgid(rights.FGroup);
  if (!setThreadGroups(rights.FGroups) || currentFileGroup() != rights.FGroup) {
    restore(FSaved);
    errno = EPERM;
    return;
  }
  setfsuid(rights.getUser());
  if (currentFileUser() != rights.getUser()) {
    restore(FSaved);
    errno = EPERM;
    return;
  }
  if (withoutCapabilities) {
    for (auto& set : sets) set.effective = 0;
    FSaved.capabilitiesCleared = setCapabilities(sets);
    if (!FSaved.capabilitiesCleared) {
      restore(FSaved);
      errno = EPERM;
      return;
    }
  }
  FActing = true;
  if (run == nullptr) return;
  // The run gives it back.
  run->FKept = std::move(FSaved);
  FSaved = Saved();
  run->FUser = rights.FUser;
  run->FGroup = rights.FGroup;
  run->FGroups = rights.FGroups;
  ++run->FActors;
  FInRun = true;
}

ActingWith::~ActingWith() {
  const int error = errno;
  if (FInRun && tRun != nullptr) --tRun->FActors;
  restore(FSaved);
  errno = error;
}

void ActingWith::restore(Saved& saved) {
  if (!saved.changed) return;
  saved.changed = false;
  // First: setting the groups back takes a capability.
  if (saved.capabilitiesCleared) {
    saved.capabilitiesCleared = false;
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3];
    if (getCapabilities(sets)) {
      for (size_t i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) sets[i].effective = saved.effective[i];
      setCapabilities(sets);
    }
  }
  setfsuid(saved.user);
  setfsgid(saved.group);
  setThreadGroups(saved.groups);
}

ActingRun::ActingRun() {
  if (tRun != nullptr) return;
  tRun = this;
  FOwn = true;
}

ActingRun::~ActingRun() {
  if (!FOwn) return;
  const int error = errno;
  giveBack();
  tRun = nullptr;
  errno = error;
}

bool ActingRun::keeps(const FileRights& rights) const {
  return rights.isOtherUser() && rights.FUser == FUser && rights.FGroup == FGroup && rights.FGroups == FGroups;
}

void ActingRun::giveBack() { ActingWith::restore(FKept); }

}  // namespace Files
