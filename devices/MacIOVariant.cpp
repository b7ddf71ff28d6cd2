/*
 * Converts registry property values into MacIOVariant trees and writes those trees to the log.
 * valToVariant dispatches on the value's kind: dictionaries recurse through dictionaryToMap, and
 * array elements recurse through valToVariant itself. dictionaryToMap runs keys through the same
 * text check as string values, so a key that is not ASCII or too long drops its whole entry.
 */
#include "MacIOVariant.h"

#include <climits>
#include <cstdio>
#include <utility>

#include "Log.h"
#include "Registry.h"

namespace MacIO {

namespace {

// Texts are taken as ASCII into a buffer of this size, NUL included.
const size_t kTextBufferSize = 16384;

// The text as a C string copied into the fixed buffer would give it: false
// when a byte is not ASCII or the text does not fit; cut at a NUL.
bool copyText(const std::string& text, std::string& copy) {
  // Example: a text of 16383 bytes plus its NUL fills the 16384-byte buffer exactly and passes; a
  // text of 16384 bytes fails.
  if (text.size() + 1 > kTextBufferSize) return false;
  // Bytes are compared as unsigned, so any byte from 0x80 up is rejected.
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x7f) return false;
  // Copying through c_str stops at the first NUL, so a text holding ab, NUL, cd yields ab.
  copy = text.c_str();
  return true;
}

}  // namespace

MacIOVariant::MacIOVariant() : FType(vtNone), FIntValue(0) {}

MacIOVariant::MacIOVariant(const char* text) : FType(vtString), FStringValue(text), FIntValue(0) {}

MacIOVariant::MacIOVariant(const int64_t& value) : FType(vtInt), FIntValue(value) {}

MacIOVariant::MacIOVariant(bool value) : FType(vtBool), FIntValue(value ? 1 : 0) {}

MacIOVariant::MacIOVariant(const std::map<std::string, MacIOVariant>& entries)
    : FType(vtMap), FIntValue(0) {
  for (const auto& entry : entries) FMapValue.insert(entry);
}

MacIOVariant::MacIOVariant(const std::vector<MacIOVariant>& elements)
    : FType(vtArray), FArrayValue(elements), FIntValue(0) {}

// A zero or negative length leaves the byte vector empty.
MacIOVariant::MacIOVariant(const char* bytes, int length) : FType(vtBinary), FIntValue(0) {
  if (length > 0) FBinaryValue.assign(bytes, bytes + length);
}

void MacIOVariant::writeToLog(Log::ValueWriter& writer) const {
  switch (FType) {
    case vtNone:
      Log::writeField(writer, "Value", std::string("None"));
      break;
    case vtString:
      Log::writeField(writer, "StringValue", FStringValue);
      break;
    case vtInt:
      Log::writeField(writer, "IntValue", FIntValue);
      break;
    case vtBool:
      Log::writeField(writer, "BoolValue", FIntValue != 0);
      break;
    case vtArray:
      Log::writeField(writer, "ArrayValue", FArrayValue);
      break;
    case vtMap:
      Log::writeField(writer, "MapValue", FMapValue);
      break;
    case vtBinary: {
      std::string text;
      char digits[4];
      for (size_t i = 0; i < FBinaryValue.size(); ++i) {
        // Each byte prints as two lower-case hex digits, so digits holds two characters plus the
        // NUL; the bytes 0x0a and 0xff log as 0a,ff.
        snprintf(digits, sizeof(digits), "%02x", FBinaryValue[i]);
        if (i > 0) text += ",";
        text += digits;
      }
      Log::writeField(writer, "BinaryValue", text);
      break;
    }
  }
}

bool valToVariant(const Platform::RegistryValue& value, MacIOVariant& variant) {
  MacIOVariant result;
  switch (value.getKind()) {
    case Platform::RegistryValue::rkString: {
      std::string text;
      if (!copyText(value.getText(), text)) return false;
      result = MacIOVariant(text.c_str());
      break;
    }
    case Platform::RegistryValue::rkNumber: {
      int64_t number;
      if (!value.getInteger(number)) return false;
      result = MacIOVariant(number);
      break;
    }
    case Platform::RegistryValue::rkBoolean:
      result = MacIOVariant(value.getBoolean());
      break;
    case Platform::RegistryValue::rkDictionary: {
      std::map<std::string, MacIOVariant> entries;
      // A nested dictionary always converts, giving an empty map even when none of its entries
      // did.
      dictionaryToMap(value, entries);
      result = MacIOVariant(entries);
      break;
    }
    case Platform::RegistryValue::rkArray: {
      // An element that does not convert stays vtNone, so indexes line up.
      std::vector<MacIOVariant> elements(value.getElements().size());
      for (size_t i = 0; i < elements.size(); ++i) valToVariant(value.getElements()[i], elements[i]);
      result = MacIOVariant(elements);
      break;
    }
    case Platform::RegistryValue::rkData: {
      const std::vector<uint8_t>& bytes = value.getBytes();
      // The variant constructor takes an int length, so data longer than INT_MAX is refused rather
      // than cut.
      if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return false;
      result = MacIOVariant(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
      break;
    }
    default:
      LOG_GLOBAL(Log::llDebug) << "Unknown type id " << static_cast<int>(value.getKind()) << "\n";
      return false;
  }
  variant = std::move(result);
  return true;
}

int dictionaryToMap(const Platform::RegistryValue& dictionary,
                    std::map<std::string, MacIOVariant>& map) {
  int stored = 0;
  for (const Platform::RegistryValue::Entry& entry : dictionary.getEntries()) {
    std::string key;
    // An entry is skipped whole when either its key or its value fails. Contents already in map
    // are kept.
    if (!copyText(entry.key, key)) continue;
    MacIOVariant value;
    if (!valToVariant(entry.value, value)) continue;
    map[key] = std::move(value);
    ++stored;
  }
  return stored;
}

}  // namespace MacIO
