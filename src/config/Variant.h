#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OEM {

// The tag of a customisation value; also the type byte of a value record in
// the customisation file, so the numbers must not change.
enum EVariantType : int32_t {
  vtBool = 0,
  vtInt32 = 1,
  vtInt64 = 2,
  vtFloat = 3,
  vtDouble = 4,
  vtString = 5,
  vtStringList = 6,
  vtBinary = 7,
};

// A customisation value of one fixed type. Asking for another type answers a
// fixed sentinel instead of failing, so a customisation file holding a value
// of the wrong type degrades gracefully.
class Variant {
 public:
  typedef std::vector<std::string> StringList;

  explicit Variant(bool value);
  explicit Variant(int32_t value);
  explicit Variant(int64_t value);
  explicit Variant(float value);
  explicit Variant(double value);
  explicit Variant(const std::string& value);
  // Without this a string literal would silently pick the bool constructor.
  explicit Variant(const char* value) : Variant(std::string(value)) {}
  template <typename Iterator>
  Variant(Iterator first, Iterator last, int32_t selected);
  Variant(const void* data, uint64_t length);
  Variant(const Variant& other);
  ~Variant();

  // Variants are only ever assigned through assign(), which refuses a change
  // of type.
  Variant& operator=(const Variant&) = delete;

  EVariantType getType() const { return FType; }

  bool getBool() const;
  int32_t getInt() const;
  int64_t getInt64() const;
  float getFloat() const;
  double getDouble() const;
  const std::string& getString() const;
  int32_t getSelectedIndex() const;
  int32_t getItemCount() const;
  const std::string& getItem(int32_t index) const;
  int32_t indexOf(const std::string& item) const;
  const void* getBlobData() const;
  uint64_t getBlobSize() const;

  bool setBool(bool value);
  bool setInt(int32_t value);
  bool setInt64(int64_t value);
  bool setFloat(float value);
  bool setDouble(double value);
  bool setString(const std::string& value);
  bool setBlob(const void* data, uint64_t length);

  bool selectIndex(int32_t index);
  bool selectItem(const std::string& item);

  bool set(bool value) { return setBool(value); }
  bool set(int32_t value);
  bool set(int64_t value) { return setInt64(value); }
  bool set(float value) { return setFloat(value); }
  bool set(double value) { return setDouble(value); }
  bool set(const std::string& value);
  bool set(const char* value) { return set(std::string(value)); }

  bool assign(const Variant& other);

 private:
  struct Tagged {};
  Variant(EVariantType type, Tagged);

  EVariantType FType;
  union {
    bool FBool;
    int32_t FInt;
    int64_t FInt64;
    float FFloat;
    double FDouble;
    std::string* FString;
    StringList* FList;
    uint8_t* FBlob;
  };
  union {
    int32_t FSelected;  // vtStringList
    uint64_t FLength;   // vtBinary
  };
};

template <typename Iterator>
Variant::Variant(Iterator first, Iterator last, int32_t selected) : Variant(vtStringList, Tagged()) {
  FList = new StringList();
  for (; first != last; ++first) FList->push_back(*first);
  selectIndex(selected);
}

}  // namespace OEM
