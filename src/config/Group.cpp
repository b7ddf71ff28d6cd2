/*
 * Keeps a tree of named, typed groups whose values each carry a Variant, with parent links so
 * every node can report its full path. Groups own their children and values, and the copy
 * constructor deep-copies a subtree, re-pointing each copied node at its new parent. resolveGroup
 * walks paths that may start at the root, use "..", or name children. The group and value lookups
 * log and throw OEMError when something is missing, while the has operations test quietly. sort
 * orders and de-duplicates a subtree by name, and OEMData owns the root group and frees it.
 */
#include "Group.h"

#include "Log.h"

#include <map>

namespace OEM {

// ---------------------------------------------------------------- Value

Value::Value(Group* parent, const std::string& name, const std::string& type,
             const Variant& variant)
    : FParent(parent), FName(name), FType(type), FVariant(variant) {}

// The copy keeps the original's parent, and Group's copy constructor then re-points it at the
// copied group.
Value::Value(const Value& other)
    : FParent(other.FParent), FName(other.FName), FType(other.FType), FVariant(other.FVariant) {}

// For value v in group a under root r, this gives "r/a/v".
std::string Value::getPath() const {
  return FParent ? FParent->getPath() + "/" + FName : FName;
}

// ---------------------------------------------------------------- Group

Group::Group() {}

Group::Group(const std::string& name, const std::string& type) : FName(name), FType(type) {}

// Only the children are re-parented to this copy; the copy itself keeps the original's FParent
// without appearing in that parent's list.
Group::Group(const Group& other) : FParent(other.FParent), FName(other.FName), FType(other.FType) {
  FGroups.reserve(other.FGroups.size());
  for (const Group* child : other.FGroups) {
    Group* copy = new Group(*child);
    copy->FParent = this;
    FGroups.push_back(copy);
  }
  FValues.reserve(other.FValues.size());
  for (const Value* value : other.FValues) {
    Value* copy = new Value(*value);
    copy->FParent = this;
    FValues.push_back(copy);
  }
}

Group::~Group() {
  for (Group* child : FGroups) delete child;
  for (Value* value : FValues) delete value;
}

void Group::setName(const std::string& name) {
  // An empty name is ignored, so the old name stays.
  if (!name.empty()) FName = name;
}

// resolveGroup reaches this for "..", so ".." at the root throws even when only testing.
Group* Group::getParent() {
  if (!FParent) throw OEMError("Group has no parent");
  return FParent;
}

const Group* Group::getParent() const {
  if (!FParent) throw OEMError("Group has no parent");
  return FParent;
}

Group* Group::getRoot() {
  Group* group = this;
  while (group->FParent) group = group->FParent;
  return group;
}

const Group* Group::getRoot() const {
  const Group* group = this;
  while (group->FParent) group = group->FParent;
  return group;
}

// Names are gathered from this group up to the root, then appended in reverse order. For root r,
// child a and grandchild b, names is [b, a] and the path is "r/a/b".
std::string Group::getPath() const {
  if (!FParent) return FName;
  std::vector<const std::string*> names;
  const Group* group = this;
  for (; group->FParent; group = group->FParent) names.push_back(&group->FName);
  std::string path = group->FName;
  for (auto name = names.rbegin(); name != names.rend(); ++name) path += "/" + **name;
  return path;
}

Group* Group::group(int index) {
  // Forwards to the const overload so the bounds check lives in one place; casting away const is
  // sound because this object is not const.
  return const_cast<Group*>(static_cast<const Group*>(this)->group(index));
}

const Group* Group::group(int index) const {
  if (index < 0 || index >= groupCount()) throw OEMError("Invalid group index");
  return FGroups[size_t(index)];
}

Value* Group::value(int index) {
  return const_cast<Value*>(static_cast<const Group*>(this)->value(index));
}

const Value* Group::value(int index) const {
  if (index < 0 || index >= valueCount()) throw OEMError("Invalid value index");
  return FValues[size_t(index)];
}

int Group::indexOfGroup(const std::string& name) const {
  for (size_t i = 0; i < FGroups.size(); ++i)
    if (FGroups[i]->FName == name) return int(i);
  return -1;
}

int Group::indexOfValue(const std::string& name) const {
  for (size_t i = 0; i < FValues.size(); ++i)
    if (FValues[i]->FName == name) return int(i);
  return -1;
}

// The path is walked segment by segment instead of recursively, so a path of
// any length costs no stack.
const Group* Group::resolveGroup(const std::string& path, bool testOnly) const {
  const Group* current = this;
  size_t pos = 0;
  while (pos < path.size()) {
    const size_t slash = path.find('/', pos);
    // For "a//b", the empty segment between the slashes returns to the root, so b is sought there.
    // For "a/", the loop ends after a because pos reaches the end.
    if (slash == pos) {
      // A leading (or doubled) slash starts again at the root.
      current = current->getRoot();
      pos = slash + 1;
      continue;
    }
    const std::string segment =
        path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (segment == "..") {
      current = current->getParent();
    } else {
      const int index = current->indexOfGroup(segment);
      if (index < 0) {
        if (testOnly) return nullptr;
        // groupNotFound always throws, so the indexing below never sees -1.
        current->groupNotFound(segment);
      }
      current = current->FGroups[size_t(index)];
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return current;
}

// Called on the group in which the segment was sought; the line names the
// public lookup, not this helper.
void Group::groupNotFound(const std::string& segment) const {
  // The log line is only built when the error level is enabled.
  if (Log::globalMinLevel <= Log::llError) {
    Log::ObjectLogLine("group", QIV_LOG_SOURCE, __LINE__, Log::llError).writeThis(*this)
        << Log::Key("LocalName") << segment << Log::Separator() << "not found in "
        << Log::Key("Path") << getPath();
  }
  throw OEMError("Group '" + segment + "' not found");
}

Group* Group::group(const std::string& path) {
  return const_cast<Group*>(resolveGroup(path, false));
}

const Group* Group::group(const std::string& path) const { return resolveGroup(path, false); }

bool Group::hasGroup(const std::string& path) const { return resolveGroup(path, true) != nullptr; }

void Group::splitValuePath(const std::string& path, std::string& groupPart,
                           std::string& valueName) {
  // The split uses the last slash. "a/b/v" gives "a/b" and "v", while "/v" gives an empty group
  // part, so the value is sought in this group, not at the root.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    groupPart.clear();
    valueName = path;
  } else {
    groupPart = path.substr(0, slash);
    valueName = path.substr(slash + 1);
  }
}

Value* Group::value(const std::string& path) {
  std::string groupPart, valueName;
  splitValuePath(path, groupPart, valueName);
  // A missing group throws from group(), before any value is sought.
  const Group* owner = groupPart.empty() ? this : group(groupPart);
  const int index = owner->indexOfValue(valueName);
  if (index < 0) {
    LOG_THIS(Log::llError) << Log::Key("VName") << valueName << Log::Separator() << "not found in "
                           << Log::Key("Path") << getPath();
    throw OEMError("Value '" + valueName + "' not found");
  }
  return owner->FValues[size_t(index)];
}

// Performs the same lookup as the non-const overload, but the log and the exception name the whole
// path instead of the last segment.
const Value* Group::value(const std::string& path) const {
  std::string groupPart, valueName;
  splitValuePath(path, groupPart, valueName);
  const Group* owner = groupPart.empty() ? this : group(groupPart);
  const int index = owner->indexOfValue(valueName);
  if (index < 0) {
    LOG_THIS(Log::llError) << Log::Key("PathName") << path << Log::Separator() << "not found in "
                           << Log::Key("Path") << getPath();
    throw OEMError("Value '" + path + "' not found");
  }
  return owner->FValues[size_t(index)];
}

bool Group::hasValue(const std::string& path) const {
  std::string groupPart, valueName;
  splitValuePath(path, groupPart, valueName);
  // Resolves in test-only mode, so a missing group gives false instead of throwing; a ".." above
  // the root still throws from getParent.
  const Group* owner = groupPart.empty() ? this : resolveGroup(groupPart, true);
  return owner && owner->indexOfValue(valueName) >= 0;
}

void Group::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FName", FName);
  Log::writeField(writer, "FType", FType);
}

// Takes ownership and sets the parent link, without checking for duplicate names; sort() keeps the
// first group of each name.
void Group::addGroup(Group* child) {
  child->FParent = this;
  FGroups.push_back(child);
}

void Group::addGroup(const std::string& name, const std::string& type) {
  if (name.empty()) return;
  addGroup(new Group(name, type));
}

// Only the first group of that name is removed, with its whole subtree; an unknown name does
// nothing.
void Group::removeGroup(const std::string& name) {
  const int index = indexOfGroup(name);
  if (index < 0) return;
  delete FGroups[size_t(index)];
  FGroups.erase(FGroups.begin() + index);
}

// Appends even when the name already exists, and name lookups then find the earlier value.
void Group::addValue(const std::string& name, const Variant& variant, const std::string& type) {
  if (name.empty()) return;
  FValues.push_back(new Value(this, name, type, variant));
}

void Group::removeValue(const std::string& name) {
  const int index = indexOfValue(name);
  if (index < 0) return;
  delete FValues[size_t(index)];
  FValues.erase(FValues.begin() + index);
}

void Group::release() {
  // Only a group without a parent deletes itself; a child stays owned by its parent and is freed
  // with it.
  if (!FParent) delete this;
}

void Group::sort() {
  // Of several entries with one name only the first stays; nothing could
  // reach the others afterwards, so they are deleted.
  std::map<std::string, Group*> groups;
  // std::map orders names by string comparison, and emplace keeps the first group of each name.
  // For example, children b, a and b become a and the first b.
  for (Group* child : FGroups)
    if (!groups.emplace(child->FName, child).second) delete child;
  FGroups.clear();
  for (const auto& entry : groups) {
    FGroups.push_back(entry.second);
    entry.second->sort();
  }

  std::map<std::string, Value*> values;
  for (Value* value : FValues)
    if (!values.emplace(value->FName, value).second) delete value;
  FValues.clear();
  for (const auto& entry : values) FValues.push_back(entry.second);
}

// ---------------------------------------------------------------- OEMData

OEMData::OEMData() : FRoot(new Group()) {}

// The root's destructor frees the whole tree.
OEMData::~OEMData() { delete FRoot; }

const Value* OEMData::getValue(const std::string& path) const {
  // The cast selects the const overload of value(), so a missing path throws with the full path in
  // the message.
  return static_cast<const Group*>(FRoot)->value(path);
}

}  // namespace OEM
