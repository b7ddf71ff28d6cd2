#include "RaisingUser.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Files {

namespace {

// An id as pkexec and sudo write it: decimal digits only.
bool parseId(const char* text, unsigned long& id) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = strtoul(text, &end, 10);
  // (uid_t)-1 stands for "no change" in setuid and friends.
  if (errno != 0 || *end != '\0' || value >= static_cast<unsigned long>(static_cast<uid_t>(-1)))
    return false;
  id = value;
  return true;
}

std::vector<gid_t> groupsOf(const std::string& name, gid_t gid) {
  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (getgrouplist(name.c_str(), gid, groups.data(), &count) != -1) {
      groups.resize(static_cast<size_t>(count));
      return groups;
    }
    groups.resize(count > static_cast<int>(groups.size()) ? static_cast<size_t>(count)
                                                           : groups.size() * 2);
  }
}

}  // namespace

bool findRaisingUser(RaisingUser& user, std::string& problem) {
  user = RaisingUser();
  if (geteuid() != 0) return true;
  // pkexec starts its program with a fresh environment, and sudo sets its
  // variables over whatever the caller's had: when both are there, sudo
  // raised the program last and PKEXEC_UID is only what its caller chose.
  const char* sudoUid = getenv("SUDO_UID");
  const char* uidText = sudoUid != nullptr ? sudoUid : getenv("PKEXEC_UID");
  if (uidText == nullptr) return true;
  user.idText = uidText;
  unsigned long uid = 0;
  if (!parseId(uidText, uid)) {
    problem = std::string("the raising user id is no number: ") + uidText;
    return false;
  }
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  while (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) ==
         ERANGE)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) {
    problem = "no user has the id " + std::to_string(uid);
    return false;
  }
  unsigned long gid = found->pw_gid;
  const char* sudoGid = sudoUid != nullptr ? getenv("SUDO_GID") : nullptr;
  if (sudoGid != nullptr) user.groupIdText = sudoGid;
  if (sudoGid != nullptr && !parseId(sudoGid, gid)) {
    problem = std::string("the raising group id is no number: ") + sudoGid;
    user.groupUnknown = true;
    return false;
  }
  user.raised = true;
  user.uid = static_cast<uid_t>(uid);
  user.gid = static_cast<gid_t>(gid);
  user.name = found->pw_name;
  user.home = found->pw_dir;
  user.groups = groupsOf(user.name, user.gid);
  return true;
}

}  // namespace Files
