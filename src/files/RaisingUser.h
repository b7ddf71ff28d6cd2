#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Files {

// The user who raised this program to root: sudo sets SUDO_UID and
// SUDO_GID, which win over a PKEXEC_UID the caller's environment carried
// through, and pkexec sets PKEXEC_UID. What the program does for that user
// (a file at a path they chose, a document they open) it does with their
// rights, not root's.
struct RaisingUser {
  // False when nobody did: the program runs as root on its own, or not as
  // root at all.
  bool raised = false;
  uid_t uid = 0;
  // SUDO_GID, else the user's group in the password database.
  gid_t gid = 0;
  // The groups the user has at a login (the password database's and the
  // group database's, with gid), as initgroups would give them.
  std::vector<gid_t> groups;
  // From the password database.
  std::string name;
  std::string home;
  // The raising variable's text as it was found, also when it names nobody.
  std::string idText;
  // SUDO_GID's text as it was found, and whether it is what names nobody.
  std::string groupIdText;
  bool groupUnknown = false;
};

// False, with problem saying why, when a raising variable is there but
// names nobody (no number, or no user with that id; or a group id that is no
// number, and groupUnknown is set): then nothing may be done for "the
// user", rather than as root. Reads the environment, the
// password and the group database at each call.
bool findRaisingUser(RaisingUser& user, std::string& problem);

}  // namespace Files
