/*
 * Implements a tagged value whose type is fixed when it is constructed: a bool, a 32- or 64-bit
 * integer, a float, a double, a string, a string list with a selection, or a byte blob. Every
 * typed constructor first delegates to the Tagged constructor, which sets the type and clears the
 * storage, and then fills in the value. Setters return false and change nothing when the type does
 * not match, while getters answer a fallback value. The string, the list and the blob live on the
 * heap, belong to the variant, and are freed by the destructor. A list's items are fixed at
 * construction; only its selected index can change afterwards.
 */
#include "Variant.h"

#include <cstring>

namespace OEM {

namespace {

// Created on first use and never destroyed, so references handed out stay
// valid even while other static objects are torn down.
const std::string& emptyString() {
  static const std::string* empty = new std::string();
  return *empty;
}

template <typename To, typename From>
To fromBits(From bits) {
  static_assert(sizeof(To) == sizeof(From), "bit patterns must have the same size");
  To value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

// Pointer members start as null so that the destructor and the setters can tell that nothing has
// been allocated yet; the scalar types start from zero.
Variant::Variant(EVariantType type, Tagged) : FType(type) {
  switch (type) {
    case vtString:
      FString = nullptr;
      break;
    case vtStringList:
      FList = nullptr;
      break;
    case vtBinary:
      FBlob = nullptr;
      break;
    default:
      FInt64 = 0;
      break;
  }
  if (type == vtStringList)
    FSelected = -1;  // nothing selected until a valid index is chosen
  else
    FLength = 0;
}

Variant::Variant(bool value) : Variant(vtBool, Tagged()) { set(value); }
Variant::Variant(int32_t value) : Variant(vtInt32, Tagged()) { set(value); }
Variant::Variant(int64_t value) : Variant(vtInt64, Tagged()) { set(value); }
Variant::Variant(float value) : Variant(vtFloat, Tagged()) { set(value); }
Variant::Variant(double value) : Variant(vtDouble, Tagged()) { set(value); }

Variant::Variant(const std::string& value) : Variant(vtString, Tagged()) {
  // The string is allocated here directly, because the Tagged constructor has left FString null.
  FString = new std::string(value);
}

Variant::Variant(const void* data, uint64_t length) : Variant(vtBinary, Tagged()) {
  setBlob(data, length);
}

// For a list, the items are copied first so that assign's comparison of items succeeds and copies
// the selection; for every other type, assign does all the copying.
Variant::Variant(const Variant& other) : Variant(other.FType, Tagged()) {
  if (FType == vtStringList) FList = new StringList(*other.FList);
  assign(other);
}

// Only the heap-held types free anything; a pointer that was never set is null and is safe to
// delete.
Variant::~Variant() {
  switch (FType) {
    case vtString:
      delete FString;
      break;
    case vtStringList:
      delete FList;
      break;
    case vtBinary:
      delete[] FBlob;
      break;
    default:
      break;
  }
}

bool Variant::getBool() const { return FType == vtBool ? FBool : false; }

// A variant of another type answers -1, which is also a value an integer variant can hold, so
// check getType when the difference matters.
int32_t Variant::getInt() const { return FType == vtInt32 ? FInt : -1; }

int64_t Variant::getInt64() const { return FType == vtInt64 ? FInt64 : -1; }

// A variant of another type answers the fixed bit pattern below instead of any stored number.
float Variant::getFloat() const {
  return FType == vtFloat ? FFloat : fromBits<float>(uint32_t(0x7FA00000u));
}

double Variant::getDouble() const {
  return FType == vtDouble ? FDouble : fromBits<double>(uint64_t(0x7FF4000000000000ull));
}

// A null string answers the shared empty string, so callers always receive a reference they can
// use.
const std::string& Variant::getString() const {
  return FType == vtString && FString ? *FString : emptyString();
}

int32_t Variant::getSelectedIndex() const { return FType == vtStringList ? FSelected : -1; }

int32_t Variant::getItemCount() const {
  return FType == vtStringList ? int32_t(FList->size()) : -1;
}

const std::string& Variant::getItem(int32_t index) const {
  // An index outside the list, such as 3 in a three-item list, answers the empty string.
  if (FType != vtStringList || index < 0 || index >= getItemCount()) return emptyString();
  return (*FList)[size_t(index)];
}

// With duplicate items, the index of the first match is returned.
int32_t Variant::indexOf(const std::string& item) const {
  if (FType != vtStringList) return -1;
  for (size_t i = 0; i < FList->size(); ++i)
    if ((*FList)[i] == item) return int32_t(i);
  return -1;
}

const void* Variant::getBlobData() const { return FType == vtBinary ? FBlob : nullptr; }

uint64_t Variant::getBlobSize() const { return FType == vtBinary ? FLength : 0; }

bool Variant::setBool(bool value) {
  if (FType != vtBool) return false;
  FBool = value;
  return true;
}

bool Variant::setInt(int32_t value) {
  if (FType != vtInt32) return false;
  FInt = value;
  return true;
}

bool Variant::setInt64(int64_t value) {
  if (FType != vtInt64) return false;
  FInt64 = value;
  return true;
}

bool Variant::setFloat(float value) {
  if (FType != vtFloat) return false;
  FFloat = value;
  return true;
}

bool Variant::setDouble(double value) {
  if (FType != vtDouble) return false;
  FDouble = value;
  return true;
}

bool Variant::setString(const std::string& value) {
  if (FType != vtString) return false;
  if (FString)
    *FString = value;
  else
    FString = new std::string(value);
  return true;
}

// A null pointer or a zero length stores an empty blob, with a null pointer and a length of 0.
bool Variant::setBlob(const void* data, uint64_t length) {
  if (FType != vtBinary) return false;
  uint8_t* copy = nullptr;
  if (data && length) {
    copy = new uint8_t[length];
    memcpy(copy, data, length);
  } else {
    length = 0;
  }
  // The new copy is made before the old block is freed, so if the allocation throws, the variant
  // keeps its previous blob.
  delete[] FBlob;
  FBlob = copy;
  FLength = length;
  return true;
}

// -1 and any index past the end are refused, so selectIndex can choose an item but can never clear
// the selection.
bool Variant::selectIndex(int32_t index) {
  if (FType != vtStringList || index < 0 || index >= getItemCount()) return false;
  FSelected = index;
  return true;
}

// An item that is not in the list gives -1 from indexOf, which selectIndex then refuses.
bool Variant::selectItem(const std::string& item) { return selectIndex(indexOf(item)); }

// On a list the number is treated as an index; on any other type it goes to setInt, which fails
// unless the variant is a 32-bit integer.
bool Variant::set(int32_t value) {
  return FType == vtStringList ? selectIndex(value) : setInt(value);
}

bool Variant::set(const std::string& value) {
  return FType == vtStringList ? selectItem(value) : setString(value);
}

bool Variant::assign(const Variant& other) {
  // Only variants of the same type can be assigned; a mismatch changes nothing and returns false.
  if (FType != other.FType) return false;
  switch (FType) {
    case vtBool:
      FBool = other.FBool;
      return true;
    case vtInt32:
      FInt = other.FInt;
      return true;
    case vtInt64:
      FInt64 = other.FInt64;
      return true;
    case vtFloat:
      FFloat = other.FFloat;
      return true;
    case vtDouble:
      FDouble = other.FDouble;
      return true;
    case vtString:
      // The copy is made before the old string is deleted, and self-assignment is skipped, so the
      // source is still alive while it is being read.
      if (this != &other) {
        std::string* copy = new std::string(*other.FString);
        delete FString;
        FString = copy;
      }
      return true;
    case vtStringList:
      // The items are fixed at construction; only the selection follows.
      if (*FList != *other.FList) return false;
      FSelected = other.FSelected;
      return true;
    case vtBinary:
      if (this == &other) return true;
      return setBlob(other.FBlob, other.FLength);
  }
  return false;
}

}  // namespace OEM
