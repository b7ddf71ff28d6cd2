#pragma once

#include <string>

namespace Log {
class ValueWriter;
}

namespace Utils {

// Lets one process per identifier be the first instance, by an exclusive
// lock on a file in a lock folder that only this process's user may write.
// A later process learns that it is a second instance and can signal the
// first through a second file beside the lock.
class SingleInstance {
 public:
  // The folder is made (mode 0700) when it is missing; one that is not a
  // folder of this process's user is refused, and one that others could
  // write to is closed to them (0700) first. An empty folder name means that
  // there is no safe place for the lock: the process then counts as a
  // second instance that knows of no first one.
  SingleInstance(const std::string& id, const std::string& folder);
  virtual ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool isFirstInstance() const { return FFirstInstance; }
  bool isSecondInstance() const { return !FFirstInstance; }
  // Another process holds the lock. A second instance for which this is
  // false met some other failure (the file could not be opened or locked)
  // and knows nothing of a first instance.
  bool isLockedElsewhere() const { return FLockedElsewhere; }
  // Only while another process holds the lock.
  void signalFirstInstance();
  // Consumes a pending signal and calls handleSignal.
  void checkSignal();
  virtual void handleSignal() = 0;
  void writeToLog(Log::ValueWriter& writer) const;

 private:
  std::string signalPath() const { return FLockPath + ".sig"; }

  int FLockDescriptor = -1;
  std::string FLockPath;
  bool FFirstInstance = false;
  bool FLockedElsewhere = false;
};

}  // namespace Utils
