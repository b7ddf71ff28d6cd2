/*
 * Builds owned snapshots of registry entries and picks out the media that stand for volumes and
 * for disks. A MacIOObject copies one entry's name, class, path and properties and recursively
 * snapshots every child, so one construction walks the whole subtree below the entry; only the USB
 * ids are read from ancestors. Both device listings start from the path of every media client,
 * look each path up again, step to the client's parent medium and filter it by its Whole and Leaf
 * properties. The physical listing then climbs two more levels to the device entry. Callers own
 * and delete what the listings append.
 */
#include "MacIORegistry.h"

#include "Log.h"

namespace MacIO {

namespace {

// Class of the entries both listings start from; the registry parent of each such entry is taken
// as the medium.
const char* const kBSDClientClass = "IOMediaBSDClient";

bool has(const std::map<std::string, MacIOVariant>& properties, const char* name) {
  return properties.find(name) != properties.end();
}

const char* truth(bool value) { return value ? "true" : "false"; }

}  // namespace

MacIOObject::MacIOObject(const Platform::Registry& registry, Platform::RegistryEntry entry) {
  load(registry, entry);
}

MacIOObject::MacIOObject(const Platform::Registry& registry, const std::string& path) {
  load(registry, path.empty() ? 0 : registry.findByPath(path));
}

MacIOObject::~MacIOObject() {
  for (MacIOObject* child : FChildren) delete child;
}

void MacIOObject::load(const Platform::Registry& registry, Platform::RegistryEntry entry) {
  // Null here; when this entry is snapshotted as someone's child, that parent sets it to itself
  // right after construction.
  FParent = nullptr;
  registry.getName(entry, FName);
  registry.getClassName(entry, FClassName);
  registry.getPath(entry, FPath);
  FRetainCount = registry.getRetainCount(entry);
  if (const Platform::RegistryValue* properties = registry.getProperties(entry))
    dictionaryToMap(*properties, FProps);

  std::vector<Platform::RegistryEntry> children;
  // Each child becomes its own snapshot by recursion, so the whole tree below the entry is copied
  // at this point.
  if (registry.getChildren(entry, children)) {
    for (Platform::RegistryEntry child : children) {
      MacIOObject* object = new MacIOObject(registry, child);
      object->FParent = this;
      FChildren.push_back(object);
    }
  }

  // The ids come from the nearest ancestor that names one; the entry's own
  // properties never count.
  FUSBVID = 0;
  FUSBPID = 0;
  // The loop stops once either id is nonzero. A parent naming only idVendor therefore ends the
  // search with the product id left at 0, and an ancestor naming neither is passed over.
  for (Platform::RegistryEntry parent = getParentObject(registry, entry);
       parent != 0 && FUSBVID == 0 && FUSBPID == 0; parent = getParentObject(registry, parent)) {
    std::map<std::string, MacIOVariant> properties;
    if (const Platform::RegistryValue* values = registry.getProperties(parent))
      dictionaryToMap(*values, properties);
    auto vendor = properties.find("idVendor");
    if (vendor != properties.end()) FUSBVID = static_cast<uint16_t>(vendor->second.getInt());
    auto product = properties.find("idProduct");
    if (product != properties.end()) FUSBPID = static_cast<uint16_t>(product->second.getInt());
  }
}

MacIOObject* MacIOObject::getChild(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= FChildren.size()) return nullptr;
  return FChildren[static_cast<size_t>(index)];
}

// Without childrenFirst this is a pre-order search; with it, a post-order search. Each level
// passes depth - 1, so depth 0 tests only this object and depth 1 adds its direct children; a
// negative depth only falls further and never ends the descent.
MacIOObject* MacIOObject::findChild(const std::string& className, int depth, bool childrenFirst) {
  if (!childrenFirst && FClassName == className) return this;
  if (depth != 0) {
    for (MacIOObject* child : FChildren) {
      MacIOObject* found = child->findChild(className, depth - 1, childrenFirst);
      if (found) return found;
    }
  }
  if (childrenFirst && FClassName == className) return this;
  return nullptr;
}

void MacIOObject::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FName", FName);
  Log::writeField(writer, "FClassName", FClassName);
  Log::writeField(writer, "FRetainCount", FRetainCount);
  Log::writeField(writer, "FUSBVID", FUSBVID);
  Log::writeField(writer, "FUSBPID", FUSBPID);
  Log::writeField(writer, "FProps", FProps);
  Log::writeField(writer, "FChildren", FChildren);
}

std::string getRegistryPath(const Platform::Registry& registry, Platform::RegistryEntry entry) {
  std::string path;
  registry.getPath(entry, path);
  return path;
}

Platform::RegistryEntry getParentObject(const Platform::Registry& registry,
                                        Platform::RegistryEntry entry) {
  return registry.getParent(entry);
}

int findAncestorOfClass(const Platform::Registry& registry, Platform::RegistryEntry entry,
                        const std::string& className) {
  int steps = 0;
  // Counting starts at the entry itself. An entry whose class name cannot be read is passed over
  // and does not end the climb.
  for (Platform::RegistryEntry current = entry; current != 0;
       current = getParentObject(registry, current), ++steps) {
    std::string name;
    if (registry.getClassName(current, name) && name == className) return steps;
  }
  return -1;
}

