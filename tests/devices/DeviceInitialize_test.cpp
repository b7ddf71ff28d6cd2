/*
 * Checks that OSX physical and logical device objects initialize from a hand-built IO registry
 * snapshot. The helpers build property dictionaries with one chosen key left out. They then
 * assemble a device, driver, media and BSD client chain and wrap either the device entry or the
 * medium entry. Each test builds a device against the shared manager, calls initialize, and
 * compares the result code, getters and last captured log message. Most tests walk a table of
 * cases, with SCOPED_TRACE naming the case that failed.
 */
#include <gtest/gtest.h>

#include "../src/FileTestSupport.h"
#include "../src/LogCapture.h"
#include "DeviceManagerImpl.h"
#include "FileSystems.h"
#include "LogicalDeviceImpl.h"
#include "MacIORegistry.h"
#include "PhysicalDeviceImpl.h"

using namespace Devices;
using Devices::OSX::DeviceManagerImpl;
using Devices::OSX::LogicalDeviceImpl;
using Devices::OSX::PhysicalDeviceImpl;
using Platform::Registry;
using Platform::RegistryEntry;
using Platform::RegistryValue;

namespace {

// Copies the pairs into one dictionary, skipping any pair whose key equals without, so a single
// call can drop one property to test its absence.
RegistryValue withEntries(std::initializer_list<std::pair<const char*, RegistryValue>> entries,
                          const char* without = "") {
  RegistryValue result;
  for (const auto& entry : entries)
    if (std::string(entry.first) != without) result.set(entry.first, entry.second);
  return result;
}

// Medium defaults: with Size 1000 and a 512-byte block size, a disk reports 1000 / 512 = 1 block,
// and Writable false makes it read-only.
RegistryValue media(const char* without = "", int64_t blockSize = 512, bool whole = true,
                    bool removable = false) {
  return withEntries({{"BSD Name", RegistryValue::text("sdx")},
                      {"Preferred Block Size", RegistryValue::integer(blockSize)},
                      {"Size", RegistryValue::integer(1000)},
                      {"Removable", RegistryValue::boolean(removable)},
                      {"Whole", RegistryValue::boolean(whole)},
                      {"Writable", RegistryValue::boolean(false)},
                      {"Leaf", RegistryValue::boolean(true)}},
                     without);
}

// The same without name is passed to all three dictionaries, so it removes a key at whichever
// level holds it. For example, "Physical Interconnect" leaves an empty Protocol Characteristics
// rather than none.
RegistryValue device(const char* interconnect, const char* without = "",
                     const char* feature = "") {
  RegistryValue characteristics = withEntries({{"Product Name", RegistryValue::text("Disk")},
                                               {"Product Revision Level", RegistryValue::text("1")},
                                               {"Vendor Name", RegistryValue::text("V")}},
                                              without);
  // An optional feature key (such as "CD Features") is added with value 1 only when a name is
  // given.
  if (*feature) characteristics.set(feature, RegistryValue::integer(1));
  RegistryValue protocol =
      withEntries({{"Physical Interconnect", RegistryValue::text(interconnect)}}, without);
  return withEntries({{"Device Characteristics", characteristics},
                      {"Protocol Characteristics", protocol}},
                     without);
}

class DeviceInitialize : public ::testing::Test {
 protected:
  // The manager's paths come from folder, which is only usable here because folder is declared
  // before manager.
  DeviceInitialize()
      : manager(QIV_FIXTURES "/sysfs", folder.path("dev"),
                std::make_unique<Platform::MountedFileSystems>(folder.path("none"))) {}

  // device -> driver -> media -> client, as a snapshot of the device entry
  // (physical) or of the medium (logical).
  MacIO::MacIOObject* snapshot(const RegistryValue& deviceProperties,
                               const RegistryValue& mediaProperties, bool ofMedia) {
    Registry registry;
    RegistryEntry disk = registry.addEntry(0, "BlockStorageDevice", "sdx", "/d", deviceProperties);
    RegistryEntry driver = registry.addEntry(disk, "BlockStorageDriver", "driver", "/d/driver", RegistryValue());
    RegistryEntry medium = registry.addEntry(driver, "Media", "Label", "/d/driver/media", mediaProperties);
    // The medium gets an IOMediaBSDClient child tagged with that match category, completing the
    // chain the device code walks.
    registry.addEntry(medium, "IOMediaBSDClient", "client", "/d/driver/media/client",
                      RegistryValue().set("IOMatchCategory", RegistryValue::text("IOMediaBSDClient")));
    return new MacIO::MacIOObject(registry, ofMedia ? medium : disk);
  }

  // The message of the last line the device wrote, up to its named values.
  static std::string lastMessage(const LogTest::ScopedLogCapture& capture) {
    auto records = capture.records();
    if (records.empty()) return "";
    std::string message = records.back().message;
    // If the marker is absent, find returns npos and substr keeps the whole message.
    return message.substr(0, message.find("FIOObject="));
  }

  TempFolder folder;
  DeviceManagerImpl manager;
};

}  // namespace

