#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Devices.h"
#include "MacMounts.h"
#include "RawDevices.h"

namespace MacIO {
class MacIOObject;
}  // namespace MacIO

namespace Platform {
class VolumeProbe;
}  // namespace Platform

namespace Devices {
namespace OSX {

class PhysicalDeviceImpl;
class LogicalDeviceImpl;
class VirtualDeviceImpl;

// Owns every device and the mount table. A rescan keeps the objects of the
// devices it finds again and reads each of them anew (a node may stand for
// another medium now, or the same at another size; a volume may have been
// formatted, mounted or filled), creates and initialises new ones, deletes
// vanished ones and then rebuilds the links between disks and volumes. What
// the system lists (the device registry, the mount table) is read when the
// rescan begins; what the volumes hold is read by the probe meanwhile, off
// the thread that rescans (VolumeProbe::ask).
class DeviceManagerImpl : public DeviceManager {
 public:
  // This system's devices: /sys, /dev and the process's mount table.
  DeviceManagerImpl();
  // Devices described by the sysfs tree at sysRoot, opened below devRoot,
  // with mounts from fileSystems and volumes read by probe (not owned; null
  // is the system's own).
  DeviceManagerImpl(const std::string& sysRoot, const std::string& devRoot,
                    std::unique_ptr<Platform::FileSystemList> fileSystems,
                    Platform::VolumeProbe* probe = nullptr);
  ~DeviceManagerImpl() override;
  DeviceManagerImpl(const DeviceManagerImpl&) = delete;
  DeviceManagerImpl& operator=(const DeviceManagerImpl&) = delete;

  void setOption1(bool value) override { FOption1 = value; }
  void setOption2(bool value) override { FOption2 = value; }
  void setContext(uintptr_t context) override { FContext = context; }
  void beginRescan() override;
  bool isRescanReady(int milliseconds) override;
  int rescanDevices() override;
  bool isOutOfDate() const override;

  int getPhysicalDeviceCount() const override;
  PhysicalDevice* getPhysicalDevice(int index) const override;
  PhysicalDevice* findPhysicalDevice(const char* identifier) const override;
  int getLogicalDeviceCount() const override;
  LogicalDevice* getLogicalDevice(int index) const override;
  LogicalDevice* findLogicalDevice(const char* identifier) const override;
  int getVirtualDeviceCount() const override;
  VirtualDevice* getVirtualDevice(int index) const override;
  // Null for a null text.
  VirtualDevice* findVirtualDevice(const char* identifier) const override;

  // resInvalidParameter for a null name, a block size of 0 or a file that
  // already has a virtual device.
  EResultCode addVirtualDevice(const char* fileName, uint64_t beginOffset, uint64_t endOffset,
                               uint32_t blockSize) override;
  // resNotFound for a null name or a file without a virtual device.
  EResultCode removeVirtualDevice(const char* fileName) override;
  void destroyBlockReader(Utils::BlockReader* reader) override;
  void destroyBlockWriter(BlockWriter* writer) override;

  MacMounts& getMounts() { return FMounts; }
  // The mount paths of every entry mounted from fromName, in table order.
  void getMountPaths(const std::string& fromName, std::vector<std::string>& paths) const;
  // Where the node of a device with this kernel name is opened.
  std::string getDevicePath(const std::string& bsdName) const;
  // Reads what volumes hold and whether the system swaps to them.
  Platform::VolumeProbe& getVolumeProbe() { return *FProbe; }
  // A process of another mount namespace in which the block device is
  // mounted, as the probe knew it at the last rescan (not in this
  // program's); null for none.
  const Platform::DeviceOpener* findMountedElsewhere(dev_t device) const;

 private:
  uintptr_t FContext;
  std::vector<PhysicalDeviceImpl*> FPhysicalDevices;
  std::vector<LogicalDeviceImpl*> FLogicalDevices;
  std::vector<VirtualDeviceImpl*> FVirtualDevices;
  MacMounts FMounts;
  bool FOption1;
  bool FOption2;
  std::string FSysRoot;
  std::string FDevRoot;
  std::unique_ptr<Platform::VolumeProbe> FOwnProbe;
  Platform::VolumeProbe* FProbe;
  // Lets go of the registry's entries a rescan begun read.
  void dropBegunRescan();

  std::map<dev_t, Platform::DeviceOpener> FMountedElsewhere;
  uint64_t FMountedElsewhereVersion = 0;
  // The rescan begun: the registry's disks and volumes as it read them.
  bool FRescanBegun = false;
  std::vector<MacIO::MacIOObject*> FBegunPhysical;
  std::vector<MacIO::MacIOObject*> FBegunLogical;
};

}  // namespace OSX
}  // namespace Devices
