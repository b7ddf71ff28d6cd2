#pragma once

#include "Variant.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Log {
class ValueWriter;
}  // namespace Log

namespace Utils {
class SequentialInStream;
class RandomAccessStream;
}  // namespace Utils

namespace OEM {

// Thrown by customisation lookups for a missing group or value; callers that
// may meet an optional entry test for it first.
class OEMError : public std::runtime_error {
 public:
  explicit OEMError(const std::string& message) : std::runtime_error(message) {}
};

class Group;

// A named, typed leaf of the customisation tree.
class Value {
 public:
  Value(Group* parent, const std::string& name, const std::string& type, const Variant& variant);
  Value(const Value& other);
  Value& operator=(const Value&) = delete;

  Group* getParent() const { return FParent; }
  const std::string& getName() const { return FName; }
  void setName(const std::string& name) { FName = name; }
  const std::string& getType() const { return FType; }
  Variant& getVariant() { return FVariant; }
  const Variant& getVariant() const { return FVariant; }
  std::string getPath() const;

  // One value record of the customisation file. readFrom answers a new value
  // without a parent, or null when the record is malformed or cut short.
  static Value* readFrom(Utils::SequentialInStream& stream);
  // Fails without writing anything when the value does not fit the file's
  // 16- and 32-bit length fields.
  bool writeTo(Utils::RandomAccessStream& stream) const;

 private:
  friend class Group;

  bool fitsFileFormat() const;
  bool writeRecord(Utils::RandomAccessStream& stream) const;

  Group* FParent;
  std::string FName;
  std::string FType;
  Variant FVariant;
};

// A named group of the customisation tree. It owns its child groups and its
// values; names need not be unique, and lookups by name take the first match.
class Group {
 public:
  // Group records nested deeper than this (the outermost counting as one)
  // are refused by the reader, and so by the writer, which never writes what
  // the reader would refuse.
  static constexpr int MaxNesting = 256;

  Group();
  Group(const std::string& name, const std::string& type);
  // Deep copy; the copy keeps the source's parent pointer without being one
  // of that parent's children.
  Group(const Group& other);
  Group& operator=(const Group&) = delete;
  // Deletes the whole subtree; it does not take the group out of its parent.
  ~Group();

  const std::string& getName() const { return FName; }
  const std::string& getType() const { return FType; }
  void setName(const std::string& name);

  bool hasParent() const { return FParent != nullptr; }
  Group* getParent();
  const Group* getParent() const;
  Group* getRoot();
  const Group* getRoot() const;
  std::string getPath() const;

  int groupCount() const { return int(FGroups.size()); }
  int valueCount() const { return int(FValues.size()); }

  Group* group(int index);
  const Group* group(int index) const;
  Group* group(const std::string& path);
  const Group* group(const std::string& path) const;
  bool hasGroup(const std::string& path) const;
  int indexOfGroup(const std::string& name) const;

  Value* value(int index);
  const Value* value(int index) const;
  Value* value(const std::string& path);
  const Value* value(const std::string& path) const;
  Value* getValue(const std::string& path) { return value(path); }
  bool hasValue(const std::string& path) const;
  int indexOfValue(const std::string& name) const;

  void addGroup(Group* child);
  void addGroup(const std::string& name, const std::string& type);
  void removeGroup(const std::string& name);
  void addValue(const std::string& name, const Variant& variant, const std::string& type);
  void removeValue(const std::string& name);

  // Deletes a group that stands on its own; a group inside a tree is removed
  // through its parent instead.
  void release();
  // Orders child groups and values by name, keeping the first of equal names,
  // throughout the subtree.
  void sort();

  // One group record of the customisation file, subtree included. readFrom
  // needs an empty group; on failure the group keeps what was read so far.
  bool readFrom(Utils::SequentialInStream& stream);
  static Group* read(Utils::SequentialInStream& stream);
  // Fails without writing anything when the subtree does not fit the file
  // format (lengths and counts over 16 bits, blocks of 4 GiB or more,
  // nesting deeper than MaxNesting).
  bool writeTo(Utils::RandomAccessStream& stream) const;

  void writeToLog(Log::ValueWriter& writer) const;

 private:
  friend class OEMData;

  // Walks a group path; a missing segment answers null when testing and
  // is reported and thrown otherwise.
  const Group* resolveGroup(const std::string& path, bool testOnly) const;
  [[noreturn]] void groupNotFound(const std::string& segment) const;
  static void splitValuePath(const std::string& path, std::string& groupPart,
                             std::string& valueName);
  bool readRecord(Utils::SequentialInStream& stream, int depth);
  bool fitsFileFormat(int depth) const;
  bool writeRecord(Utils::RandomAccessStream& stream) const;

  Group* FParent = nullptr;
  std::string FName;
  std::string FType;
  std::vector<Group*> FGroups;
  std::vector<Value*> FValues;
};

// Holds the customisation tree; the root is never null.
class OEMData {
 public:
  OEMData();
  ~OEMData();
  OEMData(const OEMData&) = delete;
  OEMData& operator=(const OEMData&) = delete;

  // The tree itself, for the tools that build a customisation file.
  Group& getRoot() { return *FRoot; }
  const Group& getRoot() const { return *FRoot; }
  const Group* getGroup(const std::string& path) const { return FRoot->group(path); }
  bool hasValue(const std::string& path) const { return FRoot->hasValue(path); }
  const Value* getValue(const std::string& path) const;

  // Reads a whole customisation file. On failure the holder keeps an empty
  // root, not the tree it held before.
  bool load(Utils::SequentialInStream& stream);
  bool save(Utils::RandomAccessStream& stream) const;

 private:
  Group* FRoot;
};

}  // namespace OEM