// Interconnect names are matched exactly and case-sensitively: "usb" and "eSATA" fall to
// btUnknown. Only unknown buses must log the warning, and initialize still succeeds.
TEST_F(DeviceInitialize, BusTypeFollowsTheInterconnect) {
  const struct {
    const char* interconnect;
    EBusType bus;
  } cases[] = {
      {"ATA", btATAPI},         {"ATAPI", btATAPI},         {"USB", btUSB},
      {"usb", btUnknown},       {"FireWire", btFireWire},   {"SATA", btSATA},
      {"eSATA", btUnknown},     {"SCSI", btSCSI},           {"SCSI Parallel", btSCSI},
      {"Virtual Interface", btLoopback}, {"PCI-Express", btUnknown}, {"", btUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interconnect);
    LogTest::ScopedLogCapture capture;
    PhysicalDeviceImpl disk(&manager, snapshot(device(c.interconnect), media(), false));
    EXPECT_EQ(disk.initialize(), resOK);
    EXPECT_EQ(disk.getBusType(), c.bus);
    bool logged = false;
    for (const auto& record : capture.records())
      logged |= record.message.find("Don't know the bus type for interconnect '" +
                                    std::string(c.interconnect) + "'. ") == 0;
    EXPECT_EQ(logged, c.bus == btUnknown);
  }
}

// Each case drops one property. The disk fails with resInternalError and is not ready, except when
// the product revision is missing, which is tolerated.
TEST_F(DeviceInitialize, DiskNeedsItsPropertiesAndAWholeMediumWithABlockSize) {
  const struct {
    RegistryValue device, media;
    int result;
    const char* message;
  } cases[] = {
      {device("SATA", "Protocol Characteristics"), media(), resInternalError,
       "No Protocol Characteristics property. "},
      {device("SATA", "Physical Interconnect"), media(), resInternalError,
       "No Protocol Characteristics/Physical Interconnect property. "},
      {device("SATA", "Device Characteristics"), media(), resInternalError,
       "No Device Characteristics property. "},
      {device("SATA", "Product Name"), media(), resInternalError,
       "No Device Characteristics/Product Name property. "},
      {device("SATA", "Product Revision Level"), media(), resOK, ""},
      {device("SATA"), media("BSD Name"), resInternalError, "Can't find a BSD Name property. "},
      {device("SATA"), media("Preferred Block Size"), resInternalError,
       "Can't find a Preferred Block Size property. "},
      {device("SATA"), media("Size", 0), resInternalError, "Block Size is 0. "},
      {device("SATA"), media("Size"), resInternalError, "Can't find a Size property. "},
      {device("SATA"), media("Removable"), resInternalError, "Can't find a Removable property. "},
      {device("SATA"), media("Whole"), resInternalError, "Can't find a Whole property. "},
      {device("SATA"), media("", 512, false), resInternalError, "Whole property isn't true. "},
      {device("SATA"), media("Writable"), resInternalError, "Can't find a Writable property. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    LogTest::ScopedLogCapture capture;
    PhysicalDeviceImpl disk(&manager, snapshot(c.device, c.media, false));
    EXPECT_EQ(disk.initialize(), c.result);
    EXPECT_EQ(disk.isReady(), c.result == resOK);
    // Messages are only compared on failure; a successful case may log nothing.
    if (c.result != resOK) {
      EXPECT_EQ(lastMessage(capture), c.message);
    }
  }
  // Without a revision the disk is still listed, with an empty one.
  PhysicalDeviceImpl disk(&manager, snapshot(device("SATA", "Product Revision Level"), media(), false));
  ASSERT_EQ(disk.initialize(), resOK);
  EXPECT_STREQ(disk.getHardwareRevision(), "");
  EXPECT_EQ(disk.getBlockCount(), 1u);  // 1000 bytes in 512-byte blocks
  EXPECT_TRUE(disk.isReadOnly());
}

// The CD features on a non-removable disk still give pdtFixedDisk, so optical features only count
// for removable media. Removable without them gives pdtRemovableDisk.
TEST_F(DeviceInitialize, DiskTypeFromRemovableAndOpticalFeatures) {
  const struct {
    bool removable;
    const char* feature;
    EPhysicalDeviceType type;
  } cases[] = {
      {false, "CD Features", pdtFixedDisk},
      {true, "DVD Features", pdtCDDVD},
      {true, "CD Features", pdtCDDVD},
      {true, "", pdtRemovableDisk},
  };
  for (const auto& c : cases) {
    PhysicalDeviceImpl disk(&manager,
                            snapshot(device("USB", "", c.feature), media("", 512, true, c.removable), false));
    ASSERT_EQ(disk.initialize(), resOK);
    EXPECT_EQ(disk.getDeviceType(), c.type) << c.feature;
  }
}

TEST_F(DeviceInitialize, VolumeNeedsItsMediumsProperties) {
  // A volume reports a missing property as "No X property." rather than the disk's wording, and
  // Whole is not among the properties it requires.
  for (const char* missing : {"BSD Name", "Preferred Block Size", "Writable", "Size", "Removable"}) {
    LogTest::ScopedLogCapture capture;
    LogicalDeviceImpl volume(&manager, snapshot(RegistryValue(), media(missing), true));
    EXPECT_EQ(volume.initialize(), resInternalError);
    EXPECT_EQ(lastMessage(capture), "No " + std::string(missing) + " property. ");
  }
  // Not mounted: the medium's geometry. A whole disk's medium is named
  // after the disk's model: the volume goes by its node's name instead.
  LogicalDeviceImpl volume(&manager, snapshot(RegistryValue(), media("", 0), true));
  ASSERT_EQ(volume.initialize(), resOK);
  EXPECT_EQ(volume.getBlockSize(), 0u);
  EXPECT_EQ(volume.getBlockCount(), 0u);
  EXPECT_STREQ(volume.getVolumeLabel(), "sdx");
  EXPECT_FALSE(volume.isFormatted());
  EXPECT_TRUE(volume.isReadOnly());
  EXPECT_EQ(volume.getDeviceType(), ldtFixedDisk);
  // The snapshot wraps the medium directly, so the volume is linked to no physical device.
  EXPECT_EQ(volume.getPhysicalDeviceCount(), 0);
}
