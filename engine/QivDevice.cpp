#include "QivDevice.h"

#include "SplitHelpers.h"
#include "StringUtils.h"
#include "TextConversion.h"

namespace {

// Device texts are never null by contract; a null one still becomes "".
std::string text(const char* value) {
  return value == nullptr ? std::string() : std::string(value);
}

// A folder a volume is mounted on, as the texts show it: whoever named it
// (a desktop names it after the volume's label) may have put a line feed
// or an escape in it, which would break the line that shows it or name
// another folder: each control character but tab is marked.
std::string shownFolder(const char* folder) { return Utils::markControls(text(folder)); }

}  // namespace

QivDevice::QivDevice(Devices::Device* device)
    : FDevice(device), FIdentifier(text(device->getIdentifier())) {}

Devices::PhysicalDevice* QivDevice::asPhysical() const {
  if (FDevice->getDeviceClass() != Devices::dcPhysical) return nullptr;
  return dynamic_cast<Devices::PhysicalDevice*>(FDevice);
}

Devices::LogicalDevice* QivDevice::asLogical() const {
  if (FDevice->getDeviceClass() != Devices::dcLogical) return nullptr;
  return dynamic_cast<Devices::LogicalDevice*>(FDevice);
}

Devices::EDeviceClass QivDevice::getDeviceClass() const { return FDevice->getDeviceClass(); }

uint32_t QivDevice::getBlockSize() const { return FDevice->getBlockSize(); }

uint64_t QivDevice::getBlockCount() const { return FDevice->getBlockCount(); }

std::string QivDevice::getUniquePath() const { return text(FDevice->getUniquePath()); }

uint64_t QivDevice::getDeviceNumber() const { return FDevice->getDeviceNumber(); }

int QivDevice::getLogicalDeviceCount() const {
  Devices::PhysicalDevice* physical = asPhysical();
  return physical == nullptr ? 0 : physical->getLogicalDeviceCount();
}

Devices::LogicalDevice* QivDevice::getLogicalDevice(int index) const {
  Devices::PhysicalDevice* physical = asPhysical();
  if (physical == nullptr || index < 0 || index >= physical->getLogicalDeviceCount())
    return nullptr;
  const char* identifier = physical->getLogicalDeviceIdentifier(index);
  if (identifier == nullptr) return nullptr;
  return FDevice->getDeviceManager()->findLogicalDevice(identifier);
}

int QivDevice::getMountPointCount() const {
  Devices::LogicalDevice* logical = asLogical();
  return logical == nullptr ? 0 : logical->getMountCount();
}

std::string QivDevice::getMountPoint(int index) const {
  Devices::LogicalDevice* logical = asLogical();
  return logical == nullptr ? std::string() : text(logical->getMountPoint(index));
}

std::vector<Devices::LogicalDevice*> QivDevice::getVolumes() const {
  std::vector<Devices::LogicalDevice*> volumes;
  if (Devices::LogicalDevice* logical = asLogical()) volumes.push_back(logical);
  for (int i = 0; i < getLogicalDeviceCount(); ++i) {
    if (Devices::LogicalDevice* volume = getLogicalDevice(i)) volumes.push_back(volume);
  }
  return volumes;
}

bool QivDevice::isMediumWithoutFileSystem(const Devices::LogicalDevice* volume) const {
  return volume != nullptr && asPhysical() != nullptr && !volume->isFormatted() &&
         text(volume->getUniquePath()) == getUniquePath();
}

const Devices::LogicalDevice* QivDevice::getWholeMedium() const {
  if (asPhysical() == nullptr) return nullptr;
  for (int i = 0; i < getLogicalDeviceCount(); ++i) {
    const Devices::LogicalDevice* volume = getLogicalDevice(i);
    if (volume != nullptr && text(volume->getUniquePath()) == getUniquePath()) return volume;
  }
  return nullptr;
}

