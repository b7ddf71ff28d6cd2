#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DiskTool.h"

namespace Platform {

// Records the verbs it is asked for and keeps a mount state of its own: the
// stand-in for tests of the engine.
class RecordingDiskTool : public DiskTool {
 public:
  bool unmount(const std::string& devicePath) override;
  bool mount(const std::string& devicePath, std::string& reason, MountedAgain& back) override;
  // A volume is mounted on /media/<the last component of its path>, or on
  // the folder set for it.
  std::vector<std::string> takenOff(const std::string& devicePath) const override;
  void keepOff(const std::string& devicePath) override;
  bool isMounted(const std::string& devicePath) override;
  // Mounted and not set read-only.
  bool isMountedReadWrite(const std::string& devicePath) override;
  // Mounted only in another namespace and not set read-only there.
  std::map<std::string, DeviceOpener> findMountedElsewhere(
      const std::vector<std::string>& devicePaths) override;
  bool isMountedReadWriteElsewhere(const std::string& devicePath, const DeviceOpener& holder) override;
  // Unmounts as unmount does, then starts the program set for erasing
  // (by default one that ends at once with success) for any format.
  EResultCode eraseVolume(const std::string& format, const std::string& name,
                          const std::string& devicePath,
                          std::unique_ptr<Utils::Process>& tool) override;
  // Any format.
  bool canErase(const std::string&) const override { return true; }

  // "unmount <path>", "mount <path>", "keepOff <path>" and "eraseVolume
  // <format> "<name>" <path>", in call order.
  const std::vector<std::string>& getCalls() const { return FCalls; }
  // The program an erase starts, with its arguments.
  void setEraseProgram(const std::vector<std::string>& command) { FEraseProgram = command; }
  // Mounted read-write, or read-only with readOnly.
  void setMounted(const std::string& devicePath, bool readOnly = false) {
    FMounted.insert(devicePath);
    if (readOnly)
      FReadOnly.insert(devicePath);
    else
      FReadOnly.erase(devicePath);
  }
  // Mounted in another mount namespace only, as a process of it says;
  // read-only there with readOnly.
  void setMountedElsewhere(const std::string& devicePath, const DeviceOpener& holder,
                           bool readOnly = false) {
    FElsewhere[devicePath] = {holder, readOnly};
  }
  // How often every mount namespace was looked at afresh
  // (findMountedElsewhere): a look that takes as long as their tables.
  int getLooksElsewhere() const { return FLooksElsewhere; }
  // Called inside every such look, on the caller's thread.
  std::function<void()> onFindMountedElsewhere;
  // A busy volume stays mounted when unmounted.
  void setBusy(const std::string& devicePath) { FBusy.insert(devicePath); }
  // The tool cannot be run for this device: the verbs fail with ENOENT.
  void setBroken(const std::string& devicePath) { FBroken.insert(devicePath); }
  // The volume comes off, but mounting it again fails for this reason.
  void setMountFailure(const std::string& devicePath, const std::string& reason) {
    FMountFailures[devicePath] = reason;
  }
  // The folder the volume is mounted on.
  void setMountPath(const std::string& devicePath, const std::string& folder) {
    FMountPaths[devicePath] = folder;
  }
  // The volume comes back, but with fewer options than it had.
  void setFewerOptions(const std::string& devicePath) { FFewerOptions.insert(devicePath); }
  // The volume comes back, but without the mounts it shared with, which
  // are mounted at these folders.
  void setWithoutPeers(const std::string& devicePath, const std::vector<std::string>& folders) {
    FWithoutPeers[devicePath] = folders;
  }

 private:
  std::vector<std::string> FCalls;
  std::set<std::string> FMounted;
  std::set<std::string> FReadOnly;
  std::map<std::string, std::pair<DeviceOpener, bool>> FElsewhere;
  int FLooksElsewhere = 0;
  std::set<std::string> FUnmounted;
  std::set<std::string> FBusy;
  std::set<std::string> FBroken;
  std::map<std::string, std::string> FMountFailures;
  std::map<std::string, std::string> FMountPaths;
  std::set<std::string> FFewerOptions;
  std::map<std::string, std::vector<std::string>> FWithoutPeers;
  std::vector<std::string> FEraseProgram{"/bin/true"};
};

}  // namespace Platform
