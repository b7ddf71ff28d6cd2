// The customisation file: a begin marker, the root group record and an end
// marker, every number big-endian, every text a 16-bit length and its bytes.

#include "Group.h"
#include "Stream.h"

#include <cstring>
#include <exception>
#include <memory>

namespace OEM {

namespace {

// The begin marker is compared over its first kMarkerSize bytes, without its terminating zero, and
// save writes it through strlen, which also gives seven bytes.
const char kBeginMarker[] = "KWOEMB0";
const char kEndMarker[] = "KWOEME0";
const uint32_t kMarkerSize = 7;
// The largest value a 16-bit length or count field can carry; labels, strings and list items
// longer than this are refused before writing.
const uint32_t kMaxText = 0xFFFF;
const uint32_t kMaxCount = 0xFFFF;
// The largest byte block a 32-bit length field can describe.
const uint64_t kMaxBlock = 0xFFFFFFFFull;
// A byte block is read in pieces of this size as its bytes arrive, so a
// crafted length field cannot demand memory the file does not back.
const uint32_t kBlockChunk = 64 * 1024;

// ---------------------------------------------------------------- reading

bool readBytes(Utils::SequentialInStream& stream, void* buffer, uint32_t size) {
  // A zero size never reaches the stream, so an empty text or block needs no buffer and reads
  // nothing.
  return size == 0 || stream.read(buffer, size) == size;
}

// The record markers used here are two or four characters long; the buffer has room for eight, and
// only strlen(marker) bytes are read and compared.
bool readMarker(Utils::SequentialInStream& stream, const char* marker) {
  char bytes[8];
  const uint32_t size = uint32_t(strlen(marker));
  return readBytes(stream, bytes, size) && memcmp(bytes, marker, size) == 0;
}

// Assembles a big-endian number of any width up to 64 bits, most significant byte first; for
// example, the bytes 0x01 0x02 read into a uint16_t give 0x0102, which is 258.
template <typename T>
bool readNumber(Utils::SequentialInStream& stream, T& number) {
  uint8_t bytes[sizeof(T)];
  if (!readBytes(stream, bytes, sizeof(T))) return false;
  uint64_t value = 0;
  for (uint8_t byte : bytes) value = (value << 8) | byte;
  number = T(value);
  return true;
}

// A text of the given length, cut at its first zero byte.
bool readText(Utils::SequentialInStream& stream, uint16_t length, std::string& text) {
  // The string is sized to the full length first, so all bytes of the field are consumed even when
  // a zero byte cuts the text shorter.
  text.assign(length, '\0');
  if (!readBytes(stream, &text[0], length)) return false;
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return true;
}

// The 16-bit length comes first and then that many bytes; a length of 0 gives an empty text.
bool readText(Utils::SequentialInStream& stream, std::string& text) {
  uint16_t length;
  return readNumber(stream, length) && readText(stream, length, text);
}

// A label is the name, optionally followed by "|" and the type text.
bool readLabel(Utils::SequentialInStream& stream, std::string& name, std::string& type) {
  std::string label;
  if (!readText(stream, label)) return false;
  // Only the first bar splits, so "Logo|png|x" gives the name "Logo" and the type "png|x"; a label
  // without a bar gives an empty type.
  const size_t bar = label.find('|');
  if (bar == std::string::npos) {
    name = label;
    type.clear();
  } else {
    name = label.substr(0, bar);
    type = label.substr(bar + 1);
  }
  return true;
}

// Copies the raw bit pattern, so every stored pattern, including negative zero, comes back exactly
// as it was written.
template <typename Float, typename Bits>
Float floatFromBits(Bits bits) {
  Float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

// Reads the payload that belongs to a type tag; null means a short read, an invalid byte or an
// unknown tag, and the caller then drops the whole value record.
std::unique_ptr<Variant> readPayload(Utils::SequentialInStream& stream, uint8_t tag) {
  switch (tag) {
    case vtBool: {
      uint8_t byte;
      // Only 0 and 1 are accepted as a boolean; any other byte marks the record as malformed.
      if (!readNumber(stream, byte) || byte > 1) return nullptr;
      return std::make_unique<Variant>(byte == 1);
    }
    case vtInt32: {
      uint32_t bits;
      if (!readNumber(stream, bits)) return nullptr;
      // The unsigned field is cast back to two's complement, so 0xFFFFFFFF reads as -1.
      return std::make_unique<Variant>(int32_t(bits));
    }
    case vtInt64: {
      uint64_t bits;
      if (!readNumber(stream, bits)) return nullptr;
      return std::make_unique<Variant>(int64_t(bits));
    }
    case vtFloat: {
      uint32_t bits;
      if (!readNumber(stream, bits)) return nullptr;
      return std::make_unique<Variant>(floatFromBits<float>(bits));
    }
    case vtDouble: {
      uint64_t bits;
      if (!readNumber(stream, bits)) return nullptr;
      return std::make_unique<Variant>(floatFromBits<double>(bits));
    }
    case vtString: {
      std::string text;
      if (!readText(stream, text)) return nullptr;
      return std::make_unique<Variant>(text);
    }
    case vtStringList: {
      uint16_t count;
      if (!readNumber(stream, count)) return nullptr;
      Variant::StringList items;
      for (uint16_t i = 0; i < count; ++i) {
        items.emplace_back();
        if (!readText(stream, items.back())) return nullptr;
      }
      uint16_t selected;
      // The selection is unsigned in the file; 0xFFFF becomes 65535, which can never be a valid
      // index because a list holds at most 65535 items (0 to 65534).
      if (!readNumber(stream, selected)) return nullptr;
      // An index beyond the items is refused by the variant and so not applied.
      return std::make_unique<Variant>(items.begin(), items.end(), int32_t(selected));
    }
    case vtBinary: {
      uint32_t length;
      if (!readNumber(stream, length)) return nullptr;
      std::vector<uint8_t> bytes;
      while (bytes.size() < length) {
        // For a 150000-byte block the pieces are 65536, 65536 and 18928 bytes; a length field
        // larger than what the stream holds fails on the first short piece, having grown the
        // buffer by at most one chunk.
        const uint32_t piece = std::min<uint32_t>(kBlockChunk, length - uint32_t(bytes.size()));
        const size_t start = bytes.size();
        bytes.resize(start + piece);
        if (!readBytes(stream, &bytes[start], piece)) return nullptr;
      }
      // For an empty block, bytes.data() may be null; the variant then stores an empty blob.
      return std::make_unique<Variant>(bytes.data(), uint64_t(bytes.size()));
    }
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- writing

bool writeBytes(Utils::RandomAccessStream& stream, const void* buffer, uint32_t size) {
  return size == 0 || stream.write(buffer, size) == size;
}

bool writeMarker(Utils::RandomAccessStream& stream, const char* marker) {
  return writeBytes(stream, marker, uint32_t(strlen(marker)));
}

template <typename T>
bool writeNumber(Utils::RandomAccessStream& stream, T number) {
  uint8_t bytes[sizeof(T)];
  // Fills the bytes from the last one backwards, so the least significant byte ends up last; 258
  // as a uint16_t becomes 0x01 0x02, which is the order readNumber expects.
  uint64_t value = uint64_t(number);
  for (size_t i = sizeof(T); i-- > 0; value >>= 8) bytes[i] = uint8_t(value);
  return writeBytes(stream, bytes, sizeof(T));
}

// Callers have checked that the text fits its 16-bit length.
bool writeText(Utils::RandomAccessStream& stream, const std::string& text) {
  // The cast to uint16_t truncates silently, which is why callers check kMaxText first.
  return writeNumber(stream, uint16_t(text.size())) &&
         writeBytes(stream, text.data(), uint32_t(text.size()));
}

// The reverse of readLabel: "Logo" with type "png" becomes "Logo|png", and an empty type leaves
// the bare name.
std::string makeLabel(const std::string& name, const std::string& type) {
  return type.empty() ? name : name + "|" + type;
}

template <typename Bits, typename Float>
Bits bitsOf(Float value) {
  Bits bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

}  // namespace

// ---------------------------------------------------------------- Value

Value* Value::readFrom(Utils::SequentialInStream& stream) {
  try {
    uint8_t tag;
    std::string name, type;
    if (!readMarker(stream, "VB") || !readNumber(stream, tag) || !readLabel(stream, name, type))
      return nullptr;
    // The tag must be one of the type codes up to vtBinary; the check comes before any payload
    // bytes are read.
    if (tag > vtBinary) return nullptr;
    std::unique_ptr<Variant> variant = readPayload(stream, tag);
    if (!variant || !readMarker(stream, "VE")) return nullptr;
    // The value is made without a parent; Group::readRecord attaches it.
    return new Value(nullptr, name, type, *variant);
  } catch (const std::exception&) {
    // Memory exhausted by a huge file: the record simply does not load.
    return nullptr;
  }
}

bool Value::fitsFileFormat() const {
  // The whole label counts against the 16-bit field, bar and type included.
  if (makeLabel(FName, FType).size() > kMaxText) return false;
  switch (FVariant.getType()) {
    case vtString:
      return FVariant.getString().size() <= kMaxText;
    case vtStringList:
      // An item count above 65535 could not be stored in the 16-bit count field.
      if (uint32_t(FVariant.getItemCount()) > kMaxCount) return false;
      for (int32_t i = 0; i < FVariant.getItemCount(); ++i)
        if (FVariant.getItem(i).size() > kMaxText) return false;
      return true;
    case vtBinary:
      return FVariant.getBlobSize() <= kMaxBlock;
    default:
      // The fixed-size types need no length check; a type code outside the known range does not
      // fit.
      return FVariant.getType() >= vtBool && FVariant.getType() <= vtBinary;
  }
}

bool Value::writeTo(Utils::RandomAccessStream& stream) const {
  // The whole value is checked before the first byte is written, so a value that does not fit
  // leaves the stream untouched.
  return fitsFileFormat() && writeRecord(stream);
}

bool Value::writeRecord(Utils::RandomAccessStream& stream) const {
  const Variant& v = FVariant;
  if (!writeMarker(stream, "VB") || !writeNumber(stream, uint8_t(v.getType())) ||
      !writeText(stream, makeLabel(FName, FType)))
    return false;
  // A type that no case handles leaves this false, so the record is reported as failed; writeTo
  // has already refused such a type through fitsFileFormat.
  bool written = false;
  switch (v.getType()) {
    case vtBool:
      written = writeNumber(stream, uint8_t(v.getBool() ? 1 : 0));
      break;
    case vtInt32:
      written = writeNumber(stream, uint32_t(v.getInt()));
      break;
    case vtInt64:
      written = writeNumber(stream, uint64_t(v.getInt64()));
      break;
    case vtFloat:
      written = writeNumber(stream, bitsOf<uint32_t>(v.getFloat()));
      break;
    case vtDouble:
      written = writeNumber(stream, bitsOf<uint64_t>(v.getDouble()));
      break;
    case vtString:
      written = writeText(stream, v.getString());
      break;
    case vtStringList:
      // The casts to 16 bits are exact, because fitsFileFormat has already limited the count and
      // each item's length.
      written = writeNumber(stream, uint16_t(v.getItemCount()));
      for (int32_t i = 0; written && i < v.getItemCount(); ++i) written = writeText(stream, v.getItem(i));
      // No selection (-1) is written as 0xFFFF, which the reader leaves unapplied.
      written = written && writeNumber(stream, uint16_t(v.getSelectedIndex()));
      break;
    case vtBinary:
      // Both the size and the bytes are limited by the 32-bit field, which fitsFileFormat checked
      // against kMaxBlock.
      written = writeNumber(stream, uint32_t(v.getBlobSize())) &&
                writeBytes(stream, v.getBlobData(), uint32_t(v.getBlobSize()));
      break;
  }
  return written && writeMarker(stream, "VE");
}

// ---------------------------------------------------------------- Group

bool Group::readFrom(Utils::SequentialInStream& stream) {
  try {
    // Exceptions such as memory exhaustion become a plain failure; the group keeps whatever was
    // attached before the throw.
    return readRecord(stream, 1);
  } catch (const std::exception&) {
    return false;
  }
}

Group* Group::read(Utils::SequentialInStream& stream) {
  try {
    std::unique_ptr<Group> group(new Group());
    // Ownership passes to the caller only on success; on failure the unique_ptr deletes the partly
    // read subtree.
    return group->readRecord(stream, 1) ? group.release() : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// depth is 1 for the outermost group record and grows by one for each nested group record.
bool Group::readRecord(Utils::SequentialInStream& stream, int depth) {
  // A group that already has children would mix old and new entries, so it is refused before
  // anything is read.
  if (!FGroups.empty() || !FValues.empty()) return false;
  // The label overwrites the group's own name and type.
  if (!readMarker(stream, "KWGB") || !readLabel(stream, FName, FType)) return false;

  uint16_t count;
  if (!readNumber(stream, count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    std::unique_ptr<Value> value(Value::readFrom(stream));
    if (!value) return false;
    if (value->FName.empty()) continue;  // an entry without a name cannot be looked up
    // The value is pushed while the unique_ptr still owns it and is released only afterwards, so
    // if push_back throws it is deleted rather than leaked.
    value->FParent = this;
    FValues.push_back(value.get());
    value.release();
  }

  if (!readMarker(stream, "KWGM") || !readNumber(stream, count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    // Every later pass over the tree recurses; bounding the nesting here
    // bounds them all.
    if (depth >= MaxNesting) return false;
    std::unique_ptr<Group> child(new Group());
    if (!child->readRecord(stream, depth + 1)) return false;
    // An unnamed child is read completely, so the stream stays in step, and is then deleted
    // together with its subtree.
    if (child->FName.empty()) continue;
    child->FParent = this;
    FGroups.push_back(child.get());
    child.release();
  }
  // The end marker is required; without it the group counts as failed even though all its children
  // were read.
  return readMarker(stream, "KWGE");
}

bool Group::fitsFileFormat(int depth) const {
  // Uses the same depth rule as readRecord: the root is depth 1, and a group at depth 257 is
  // refused, so whatever is written can be read back.
  if (depth > MaxNesting) return false;
  if (makeLabel(FName, FType).size() > kMaxText || FValues.size() > kMaxCount ||
      FGroups.size() > kMaxCount)
    return false;
  for (const Value* value : FValues)
    if (!value->fitsFileFormat()) return false;
  for (const Group* child : FGroups)
    if (!child->fitsFileFormat(depth + 1)) return false;
  return true;
}

bool Group::writeTo(Utils::RandomAccessStream& stream) const {
  // The whole subtree is checked first, so a tree that does not fit is refused before anything is
  // written.
  return fitsFileFormat(1) && writeRecord(stream);
}

// Assumes the check has passed, so its 16-bit casts are exact; a stream failure stops at once and
// may leave part of the record written.
bool Group::writeRecord(Utils::RandomAccessStream& stream) const {
  if (!writeMarker(stream, "KWGB") || !writeText(stream, makeLabel(FName, FType)) ||
      !writeNumber(stream, uint16_t(FValues.size())))
    return false;
  for (const Value* value : FValues)
    if (!value->writeRecord(stream)) return false;
  if (!writeMarker(stream, "KWGM") || !writeNumber(stream, uint16_t(FGroups.size()))) return false;
  for (const Group* child : FGroups)
    if (!child->writeRecord(stream)) return false;
  return writeMarker(stream, "KWGE");
}

// ---------------------------------------------------------------- OEMData

bool OEMData::load(Utils::SequentialInStream& stream) {
  try {
    // The empty root is made before the old tree is deleted, so if the allocation throws, FRoot
    // still points to the tree held before.
    std::unique_ptr<Group> empty(new Group());
    delete FRoot;
    FRoot = empty.release();

    // Seven bytes are read, with no terminator, and compared against the marker's first seven
    // bytes.
    char marker[kMarkerSize];
    if (!readBytes(stream, marker, kMarkerSize) || memcmp(marker, kBeginMarker, kMarkerSize) != 0)
      return false;
    // The new tree is read apart from FRoot, which stays the empty root until the read has fully
    // succeeded.
    std::unique_ptr<Group> root(new Group());
    if (!root->readRecord(stream, 1)) return false;
    // The end marker must be there but its bytes are not checked.
    if (!readBytes(stream, marker, kMarkerSize)) return false;
    delete FRoot;
    FRoot = root.release();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool OEMData::save(Utils::RandomAccessStream& stream) const {
  // The format check runs before the begin marker, so a tree that does not fit writes nothing; a
  // stream failure after that can leave a partial file.
  return FRoot->fitsFileFormat(1) && writeMarker(stream, kBeginMarker) &&
         FRoot->writeRecord(stream) && writeMarker(stream, kEndMarker);
}

}  // namespace OEM
