#include <cerrno>

#include "DiskTool.h"

namespace Platform {

bool RecordingDiskTool::unmount(const std::string& devicePath) {
  FCalls.push_back("unmount " + devicePath);
  if (FBroken.count(devicePath) != 0) {
    errno = ENOENT;
    return false;
  }
  // A busy path stays mounted, yet the call still answers true.
  if (FMounted.count(devicePath) != 0 && FBusy.count(devicePath) == 0) {
    FMounted.erase(devicePath);
    FUnmounted.insert(devicePath);
  }
  return true;
}

bool RecordingDiskTool::mount(const std::string& devicePath) {
  FCalls.push_back("mount " + devicePath);
  if (FBroken.count(devicePath) != 0) {
    errno = ENOENT;
    return false;
  }
  // Only a path this tool unmounted goes back to mounted; any other succeeds unchanged.
  if (FUnmounted.erase(devicePath) != 0) FMounted.insert(devicePath);
  return true;
}

bool RecordingDiskTool::isMounted(const std::string& devicePath) {
  return FMounted.count(devicePath) != 0;
}

}  // namespace Platform
