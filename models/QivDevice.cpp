/*
 * Implements the device view models by forwarding each query to the device object the model points
 * at when the query is made. Before any disk-only or volume-only query, asPhysical and asLogical
 * check the device class, so a device of the other kind answers 0, "" or null instead of being
 * miscast. getInfo writes the shared properties into a VariableSet, and each subclass override
 * calls it first and then adds its own. Every C string from a device goes through text().
 */
#include "QivDevice.h"

#include "StringUtils.h"

namespace {

// Device texts are never null by contract; a null one still becomes "".
std::string text(const char* value) {
  // Building a std::string from a null pointer is undefined, so this check must stay.
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

// The device is dereferenced here, so it must not be null. The identifier is read once and kept
// through later re-pointing.
QivDevice::QivDevice(Devices::Device* device)
    : FDevice(device), FIdentifier(text(device->getIdentifier())) {}

Devices::PhysicalDevice* QivDevice::asPhysical() const {
  // The class is checked before dynamic_cast, so a device of another class yields null.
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

int QivDevice::getLogicalDeviceCount() const {
  Devices::PhysicalDevice* physical = asPhysical();
  return physical == nullptr ? 0 : physical->getLogicalDeviceCount();
}

Devices::LogicalDevice* QivDevice::getLogicalDevice(int index) const {
  Devices::PhysicalDevice* physical = asPhysical();
  // An index out of range yields null without asking the disk for an identifier.
  if (physical == nullptr || index < 0 || index >= physical->getLogicalDeviceCount())
    return nullptr;
  const char* identifier = physical->getLogicalDeviceIdentifier(index);
  if (identifier == nullptr) return nullptr;
  // The volume is resolved by identifier through the device manager, not through a pointer held by
  // the disk.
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

std::string QivDevice::getShortestMountPoint() const {
  std::string shortest;
  bool found = false;
  const int count = getMountPointCount();
  // For example, mounts "/mnt/data", "/a" and "/b" give "/a": the strict < keeps the first of
  // equally long paths. With no mounts the loop is skipped and the result is "".
  for (int i = 0; i < count; ++i) {
    std::string mountPoint = getMountPoint(i);
    // The found flag lets the first mount point be taken even when its path is empty.
    if (!found || mountPoint.size() < shortest.size()) {
      shortest = mountPoint;
      found = true;
    }
  }
  return shortest;
}

void QivDevice::getInfo(Translation::VariableSet& vars) const {
  // Subclass overrides call this first, then add their own names.
  vars.set("BlockCount", FDevice->getBlockCount());
  vars.set("BlockSize", FDevice->getBlockSize());
  vars.set("Identifier", text(FDevice->getIdentifier()));
  vars.set("DeviceClass", FDevice->getDeviceClass());
  vars.set("Ready", FDevice->isReady());
  vars.set("ReadAccess", FDevice->getReadAccess());
  vars.set("WriteAccess", FDevice->getWriteAccess());
}

// The typed pointer is kept beside the base one, so the subclass needs no cast to reach its
// class-specific calls.
QivPhysicalDevice::QivPhysicalDevice(Devices::PhysicalDevice* device)
    : QivDevice(device), FPhysicalDevice(device) {}

void QivPhysicalDevice::setDevice(Devices::PhysicalDevice* device) {
  // Both pointers change together, so base and subclass queries always see the same object.
  setBaseDevice(device);
  FPhysicalDevice = device;
}

void QivPhysicalDevice::getInfo(Translation::VariableSet& vars) const {
  QivDevice::getInfo(vars);
  vars.set("BusType", FPhysicalDevice->getBusType());
  vars.set("DevicePresent", FPhysicalDevice->isDevicePresent());
  vars.set("PhysicalDeviceType", FPhysicalDevice->getDeviceType());
  // The hardware strings are trimmed; MediaSerial is not.
  vars.set("HardwareModel", Utils::trim(text(FPhysicalDevice->getHardwareModel())));
  vars.set("HardwareRevision", Utils::trim(text(FPhysicalDevice->getHardwareRevision())));
  vars.set("HardwareSerial", Utils::trim(text(FPhysicalDevice->getHardwareSerial())));
  vars.set("HardwareVendor", Utils::trim(text(FPhysicalDevice->getHardwareVendor())));
  vars.set("LogicalDeviceCount", FPhysicalDevice->getLogicalDeviceCount());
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
  vars.set("Formatted", FLogicalDevice->isFormatted());
  vars.set("FreeBlockCount", FLogicalDevice->getFreeBlockCount());
  vars.set("FreeReservedBlockCount", FLogicalDevice->getFreeReservedBlockCount());
  // Mount points are stored as MountPoint0 .. MountPoint(count-1); a volume with two mounts sets
  // MountPoint0 and MountPoint1.
  const int mountCount = FLogicalDevice->getMountCount();
  vars.set("MountCount", mountCount);
  for (int i = 0; i < mountCount; ++i) {
    vars.set("MountPoint" + std::to_string(i), text(FLogicalDevice->getMountPoint(i)));
  }
  // Templates may always refer to the first mount point.
  if (mountCount == 0) vars.set("MountPoint0", std::string());
  vars.set("UsedBlockCount", FLogicalDevice->getUsedBlockCount());
  vars.set("VolumeLabel", text(FLogicalDevice->getVolumeLabel()));
  vars.set("VolumeSerial", text(FLogicalDevice->getVolumeSerial()));
}
