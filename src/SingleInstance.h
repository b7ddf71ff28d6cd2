#pragma once

#include <string>

namespace Log {
class ValueWriter;
}

namespace Utils {

// Lets one process per identifier be the first instance, by an exclusive
// lock on a file in the temporary folder. A later process learns that it is
// a second instance and can signal the first through a second file.
class SingleInstance {
 public:
  explicit SingleInstance(const std::string& id);
  virtual ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool isFirstInstance() const { return FFirstInstance; }
  bool isSecondInstance() const { return !FFirstInstance; }
  // Another process holds the lock. A second instance for which this is
  // false met some other failure (the file could not be opened or locked)
  // and knows nothing of a first instance.
  bool isLockedElsewhere() const { return FLockedElsewhere; }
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
