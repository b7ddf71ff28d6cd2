#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Configuration {

// The type of a user setting; also the Type attribute of its element in the
// configuration file.
enum EType : int32_t {
  ctNone = 0,
  ctInteger = 1,
  ctString = 2,
  ctFloat = 3,
};

// One user setting: an integer, a text or a float, converted on request.
class Value {
 public:
  explicit Value(const std::string& name);

  void clear();
  const std::string& getName() const { return FName; }
  EType getType() const { return FType; }

  void setInt(int32_t value);
  void setString(const std::string& value);
  void setFloat(float value);

  // Conversions never fail; callers that need one type test getType() first.
  std::string getString() const;
  int32_t getInt() const;
  float getFloat() const;

 private:
  std::string FName;
  EType FType;
  std::string FText;
  int32_t FInteger;
  float FFloat;
};

// A group of user settings, addressed by slash-separated paths. Reading a
// missing setting through getGroup/getValue creates it; the find/has
// operations never create anything.
class Group {
 public:
  Group(const std::string& parentPath, const std::string& name);
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  const std::string& getName() const { return FName; }

  size_t groupCount() const { return FGroups.size(); }
  size_t valueCount() const { return FValues.size(); }
  Group* groupAt(size_t index) const { return index < FGroups.size() ? FGroups[index] : nullptr; }
  Value* valueAt(size_t index) const { return index < FValues.size() ? FValues[index] : nullptr; }
  int indexOfGroup(const std::string& name) const;
  int indexOfValue(const std::string& name) const;

  // Splits off the first segment; leading slashes are skipped.
  static void splitPath(const std::string& path, std::string& head, std::string& tail);

  Group* findGroup(const std::string& path);
  Group& getGroup(const std::string& path);
  bool hasGroup(const std::string& path);
  bool removeGroup(const std::string& path);

  Value* findValue(const std::string& path);
  Value& getValue(const std::string& path);
  bool hasValue(const std::string& path);
  // Creates the groups on the path when they are missing.
  bool removeValue(const std::string& path);

 private:
  Group* child(const std::string& name) const;
  // The group holding the value a path names, and the value's name; null
  // when a group on the way is missing and create is false.
  Group* valueParent(const std::string& path, std::string& name, bool create);

  std::vector<Group*> FGroups;
  std::vector<Value*> FValues;
  std::string FParentPath;
  std::string FName;
};

}  // namespace Configuration
