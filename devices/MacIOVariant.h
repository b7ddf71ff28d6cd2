#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Log {
class ValueWriter;
}

namespace Platform {
class RegistryValue;
}

namespace MacIO {

enum EVariantType : int32_t {
  vtNone = 0,
  vtString = 1,
  vtInt = 2,
  vtBool = 3,
  vtArray = 4,
  vtMap = 5,
  vtBinary = 6,
};

// One registry property value as plain data. Only the member of its type is
// filled; the readers do not check the type, so asking for another kind
// gives an empty member or 0. Booleans live in the integer member.
class MacIOVariant {
 public:
  MacIOVariant();
  explicit MacIOVariant(const char* text);
  explicit MacIOVariant(const int64_t& value);
  explicit MacIOVariant(bool value);
  explicit MacIOVariant(const std::map<std::string, MacIOVariant>& entries);
  explicit MacIOVariant(const std::vector<MacIOVariant>& elements);
  MacIOVariant(const char* bytes, int length);

  MacIOVariant(const MacIOVariant&) = default;
  MacIOVariant& operator=(const MacIOVariant&) = default;
  MacIOVariant& operator=(MacIOVariant&&) = default;
  ~MacIOVariant() = default;

  EVariantType getType() const { return FType; }
  const std::string& getString() const { return FStringValue; }
  int64_t getInt() const { return FIntValue; }
  bool getBool() const { return FIntValue != 0; }
  const std::vector<MacIOVariant>& getArray() const { return FArrayValue; }
  const std::map<std::string, MacIOVariant>& getMap() const { return FMapValue; }

  // Exactly one field, named after the type.
  void writeToLog(Log::ValueWriter& writer) const;

 private:
  EVariantType FType;
  std::string FStringValue;
  std::vector<MacIOVariant> FArrayValue;
  std::map<std::string, MacIOVariant> FMapValue;
  int64_t FIntValue;
  std::vector<uint8_t> FBinaryValue;
};

// Converts one registry value. On failure (text that is not ASCII or too
// long, a number that is not an exact signed 64-bit integer, empty data, a
// kind with no variant) the destination keeps its value and false is given.
bool valToVariant(const Platform::RegistryValue& value, MacIOVariant& variant);

// Adds the convertible entries of a dictionary to the map (a later entry of
// the same name replaces an earlier one) and returns how many were stored.
int dictionaryToMap(const Platform::RegistryValue& dictionary,
                    std::map<std::string, MacIOVariant>& map);

}  // namespace MacIO
