/*
 * Builds registry entries for the block devices of a sysfs tree from the attribute files the
 * kernel exposes. loadBlockRegistry resolves the root, lists <root>/block in name order and hands
 * each name to one Loader. For each disk, Loader reads attributes through small parsers that treat
 * anything unreadable or malformed as absent. It then adds a chain of entries, each under the one
 * returned before it: device, driver, whole medium and client, then a partition scheme and a
 * medium with its client for each partition. FUSBEntries lives as long as the Loader, so disks
 * behind the same USB device get one shared parent entry. getBlockDeviceName reads a device
 * number's kernel name from its uevent file.
 */
#include "BlockRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "StringUtils.h"

namespace Platform {

namespace {

namespace fs = std::filesystem;

// Reads the whole file, bytes and all, and returns false only when it cannot be opened; an empty
// file gives true with an empty value.
bool readAttribute(const std::string& path, std::string& value) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  value = text.str();
  return true;
}

// sysfs pads some texts (SCSI vendor and model) with blanks and ends every
// attribute with a line feed.
std::string readText(const std::string& path) {
  std::string value;
  return readAttribute(path, value) ? Utils::trim(value, std::string(" \t\r\n")) : std::string();
}

bool isFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Takes only ASCII digits, with no sign, blank or line feed, so callers trim first. The check
// before each step stops result*10+digit from wrapping: for "18446744073709551616", at the last
// digit result is 1844674407370955161, which is greater than (max-6)/10 = 1844674407370955160, so
// it returns false.
bool parseDecimal(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (result > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

// Takes up to eight hex digits of either case, with no "0x"; the cap keeps result within 32 bits,
// so it needs no overflow check. For example, "00ff" gives 255.
bool parseHex(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 8) return false;
  uint64_t result = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    result = result * 16 + digit;
  }
  value = result;
  return true;
}

// The registry's readers take texts as ASCII only; a text that is empty or
// holds anything else is treated as absent.
bool isPlainText(const std::string& text) {
  // Rejects every byte outside 0x20..0x7e, including tab, line feed and any non-ASCII byte.
  if (text.empty()) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
  return true;
}

// Each "KEY=value" line is split at its first '='. A line without '=' is skipped, a repeated key
// keeps its last value, and a missing file gives an empty map.
std::map<std::string, std::string> readUevent(const std::string& folder) {
  std::map<std::string, std::string> values;
  std::string content;
  if (!readAttribute(folder + "/uevent", content)) return values;
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// Returns the text after the last slash; a path with no slash comes back whole, because npos+1
// wraps to 0.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Returns an empty string for a path with no slash, which ends the upward walks in Loader.
std::string parentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// realpath resolves every link and "..", so its result can be compared with the root as plain
// text; a path that cannot be resolved gives an empty string.
std::string canonical(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return std::string();
  std::string result = resolved;
  free(resolved);
  return result;
}

// prefix followed by one or more digits and nothing else: "usb2", "ata1", "host0".
bool isNumbered(const std::string& component, const std::string& prefix) {
  // The size test makes a bare prefix fail. "usb2" passes, while "usb" and "usb2-1" fail, the last
  // because of its hyphen.
  if (component.size() <= prefix.size() || component.compare(0, prefix.size(), prefix) != 0)
    return false;
  return std::all_of(component.begin() + static_cast<long>(prefix.size()), component.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The interconnect as the disk's place in the device tree shows it. A USB
// bridge also has a SCSI host, and native NVMe multipath lives under
// /devices/virtual, so the more specific buses are tested first.
std::string interconnectOf(const std::string& relativePath) {
  // Empty components from leading or doubled slashes are dropped. For example, a path holding both
  // "usb2" and "host6" is USB, because that test runs first.
  std::vector<std::string> components;
  std::istringstream parts(relativePath);
  std::string part;
  while (std::getline(parts, part, '/'))
    if (!part.empty()) components.push_back(part);
  auto any = [&components](auto test) {
    return std::any_of(components.begin(), components.end(), test);
  };
  if (any([](const std::string& c) { return isNumbered(c, "usb"); })) return "USB";
  if (any([](const std::string& c) { return isNumbered(c, "ata"); })) return "SATA";
  // Unlike the numbered tests, this matches any component that starts with nvme, such as "nvme0"
  // or "nvme0n1".
  if (any([](const std::string& c) { return c.compare(0, 4, "nvme") == 0; })) return "PCI-Express";
  if (any([](const std::string& c) { return isNumbered(c, "fw"); })) return "FireWire";
  // This test looks at the whole path's start and runs after the bus tests, so a virtual NVMe
  // multipath disk has already matched PCI-Express.
  if (relativePath.compare(0, 17, "/devices/virtual/") == 0) return "Virtual Interface";
  if (any([](const std::string& c) { return isNumbered(c, "host"); })) return "SCSI";
  // No match gives empty text, which deviceProperties still stores as the interconnect.
  return "";
}

// Sets key only when the attribute reads as a decimal that fits int64; otherwise the property is
// left out.
void setNumber(RegistryValue& properties, const char* key, const std::string& path) {
  uint64_t value;
  if (parseDecimal(readText(path), value) &&
      value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    properties.set(key, RegistryValue::integer(static_cast<int64_t>(value)));
}

// A 0/1 attribute; anything else leaves the property out.
bool readFlag(const std::string& path, bool& flag) {
  std::string text = readText(path);
  if (text != "0" && text != "1") return false;
  flag = text == "1";
  return true;
}

// Holds the canonical root, empty for "/", from which every entry path is made relative, plus the
// registry it adds to. FUSBEntries maps relative USB folder paths to entries already made, so one
// Loader must serve every disk of a load.
class Loader {
 public:
  Loader(const std::string& root, Registry& registry) : FRoot(root), FRegistry(registry) {}

  void addDisk(const std::string& name);

 private:
  // Assumes the path starts with FRoot, which addDisk checks before any call. With FRoot empty,
  // the path comes back unchanged.
  std::string relative(const std::string& path) const { return path.substr(FRoot.size()); }
  RegistryEntry usbParent(const std::string& diskFolder);
  std::string serialNumberOf(const std::string& diskFolder) const;
  RegistryValue deviceProperties(const std::string& diskFolder,
                                 const std::string& productName) const;
  RegistryValue mediaProperties(const std::string& folder, const std::string& diskFolder,
                                bool whole, bool leaf) const;
  void addClient(RegistryEntry media, const std::string& mediaPath);

  std::string FRoot;
  Registry& FRegistry;
  std::map<std::string, RegistryEntry> FUSBEntries;
};

// Walks up from the disk's parent and stops before reaching the root. The nearest folder holding
// both id files is taken, and its entry is made once and then reused. Ids that fail parseHex leave
// their property out but still make the entry. 0, the same parent value passed for a USB entry
// itself, means no USB parent.
RegistryEntry Loader::usbParent(const std::string& diskFolder) {
  for (std::string folder = parentFolder(diskFolder); folder.size() > FRoot.size();
       folder = parentFolder(folder)) {
    if (!isFile(folder + "/idVendor") || !isFile(folder + "/idProduct")) continue;
    std::string path = relative(folder);
    auto known = FUSBEntries.find(path);
    if (known != FUSBEntries.end()) return known->second;
    RegistryValue properties;
    uint64_t id;
    if (parseHex(readText(folder + "/idVendor"), id))
      properties.set("idVendor", RegistryValue::integer(static_cast<int64_t>(id)));
    if (parseHex(readText(folder + "/idProduct"), id))
      properties.set("idProduct", RegistryValue::integer(static_cast<int64_t>(id)));
    RegistryEntry entry = FRegistry.addEntry(0, "USBDevice", baseName(folder), path, properties);
    FUSBEntries[path] = entry;
    return entry;
  }
  return 0;
}

// Where the kernel shows it: an NVMe or MMC device's own attribute, a
// virtio disk's, a SCSI disk's unit serial number page, a USB device's.
std::string Loader::serialNumberOf(const std::string& diskFolder) const {
  for (const char* attribute : {"/device/serial", "/serial"}) {
    std::string serial = readText(diskFolder + attribute);
    if (isPlainText(serial)) return serial;
  }
  // The page: a four-byte header whose last two bytes give the length.
  std::string page;
  // The size test asks for the header plus at least one byte. The length is big-endian in bytes 2
  // and 3: 0x00,0x0c gives 12. min limits it to the bytes actually read, in case the header claims
  // more.
  if (readAttribute(diskFolder + "/device/vpd_pg80", page) && page.size() > 4) {
    const size_t length =
        (static_cast<size_t>(static_cast<unsigned char>(page[2])) << 8) |
        static_cast<unsigned char>(page[3]);
    std::string serial =
        Utils::trim(page.substr(4, std::min(length, page.size() - 4)), std::string(" \t\r\n"));
    if (isPlainText(serial)) return serial;
  }
  // Only the nearest ancestor with idVendor counts; if its serial is not plain text, the result is
  // empty and no higher folder is tried.
  for (std::string folder = parentFolder(diskFolder); folder.size() > FRoot.size();
       folder = parentFolder(folder)) {
    if (!isFile(folder + "/idVendor")) continue;
    std::string serial = readText(folder + "/serial");
    return isPlainText(serial) ? serial : std::string();
  }
  return "";
}

// The product name is always set, and the other characteristics only when they read as plain text.
// The revision comes from the first of rev and firmware_rev that qualifies.
RegistryValue Loader::deviceProperties(const std::string& diskFolder,
                                       const std::string& productName) const {
  RegistryValue characteristics;
  std::string vendor = readText(diskFolder + "/device/vendor");
  if (isPlainText(vendor)) characteristics.set("Vendor Name", RegistryValue::text(vendor));
  characteristics.set("Product Name", RegistryValue::text(productName));
  std::string serial = serialNumberOf(diskFolder);
  if (!serial.empty()) characteristics.set("Serial Number", RegistryValue::text(serial));
  for (const char* attribute : {"/device/rev", "/device/firmware_rev"}) {
    std::string revision = readText(diskFolder + attribute);
    if (isPlainText(revision)) {
      characteristics.set("Product Revision Level", RegistryValue::text(revision));
      break;
    }
  }
  // SCSI peripheral type 5: a CD or DVD drive.
  if (readText(diskFolder + "/device/type") == "5")
    characteristics.set("CD Features", RegistryValue::boolean(true));

  RegistryValue protocol;
  protocol.set("Physical Interconnect", RegistryValue::text(interconnectOf(relative(diskFolder))));

  RegistryValue properties;
  properties.set("Device Characteristics", characteristics);
  properties.set("Protocol Characteristics", protocol);
  return properties;
}

// folder is the medium's own folder, the disk's or a partition's. diskFolder supplies what only
// the disk has: block size, removable, diskseq, and ro as a fallback.
RegistryValue Loader::mediaProperties(const std::string& folder, const std::string& diskFolder,
                                      bool whole, bool leaf) const {
  RegistryValue properties;
  std::map<std::string, std::string> uevent = readUevent(folder);
  auto devName = uevent.find("DEVNAME");
  if (devName != uevent.end() && !devName->second.empty())
    properties.set("BSD Name", RegistryValue::text(devName->second));
  // The node's device number, for a reader to check that the node it opens
  // is this medium.
  const std::pair<const char*, const char*> numbers[] = {{"MAJOR", "BSD Major"},
                                                         {"MINOR", "BSD Minor"}};
  // Numbers above 32 bits are dropped, like ones that do not parse.
  for (const auto& entry : numbers) {
    auto found = uevent.find(entry.first);
    uint64_t number;
    if (found != uevent.end() && parseDecimal(found->second, number) && number <= 0xffffffffu)
      properties.set(entry.second, RegistryValue::integer(static_cast<int64_t>(number)));
  }

  // The kernel counts every size in 512-byte sectors, whatever the block size.
  uint64_t sectors;
  // The bound keeps sectors*512 within int64, at most 18014398509481983 sectors; 2048 sectors give
  // a Size of 1048576.
  if (parseDecimal(readText(folder + "/size"), sectors) &&
      sectors <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 512)
    properties.set("Size", RegistryValue::integer(static_cast<int64_t>(sectors * 512)));
  // Where the medium starts on its disk, in bytes: a partition table
  // written anew may move a partition and keep its size.
  if (whole) {
    properties.set("Base", RegistryValue::integer(0));
  } else if (parseDecimal(readText(folder + "/start"), sectors) &&
             sectors <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 512) {
    properties.set("Base", RegistryValue::integer(static_cast<int64_t>(sectors * 512)));
  }
  setNumber(properties, "Preferred Block Size", diskFolder + "/queue/logical_block_size");

  bool flag;
  // The medium's own ro decides; only when it is missing or not 0/1 does the disk's ro decide.
  // Writable is the inverse of that flag.
  if (readFlag(folder + "/ro", flag) || readFlag(diskFolder + "/ro", flag))
    properties.set("Writable", RegistryValue::boolean(!flag));
  if (readFlag(diskFolder + "/removable", flag))
    properties.set("Removable", RegistryValue::boolean(flag));
  properties.set("Whole", RegistryValue::boolean(whole));
  properties.set("Leaf", RegistryValue::boolean(leaf));
  // Lets a writer check that the node still names the disk it was shown.
  setNumber(properties, "Disk Sequence", diskFolder + "/diskseq");
  return properties;
}

void Loader::addClient(RegistryEntry media, const std::string& mediaPath) {
  RegistryValue properties;
  properties.set("IOMatchCategory", RegistryValue::text("IOMediaBSDClient"));
  // The client's path extends its medium's path, so each client has its own identity.
  FRegistry.addEntry(media, "IOMediaBSDClient", "client", mediaPath + "/client", properties);
}

void Loader::addDisk(const std::string& name) {
  // The entries of <root>/block are links, and canonical resolves each to the device's real
  // folder.
  std::string folder = canonical(FRoot + "/block/" + name);
  // A link leading out of the tree is not part of this system.
  if (folder.size() <= FRoot.size() || folder.compare(0, FRoot.size() + 1, FRoot + "/") != 0)
    return;
  // No medium (an empty card reader, an unattached loop device): nothing to list.
  uint64_t sectors;
  // Only a size read as exactly 0 skips the disk; a size that cannot be read keeps it.
  if (parseDecimal(readText(folder + "/size"), sectors) && sectors == 0) return;

  struct Partition {
    uint64_t number;
    std::string name;
  };
  std::vector<Partition> partitions;
  std::error_code error;
  // An error ends the listing quietly and keeps the partitions found so far. Only real subfolders
  // with a regular "partition" file count.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_directory(error) || it->is_symlink(error)) continue;
    std::string child = it->path().string();
    if (!isFile(child + "/partition")) continue;
    uint64_t number = 0;
    // An unreadable number leaves 0, which sorts that partition first.
    parseDecimal(readText(child + "/partition"), number);
    partitions.push_back(Partition{number, baseName(child)});
  }
  // A partition numbered 10 sorts after one numbered 2, which name order alone would reverse;
  // equal numbers fall back to name order.
  std::sort(partitions.begin(), partitions.end(), [](const Partition& a, const Partition& b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });

  // The name shown for the disk: its model, an MMC card's name, a mapped
  // device's name, or at least the kernel's name.
  std::string productName = name;
  // The first attribute that reads as plain text wins; otherwise the kernel's name stays.
  for (const char* attribute : {"/device/model", "/device/name", "/dm/name"}) {
    std::string text = readText(folder + attribute);
    if (isPlainText(text)) {
      productName = text;
      break;
    }
  }

  std::string devicePath = relative(folder);
  // Each addEntry takes the entry returned by the one before as its parent, so this order of calls
  // is required.
  RegistryEntry device = FRegistry.addEntry(usbParent(folder), "BlockStorageDevice", name,
                                            devicePath, deviceProperties(folder, productName));
  std::string driverPath = devicePath + "/driver";
  RegistryEntry driver =
      FRegistry.addEntry(device, "BlockStorageDriver", "driver", driverPath, RegistryValue());
  std::string mediaPath = driverPath + "/media";
  RegistryEntry media = FRegistry.addEntry(driver, "Media", productName, mediaPath,
                                           mediaProperties(folder, folder, true, partitions.empty()));
  addClient(media, mediaPath);
  if (partitions.empty()) return;

  std::string schemePath = mediaPath + "/partitions";
  RegistryEntry scheme =
      FRegistry.addEntry(media, "PartitionScheme", "partitions", schemePath, RegistryValue());
  for (const Partition& partition : partitions) {
    std::string partitionFolder = folder + "/" + partition.name;
    std::map<std::string, std::string> uevent = readUevent(partitionFolder);
    // A partition's own name from its table, when it has one.
    std::string label = partition.name;
    auto partName = uevent.find("PARTNAME");
    if (partName != uevent.end() && isPlainText(partName->second)) label = partName->second;
    // Partition paths use the kernel name, not the label, so partitions with the same PARTNAME
    // still get distinct paths.
    std::string partitionPath = schemePath + "/" + partition.name;
    RegistryEntry partitionMedia =
        FRegistry.addEntry(scheme, "Media", label, partitionPath,
                           mediaProperties(partitionFolder, folder, false, true));
    addClient(partitionMedia, partitionPath);
  }
}

}  // namespace

// A root that cannot be resolved returns false. A listing error also returns false before the
// Loader exists, so nothing is added. Sorting the names makes each load add entries in the same
// order.
bool loadBlockRegistry(const std::string& sysRoot, Registry& registry) {
  std::string root = canonical(sysRoot);
  if (root.empty()) return false;
  // An empty root lets the paths join as "/block" rather than "//block".
  if (root == "/") root.clear();
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(root + "/block", error), end; !error && it != end;
       it.increment(error))
    names.push_back(it->path().filename().string());
  if (error) return false;
  std::sort(names.begin(), names.end());
  Loader loader(root, registry);
  for (const std::string& name : names) loader.addDisk(name);
  return true;
}

// sysRoot is used as given, not resolved. A missing node or a uevent without DEVNAME gives an
// empty name.
std::string getBlockDeviceName(const std::string& sysRoot, unsigned major, unsigned minor) {
  std::string folder =
      sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::map<std::string, std::string> uevent = readUevent(folder);
  auto devName = uevent.find("DEVNAME");
  return devName == uevent.end() ? std::string() : devName->second;
}

}  // namespace Platform
