#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Log.h"

namespace Utils {

namespace {

std::string cleanIdentifier(const std::string& id) {
  std::string cleaned;
  for (char c : id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
      cleaned += c;
    }
  }
  return cleaned;
}

// The program may run as root: a name planted as a link, a pipe or another
// user's file must not be followed, block or be taken over.
bool isOwnRegularFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == geteuid();
}

bool isOwnRegularFile(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 && isOwnRegularFile(status);
}

// The lock folder as a descriptor, made (only its last step: the folder
// above is the system's or the user's session folder) when missing; -1 with
// the reason when it is refused.
int openFolder(const std::string& folder, std::string& refusal) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    refusal = std::string("it cannot be made: ") + strerror(errno);
    return -1;
  }
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  if (descriptor == -1 || fstat(descriptor, &status) != 0)
    refusal = "it cannot be opened as a folder";
  else if (status.st_uid != geteuid())
    refusal = "it belongs to another user";
  // From here on nobody else can add anything; what others put there before
  // is dealt with when the lock file is opened.
  else if ((status.st_mode & 077) != 0 && fchmod(descriptor, 0700) != 0)
    refusal = "others may use it and it cannot be closed to them";
  else
    return descriptor;
  if (descriptor != -1) close(descriptor);
  return -1;
}

// The locked lock file in the folder, or -1 with the error of the failed
// lock (0 when the file could not be had). removed tells whether an entry
// that was no lock file of ours had to go.
int lockIn(int folder, const std::string& name, bool& removed, int& error) {
  error = 0;
  // A few rounds: another instance may remove or make the file meanwhile.
  for (int round = 0; round < 3; ++round) {
    // Anything but a file of ours was left by someone else (before the
    // folder was closed to them) and must not keep this process from the
    // lock: the entry itself goes, never what a link names.
    struct stat entry;
    if (fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && !isOwnRegularFile(entry)) {
      if (S_ISDIR(entry.st_mode) || (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT))
        return -1;
      removed = true;
    }
    const int descriptor = openat(folder, name.c_str(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor == -1) {
      if (errno == ELOOP) continue;
      return -1;
    }
    struct stat opened;
    if (fstat(descriptor, &opened) != 0 || !isOwnRegularFile(opened)) {
      close(descriptor);
      continue;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      error = errno;
      close(descriptor);
      return -1;
    }
    // A first instance that ended meanwhile took its file away: only the
    // file the name still names counts.
    if (fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        entry.st_dev == opened.st_dev && entry.st_ino == opened.st_ino)
      return descriptor;
    close(descriptor);
  }
  return -1;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& id, const std::string& folder) {
  const std::string name = "KWSIM_" + cleanIdentifier(id);
  if (folder.empty()) {
    LOG_THIS(Log::llDebug) << "No folder for the lock of " << name;
    return;
  }
  FLockPath = folder + "/" + name;
  LOG_THIS(Log::llDebug) << "Using " << FLockPath << " for locking";
  std::string refusal;
  const int directory = openFolder(folder, refusal);
  if (directory == -1) {
    LOG_THIS(Log::llWarning) << "Refusing the lock folder " << folder << ": " << refusal;
    return;
  }
  bool removed = false;
  int error = 0;
  FLockDescriptor = lockIn(directory, name, removed, error);
  close(directory);
  if (removed) LOG_THIS(Log::llWarning) << "Removed " << FLockPath << ", which was no lock file of ours";
  if (FLockDescriptor != -1) {
    LOG_THIS(Log::llDebug) << "flock of " << FLockPath << " succeeded";
    FFirstInstance = true;
  } else if (error != 0) {
    LOG_THIS(Log::llDebug) << "flock of " << FLockPath << " failed: " << error << ":" << strerror(error);
    FLockedElsewhere = error == EWOULDBLOCK;
  } else {
    LOG_THIS(Log::llDebug) << "Could not open " << FLockPath;
  }
}

SingleInstance::~SingleInstance() {
  if (FLockDescriptor == -1) return;
  // Removed while still locked, so that a later start never takes a lock
  // on a file that is about to lose its name.
  if (FFirstInstance) unlink(FLockPath.c_str());
  close(FLockDescriptor);
}

void SingleInstance::writeToLog(Log::ValueWriter& /*writer*/) const {}

void SingleInstance::signalFirstInstance() {
  if (!FLockedElsewhere) return;
  const int descriptor =
      open(signalPath().c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0700);
  if (descriptor != -1) close(descriptor);
}

void SingleInstance::checkSignal() {
  if (!FFirstInstance) return;
  const int descriptor = open(signalPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor == -1) return;
  const bool signalled = isOwnRegularFile(descriptor);
  close(descriptor);
  if (!signalled) return;
  unlink(signalPath().c_str());
  handleSignal();
}

}  // namespace Utils
