/*
 * Keeps the lists of physical, logical and virtual devices and rebuilds the first two from the
 * block registry on each scan. A scan comes in two halves. beginRescan refreshes the mount table,
 * takes snapshots of disks and volumes from a freshly loaded registry and hands volume nodes and
 * mounted file systems to the probe. rescanDevices collects the probe's answers, stores file
 * system figures, matches snapshots to known devices by path and links the two lists. Snapshots of
 * a begun scan stay in the begun lists until rescanDevices takes them or dropBegunRescan deletes
 * them. Virtual devices change only through addVirtualDevice and removeVirtualDevice.
 */
#include "DeviceManagerImpl.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "BlockReader.h"
#include "BlockRegistry.h"
#include "FileSystems.h"
#include "LogicalDeviceImpl.h"
#include "Log.h"
#include "MacIORegistry.h"
#include "Paths.h"
#include "PhysicalDeviceImpl.h"
#include "VirtualDeviceImpl.h"
#include "VolumeProbe.h"

namespace Devices {

// The default manager reads the system's own /sys, /dev and mount table with a probe it owns.
DeviceManager* createDeviceManager() { return new OSX::DeviceManagerImpl(); }

void destroyDeviceManager(DeviceManager* manager) { delete manager; }

namespace OSX {

namespace {

template <typename Device>
Device* deviceAt(const std::vector<Device*>& devices, int index, int count) {
  // Casting to unsigned turns a negative index into a huge one, so one comparison rejects both
  // cases: index -1 becomes 4294967295, which is never below count.
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count)) return nullptr;
  return devices[static_cast<size_t>(index)];
}

template <typename Device>
typename std::vector<Device*>::iterator findKnown(std::vector<Device*>& devices,
                                                 const std::string& identifier) {
  // Linear search by identifier; gives end() when no device has it.
  return std::find_if(devices.begin(), devices.end(),
                      [&](Device* device) { return identifier == device->getIdentifier(); });
}

template <typename Device>
Device* findDevice(const std::vector<Device*>& devices, const char* identifier) {
  // A null identifier finds nothing; otherwise the first device whose identifier compares equal
  // wins.
  if (identifier == nullptr) return nullptr;
  for (Device* device : devices)
    if (strcmp(device->getIdentifier(), identifier) == 0) return device;
  return nullptr;
}

}  // namespace

DeviceManagerImpl::DeviceManagerImpl()
    : DeviceManagerImpl("/sys", "/dev", std::make_unique<Platform::MountedFileSystems>()) {}

// With no probe given, the manager makes a LinuxVolumeProbe and owns it; a given probe is only
// used, and FOwnProbe stays empty.
DeviceManagerImpl::DeviceManagerImpl(const std::string& sysRoot, const std::string& devRoot,
                                     std::unique_ptr<Platform::FileSystemList> fileSystems,
                                     Platform::VolumeProbe* probe)
    : FContext(0),
      FMounts(std::move(fileSystems)),
      FOption1(true),
      FOption2(true),
      FSysRoot(sysRoot),
      FDevRoot(devRoot),
      FOwnProbe(probe == nullptr ? new Platform::LinuxVolumeProbe : nullptr),
      FProbe(probe == nullptr ? FOwnProbe.get() : probe) {}

// The snapshots of a scan that was begun but never taken in are deleted first, then every device
// the manager lists.
DeviceManagerImpl::~DeviceManagerImpl() {
  dropBegunRescan();
  for (PhysicalDeviceImpl* device : FPhysicalDevices) delete device;
  for (LogicalDeviceImpl* device : FLogicalDevices) delete device;
  for (VirtualDeviceImpl* device : FVirtualDevices) delete device;
}

void DeviceManagerImpl::dropBegunRescan() {
  for (MacIO::MacIOObject* object : FBegunPhysical) delete object;
  for (MacIO::MacIOObject* object : FBegunLogical) delete object;
  FBegunPhysical.clear();
  FBegunLogical.clear();
  // Cleared so that isRescanReady answers true and rescanDevices begins a scan of its own.
  FRescanBegun = false;
}

