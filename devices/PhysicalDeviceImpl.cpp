/*
 * Describes one disk from a snapshot of its registry device entry. initialize reads the protocol
 * and device characteristics from the entry itself. It then finds the media client below the entry
 * and reads the node name, block geometry, removability and writability from that client's parent,
 * the whole medium. It ends with refresh, which probes read and write access on the node.
 * linkLogicalDevices must run after initialize and after the manager holds its volumes, because it
 * matches them by node path; isFileOnDevice then asks only the linked volumes.
 */
#include "PhysicalDeviceImpl.h"

#include <deque>
#include <fcntl.h>

#include "DeviceManagerImpl.h"
#include "DeviceNode.h"
#include "DeviceRules.h"
#include "LogicalDeviceImpl.h"
#include "Log.h"
#include "MacIORegistry.h"

namespace Devices {
namespace OSX {

namespace {

typedef std::map<std::string, MacIO::MacIOVariant> Properties;

const MacIO::MacIOVariant* find(const Properties& properties, const char* name) {
  auto found = properties.find(name);
  return found == properties.end() ? nullptr : &found->second;
}

// The shallowest media client below object, the first in child order among
// those at the same depth: the whole medium's client comes before those of
// its partitions.
MacIO::MacIOObject* findBSDClient(MacIO::MacIOObject* object) {
  // A breadth-first search from object itself, matching on the IOMatchCategory property rather
  // than the class name. object itself can match; initialize rejects that case because object has
  // no parent in the snapshot.
  std::deque<MacIO::MacIOObject*> queue(1, object);
  while (!queue.empty()) {
    MacIO::MacIOObject* current = queue.front();
    queue.pop_front();
    const MacIO::MacIOVariant* category = find(current->getProperties(), "IOMatchCategory");
    if (category && category->getString() == "IOMediaBSDClient") return current;
    for (int i = 0; i < current->getChildCount(); ++i) queue.push_back(current->getChild(i));
  }
  return nullptr;
}

// Names match exactly except for two prefixes: any text beginning with SCSI is SCSI, and any
// beginning with Virtual is loopback. A text shorter than a prefix never matches it.
EBusType busTypeOf(const std::string& interconnect) {
  if (interconnect == "ATA" || interconnect == "ATAPI") return btATAPI;
  if (interconnect == "USB") return btUSB;
  if (interconnect == "FireWire") return btFireWire;
  if (interconnect == "SATA") return btSATA;
  if (interconnect.compare(0, 4, "SCSI") == 0) return btSCSI;
  if (interconnect.compare(0, 7, "Virtual") == 0) return btLoopback;
  return btUnknown;
}

}  // namespace

PhysicalDeviceImpl::PhysicalDeviceImpl(DeviceManagerImpl* manager, MacIO::MacIOObject* object)
    : FManager(manager), FIOObject(object), FIdentifier(object ? object->getPath() : "") {
  reset();
}

PhysicalDeviceImpl::~PhysicalDeviceImpl() {
  delete FIOObject;
  reset();
}

// The defaults are the not-ready, read-only state with no access. A failed initialize therefore
// leaves the device not ready, though fields read before the failing step keep their values.
void PhysicalDeviceImpl::reset() {
  FDeviceType = pdtUnknown;
  FVendor.clear();
  FModel.clear();
  FHardwareSerial.clear();
  FRevision.clear();
  FMediaSerial.clear();
  FBusType = btUnknown;
  FLogicalDeviceIdentifiers.clear();
  FReadAccess = false;
  FWriteAccess = false;
  FReadOnly = true;
  FReady = false;
  FBlockSize = 0;
  FOptimalBlockCount = 0;
  FBlockCount = 0;
  FBSDName.clear();
  FUniquePath.clear();
  FDeviceNumber = 0;
  FDiskSequence = 0;
}

DeviceManager* PhysicalDeviceImpl::getDeviceManager() const { return FManager; }

int PhysicalDeviceImpl::initialize() {
  LOG_THIS(Log::llDebug) << Log::Key("FIOObject") << FIOObject;
  const Properties& properties = FIOObject->getProperties();

  // Required: Protocol Characteristics with its Physical Interconnect, and Device Characteristics
  // with its Product Name. Revision, vendor and serial are optional.
  const MacIO::MacIOVariant* protocol = find(properties, "Protocol Characteristics");
  if (!protocol) {
    LOG_THIS(Log::llDebug) << "No Protocol Characteristics property. " << Log::Key("FIOObject")
                           << FIOObject;
    return resInternalError;
  }
  const MacIO::MacIOVariant* interconnectValue = find(protocol->getMap(), "Physical Interconnect");
  if (!interconnectValue) {
    LOG_THIS(Log::llDebug) << "No Protocol Characteristics/Physical Interconnect property. "
                           << Log::Key("FIOObject") << FIOObject;
    return resInternalError;
  }
  std::string interconnect = interconnectValue->getString();

  const MacIO::MacIOVariant* characteristicsValue = find(properties, "Device Characteristics");
  if (!characteristicsValue) {
    LOG_THIS(Log::llDebug) << "No Device Characteristics property. " << Log::Key("FIOObject")
                           << FIOObject;
    return resInternalError;
  }
  const Properties& characteristics = characteristicsValue->getMap();
  // Optical when either feature dictionary is present; this matters only for removable media,
  // below.
  bool optical = find(characteristics, "CD Features") || find(characteristics, "DVD Features");

  const MacIO::MacIOVariant* product = find(characteristics, "Product Name");
  if (!product) {
    LOG_THIS(Log::llDebug) << "No Device Characteristics/Product Name property. "
                           << Log::Key("FIOObject") << FIOObject;
    return resInternalError;
  }
  FModel = product->getString();

  const MacIO::MacIOVariant* revision = find(characteristics, "Product Revision Level");
  if (!revision) {
    LOG_THIS(Log::llDebug) << "No Device Characteristics/Product Revision Level property. "
                           << Log::Key("FIOObject") << FIOObject;
    FRevision.clear();
  } else {
    FRevision = revision->getString();
  }

  if (const MacIO::MacIOVariant* vendor = find(characteristics, "Vendor Name"))
    FVendor = vendor->getString();
  if (const MacIO::MacIOVariant* serial = find(characteristics, "Serial Number"))
    FHardwareSerial = serial->getString();

  FBusType = busTypeOf(interconnect);
  // An unknown bus is only logged and is not an error.
  if (FBusType == btUnknown)
    LOG_THIS(Log::llDebug) << "Don't know the bus type for interconnect '" << interconnect << "'. "
                           << Log::Key("FIOObject") << FIOObject;

  MacIO::MacIOObject* client = findBSDClient(FIOObject);
  // A client that is the snapshot's root is the device entry itself and has no medium above it in
  // the snapshot, so it counts as not found.
  if (!client || client->isRoot()) {
    LOG_THIS(Log::llDebug) << "Can't find an IOMediaBSDClient child. " << Log::Key("FIOObject")
                           << FIOObject;
    return resInternalError;
  }
  MacIO::MacIOObject* media = client->getParent();
  const Properties& mediaProperties = media->getProperties();

  const MacIO::MacIOVariant* bsdName = find(mediaProperties, "BSD Name");
  if (!bsdName) {
    LOG_THIS(Log::llDebug) << "Can't find a BSD Name property. " << Log::Key("FIOObject")
                           << FIOObject << Log::Key("BSDClient") << media;
    return resInternalError;
  }
  FBSDName = bsdName->getString();

  const MacIO::MacIOVariant* blockSize = find(mediaProperties, "Preferred Block Size");
  if (!blockSize) {
    LOG_THIS(Log::llDebug) << "Can't find a Preferred Block Size property. "
                           << Log::Key("FIOObject") << FIOObject << Log::Key("BSDClient") << media;
    return resInternalError;
  }
  FBlockSize = static_cast<uint32_t>(blockSize->getInt());
  // This zero check also guards the division into Size below.
  if (FBlockSize == 0) {
    LOG_THIS(Log::llDebug) << "Block Size is 0. " << Log::Key("FIOObject") << FIOObject
                           << Log::Key("BSDClient") << media;
    return resInternalError;
  }

  const MacIO::MacIOVariant* size = find(mediaProperties, "Size");
  if (!size) {
    LOG_THIS(Log::llDebug) << "Can't find a Size property. " << Log::Key("FIOObject") << FIOObject
                           << Log::Key("BSDClient") << media;
    return resInternalError;
  }
  // Integer division drops a partial block: a Size of 1000000 with 512-byte blocks gives 1953
  // blocks, leaving 64 bytes unused.
  FBlockCount = static_cast<uint64_t>(size->getInt() / static_cast<int64_t>(FBlockSize));

  const MacIO::MacIOVariant* removable = find(mediaProperties, "Removable");
  if (!removable) {
    LOG_THIS(Log::llDebug) << "Can't find a Removable property. " << Log::Key("FIOObject")
                           << FIOObject << Log::Key("BSDClient") << media;
    return resInternalError;
  }

  const MacIO::MacIOVariant* whole = find(mediaProperties, "Whole");
  if (!whole) {
    LOG_THIS(Log::llDebug) << "Can't find a Whole property. " << Log::Key("FIOObject") << FIOObject
                           << Log::Key("BSDClient") << media;
    return resInternalError;
  }
  // The client found must belong to the whole medium, not to a partition's medium.
  if (!whole->getBool()) {
    LOG_THIS(Log::llDebug) << "Whole property isn't true. " << Log::Key("FIOObject") << FIOObject
                           << Log::Key("BSDClient") << media;
    return resInternalError;
  }

  const MacIO::MacIOVariant* writable = find(mediaProperties, "Writable");
  if (!writable) {
    LOG_THIS(Log::llDebug) << "Can't find a Writable property. " << Log::Key("FIOObject")
                           << FIOObject << Log::Key("BSDClient") << media;
    return resInternalError;
  }

  // Kernels that number no disks leave it out.
  const MacIO::MacIOVariant* sequence = find(mediaProperties, "Disk Sequence");
  // A missing, zero or negative value gives 0.
  FDiskSequence =
      sequence && sequence->getInt() > 0 ? static_cast<uint64_t>(sequence->getInt()) : 0;

  // Set only after every required property was found; every early return leaves it false.
  FReady = true;
  FReadOnly = !writable->getBool();
  FUniquePath = FManager->getDevicePath(FBSDName);
  std::string node;
  dev_t number = 0;
  // The number is kept only when the node found for the medium is the same path as FUniquePath;
  // otherwise it stays 0 from reset.
  if (LogicalDeviceImpl::findNode(*FManager, *media, node, number) && node == FUniquePath) FDeviceNumber = number;
  // Non-removable media are fixed disks even when optical.
  if (!removable->getBool())
    FDeviceType = pdtFixedDisk;
  else
    FDeviceType = optical ? pdtCDDVD : pdtRemovableDisk;

  refresh();
  return resOK;
}

int PhysicalDeviceImpl::update(MacIO::MacIOObject* object) {
  // Size is compared in bytes, so a change of block size alone with the same capacity is not
  // logged: 512 × 2000 and 4096 × 250 both give 1024000.
  const uint64_t bytes = static_cast<uint64_t>(FBlockSize) * FBlockCount;
  const uint64_t sequence = FDiskSequence;
  delete FIOObject;
  FIOObject = object;
  // reset also clears the linked volume identifiers, so linkLogicalDevices must run again after an
  // update.
  reset();
  const int result = initialize();
  if (result == resOK &&
      (bytes != static_cast<uint64_t>(FBlockSize) * FBlockCount || sequence != FDiskSequence)) {
    LOG_THIS(Log::llDebug) << FBSDName << " changed: " << bytes << " bytes, disk sequence "
                           << sequence << " before; " << static_cast<uint64_t>(FBlockSize) * FBlockCount
                           << " bytes, disk sequence " << FDiskSequence << " now";
  }
  // The size comparison only logs; the result is initialize's.
  return result;
}

void PhysicalDeviceImpl::linkLogicalDevices() {
  // Cleared first so that repeated calls do not duplicate identifiers.
  FLogicalDeviceIdentifiers.clear();
  for (int i = 0; static_cast<uint32_t>(i) < static_cast<uint32_t>(FManager->getLogicalDeviceCount());
       ++i) {
    LogicalDevice* volume = FManager->getLogicalDevice(i);
    // Kernel partition names, not a text prefix: loop1 must not claim loop10p1.
    if (isNodeOfDisk(volume->getUniquePath(), FUniquePath))
      FLogicalDeviceIdentifiers.push_back(volume->getIdentifier());
  }
}

void PhysicalDeviceImpl::refresh() {
  // Read and write access are probed separately, read-only and then read-write, and each probe is
  // logged.
  const NodeOpen readProbe = probeNodeAccess(FUniquePath, O_RDONLY, FReadAccess);
  LOG_THIS(Log::llDebug) << readProbe;
  const NodeOpen writeProbe = probeNodeAccess(FUniquePath, O_RDWR, FWriteAccess);
  LOG_THIS(Log::llDebug) << writeProbe;
}

EResultCode PhysicalDeviceImpl::createBlockReader(Utils::BlockReader** reader) {
  NodeOpen failure;
  const EResultCode result = openBlockReader(*this, FReadAccess, reader, failure);
  // A failure is logged only when it carries an error number.
  if (failure.error != 0) LOG_THIS(Log::llDebug) << failure;
  return result;
}

// Block writers are not created for a physical device; callers get resNotSupported.
EResultCode PhysicalDeviceImpl::createBlockWriter(BlockWriter**) { return resNotSupported; }

bool PhysicalDeviceImpl::isFileOnDevice(const char* path) const {
  // Each identifier is looked up again, and a volume the manager no longer knows is skipped.
  for (const std::string& identifier : FLogicalDeviceIdentifiers) {
    LogicalDevice* volume = FManager->findLogicalDevice(identifier.c_str());
    if (volume && volume->isFileOnDevice(path)) return true;
  }
  return false;
}

const char* PhysicalDeviceImpl::getLogicalDeviceIdentifier(int index) const {
  // The unsigned comparison also rejects negative indexes: -1 becomes 4294967295.
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(getLogicalDeviceCount())) return nullptr;
  return FLogicalDeviceIdentifiers[static_cast<size_t>(index)].c_str();
}

// 0 without a snapshot; otherwise the ids the snapshot took from its nearest ancestor that names
// them.
uint16_t PhysicalDeviceImpl::getUSBVID() const { return FIOObject ? FIOObject->getUSBVID() : 0; }

uint16_t PhysicalDeviceImpl::getUSBPID() const { return FIOObject ? FIOObject->getUSBPID() : 0; }

}  // namespace OSX
}  // namespace Devices
