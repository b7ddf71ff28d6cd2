/*
 * A DiskTool for tests that keeps its own mount state in sets and appends each verb to FCalls
 * before acting on it. unmount moves a mounted device from FMounted to FUnmounted unless it is
 * busy. mount restores only devices that are in FUnmounted, and keepOff removes a device from
 * there so it is never restored. eraseVolume reuses unmount and then starts a real Utils::Process
 * running the program set for erasing.
 */
#include <cerrno>

#include "RecordingDiskTool.h"
#include "Process.h"

namespace Platform {

bool RecordingDiskTool::unmount(const std::string& devicePath) {
  FCalls.push_back("unmount " + devicePath);
  if (FBroken.count(devicePath) != 0) {
    errno = ENOENT;
    return false;
  }
  // Unmounting a busy or unmounted device still returns true; only the mount state shows the
  // difference, so callers must check isMounted.
  if (FMounted.count(devicePath) != 0 && FBusy.count(devicePath) == 0) {
    FMounted.erase(devicePath);
    FUnmounted.insert(devicePath);
  }
  return true;
}

bool RecordingDiskTool::mount(const std::string& devicePath, std::string& reason,
                              MountedAgain& back) {
  FCalls.push_back("mount " + devicePath);
  reason.clear();
  back = MountedAgain();
  if (FBroken.count(devicePath) != 0) {
    reason = "the tool cannot be run";
    return false;
  }
  // This is computed before the erase below, because takenOff returns nothing once the device has
  // left FUnmounted.
  const std::vector<std::string> folders = takenOff(devicePath);
  // A device this tool did not take off is left as it is and counts as mounted again.
  if (FUnmounted.erase(devicePath) == 0) return true;
  auto failure = FMountFailures.find(devicePath);
  if (failure != FMountFailures.end()) {
    reason = failure->second;
    // On failure, the folders the volume was taken off are reported back.
    back.notMountedOn = folders;
    return false;
  }
  FMounted.insert(devicePath);
  back.fewerOptions = FFewerOptions.count(devicePath) != 0;
  auto peers = FWithoutPeers.find(devicePath);
  if (peers != FWithoutPeers.end()) back.withoutPeers = peers->second;
  return true;
}

std::vector<std::string> RecordingDiskTool::takenOff(const std::string& devicePath) const {
  if (FUnmounted.count(devicePath) == 0) return {};
  const auto set = FMountPaths.find(devicePath);
  if (set != FMountPaths.end()) return {set->second};
  // For example "/dev/sdb1" gives "/media/sdb1"; a path with no slash is used whole, because npos
  // + 1 wraps to 0.
  return {"/media/" + devicePath.substr(devicePath.rfind('/') + 1)};
}

void RecordingDiskTool::keepOff(const std::string& devicePath) {
  FCalls.push_back("keepOff " + devicePath);
  FUnmounted.erase(devicePath);
}

bool RecordingDiskTool::isMounted(const std::string& devicePath) {
  return FMounted.count(devicePath) != 0;
}

bool RecordingDiskTool::isMountedReadWrite(const std::string& devicePath) {
  return isMounted(devicePath) && FReadOnly.count(devicePath) == 0;
}

std::map<std::string, DeviceOpener> RecordingDiskTool::findMountedElsewhere(
    const std::vector<std::string>& devicePaths) {
  ++FLooksElsewhere;
  if (onFindMountedElsewhere) onFindMountedElsewhere();
  std::map<std::string, DeviceOpener> found;
  for (const std::string& path : devicePaths) {
    const auto mounted = FElsewhere.find(path);
    // A device that is also mounted here is not reported as mounted elsewhere.
    if (mounted != FElsewhere.end() && !isMounted(path)) found[path] = mounted->second.first;
  }
  return found;
}

bool RecordingDiskTool::isMountedReadWriteElsewhere(const std::string& devicePath,
                                                    const DeviceOpener& holder) {
  const auto found = FElsewhere.find(devicePath);
  return found != FElsewhere.end() && !found->second.second && !isMounted(devicePath) &&
         found->second.first.processID == holder.processID;
}

EResultCode RecordingDiskTool::eraseVolume(const std::string& format, const std::string& name,
                                           const std::string& devicePath,
                                           std::unique_ptr<Utils::Process>& tool) {
  tool.reset();
  FCalls.push_back("eraseVolume " + format + " \"" + name + "\" " + devicePath);
  // errno comes from unmount, which is ENOENT for a broken device.
  if (!unmount(devicePath)) return resultFromErrno(errno);
  // A busy device stays mounted, so the erase stops with resBusy before anything starts.
  if (isMounted(devicePath)) return resBusy;
  std::unique_ptr<Utils::Process> process(new Utils::Process());
  process->setExecutable(FEraseProgram.empty() ? std::string() : FEraseProgram[0]);
  for (size_t i = 1; i < FEraseProgram.size(); ++i) process->addArg(FEraseProgram[i]);
  // If the start fails, the device stays in FUnmounted and tool stays empty.
  if (!process->start()) return resInternalError;
  // An erased device is no longer remembered as taken off, so a later mount does not put it back.
  FUnmounted.erase(devicePath);
  tool = std::move(process);
  return resOK;
}

}  // namespace Platform
