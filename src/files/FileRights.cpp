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

}  // namespace

ActingWith::ActingWith(const FileRights& rights) {
  if (!rights.isKnown()) {
    errno = EPERM;
    return;
  }
  if (!rights.isOtherUser()) {
    FActing = true;
    return;
  }
  FSavedUser = currentFileUser();
  FSavedGroup = currentFileGroup();
  const int count = getgroups(0, nullptr);
  FSavedGroups.resize(count > 0 ? static_cast<size_t>(count) : 0);
  if (count < 0 || getgroups(count, FSavedGroups.data()) != count) {
    errno = EPERM;
    return;
  }
  // Saved before the file-system user id takes the file capabilities away.
  // Root's other powers would still let the thread fill the blocks a file
  // system keeps for root, pass the user's quota, and look into other
  // users' processes under /proc: acting for anyone but root, it has no
  // effective capability. The permitted set stays, to take them up again.
  static_assert(sizeof(FSavedEffective) / sizeof(FSavedEffective[0]) == _LINUX_CAPABILITY_U32S_3,
                "one saved word per word of the kernel's sets");
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3];
  const bool withoutCapabilities = rights.getUser() != 0;
  if (withoutCapabilities) {
    if (!getCapabilities(sets)) {
      errno = EPERM;
      return;
    }
    for (size_t i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) FSavedEffective[i] = sets[i].effective;
  }
  FChanged = true;
  // Groups and group first: with the user's id in force the thread could
  // still change them (the capability to is no file capability), but a
  // failure is simpler to undo in this order.
  setfsgid(rights.FGroup);
  if (!setThreadGroups(rights.FGroups) || currentFileGroup() != rights.FGroup) {
    restore();
    errno = EPERM;
    return;
  }
  setfsuid(rights.getUser());
  if (currentFileUser() != rights.getUser()) {
    restore();
    errno = EPERM;
    return;
  }
  if (withoutCapabilities) {
    for (auto& set : sets) set.effective = 0;
    FCapabilitiesCleared = setCapabilities(sets);
    if (!FCapabilitiesCleared) {
      restore();
      errno = EPERM;
      return;
    }
  }
  FActing = true;
}

ActingWith::~ActingWith() {
  const int error = errno;
  restore();
  errno = error;
}

void ActingWith::restore() {
  if (!FChanged) return;
  FChanged = false;
  // First: setting the groups back takes a capability.
  if (FCapabilitiesCleared) {
    FCapabilitiesCleared = false;
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3];
    if (getCapabilities(sets)) {
      for (size_t i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) sets[i].effective = FSavedEffective[i];
      setCapabilities(sets);
    }
  }
  setfsuid(FSavedUser);
  setfsgid(FSavedGroup);
  setThreadGroups(FSavedGroups);
}

}  // namespace Files