void DeviceManagerImpl::beginRescan() {
  // Beginning again discards the snapshots of an earlier begun scan.
  dropBegunRescan();
  FMounts.refresh();
  // Once a rescan, for every volume. The version first: a change between
  // the two reads makes the manager out of date, never up to date wrongly.
  FMountedElsewhereVersion = FProbe->getMountedElsewhereVersion();
  FMountedElsewhere = FProbe->mountedElsewhere();
  LOG_THIS(Log::llDebug) << "Scanning devices";

  // The registry is read afresh for every rescan; the snapshots taken from
  // it outlive it.
  Platform::Registry registry;
  Platform::loadBlockRegistry(FSysRoot, registry);
  MacIO::getPhysicalDevices(registry, FBegunPhysical);
  MacIO::getLogicalDevices(registry, FBegunLogical);
  // Only volumes whose node findNode resolves are put to the probe.
  std::vector<Platform::VolumeQuestion> volumes;
  for (const MacIO::MacIOObject* object : FBegunLogical) {
    Platform::VolumeQuestion volume;
    if (LogicalDeviceImpl::findNode(*this, *object, volume.path, volume.device)) volumes.push_back(volume);
  }
  // The figures of the file systems mounted from devices are asked of the
  // file systems in the same look, never here: one may not answer (a disk
  // that stalls). One whose folder another mount covers is not asked
  // through it at all.
  std::vector<Platform::FiguresQuestion> fileSystems;
  for (size_t position = 0; position < FMounts.size(); ++position) {
    const MacMountPoint& mount = FMounts[position];
    // Mounts with device number 0, and those whose figures are no longer fuNotRead, are skipped;
    // rescanDevices applies the same filter, so every mount asked here is later collected.
    if (mount.getDeviceNumber() == 0 || mount.getFiguresUnknown() != fuNotRead) continue;
    fileSystems.push_back({mount.getMountPath(), mount.getMountId(), static_cast<dev_t>(mount.getDeviceNumber())});
  }
  // Hands over the questions; the answers arrive through collect.
  FProbe->ask(volumes, fileSystems);
  FRescanBegun = true;
}

bool DeviceManagerImpl::isRescanReady(int milliseconds) {
  // With no scan begun there is nothing to wait for; otherwise the probe decides within the given
  // wait.
  return !FRescanBegun || FProbe->collect(milliseconds);
}

int DeviceManagerImpl::rescanDevices() {
  // Called without beginRescan, the whole scan runs here from start to finish.
  if (!FRescanBegun) beginRescan();
  // Each volume has its time to answer: this ends.
  FProbe->collect(-1);
  // Cleared before the results are taken in, so a later call begins a fresh scan.
  FRescanBegun = false;
  // Positions still match those asked in beginRescan, because FMounts is refreshed only there.
  for (size_t position = 0; position < FMounts.size(); ++position) {
    const MacMountPoint& mount = FMounts[position];
    if (mount.getDeviceNumber() == 0 || mount.getFiguresUnknown() != fuNotRead) continue;
    FileSystemFigures figures;
    FProbe->figures({mount.getMountPath(), mount.getMountId(), static_cast<dev_t>(mount.getDeviceNumber())},
                    figures);
    FMounts.setFigures(position, figures);
  }

  // A device known from an earlier scan takes its new snapshot and reads
  // everything again: the node may stand for another medium now (a new card
  // in the reader, a loop device attached anew) or the same one at another
  // size. It keeps its object either way; one that no longer reads as a
  // device goes.
  {
    std::vector<MacIO::MacIOObject*> objects;
    // The swap empties FBegunPhysical, so dropBegunRescan will not delete these snapshots.
    objects.swap(FBegunPhysical);
    // Every path in the new snapshot is recorded here; any known device whose identifier is
    // missing is removed below.
    std::set<std::string> seen;
    for (size_t i = 0; i < objects.size(); ++i) {
      LOG_THIS(Log::llDebug) << Log::Key("PhysicalDeviceIndex") << static_cast<int64_t>(i)
                             << Log::Key("IOObject") << objects[i];
      seen.insert(objects[i]->getPath());
      const auto known = findKnown(FPhysicalDevices, objects[i]->getPath());
      if (known != FPhysicalDevices.end()) {
        // A known device that fails update is deleted and not recreated in this scan; its path is
        // still in seen.
        if ((*known)->update(objects[i]) == resOK) continue;
        delete *known;
        FPhysicalDevices.erase(known);
        continue;
      }
      // A new device is kept only if it initializes successfully.
      PhysicalDeviceImpl* device = new PhysicalDeviceImpl(this, objects[i]);
      if (device->initialize() == resOK)
        FPhysicalDevices.push_back(device);
      else
        delete device;
    }
    // The index advances only past kept devices, because erase shifts the next one into position
    // i.
    for (size_t i = 0; i < FPhysicalDevices.size();) {
      if (seen.count(FPhysicalDevices[i]->getIdentifier())) {
        ++i;
        continue;
      }
      delete FPhysicalDevices[i];
      FPhysicalDevices.erase(FPhysicalDevices.begin() + static_cast<long>(i));
    }
  }

  {
    // The same matching as for the physical devices, applied to the volumes.
    std::vector<MacIO::MacIOObject*> objects;
    objects.swap(FBegunLogical);
    std::set<std::string> seen;
    for (size_t i = 0; i < objects.size(); ++i) {
      LOG_THIS(Log::llDebug) << Log::Key("LogicalDeviceIndex") << static_cast<int64_t>(i)
                             << Log::Key("IOObject") << objects[i];
      seen.insert(objects[i]->getPath());
      const auto known = findKnown(FLogicalDevices, objects[i]->getPath());
      if (known != FLogicalDevices.end()) {
        if ((*known)->update(objects[i]) == resOK) continue;
        delete *known;
        FLogicalDevices.erase(known);
        continue;
      }
      LogicalDeviceImpl* device = new LogicalDeviceImpl(this, objects[i]);
      if (device->initialize() == resOK)
        FLogicalDevices.push_back(device);
      else
        delete device;
    }
    for (size_t i = 0; i < FLogicalDevices.size();) {
      if (seen.count(FLogicalDevices[i]->getIdentifier())) {
        ++i;
        continue;
      }
      delete FLogicalDevices[i];
      FLogicalDevices.erase(FLogicalDevices.begin() + static_cast<long>(i));
    }
  }

  LOG_THIS(Log::llDebug) << "Scanned devices, have " << static_cast<int64_t>(FPhysicalDevices.size())
                         << " physical and " << static_cast<int64_t>(FLogicalDevices.size())
                         << " logical";

  // Linking waits until both lists are final, so each side links only to devices of this scan.
  for (PhysicalDeviceImpl* device : FPhysicalDevices) device->linkLogicalDevices();
  for (LogicalDeviceImpl* device : FLogicalDevices) device->linkPhysicalDevices();
  return resOK;
}

