#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MacIOVariant.h"
#include "Registry.h"

namespace MacIO {

// A snapshot of one registry entry taken when it is built: name, class,
// path, properties, the USB ids of its nearest ancestor that has them, and
// snapshots of everything below it. It owns its children and never changes.
class MacIOObject {
 public:
  MacIOObject(const Platform::Registry& registry, Platform::RegistryEntry entry);
  // Empty (no properties, no children) when no entry has that path.
  MacIOObject(const Platform::Registry& registry, const std::string& path);
  ~MacIOObject();
  MacIOObject(const MacIOObject&) = delete;
  MacIOObject& operator=(const MacIOObject&) = delete;

  const std::string& getName() const { return FName; }
  const std::string& getClassName() const { return FClassName; }
  // The identity by which devices are known across rescans.
  const std::string& getPath() const { return FPath; }
  const std::map<std::string, MacIOVariant>& getProperties() const { return FProps; }
  int getChildCount() const { return static_cast<int>(FChildren.size()); }
  // Null out of range.
  MacIOObject* getChild(int index) const;
  MacIOObject* getParent() const { return FParent; }
  bool isRoot() const { return FParent == nullptr; }
  uint16_t getUSBVID() const { return FUSBVID; }
  uint16_t getUSBPID() const { return FUSBPID; }

  // The first object of that class in the subtree, searched to the given
  // depth (negative: no limit), the children before the object itself when
  // childrenFirst.
  MacIOObject* findChild(const std::string& className, int depth, bool childrenFirst);

  void writeToLog(Log::ValueWriter& writer) const;

 private:
  void load(const Platform::Registry& registry, Platform::RegistryEntry entry);

  MacIOObject* FParent;
  std::string FName;
  std::string FClassName;
  std::string FPath;
  uint16_t FUSBVID;
  uint16_t FUSBPID;
  int32_t FRetainCount;
  std::vector<MacIOObject*> FChildren;
  std::map<std::string, MacIOVariant> FProps;
};

// "" when the entry is unknown.
std::string getRegistryPath(const Platform::Registry& registry, Platform::RegistryEntry entry);
// 0 for a top entry.
Platform::RegistryEntry getParentObject(const Platform::Registry& registry,
                                        Platform::RegistryEntry entry);
// Steps up to the nearest entry of that class (the entry itself is 0); -1 for none.
int findAncestorOfClass(const Platform::Registry& registry, Platform::RegistryEntry entry,
                        const std::string& className);
// Appends the path of every entry of that class whose path is not empty.
void getMatchingServicePaths(const Platform::Registry& registry, const char* className,
                             std::vector<std::string>& paths);

// Each appends new snapshots the caller owns: the leaf media (volumes and
// partitions), or the device entries of the whole media (disks).
void getLogicalDevices(const Platform::Registry& registry, std::vector<MacIOObject*>& objects);
void getPhysicalDevices(const Platform::Registry& registry, std::vector<MacIOObject*>& objects);
void getLogicalDevicePaths(const Platform::Registry& registry, std::vector<std::string>& paths);
void getPhysicalDevicePaths(const Platform::Registry& registry, std::vector<std::string>& paths);

}  // namespace MacIO
