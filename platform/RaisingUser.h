#pragma once

#include <sys/types.h>

#include <string>

namespace Files {
class ReplacementFile;
}

namespace Platform {

// The user who raised this program to root: sudo sets SUDO_UID and
// SUDO_GID, which win over a PKEXEC_UID the caller's environment carried
// through, and pkexec sets PKEXEC_UID. What that user may have, the program
// gives to that user, not to root.
struct RaisingUser {
  // False when nobody did: the program runs as root on its own, or not as
  // root at all.
  bool raised = false;
  uid_t uid = 0;
  // SUDO_GID, else the user's group in the password database.
  gid_t gid = 0;
  // From the password database.
  std::string name;
  std::string home;
};

// False, with problem saying why, when a raising variable is there but
// names nobody (no number, or no user with that id): then nothing may be
// done for "the user", rather than as root.
bool findRaisingUser(RaisingUser& user, std::string& problem);

// A file the program writes for the user (a saved report, a backup image)
// belongs to the user who raised the program when it lands in a folder of
// theirs, so that they and the programs they run can use it; anywhere else
// it stays root's.
void giveToRaisingUser(Files::ReplacementFile& file);

}  // namespace Platform