void QivDevice::addContents(const Devices::LogicalDevice* volume, Translation::VariableSet& vars,
                            const std::string& prefix) {
  // Empty for what was read, so that the texts can tell.
  const Devices::EContentsUnknown unknown = volume != nullptr ? volume->getContentsUnknown() : Devices::cuKnown;
  if (unknown == Devices::cuKnown) {
    vars.set(prefix + "ContentsUnknown", std::string());
  } else {
    vars.set(prefix + "ContentsUnknown", unknown);
  }
  vars.set(prefix + "ContentsResult",
           unknown == Devices::cuUnreadable
               ? std::string(getResultCodeName(resultFromErrno(volume->getContentsError())))
               : std::string());
  vars.set(prefix + "PartitionTable", volume != nullptr ? text(volume->getPartitionTableType()) : std::string());
}

std::vector<std::string> QivDevice::getMountFolders(const std::string& devicePath) const {
  std::vector<std::string> folders;
  for (Devices::LogicalDevice* volume : getVolumes()) {
    if (text(volume->getUniquePath()) != devicePath) continue;
    for (int m = 0; m < volume->getMountCount(); ++m) {
      const std::string folder = text(volume->getMountPoint(m));
      if (!folder.empty()) folders.push_back(folder);
    }
  }
  return folders;
}

int32_t QivDevice::getMountedElsewhere(const std::string& devicePath, std::string& name) const {
  for (Devices::LogicalDevice* volume : getVolumes()) {
    if (text(volume->getUniquePath()) != devicePath || volume->getMountedElsewhereProcess() == 0) continue;
    name = text(volume->getMountedElsewhereName());
    return volume->getMountedElsewhereProcess();
  }
  name.clear();
  return 0;
}

std::vector<std::string> QivDevice::getSystemUses() const {
  static const char* const kSystemFolders[] = {"/", "/boot", "/usr", "/home"};
  const std::vector<Devices::LogicalDevice*> volumes = getVolumes();
  std::vector<std::string> uses;
  for (const char* folder : kSystemFolders) {
    bool found = false;
    for (Devices::LogicalDevice* volume : volumes) {
      for (int m = 0; m < volume->getMountCount() && !found; ++m)
        found = text(volume->getMountPoint(m)) == folder;
    }
    if (found) uses.push_back(folder);
  }
  for (Devices::LogicalDevice* volume : volumes) {
    if (!volume->isSwapInUse()) continue;
    uses.push_back("swap");
    break;
  }
  return uses;
}

std::string QivDevice::getShortestMountPoint() const {
  std::string shortest;
  bool found = false;
  const int count = getMountPointCount();
  for (int i = 0; i < count; ++i) {
    std::string mountPoint = getMountPoint(i);
    if (!found || mountPoint.size() < shortest.size()) {
      shortest = mountPoint;
      found = true;
    }
  }
  return shortest;
}

void QivDevice::getInfo(Translation::VariableSet& vars) const {
  vars.set("BlockCount", FDevice->getBlockCount());
  vars.set("BlockSize", FDevice->getBlockSize());
  vars.set("Identifier", text(FDevice->getIdentifier()));
  // The kernel's name of the node: the name a volume that is a whole disk
  // goes by too, whose identifier ends in its medium's entry.
  const std::string path = text(FDevice->getUniquePath());
  vars.set("DeviceName", path.substr(path.rfind('/') + 1));
  vars.set("DeviceClass", FDevice->getDeviceClass());
  vars.set("Ready", FDevice->isReady());
  vars.set("ReadAccess", FDevice->getReadAccess());
  vars.set("WriteAccess", FDevice->getWriteAccess());
}

