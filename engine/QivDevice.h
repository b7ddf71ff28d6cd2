#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Devices.h"
#include "VariableSet.h"

// What the windows, the wizards, the report and the operations see of a
// device. A view model keeps only its device's identifier; every other answer
// is asked of the device object at the moment of the call, so the controller
// re-points view models after each rescan and nothing here is ever stale.
// The device objects belong to the device manager and the view models to the
// application's controller; neither may change while a batch of operations
// runs, because the worker thread reads them without a lock.
class QivDevice {
 public:
  virtual ~QivDevice() = default;
  QivDevice(const QivDevice&) = delete;
  QivDevice& operator=(const QivDevice&) = delete;

  // The identifier copied at construction; re-pointing does not change it.
  const std::string& getIdentifier() const { return FIdentifier; }
  // The device object the view model points at now.
  Devices::Device* getDevice() const { return FDevice; }

  Devices::EDeviceClass getDeviceClass() const;
  uint32_t getBlockSize() const;
  uint64_t getBlockCount() const;
  // The raw device path the engine opens.
  std::string getUniquePath() const;
  // The number of the block device that path must be, as listed; 0 when
  // it was listed with none.
  uint64_t getDeviceNumber() const;

  // The volumes of a whole disk; 0 and null for any other device. A volume
  // the device manager no longer knows is null too.
  int getLogicalDeviceCount() const;
  Devices::LogicalDevice* getLogicalDevice(int index) const;

  // The mount points of a volume; 0 and "" for any other device.
  int getMountPointCount() const;
  std::string getMountPoint(int index) const;
  // The shortest mount path, the first of equally long ones; "" without one.
  std::string getShortestMountPoint() const;
  // Where the volume at the raw device path (the device itself, or one of a
  // disk's volumes) is mounted, as the device list found it.
  std::vector<std::string> getMountFolders(const std::string& devicePath) const;
  // The process of another mount namespace that the device list found
  // mounting the volume at the raw device path there, and its name; 0 and
  // "" when it found none.
  int32_t getMountedElsewhere(const std::string& devicePath, std::string& name) const;

  // What the running system works from on the device (for a disk, on any of
  // its volumes): "/", "/boot", "/usr" and "/home" where one is mounted, and
  // "swap" when the system swaps to it; in that order, each once.
  std::vector<std::string> getSystemUses() const;

  // Adds the device's properties as texts. Names already in the set keep
  // their values, so callers wanting fresh values pass a fresh set.
  virtual void getInfo(Translation::VariableSet& vars) const;
  // Adds, beside getInfo, what names the device to the user who is about to
  // erase it: DiskModel and DiskSerial of the disk (the disk holding a volume),
  // VolumeLabels (a volume's label; the labels of a disk's volumes, its
  // whole medium left out unless a file system is on it), as getInfo
  // gives them what the volume (a disk's whole medium) holds (addContents),
  // UnknownVolumeLabels (the labels of a disk's partitions whose contents
  // were not known) with, prefixed
  // UnknownVolume, what the first of them held (addContents),
  // WholeDiskVolumeLabel (of a disk whose whole medium
  // holds a file system, without a partition table, that volume's label; ""
  // otherwise), MountPoints and SystemUses (getSystemUses), SwapPerhaps
  // ("true" where the system may swap to it, not known: it swaps to an area
  // whose device is not known, and to none known on this device), the lists
  // comma-separated and "" when empty, and, as for a volume in getInfo, the
  // process of another mount namespace a volume of it is mounted in (the
  // first volume that is).
  void getIdentityInfo(Translation::VariableSet& vars) const;

 protected:
  explicit QivDevice(Devices::Device* device);
  void setBaseDevice(Devices::Device* device) { FDevice = device; }
  // MountedElsewhereProcess and MountedElsewhereName: the process of
  // another mount namespace the volume is mounted in, "" for none (and for
  // no volume).
  static void addMountedElsewhere(const Devices::LogicalDevice* volume,
                                  Translation::VariableSet& vars);
  // Whether the volume is this disk's whole medium with no file system on
  // it: listed, to be formatted, but none of the disk's volumes.
  bool isMediumWithoutFileSystem(const Devices::LogicalDevice* volume) const;
  // A disk's whole medium when it is listed (the system lists no
  // partitions of the disk); null otherwise.
  const Devices::LogicalDevice* getWholeMedium() const;
  // What the volume held when it was listed, with prefix before each name:
  // ContentsUnknown (why it was not known, "cuStalled", ...; "" when it
  // was read), ContentsResult (for one that could not be read, the result
  // code of the failure; else "") and PartitionTable (the partition table
  // of a whole medium without a file system; else ""). All "" for none.
  static void addContents(const Devices::LogicalDevice* volume, Translation::VariableSet& vars,
                          const std::string& prefix = std::string());

 private:
  Devices::PhysicalDevice* asPhysical() const;
  Devices::LogicalDevice* asLogical() const;
  // The volume itself, or a disk's volumes the manager still knows.
  std::vector<Devices::LogicalDevice*> getVolumes() const;

  Devices::Device* FDevice;
  std::string FIdentifier;
};

// A whole disk.
class QivPhysicalDevice : public QivDevice {
 public:
  explicit QivPhysicalDevice(Devices::PhysicalDevice* device);

  // Points the view model at the object a rescan found for its identifier.
  void setDevice(Devices::PhysicalDevice* device);

  void getInfo(Translation::VariableSet& vars) const override;

 private:
  Devices::PhysicalDevice* FPhysicalDevice;
};

// A volume or partition.
class QivLogicalDevice : public QivDevice {
 public:
  explicit QivLogicalDevice(Devices::LogicalDevice* device);

  void setDevice(Devices::LogicalDevice* device);

  void getInfo(Translation::VariableSet& vars) const override;

 private:
  Devices::LogicalDevice* FLogicalDevice;
};
