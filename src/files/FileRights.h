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
  friend class ActingRun;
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
// look into. Everything comes back after, unless an ActingRun keeps it.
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
  friend class ActingRun;
  // What the thread had before it took other rights on, to give back.
  struct Saved {
    bool changed = false;
    bool capabilitiesCleared = false;
    // The thread's effective capability set, in the kernel's 32-bit words.
    uint32_t effective[2] = {0, 0};
    uid_t user = 0;
    gid_t group = 0;
    std::vector<gid_t> groups;
  };
  static void restore(Saved& saved);

  bool FActing = false;
  // Acting with the identity the thread's run keeps.
  bool FInRun = false;
  Saved FSaved;
};

// While it lives, the identity an ActingWith took on the calling thread for
// another user stays in force after that one ends, and the next one for the
// same rights finds it taken and changes nothing: a run of transfers takes
// it once, not once per transfer (each change is several system calls).
// Whatever else the thread does meanwhile it does with that identity,
// without root's powers: a run spans only file accesses with those rights
// and transfers on descriptors already open. An ActingWith for other rights
// gives the thread its own back first (and is refused while one with the
// kept identity lives, which would lose it). Ending, the run gives the
// thread back what it had. Made and ended on one thread, never while an
// ActingWith made during it lives; a thread has one run at a time (another
// made meanwhile does nothing).
class ActingRun {
 public:
  ActingRun();
  ~ActingRun();
  ActingRun(const ActingRun&) = delete;
  ActingRun& operator=(const ActingRun&) = delete;

  // Gives the thread what it had back now, before something that needs its
  // own powers (never while an ActingWith made during the run lives); the
  // run goes on, and the next ActingWith for the user takes their identity
  // again.
  void giveBack();

 private:
  friend class ActingWith;
  bool keeps(const FileRights& rights) const;

  bool FOwn = false;
  // What the thread had, and the identity in force instead.
  ActingWith::Saved FKept;
  uid_t FUser = 0;
  gid_t FGroup = 0;
  std::vector<gid_t> FGroups;
  // The ActingWith objects alive that act with it.
  int FActors = 0;
};

}  // namespace Files
