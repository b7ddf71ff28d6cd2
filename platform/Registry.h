#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

// One property value of a registry entry, in the kinds the device registry
// hands out. Numbers keep whether they are whole, so a reader can tell a
// value that fits a signed 64-bit integer exactly from one that does not.
class RegistryValue {
 public:
  enum EKind : int32_t {
    rkString = 1,
    rkNumber = 2,
    rkBoolean = 3,
    rkDictionary = 4,
    rkArray = 5,
    rkData = 6,
  };

  struct Entry;
  typedef std::vector<Entry> Entries;

  // An empty dictionary, the form of every entry's property set.
  RegistryValue();

  static RegistryValue text(const std::string& value);
  static RegistryValue integer(int64_t value);
  static RegistryValue real(double value);
  static RegistryValue boolean(bool value);
  static RegistryValue dictionary();
  static RegistryValue array();
  static RegistryValue data(const std::vector<uint8_t>& bytes);
  // A value of a kind no reader converts (the registry may hold others).
  static RegistryValue opaque(int32_t kind);

  int32_t getKind() const { return FKind; }
  // The raw bytes of a text; no encoding is implied.
  const std::string& getText() const { return FText; }
  // The number as a signed 64-bit integer: false when it has a fraction or
  // lies outside that range.
  bool getInteger(int64_t& value) const;
  bool getBoolean() const { return FBoolean; }
  const Entries& getEntries() const { return FEntries; }
  const std::vector<RegistryValue>& getElements() const { return FElements; }
  const std::vector<uint8_t>& getBytes() const { return FBytes; }

  // Dictionary: the last entry of that key, or null.
  const RegistryValue* find(const std::string& key) const;
  // Dictionary: appends an entry (a later entry of the same key wins on lookup).
  RegistryValue& set(const std::string& key, const RegistryValue& value);
  // Array: appends an element.
  RegistryValue& append(const RegistryValue& value);

 private:
  int32_t FKind;
  std::string FText;
  bool FWhole;
  int64_t FInteger;
  double FReal;
  bool FBoolean;
  Entries FEntries;
  std::vector<RegistryValue> FElements;
  std::vector<uint8_t> FBytes;
};

struct RegistryValue::Entry {
  std::string key;
  RegistryValue value;
};

// A registry entry handle; 0 names no entry.
typedef uint32_t RegistryEntry;

// An in-memory device registry: a forest of entries, each with a class, a
// name, a path, a parent, children in order and a property dictionary. It is
// filled once (from sysfs, or by a test) and then only read.
class Registry {
 public:
  Registry();

  // Adds an entry below parent (0: a top entry) and returns its handle.
  // Properties that are not a dictionary are stored as an empty dictionary.
  RegistryEntry addEntry(RegistryEntry parent, const std::string& className,
                         const std::string& name, const std::string& path,
                         const RegistryValue& properties);

  size_t getEntryCount() const { return FEntries.size(); }

  // Each answers false (and leaves the output alone) for an unknown handle.
  bool getName(RegistryEntry entry, std::string& name) const;
  bool getClassName(RegistryEntry entry, std::string& className) const;
  bool getPath(RegistryEntry entry, std::string& path) const;
  bool getChildren(RegistryEntry entry, std::vector<RegistryEntry>& children) const;
  // Null for an unknown handle.
  const RegistryValue* getProperties(RegistryEntry entry) const;
  // How many holders the entry has; the registry itself is the only one.
  int32_t getRetainCount(RegistryEntry entry) const;

  // 0 for a top entry or an unknown handle.
  RegistryEntry getParent(RegistryEntry entry) const;
  // The first entry with that path; 0 for an empty or unknown path.
  RegistryEntry findByPath(const std::string& path) const;
  // Every entry of that class, in the order they were added.
  std::vector<RegistryEntry> getMatchingEntries(const std::string& className) const;

 private:
  struct Item {
    RegistryEntry parent;
    std::string className;
    std::string name;
    std::string path;
    RegistryValue properties;
    std::vector<RegistryEntry> children;
  };

  const Item* item(RegistryEntry entry) const;

  std::vector<Item> FEntries;
  std::map<std::string, RegistryEntry> FByPath;
};

}  // namespace Platform
