/*
 * A volume built from one registry entry, which it owns. initialize reads the entry's fixed
 * properties (kernel name, block size, writability, size, removability, disk sequence, start) and
 * then calls refresh. refresh reads the volume's current state: node access through permission
 * probes, contents, swap use and mounts in other namespaces through the manager's probe, and free
 * and used figures through the manager's mount table. update swaps in a newly read entry and
 * repeats both steps. linkPhysicalDevices reads the manager's disks, so it runs once they exist.
 */
#include "LogicalDeviceImpl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/sysmacros.h>

#include "DeviceManagerImpl.h"
#include "DeviceNode.h"
#include "DeviceRules.h"
#include "Log.h"
#include "MacIORegistry.h"
#include "Paths.h"
#include "VolumeProbe.h"

namespace Devices {
namespace OSX {

// FIdentifier is the entry's registry path, or empty for a null entry; it is not touched by reset
// or update.
LogicalDeviceImpl::LogicalDeviceImpl(DeviceManagerImpl* manager, MacIO::MacIOObject* object)
    : FManager(manager), FIOObject(object), FIdentifier(object ? object->getPath() : "") {
  reset();
}

LogicalDeviceImpl::~LogicalDeviceImpl() { delete FIOObject; }

// A device whose initialize stops early keeps these values: read-only, not ready, no blocks and an
// unknown type.
void LogicalDeviceImpl::reset() {
  FDeviceType = ldtUnknown;
  FMountPoints.clear();
  FPhysicalDeviceIdentifiers.clear();
  FVolumeLabel.clear();
  FVolumeSerial.clear();
  FPartitionName.clear();
  FFileSystemType.clear();
  FDeviceNumber = 0;
  FHasDeviceNumber = false;
  FSwapInUse = false;
  FSwapPerhapsInUse = false;
  FMountedElsewhereProcess = 0;
  FMountedElsewhereName.clear();
  FFormatted = false;
  FContentsUnknown = cuKnown;
  FContentsError = 0;
  FPartitionTable.clear();
  FFreeBlockCount = 0;
  FUsedBlockCount = 0;
  FFreeReservedBlockCount = 0;
  FFiguresUnknown = fuKnown;
  FFiguresError = 0;
  FReadAccess = false;
  FWriteAccess = false;
  FReadOnly = true;
  FReady = false;
  FBlockSize = 0;
  FOptimalBlockCount = 0;
  FBlockCount = 0;
  FBSDName.clear();
  FUniquePath.clear();
  FDiskSequence = 0;
  FStartOnDisk = 0;
  FRemovable = false;
}

DeviceManager* LogicalDeviceImpl::getDeviceManager() const { return FManager; }

// path is set as soon as the entry has a BSD Name, even when the major or minor number is missing
// and false is returned, so a device can have a node path but no device number.
bool LogicalDeviceImpl::findNode(const DeviceManagerImpl& manager, const MacIO::MacIOObject& object,
                                 std::string& path, dev_t& number) {
  const std::map<std::string, MacIO::MacIOVariant>& properties = object.getProperties();
  auto bsdName = properties.find("BSD Name");
  auto major = properties.find("BSD Major");
  auto minor = properties.find("BSD Minor");
  if (bsdName == properties.end()) return false;
  path = manager.getDevicePath(bsdName->second.getString());
  if (major == properties.end() || minor == properties.end()) return false;
  number = makedev(static_cast<unsigned>(major->second.getInt()), static_cast<unsigned>(minor->second.getInt()));
  return true;
}

// BSD Name, Preferred Block Size, Writable, Size and Removable are required; a missing one returns
// resInternalError before refresh, and the fields already read keep their values.
int LogicalDeviceImpl::initialize() {
  FRegistryName = FIOObject->getName();
  LOG_THIS(Log::llDebug) << "IORegistryName " << FRegistryName;
  const std::map<std::string, MacIO::MacIOVariant>& properties = FIOObject->getProperties();

  auto bsdName = properties.find("BSD Name");
  if (bsdName == properties.end()) {
    LOG_THIS(Log::llDebug) << "No BSD Name property. " << Log::Key("FIOObject") << FIOObject;
    return resInternalError;
  }
  FBSDName = bsdName->second.getString();
  // Without a number the node cannot be checked, so it is never probed.
  FHasDeviceNumber = findNode(*FManager, *FIOObject, FUniquePath, FDeviceNumber);

  auto blockSize = properties.find("Preferred Block Size");
  if (blockSize == properties.end()) {
    LOG_THIS(Log::llDebug) << "No Preferred Block Size property. " << Log::Key("FIOObject")
                           << FIOObject;
    return resInternalError;
  }
  FBlockSize = static_cast<uint32_t>(blockSize->second.getInt());

  auto writable = properties.find("Writable");
  if (writable == properties.end()) {
    LOG_THIS(Log::llDebug) << "No Writable property. " << Log::Key("FIOObject") << FIOObject;
    return resInternalError;
  }
  FReadOnly = !writable->second.getBool();

  auto size = properties.find("Size");
  if (size == properties.end()) {
    LOG_THIS(Log::llDebug) << "No Size property. " << Log::Key("FIOObject") << FIOObject;
    return resInternalError;
  }
  // Size is in bytes and is rounded down to whole blocks: 1000000 bytes at 512 give 1953 blocks,
  // leaving 64 bytes out.
  FBlockCount = FBlockSize != 0
                    ? static_cast<uint64_t>(size->second.getInt() / static_cast<int64_t>(FBlockSize))
                    : 0;

  auto removable = properties.find("Removable");
  if (removable == properties.end()) {
    LOG_THIS(Log::llDebug) << "No Removable property. " << Log::Key("FIOObject") << FIOObject;
    return resInternalError;
  }
  FRemovable = removable->second.getBool();
  // A removable volume stays ldtUnknown here; linkPhysicalDevices takes its type from its disk.
  if (!FRemovable) FDeviceType = ldtFixedDisk;

  // A whole disk's medium is named after the disk's model, which is no name
  // of the volume.
  auto whole = properties.find("Whole");
  if (whole == properties.end() || !whole->second.getBool()) FPartitionName = FRegistryName;

  // Kernels that number no disks leave it out.
  auto sequence = properties.find("Disk Sequence");
  // A zero or negative value counts as absent and is stored as 0.
  FDiskSequence = sequence != properties.end() && sequence->second.getInt() > 0
                      ? static_cast<uint64_t>(sequence->second.getInt())
                      : 0;
  auto base = properties.find("Base");
  FStartOnDisk = base != properties.end() && base->second.getInt() > 0
                     ? static_cast<uint64_t>(base->second.getInt())
                     : 0;

  refresh();
  return resOK;
}

// The old size in bytes, sequence and start are saved before reset so that a change can be logged.
// The old entry is deleted and the new one owned even when initialize fails.
int LogicalDeviceImpl::update(MacIO::MacIOObject* object) {
  const uint64_t bytes = static_cast<uint64_t>(FBlockSize) * FBlockCount;
  const uint64_t sequence = FDiskSequence;
  const uint64_t start = FStartOnDisk;
  delete FIOObject;
  FIOObject = object;
  reset();
  const int result = initialize();
  if (result == resOK && (bytes != static_cast<uint64_t>(FBlockSize) * FBlockCount ||
                          sequence != FDiskSequence || start != FStartOnDisk)) {
    LOG_THIS(Log::llDebug) << FBSDName << " changed: " << bytes << " bytes, disk sequence "
                           << sequence << ", start " << start << " before; "
                           << static_cast<uint64_t>(FBlockSize) * FBlockCount
                           << " bytes, disk sequence " << FDiskSequence << ", start "
                           << FStartOnDisk << " now";
  }
  return result;
}

// Clears what the probe and the mounts derive; the label is always assigned again below.
void LogicalDeviceImpl::refresh() {
  FFormatted = false;
  FFiguresUnknown = fuKnown;
  FFiguresError = 0;
  FUsedBlockCount = 0;
  FFreeBlockCount = 0;
  FFreeReservedBlockCount = 0;
  FFileSystemType.clear();
  FVolumeSerial.clear();

  // Each probe sets its flag false only on EACCES, so a node missing for the moment still counts
  // as ready; FReady is false only when both reading and writing are denied.
  const NodeOpen readProbe = probeNodeAccess(FUniquePath, O_RDONLY, FReadAccess);
  LOG_THIS(Log::llDebug) << readProbe;
  const NodeOpen writeProbe = probeNodeAccess(FUniquePath, O_RDWR, FWriteAccess);
  LOG_THIS(Log::llDebug) << writeProbe;

  FReady = FReadAccess || FWriteAccess;

  // The names a user knows the volume by: its file system's label, else its
  // partition's name, else the kernel's name of its node.
  Platform::VolumeIdentity identity;
  Platform::VolumeProbe& probe = FManager->getVolumeProbe();
  if (FHasDeviceNumber) {
    FFormatted = probe.probe(FUniquePath, FDeviceNumber, identity);
  } else {
    // Without its number the node cannot be checked, so it is not read.
    identity.unknown = Devices::cuNotRead;
  }
  // A recognised file system makes the contents known; otherwise the probe's reason stands, and
  // its error is kept only for cuUnreadable.
  FContentsUnknown = FFormatted ? cuKnown : identity.unknown;
  FContentsError = FContentsUnknown == cuUnreadable ? identity.error : 0;
  // A partition table's name is kept only for an unformatted volume whose contents were read.
  FPartitionTable = !FFormatted && FContentsUnknown == cuKnown && isShowableText(identity.partitionTable)
                        ? identity.partitionTable
                        : std::string();
  if (FContentsUnknown != cuKnown) {
    LOG_THIS(Log::llDebug) << FUniquePath << ": what it holds is not known: " << FContentsUnknown
                           << (FContentsError != 0 ? " " + std::to_string(FContentsError) : std::string());
  }
  FSwapInUse = FHasDeviceNumber && probe.isSwapInUse(FDeviceNumber);
  // Perhaps in use when this volume is not known to be swap but the probe cannot tell where the
  // swap areas are.
  FSwapPerhapsInUse = !FSwapInUse && !probe.areSwapAreasPlaced();
  const Platform::DeviceOpener* elsewhere =
      FHasDeviceNumber ? FManager->findMountedElsewhere(FDeviceNumber) : nullptr;
  FMountedElsewhereProcess = elsewhere != nullptr ? elsewhere->processID : 0;
  FMountedElsewhereName = elsewhere != nullptr ? elsewhere->name : std::string();
  if (FFormatted) {
    if (isShowableText(identity.type)) FFileSystemType = identity.type;
    if (isShowableText(identity.uuid)) FVolumeSerial = identity.uuid;
  }
  // Example: with no showable label, a partition named "EFI" shows "EFI"; a whole disk has no
  // partition name and shows its kernel name.
  if (FFormatted && isShowableText(identity.label))
    FVolumeLabel = identity.label;
  else if (!FPartitionName.empty())
    FVolumeLabel = FPartitionName;
  else
    FVolumeLabel = FBSDName;

  // Mounts are matched by the /dev name that the mount table records, not by FUniquePath, which is
  // opened below the manager's device root.
  FManager->getMountPaths("/dev/" + FBSDName, FMountPoints);
  const MacMounts& mounts = FManager->getMounts();
  std::set<int> positions;
  mounts.collectByDevice("/dev/" + FBSDName, positions);
  // An unmounted volume keeps what the probe found.
  if (positions.empty()) return;
  // Every mount of one file system shows the same figures: those of the
  // first whose figures are known, else why the first's are not.
  int position = *positions.begin();
  // positions is ordered, so this walks the table in order: for {2, 5} with 2 unknown and 5 known,
  // 5 is used; with both unknown, 2 is.
  for (const int at : positions) {
    if (mounts[static_cast<size_t>(at)].getFiguresUnknown() != fuKnown) continue;
    position = at;
    break;
  }
  // The geometry stays the medium's: a file system may end before its
  // partition does, and a job sized by it would stop short of the end. Only
  // the free and used figures come from the file system, in the medium's
  // blocks.
  const MacMountPoint& mount = mounts[static_cast<size_t>(position)];
  // A mounted volume counts as formatted even when the probe did not recognise it, and any
  // partition table name is dropped.
  FFormatted = true;
  FContentsUnknown = cuKnown;
  FContentsError = 0;
  FPartitionTable.clear();
  if (FFileSystemType.empty() && isShowableText(mount.getFileSystemType()))
    FFileSystemType = mount.getFileSystemType();
  FFiguresUnknown = static_cast<EFiguresUnknown>(mount.getFiguresUnknown());
  FFiguresError = mount.getFiguresError();
  if (FFiguresUnknown != fuKnown) {
    LOG_THIS(Log::llDebug) << mount.getMountPath() << ": its figures are not known: " << FFiguresUnknown
                           << (FFiguresError != 0 ? " " + std::to_string(FFiguresError) : std::string());
    return;
  }
  // Example: 1000 free blocks of 4096 bytes become 8000 of a 512-byte volume.
  FFreeBlockCount = convertBlocks(mount.getFreeBlockCount(), mount.getBlockSize(), FBlockSize);
  FFreeReservedBlockCount =
      convertBlocks(mount.getFreeReservedBlockCount(), mount.getBlockSize(), FBlockSize);
  // Used is what is not free to anyone, the superuser's reserve included.
  const uint64_t free = mount.getFreeBlockCount() + mount.getFreeReservedBlockCount();
  // A total of 100 with 80 free and 5 reserved gives 15 used; the result is 0 when free exceeds
  // the total.
  const uint64_t used = mount.getBlockCount() > free ? mount.getBlockCount() - free : 0;
  FUsedBlockCount = convertBlocks(used, mount.getBlockSize(), FBlockSize);
  const uint64_t optimal =
      convertBlocks(mount.getOptimalBlockCount(), mount.getBlockSize(), FBlockSize);
  // Capped to fit the 32-bit field.
  FOptimalBlockCount = static_cast<uint32_t>(std::min<uint64_t>(optimal, UINT32_MAX));
}

// A disk is linked when this volume's registry path lies at or below the disk's, so a volume may
// link several disks. Only a removable volume takes its type from them, the last matching disk of
// a known type winning; other types leave it as it was.
void LogicalDeviceImpl::linkPhysicalDevices() {
  FPhysicalDeviceIdentifiers.clear();
  for (int i = 0; static_cast<uint32_t>(i) < static_cast<uint32_t>(FManager->getPhysicalDeviceCount());
       ++i) {
    PhysicalDevice* disk = FManager->getPhysicalDevice(i);
    std::string identifier = disk->getIdentifier();
    if (!isRegistryPathWithin(FIdentifier, identifier)) continue;
    FPhysicalDeviceIdentifiers.push_back(identifier);
    if (!FRemovable) continue;
    switch (disk->getDeviceType()) {
      case pdtFixedDisk: FDeviceType = ldtFixedDisk; break;
      case pdtRemovableDisk: FDeviceType = ldtRemovableDisk; break;
      case pdtCDDVD: FDeviceType = ldtCDDVD; break;
      case pdtFloppy: FDeviceType = ldtFloppy; break;
      default: break;
    }
  }
}

// When the open fails, openBlockReader may clear FReadAccess, after which every call returns
// resAccessDenied without opening.
EResultCode LogicalDeviceImpl::createBlockReader(Utils::BlockReader** reader) {
  NodeOpen failure;
  const EResultCode result = openBlockReader(*this, FReadAccess, reader, failure);
  if (failure.error != 0) LOG_THIS(Log::llDebug) << failure;
  return result;
}

// Volumes give no writer: every request returns resNotSupported.
EResultCode LogicalDeviceImpl::createBlockWriter(BlockWriter**) { return resNotSupported; }

// Scans the mount points of every volume the manager lists, this one included; a null or empty
// path is never on a device.
bool LogicalDeviceImpl::isFileOnDevice(const char* path) const {
  if (path == nullptr || *path == '\0') return false;
  std::string file = path;
  Files::normalizePath(file);
  // The volume holding the file is the one with the longest mount point
  // above it; a later one of equal length wins.
  const LogicalDevice* holder = nullptr;
  size_t longest = 0;
  for (int i = 0; static_cast<uint32_t>(i) < static_cast<uint32_t>(FManager->getLogicalDeviceCount());
       ++i) {
    const LogicalDevice* device = FManager->getLogicalDevice(i);
    for (int m = 0; m < device->getMountCount(); ++m) {
      std::string mountPoint = device->getMountPoint(m);
      if (!isPathOnMountPoint(file, mountPoint) || mountPoint.size() < longest) continue;
      longest = mountPoint.size();
      holder = device;
    }
  }
  if (holder == nullptr) {
    LOG_THIS(Log::llError) << "Could not find mount point for " << file;
    return true;
  }
  LOG_THIS(Log::llDebug) << file << " resides on device " << holder->getIdentifier();
  // Volumes are compared by identifier, their registry path, as text.
  return strcmp(holder->getIdentifier(), FIdentifier.c_str()) == 0;
}

// The unsigned cast turns a negative index into a huge one, so -1 also returns null.
const char* LogicalDeviceImpl::getMountPoint(int index) const {
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(getMountCount())) return nullptr;
  return FMountPoints[static_cast<size_t>(index)].c_str();
}

const char* LogicalDeviceImpl::getPhysicalDeviceIdentifier(int index) const {
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(getPhysicalDeviceCount())) return nullptr;
  return FPhysicalDeviceIdentifiers[static_cast<size_t>(index)].c_str();
}

}  // namespace OSX
}  // namespace Devices
