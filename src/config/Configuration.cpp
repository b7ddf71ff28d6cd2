/*
 * Implements a tree of named settings: each Value holds one typed datum, an integer, a text or a
 * float, and converts it to the other types on request, while each Group owns its child groups and
 * values through raw pointers that its destructor frees. All path operations peel segments off a
 * slash-separated path with splitPath and walk down one group per segment. The find and has
 * operations only look, while getGroup and getValue create whatever is missing. valueParent splits
 * off the last segment as the value's name and returns the group that should hold it.
 */
#include "Configuration.h"

#include "ToString.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace Configuration {

// ---------------------------------------------------------------- Value

Value::Value(const std::string& name) : FName(name) { clear(); }

// Every setter calls this first, so only the field matching FType ever carries data; a value left
// as ctNone reads as "", 0 and 0.0f.
void Value::clear() {
  FType = ctNone;
  FText.clear();
  FInteger = 0;
  FFloat = 0.0f;
}

void Value::setInt(int32_t value) {
  clear();
  FType = ctInteger;
  FInteger = value;
}

void Value::setString(const std::string& value) {
  clear();
  FType = ctString;
  FText = value;
}

void Value::setFloat(float value) {
  clear();
  FType = ctFloat;
  FFloat = value;
}

// A ctNone value falls through to FText, which clear() left empty.
std::string Value::getString() const {
  switch (FType) {
    case ctInteger:
      return Utils::toString(FInteger);
    case ctFloat:
      return Utils::toString(FFloat);
    default:
      return FText;
  }
}

int32_t Value::getInt() const {
  const int32_t lowest = std::numeric_limits<int32_t>::min();
  const int32_t highest = std::numeric_limits<int32_t>::max();
  switch (FType) {
    case ctInteger:
      return FInteger;
    case ctString: {
      // As atoi, but a number beyond the 32-bit range saturates instead of
      // wrapping.
      const long long number = strtoll(FText.c_str(), nullptr, 10);
      // For example, "5000000000" gives 2147483647. Text without a leading number, such as "abc",
      // gives 0.
      if (number < lowest) return lowest;
      if (number > highest) return highest;
      return int32_t(number);
    }
    case ctFloat:
      // Truncated toward zero; out-of-range numbers saturate and NaN is 0.
      if (std::isnan(FFloat)) return 0;
      // float(highest) rounds up to 2147483648.0f, so the >= test keeps the cast below within the
      // int32_t range. For example, 3.9f gives 3 and -2.7f gives -2.
      if (FFloat <= float(lowest)) return lowest;
      if (FFloat >= float(highest)) return highest;
      return int32_t(FFloat);
    default:
      return 0;
  }
}

// Text is not parsed here, so a ctString value holding "1.5" still reads as 0.0f.
float Value::getFloat() const {
  switch (FType) {
    case ctInteger:
      return float(FInteger);
    case ctFloat:
      return FFloat;
    default:
      return 0.0f;
  }
}

// ---------------------------------------------------------------- Group

Group::Group(const std::string& parentPath, const std::string& name)
    : FParentPath(parentPath), FName(name) {}

// Deleting a child group frees its whole subtree recursively. Copying is deleted in the header, so
// each pointer has exactly one owner.
Group::~Group() {
  for (Value* value : FValues) delete value;
  for (Group* group : FGroups) delete group;
}

// With duplicate names, this returns the first match; every name-based lookup in this class relies
// on it.
int Group::indexOfGroup(const std::string& name) const {
  for (size_t i = 0; i < FGroups.size(); ++i)
    if (FGroups[i]->FName == name) return int(i);
  return -1;
}

int Group::indexOfValue(const std::string& name) const {
  for (size_t i = 0; i < FValues.size(); ++i)
    if (FValues[i]->getName() == name) return int(i);
  return -1;
}

Group* Group::child(const std::string& name) const {
  const int index = indexOfGroup(name);
  return index < 0 ? nullptr : FGroups[size_t(index)];
}