bool DeviceManagerImpl::isOutOfDate() const {
  // The manager is out of date once the probe's version differs from the one read at the start of
  // beginRescan.
  return FProbe->getMountedElsewhereVersion() != FMountedElsewhereVersion;
}

int DeviceManagerImpl::getPhysicalDeviceCount() const {
  return static_cast<int>(FPhysicalDevices.size());
}

PhysicalDevice* DeviceManagerImpl::getPhysicalDevice(int index) const {
  return deviceAt(FPhysicalDevices, index, getPhysicalDeviceCount());
}

PhysicalDevice* DeviceManagerImpl::findPhysicalDevice(const char* identifier) const {
  return findDevice(FPhysicalDevices, identifier);
}

int DeviceManagerImpl::getLogicalDeviceCount() const {
  return static_cast<int>(FLogicalDevices.size());
}

LogicalDevice* DeviceManagerImpl::getLogicalDevice(int index) const {
  return deviceAt(FLogicalDevices, index, getLogicalDeviceCount());
}

LogicalDevice* DeviceManagerImpl::findLogicalDevice(const char* identifier) const {
  return findDevice(FLogicalDevices, identifier);
}

int DeviceManagerImpl::getVirtualDeviceCount() const {
  return static_cast<int>(FVirtualDevices.size());
}

VirtualDevice* DeviceManagerImpl::getVirtualDevice(int index) const {
  return deviceAt(FVirtualDevices, index, getVirtualDeviceCount());
}

VirtualDevice* DeviceManagerImpl::findVirtualDevice(const char* identifier) const {
  return findDevice(FVirtualDevices, identifier);
}

EResultCode DeviceManagerImpl::addVirtualDevice(const char* fileName, uint64_t beginOffset,
                                                uint64_t endOffset, uint32_t blockSize) {
  // Returns resInvalidParameter for a null name or zero block size, and for a file already added
  // under the same normalized path.
  if (fileName == nullptr || blockSize == 0) return resInvalidParameter;
  std::string path = fileName;
  Files::normalizePath(path);
  if (findVirtualDevice(path.c_str())) return resInvalidParameter;
  FVirtualDevices.push_back(
      new VirtualDeviceImpl(this, path.c_str(), beginOffset, endOffset, blockSize));
  return resOK;
}

EResultCode DeviceManagerImpl::removeVirtualDevice(const char* fileName) {
  // Only the first entry with the normalized name is removed; a null name or no match gives
  // resNotFound.
  if (fileName == nullptr) return resNotFound;
  std::string path = fileName;
  Files::normalizePath(path);
  for (size_t i = 0; i < FVirtualDevices.size(); ++i) {
    if (path != FVirtualDevices[i]->getFileName()) continue;
    delete FVirtualDevices[i];
    FVirtualDevices.erase(FVirtualDevices.begin() + static_cast<long>(i));
    return resOK;
  }
  return resNotFound;
}

void DeviceManagerImpl::destroyBlockReader(Utils::BlockReader* reader) { delete reader; }

void DeviceManagerImpl::destroyBlockWriter(BlockWriter* writer) { delete writer; }

void DeviceManagerImpl::getMountPaths(const std::string& fromName,
                                      std::vector<std::string>& paths) const {
  paths.clear();
  std::set<int> positions;
  // The positions come from a set, so each mount path appears once, in ascending table order.
  FMounts.collectByDevice(fromName, positions);
  for (int position : positions) paths.push_back(FMounts[static_cast<size_t>(position)].getMountPath());
}

const Platform::DeviceOpener* DeviceManagerImpl::findMountedElsewhere(dev_t device) const {
  // The map is replaced on each beginRescan, so the pointer lasts only until the next scan begins.
  const auto found = FMountedElsewhere.find(device);
  return found != FMountedElsewhere.end() ? &found->second : nullptr;
}

std::string DeviceManagerImpl::getDevicePath(const std::string& bsdName) const {
  // For example, "/dev" and "sdb" give "/dev/sdb".
  return FDevRoot + "/" + bsdName;
}

}  // namespace OSX
}  // namespace Devices
