#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Files {

// Whose rights a chosen path is walked with, and a file in its folder made,
// replaced, deleted and read with.
enum ERights {
  // The user who raised the program (pkexec, sudo) when one did, otherwise
  // this process's own: for every path a user chose, in a window, the
  // configuration or on the command line. The kernel then refuses whatever
  // that user could not do themselves, whatever a link, a medium authored
  // elsewhere or a rename meanwhile says; a file made is theirs.
  riUser,
  // This process's own, whoever raised it: only for a place the program
  // chose for itself, which no user set (its data folder, root's home).
  riOwn,
};

// Who a kind of rights stands for, looked up when the object is made (the
// environment pkexec and sudo leave, the password and group databases), so
// that whoever acts on a path need not remember to ask.
class FileRights {
 public:
  explicit FileRights(ERights rights = riUser);

  // False when a raising variable is there but names nobody: nothing may be
  // done with these rights, rather than as root. getProblem() says why.
  bool isKnown() const { return FKnown; }
  const std::string& getProblem() const { return FProblem; }
  // When !isKnown(): whether a group id names nobody (not the user id), and
  // the text of the raising variable that names nobody.
  bool isGroupUnknown() const { return FGroupUnknown; }
  const std::string& getUnknownIdText() const { return FUnknownIdText; }
  // Whether a thread must take on another identity than this process's.
  bool isOtherUser() const { return FOther; }
  // The user whose rights these are: the raising user's id, or this
  // process's own.
  uid_t getUser() const { return FUser; }

 private:
  friend class ActingWith;
  bool FKnown = true;
  bool FOther = false;
  uid_t FUser;
  gid_t FGroup = 0;
  std::vector<gid_t> FGroups;
  std::string FProblem;
  bool FGroupUnknown = false;
  std::string FUnknownIdText;
};

// While it lives, the calling thread, and only it, reaches and acts on
// files with the rights given: the file-system user and group ids and the
// groups of the user they stand for (setfsuid and setfsgid act on the
// calling thread only, and so do the raw setgroups and capset system calls,
// where the C library's setgroups changes every thread). For a user other
// than root the thread has no effective capability meanwhile: the kernel
// then counts what it writes against that user's space and quota, never
// the blocks kept for root, and shows it only the processes that user may
// look into. Everything comes back after.
class ActingWith {
 public:
  explicit ActingWith(const FileRights& rights);
  ~ActingWith();
  ActingWith(const ActingWith&) = delete;
  ActingWith& operator=(const ActingWith&) = delete;

  // False when the thread could not take the rights on (or they stand for
  // nobody): then it must act on nothing. errno is EPERM then.
  bool isActing() const { return FActing; }

 private:
  void restore();

  bool FActing = false;
  bool FChanged = false;
  bool FCapabilitiesCleared = false;
  // The thread's effective capability set, in the kernel's 32-bit words.
  uint32_t FSavedEffective[2] = {0, 0};
  uid_t FSavedUser = 0;
  gid_t FSavedGroup = 0;
  std::vector<gid_t> FSavedGroups;
};

}  // namespace Files