void getMatchingServicePaths(const Platform::Registry& registry, const char* className,
                             std::vector<std::string>& paths) {
  for (Platform::RegistryEntry entry : registry.getMatchingEntries(className)) {
    std::string path = getRegistryPath(registry, entry);
    if (!path.empty()) paths.push_back(path);
  }
}

// Every medium kept must carry both Whole and Leaf. Only Leaf decides, and Whole's value is just
// logged for a rejected medium, so a whole medium that is also a leaf is listed here as well.
void getLogicalDevices(const Platform::Registry& registry, std::vector<MacIOObject*>& objects) {
  std::vector<std::string> paths;
  getMatchingServicePaths(registry, kBSDClientClass, paths);
  for (const std::string& path : paths) {
    // Each matched path is resolved again. A path that no longer resolves, or whose entry has no
    // parent, is skipped with a warning.
    Platform::RegistryEntry client = registry.findByPath(path);
    if (client == 0) {
      LOG_GLOBAL(Log::llWarning) << "IORegistryEntryFromPath returned 0 for " << path;
      continue;
    }
    Platform::RegistryEntry media = getParentObject(registry, client);
    if (media == 0) {
      LOG_GLOBAL(Log::llWarning) << "getParentObject returned 0 for " << path;
      continue;
    }
    // The snapshot copies the medium and everything under it, including the client itself.
    MacIOObject* object = new MacIOObject(registry, media);
    const std::map<std::string, MacIOVariant>& properties = object->getProperties();
    if (!has(properties, "Whole")) {
      LOG_GLOBAL(Log::llWarning) << "'Whole' not found for " << path;
      delete object;
      continue;
    }
    if (!has(properties, "Leaf")) {
      LOG_GLOBAL(Log::llWarning) << "'Leaf' not found for " << path;
      delete object;
      continue;
    }
    bool leaf = properties.at("Leaf").getBool();
    if (leaf) {
      LOG_GLOBAL(Log::llInfo) << "Added " << path << " to logical device list";
      objects.push_back(object);
    } else {
      LOG_GLOBAL(Log::llWarning) << "Leaf=" << truth(leaf)
                                 << ", Whole=" << truth(properties.at("Whole").getBool())
                                 << " for " << path;
      delete object;
    }
  }
}

void getPhysicalDevices(const Platform::Registry& registry, std::vector<MacIOObject*>& objects) {
  std::vector<std::string> paths;
  getMatchingServicePaths(registry, kBSDClientClass, paths);
  for (const std::string& path : paths) {
    LOG_GLOBAL(Log::llDebug) << "Examining " << path;
    Platform::RegistryEntry client = registry.findByPath(path);
    if (client == 0) {
      LOG_GLOBAL(Log::llDebug) << "Could not get registry entry from path for BSDClient '" << path
                               << "'";
      continue;
    }
    Platform::RegistryEntry media = getParentObject(registry, client);
    if (media == 0) {
      LOG_GLOBAL(Log::llDebug) << "Could not get IOMediaBSDClient parent for BSDClient '" << path
                               << "'";
      continue;
    }
    MacIOObject* mediaObject = new MacIOObject(registry, media);
    // The medium's snapshot serves only to read Whole and is freed before climbing, because only
    // registry handles are needed above it; a missing Whole counts as false.
    auto whole = mediaObject->getProperties().find("Whole");
    bool isWhole = whole != mediaObject->getProperties().end() && whole->second.getBool();
    if (whole == mediaObject->getProperties().end())
      LOG_GLOBAL(Log::llDebug) << "Could not find Whole property for BSDClient '" << path << "'";
    else if (!isWhole)
      LOG_GLOBAL(Log::llDebug) << "Whole property is false for BSDClient '" << path << "'";
    delete mediaObject;
    if (!isWhole) continue;

    // The device entry is taken as the medium's parent's parent. Only one carrying Device
    // Characteristics is kept, which PhysicalDeviceImpl::initialize also requires.
    Platform::RegistryEntry driver = getParentObject(registry, media);
    if (driver == 0) {
      LOG_GLOBAL(Log::llDebug) << "Could not get IOMediaBSDClient parent->parent for BSDClient '"
                               << path << "'";
      continue;
    }
    Platform::RegistryEntry device = getParentObject(registry, driver);
    if (device == 0) {
      LOG_GLOBAL(Log::llDebug)
          << "Could not get IOMediaBSDClient parent->parent->parent for BSDClient '" << path << "'";
      continue;
    }
    MacIOObject* object = new MacIOObject(registry, device);
    if (!has(object->getProperties(), "Device Characteristics")) {
      LOG_GLOBAL(Log::llDebug)
          << "No Device Characteristics for IOMediaBSDClient parent->parent->parent for BSDClient '"
          << path << "'";
      delete object;
      continue;
    }
    objects.push_back(object);
  }
}

// Goes through the full listing, so the paths get the same Whole and Leaf filtering; the snapshots
// are built only to read their paths and are freed at once.
void getLogicalDevicePaths(const Platform::Registry& registry, std::vector<std::string>& paths) {
  std::vector<MacIOObject*> objects;
  getLogicalDevices(registry, objects);
  for (MacIOObject* object : objects) {
    paths.push_back(object->getPath());
    delete object;
  }
}

void getPhysicalDevicePaths(const Platform::Registry& registry, std::vector<std::string>& paths) {
  std::vector<MacIOObject*> objects;
  getPhysicalDevices(registry, objects);
  for (MacIOObject* object : objects) {
    paths.push_back(object->getPath());
    delete object;
  }
}

}  // namespace MacIO
