/*
 * RegistryValue is a tagged value whose kind decides which field counts. Registry keeps its
 * entries in one vector and hands out index plus one as the handle, so 0 can mean none. Every
 * getter turns a handle back into an entry through item(). FByPath gives lookup by path.
 */
#include "Registry.h"

#include <cmath>

namespace Platform {

// The default is an empty dictionary with FWhole true, so real() must clear FWhole.
RegistryValue::RegistryValue()
    : FKind(rkDictionary), FWhole(true), FInteger(0), FReal(0), FBoolean(false) {}

RegistryValue RegistryValue::text(const std::string& value) {
  RegistryValue result;
  result.FKind = rkString;
  result.FText = value;
  return result;
}

RegistryValue RegistryValue::integer(int64_t value) {
  RegistryValue result;
  result.FKind = rkNumber;
  result.FInteger = value;
  result.FReal = static_cast<double>(value);
  return result;
}

RegistryValue RegistryValue::real(double value) {
  RegistryValue result;
  result.FKind = rkNumber;
  // With FWhole false, getInteger checks the double rather than FInteger.
  result.FWhole = false;
  result.FReal = value;
  return result;
}

RegistryValue RegistryValue::boolean(bool value) {
  RegistryValue result;
  result.FKind = rkBoolean;
  result.FBoolean = value;
  return result;
}

RegistryValue RegistryValue::dictionary() { return RegistryValue(); }

RegistryValue RegistryValue::array() {
  RegistryValue result;
  result.FKind = rkArray;
  return result;
}

RegistryValue RegistryValue::data(const std::vector<uint8_t>& bytes) {
  RegistryValue result;
  result.FKind = rkData;
  result.FBytes = bytes;
  return result;
}

RegistryValue RegistryValue::opaque(int32_t kind) {
  RegistryValue result;
  result.FKind = kind;
  return result;
}

bool RegistryValue::getInteger(int64_t& value) const {
  if (FKind != rkNumber) return false;
  if (FWhole) {
    value = FInteger;
    return true;
  }
  // A real converts only when it is whole and inside [-2^63, 2^63).
  if (!std::isfinite(FReal) || std::trunc(FReal) != FReal) return false;
  // -2^63 fits in int64_t but 2^63 does not, hence the half-open range. So 3.0 gives 3, while 2.5,
  // NaN and 2^63 all answer false.
  if (FReal < -9223372036854775808.0 || FReal >= 9223372036854775808.0) return false;
  value = static_cast<int64_t>(FReal);
  return true;
}

const RegistryValue* RegistryValue::find(const std::string& key) const {
  // Scanning from the end makes the latest set of a key win; earlier entries of that key stay
  // stored.
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

RegistryValue& RegistryValue::set(const std::string& key, const RegistryValue& value) {
  FEntries.push_back(Entry{key, value});
  return *this;
}

RegistryValue& RegistryValue::append(const RegistryValue& value) {
  FElements.push_back(value);
  return *this;
}

Registry::Registry() {}

RegistryEntry Registry::addEntry(RegistryEntry parent, const std::string& className,
                                 const std::string& name, const std::string& path,
                                 const RegistryValue& properties) {
  Item added;
  // An unknown parent handle makes the new entry a top entry rather than failing.
  added.parent = item(parent) ? parent : 0;
  added.className = className;
  added.name = name;
  added.path = path;
  if (properties.getKind() == RegistryValue::rkDictionary) added.properties = properties;
  FEntries.push_back(added);
  // The handle is the new size, so the first entry gets 1 and index 0.
  RegistryEntry handle = static_cast<RegistryEntry>(FEntries.size());
  // Children keep the order they were added in.
  if (added.parent) FEntries[added.parent - 1].children.push_back(handle);
  // emplace keeps the first entry of a path, so findByPath never reaches a later entry with the
  // same path. An empty path is never mapped.
  if (!path.empty()) FByPath.emplace(path, handle);
  return handle;
}

const Registry::Item* Registry::item(RegistryEntry entry) const {
  // Handle 0 and any handle past the last entry give null.
  if (entry == 0 || entry > FEntries.size()) return nullptr;
  return &FEntries[entry - 1];
}

bool Registry::getName(RegistryEntry entry, std::string& name) const {
  const Item* found = item(entry);
  if (!found) return false;
  name = found->name;
  return true;
}

bool Registry::getClassName(RegistryEntry entry, std::string& className) const {
  const Item* found = item(entry);
  if (!found) return false;
  className = found->className;
  return true;
}

bool Registry::getPath(RegistryEntry entry, std::string& path) const {
  const Item* found = item(entry);
  if (!found) return false;
  path = found->path;
  return true;
}

bool Registry::getChildren(RegistryEntry entry, std::vector<RegistryEntry>& children) const {
  const Item* found = item(entry);
  if (!found) return false;
  children = found->children;
  return true;
}

const RegistryValue* Registry::getProperties(RegistryEntry entry) const {
  const Item* found = item(entry);
  // The pointer is into FEntries; a later addEntry may reallocate it and move the entry.
  return found ? &found->properties : nullptr;
}

// 1 for any known entry, 0 otherwise.
int32_t Registry::getRetainCount(RegistryEntry entry) const { return item(entry) ? 1 : 0; }

RegistryEntry Registry::getParent(RegistryEntry entry) const {
  const Item* found = item(entry);
  return found ? found->parent : 0;
}

RegistryEntry Registry::findByPath(const std::string& path) const {
  auto found = FByPath.find(path);
  return found == FByPath.end() ? 0 : found->second;
}

std::vector<RegistryEntry> Registry::getMatchingEntries(const std::string& className) const {
  std::vector<RegistryEntry> result;
  // Handles are rebuilt as index plus one, in adding order.
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].className == className) result.push_back(static_cast<RegistryEntry>(i + 1));
  return result;
}

}  // namespace Platform