void QivDevice::getIdentityInfo(Translation::VariableSet& vars) const {
  Devices::PhysicalDevice* disk = asPhysical();
  Devices::LogicalDevice* logical = asLogical();
  if (logical != nullptr && logical->getPhysicalDeviceCount() > 0) {
    disk = FDevice->getDeviceManager()->findPhysicalDevice(logical->getPhysicalDeviceIdentifier(0));
  }
  vars.set("DiskModel", disk != nullptr ? Utils::trim(text(disk->getHardwareModel())) : "");
  vars.set("DiskSerial", disk != nullptr ? Utils::trim(text(disk->getHardwareSerial())) : "");
  std::vector<std::string> labels, mountPoints, unknownLabels;
  std::string wholeDiskLabel;
  const Devices::LogicalDevice* elsewhere = nullptr;
  const Devices::LogicalDevice* firstUnknown = nullptr;
  for (Devices::LogicalDevice* volume : getVolumes()) {
    const std::string label = text(volume->getVolumeLabel());
    // The whole medium without a file system is named by its contents
    // (addContents), not by the kernel's name it goes by.
    const bool medium = isMediumWithoutFileSystem(volume);
    if (!label.empty() && !medium) labels.push_back(label);
    // A disk's partitions whose contents are not known are named with them.
    if (asPhysical() != nullptr && !medium && volume->getContentsUnknown() != Devices::cuKnown) {
      unknownLabels.push_back(label);
      if (firstUnknown == nullptr) firstUnknown = volume;
    }
    // A file system over the whole medium of a disk without a partition
    // table: the disk's data goes by its name.
    if (asPhysical() != nullptr && volume->isFormatted() && text(volume->getUniquePath()) == getUniquePath()) {
      wholeDiskLabel = label;
    }
    for (int m = 0; m < volume->getMountCount(); ++m)
      mountPoints.push_back(shownFolder(volume->getMountPoint(m)));
    if (elsewhere == nullptr && volume->getMountedElsewhereProcess() != 0) elsewhere = volume;
  }
  vars.set("VolumeLabels", Utils::join(labels, ", "));
  addContents(asLogical() != nullptr ? asLogical() : getWholeMedium(), vars);
  vars.set("UnknownVolumeLabels", Utils::join(unknownLabels, ", "));
  addContents(firstUnknown, vars, "UnknownVolume");
  vars.set("WholeDiskVolumeLabel", wholeDiskLabel);
  vars.set("MountPoints", Utils::join(mountPoints, ", "));
  addMountedElsewhere(elsewhere, vars);
  vars.set("SystemUses", Utils::join(getSystemUses(), ", "));
  // Where the system swaps to an area no device is known to hold, it may
  // be this one: never said to be free of swap. A device known to hold
  // swap says that alone.
  bool swapKnown = false;
  bool swapPerhaps = false;
  for (Devices::LogicalDevice* volume : getVolumes()) {
    swapKnown = swapKnown || volume->isSwapInUse();
    swapPerhaps = swapPerhaps || volume->isSwapPerhapsInUse();
  }
  vars.set("SwapPerhaps", std::string(swapPerhaps && !swapKnown ? "true" : ""));
}

void QivDevice::addMountedElsewhere(const Devices::LogicalDevice* volume,
                                    Translation::VariableSet& vars) {
  // Empty for none, so that the texts can tell.
  if (volume != nullptr && volume->getMountedElsewhereProcess() != 0) {
    vars.set("MountedElsewhereProcess", volume->getMountedElsewhereProcess());
    vars.set("MountedElsewhereName", text(volume->getMountedElsewhereName()));
  } else {
    vars.set("MountedElsewhereProcess", std::string());
    vars.set("MountedElsewhereName", std::string());
  }
}

QivPhysicalDevice::QivPhysicalDevice(Devices::PhysicalDevice* device)
    : QivDevice(device), FPhysicalDevice(device) {}

void QivPhysicalDevice::setDevice(Devices::PhysicalDevice* device) {
  setBaseDevice(device);
  FPhysicalDevice = device;
}

