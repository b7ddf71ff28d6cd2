#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "MountInfo.h"

namespace Platform {

// The disk tool's verbs that the operation engine needs around raw writes.
// Devices are named by their raw device paths. Used by one thread at a time.
class DiskTool {
 public:
  virtual ~DiskTool() = default;

  // Takes every file system mounted from the device off its mount point and
  // remembers each for mount. False (errno set) only when the tool could not
  // be run; a volume that stays mounted is for isMounted to tell.
  virtual bool unmount(const std::string& devicePath) = 0;
  // Mounts again, where they were, the file systems that unmount took off
  // this device, and forgets them; nothing else is mounted. False (errno set)
  // when the tool could not be run for one of them.
  virtual bool mount(const std::string& devicePath) = 0;
  // Whether a file system is mounted from the device now, by a fresh read of
  // the mount table; true when the table cannot be read.
  virtual bool isMounted(const std::string& devicePath) = 0;
};

// Runs the system's umount and mount programs (argument vectors, no shell)
// and reads the kernel's mount table. The paths are there for tests.
class LinuxDiskTool : public DiskTool {
 public:
  explicit LinuxDiskTool(const std::string& mountInfoPath = "/proc/self/mountinfo",
                         const std::string& umountProgram = "/bin/umount",
                         const std::string& mountProgram = "/bin/mount");

  bool unmount(const std::string& devicePath) override;
  bool mount(const std::string& devicePath) override;
  bool isMounted(const std::string& devicePath) override;

  // The entries mounted from the device: by device number for a block
  // device, else (and for file systems with anonymous device numbers) by
  // the mounted source naming the same file. False when the table cannot be
  // read.
  bool findMounts(const std::string& devicePath, std::vector<MountInfoEntry>& found) const;

 private:
  bool run(const std::string& program, const std::vector<std::string>& args) const;

  std::string FMountInfoPath;
  std::string FUmountProgram;
  std::string FMountProgram;
  // What unmount took off, by device path, in mount-table order.
  std::map<std::string, std::vector<MountInfoEntry>> FUnmounted;
};

// Records the verbs it is asked for and keeps a mount state of its own: the
// stand-in for tests of the engine.
class RecordingDiskTool : public DiskTool {
 public:
  bool unmount(const std::string& devicePath) override;
  bool mount(const std::string& devicePath) override;
  bool isMounted(const std::string& devicePath) override;

  // "unmount <path>" and "mount <path>", in call order.
  const std::vector<std::string>& getCalls() const { return FCalls; }
  void setMounted(const std::string& devicePath) { FMounted.insert(devicePath); }
  // A busy volume stays mounted when unmounted.
  void setBusy(const std::string& devicePath) { FBusy.insert(devicePath); }
  // The tool cannot be run for this device: the verbs fail with ENOENT.
  void setBroken(const std::string& devicePath) { FBroken.insert(devicePath); }

 private:
  std::vector<std::string> FCalls;
  std::set<std::string> FMounted;
  std::set<std::string> FUnmounted;
  std::set<std::string> FBusy;
  std::set<std::string> FBroken;
};

}  // namespace Platform
