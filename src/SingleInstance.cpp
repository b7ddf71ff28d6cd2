/*
 * Lets one process per identifier be first by taking a non-blocking exclusive flock on a file in
 * the temporary folder. The first instance holds the descriptor, and with it the lock, until
 * destruction. A later instance signals by creating the same path plus ".sig". The first instance
 * sees that signal only when it calls checkSignal, which removes the file before calling
 * handleSignal.
 */
#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Log.h"

namespace Utils {

namespace {

// The first of TEMP, TMP and TMPDIR that is set wins, even an empty one.
std::string temporaryFolder() {
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const char* value = getenv(name);
    if (value != nullptr) return value;
  }
  return "/tmp";
}

// Only ASCII letters, digits and spaces stay, so no path separator gets into the name: "my/app-1"
// gives "myapp1".
std::string cleanIdentifier(const std::string& id) {
  std::string cleaned;
  for (char c : id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
      cleaned += c;
    }
  }
  return cleaned;
}

// The files lie in a folder that everybody may write to, under names anyone
// can predict, and the program may run as root: a name planted there as a
// link, a pipe or another user's file must not be followed, block or be
// taken over.
bool isOwnRegularFile(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid();
}

}  // namespace

SingleInstance::SingleInstance(const std::string& id)
    : FLockPath(temporaryFolder() + "/KWSIM_" + cleanIdentifier(id)) {
  LOG_THIS(Log::llDebug) << "Using " << FLockPath << " for locking";
  FLockDescriptor =
      open(FLockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0770);
  if (FLockDescriptor != -1 && !isOwnRegularFile(FLockDescriptor)) {
    close(FLockDescriptor);
    FLockDescriptor = -1;
  }
  if (FLockDescriptor == -1) {
    LOG_THIS(Log::llDebug) << "Could not open " << FLockPath;
    FFirstInstance = false;
    return;
  }
  // Set again because open applies the umask and leaves an existing file's mode unchanged.
  fchmod(FLockDescriptor, 0770);
  if (flock(FLockDescriptor, LOCK_EX | LOCK_NB) == 0) {
    LOG_THIS(Log::llDebug) << "flock of " << FLockPath << " succeeded";
    FFirstInstance = true;
  } else {
    const int error = errno;
    LOG_THIS(Log::llDebug) << "flock of " << FLockPath << " failed: " << error << ":"
                           << strerror(error);
    FFirstInstance = false;
    FLockedElsewhere = error == EWOULDBLOCK;
  }
}

SingleInstance::~SingleInstance() {
  if (FLockDescriptor == -1) return;
  close(FLockDescriptor);
  // Only the lock holder removes the file.
  if (FFirstInstance) unlink(FLockPath.c_str());
}

void SingleInstance::writeToLog(Log::ValueWriter& /*writer*/) const {}

void SingleInstance::signalFirstInstance() {
  if (FFirstInstance) return;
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
  // A signal file that is not this user's regular file is ignored and left in place.
  if (!signalled) return;
  unlink(signalPath().c_str());
  handleSignal();
}

}  // namespace Utils