void QivPhysicalDevice::getInfo(Translation::VariableSet& vars) const {
  QivDevice::getInfo(vars);
  vars.set("BusType", FPhysicalDevice->getBusType());
  vars.set("DevicePresent", FPhysicalDevice->isDevicePresent());
  vars.set("PhysicalDeviceType", FPhysicalDevice->getDeviceType());
  vars.set("HardwareModel", Utils::trim(text(FPhysicalDevice->getHardwareModel())));
  vars.set("HardwareRevision", Utils::trim(text(FPhysicalDevice->getHardwareRevision())));
  vars.set("HardwareSerial", Utils::trim(text(FPhysicalDevice->getHardwareSerial())));
  vars.set("HardwareVendor", Utils::trim(text(FPhysicalDevice->getHardwareVendor())));
  // The volumes the disk holds: its partitions, or, without partitions the
  // system lists, its whole medium only when a file system is on it. A
  // whole medium without one, listed all the same (to be formatted), is
  // said to be empty only when it was read and held nothing at all; else
  // it holds a partition table the system lists no partitions for, or what
  // it holds is not known, and why (addContents).
  int volumes = getLogicalDeviceCount();
  const Devices::LogicalDevice* medium = getWholeMedium();
  const bool withoutFileSystem = isMediumWithoutFileSystem(medium);
  if (withoutFileSystem) --volumes;
  vars.set("LogicalDeviceCount", volumes);
  vars.set("EmptyMedium", std::string(withoutFileSystem && medium->getContentsUnknown() == Devices::cuKnown &&
                                              text(medium->getPartitionTableType()).empty()
                                          ? "true"
                                          : ""));
  addContents(medium, vars);
  vars.set("MediaPresent", FPhysicalDevice->isMediaPresent());
  vars.set("MediaSerial", text(FPhysicalDevice->getMediaSerial()));
}

QivLogicalDevice::QivLogicalDevice(Devices::LogicalDevice* device)
    : QivDevice(device), FLogicalDevice(device) {}

void QivLogicalDevice::setDevice(Devices::LogicalDevice* device) {
  setBaseDevice(device);
  FLogicalDevice = device;
}

void QivLogicalDevice::getInfo(Translation::VariableSet& vars) const {
  QivDevice::getInfo(vars);
  vars.set("LogicalDeviceType", FLogicalDevice->getDeviceType());
  // A volume whose contents are not known is not said to hold nothing.
  if (FLogicalDevice->getContentsUnknown() != Devices::cuKnown)
    vars.set("Formatted", std::string("unknown"));
  else
    vars.set("Formatted", FLogicalDevice->isFormatted());
  addContents(FLogicalDevice, vars);
  vars.set("FileSystemType", text(FLogicalDevice->getFileSystemType()));
  vars.set("FreeBlockCount", FLogicalDevice->getFreeBlockCount());
  vars.set("FreeReservedBlockCount", FLogicalDevice->getFreeReservedBlockCount());
  // Empty where the figures were read (or the volume has none here), so
  // that the texts can tell figures not known from figures of 0.
  const Devices::EFiguresUnknown figures = FLogicalDevice->getFiguresUnknown();
  if (figures == Devices::fuKnown) {
    vars.set("FiguresUnknown", std::string());
  } else {
    vars.set("FiguresUnknown", figures);
  }
  vars.set("FiguresResult", figures == Devices::fuUnreadable
                                ? std::string(getResultCodeName(resultFromErrno(FLogicalDevice->getFiguresError())))
                                : std::string());
  const int mountCount = FLogicalDevice->getMountCount();
  vars.set("MountCount", mountCount);
  for (int i = 0; i < mountCount; ++i) {
    vars.set("MountPoint" + std::to_string(i), shownFolder(FLogicalDevice->getMountPoint(i)));
  }
  // Templates may always refer to the first mount point.
  if (mountCount == 0) vars.set("MountPoint0", std::string());
  addMountedElsewhere(FLogicalDevice, vars);
  vars.set("UsedBlockCount", FLogicalDevice->getUsedBlockCount());
  vars.set("VolumeLabel", text(FLogicalDevice->getVolumeLabel()));
  vars.set("VolumeSerial", text(FLogicalDevice->getVolumeSerial()));
}