// For example, "//a/b/c" gives head "a" and tail "b/c", while "a//b" gives tail "/b", whose slash
// the next call skips. An empty path or one of only slashes gives an empty head and tail.
void Group::splitPath(const std::string& path, std::string& head, std::string& tail) {
  size_t start = 0;
  while (start < path.size() && path[start] == '/') ++start;
  const size_t slash = path.find('/', start);
  if (slash == std::string::npos) {
    head = path.substr(start);
    tail.clear();
  } else {
    head = path.substr(start, slash - start);
    tail = path.substr(slash + 1);
  }
}

// The path operations walk the path segment by segment in a loop; each step
// does what the call on the child with the rest of the path would do.

Group* Group::findGroup(const std::string& path) {
  // An empty head ends the walk, so "" and "/" return this group, and "a/" returns the child a.
  Group* group = this;
  std::string head, tail, rest = path;
  for (;;) {
    splitPath(rest, head, tail);
    if (head.empty()) return group;
    group = group->child(head);
    if (!group) return nullptr;
    rest.swap(tail);
  }
}

Group& Group::getGroup(const std::string& path) {
  Group* group = this;
  std::string head, tail, rest = path;
  for (;;) {
    splitPath(rest, head, tail);
    if (head.empty()) return *group;
    Group* next = group->child(head);
    if (!next) {
      // The new group's parent path is its parent's parent path, a slash and the parent's name.
      // For example, under a root with parent path "" and name "root", it is "/root".
      next = new Group(group->FParentPath + "/" + group->FName, head);
      group->FGroups.push_back(next);
    }
    group = next;
    rest.swap(tail);
  }
}

bool Group::hasGroup(const std::string& path) { return findGroup(path) != nullptr; }

bool Group::removeGroup(const std::string& path) {
  Group* group = this;
  std::string head, tail, rest = path;
  for (;;) {
    splitPath(rest, head, tail);
    // An empty path returns false, so this group never deletes itself.
    if (head.empty()) return false;
    const int index = group->indexOfGroup(head);
    if (index < 0) return false;
    if (tail.empty()) {
      // Deleting the group frees its whole subtree before the slot is erased.
      delete group->FGroups[size_t(index)];
      group->FGroups.erase(group->FGroups.begin() + index);
      return true;
    }
    group = group->FGroups[size_t(index)];
    rest.swap(tail);
  }
}

// For "a/b/v", the first two passes step into a and then b. On the third pass the tail is empty,
// so b is returned with name set to "v".
Group* Group::valueParent(const std::string& path, std::string& name, bool create) {
  Group* group = this;
  std::string tail, rest = path;
  for (;;) {
    splitPath(rest, name, tail);
    if (tail.empty()) return group;
    group = create ? &group->getGroup(name) : group->child(name);
    if (!group) return nullptr;
    rest.swap(tail);
  }
}

Value* Group::findValue(const std::string& path) {
  std::string name;
  // Nothing is created here, so a missing group on the way yields null.
  Group* group = valueParent(path, name, false);
  if (!group) return nullptr;
  const int index = group->indexOfValue(name);
  return index < 0 ? nullptr : group->FValues[size_t(index)];
}

Value& Group::getValue(const std::string& path) {
  std::string name;
  // With create set to true, valueParent never returns null, so the group is not checked.
  Group* group = valueParent(path, name, true);
  const int index = group->indexOfValue(name);
  if (index >= 0) return *group->FValues[size_t(index)];
  // A new value starts as ctNone until a setter is called.
  group->FValues.push_back(new Value(name));
  return *group->FValues.back();
}

bool Group::hasValue(const std::string& path) { return findValue(path) != nullptr; }

bool Group::removeValue(const std::string& path) {
  std::string name;
  Group* group = valueParent(path, name, true);
  const int index = group->indexOfValue(name);
  if (index < 0) return false;
  delete group->FValues[size_t(index)];
  group->FValues.erase(group->FValues.begin() + index);
  return true;
}

}  // namespace Configuration
