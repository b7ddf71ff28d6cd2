// Fuzz target: the customisation-file reader. Any input must either load or
// fail cleanly with an empty root; whatever loads must save, and the saved
// file must load again as the tree that was read from the input, group by
// group and value by value, each of the same name, type and value (floats to
// the bit), in the same order; a second save must give the same bytes. A
// writer that loses part of a value loses it again when the saved file is
// saved once more, so only the tree read from the input shows the loss.

#include "Group.h"
#include "MemoryStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Float>
bool sameBits(Float a, Float b) {
  return memcmp(&a, &b, sizeof(Float)) == 0;
}

bool sameVariant(const OEM::Variant& given, const OEM::Variant& again) {
  if (given.getType() != again.getType()) return false;
  switch (given.getType()) {
    case OEM::vtBool:
      return given.getBool() == again.getBool();
    case OEM::vtInt32:
      return given.getInt() == again.getInt();
    case OEM::vtInt64:
      return given.getInt64() == again.getInt64();
    case OEM::vtFloat:
      return sameBits(given.getFloat(), again.getFloat());
    case OEM::vtDouble:
      return sameBits(given.getDouble(), again.getDouble());
    case OEM::vtString:
      return given.getString() == again.getString();
    case OEM::vtStringList:
      if (given.getItemCount() != again.getItemCount() || given.getSelectedIndex() != again.getSelectedIndex())
        return false;
      for (int32_t i = 0; i < given.getItemCount(); ++i)
        if (given.getItem(i) != again.getItem(i)) return false;
      return true;
    case OEM::vtBinary:
      return given.getBlobSize() == again.getBlobSize() &&
             (given.getBlobSize() == 0 ||
              memcmp(given.getBlobData(), again.getBlobData(), size_t(given.getBlobSize())) == 0);
  }
  return false;
}

// The path of the first entry in which the two groups differ (its name, its
// type or its value, the number or order of entries), or "" when they hold
// the same.
std::string firstDifference(const OEM::Group& given, const OEM::Group& again, const std::string& path) {
  if (given.getName() != again.getName() || given.getType() != again.getType()) return path + " (name or type)";
  if (given.valueCount() != again.valueCount() || given.groupCount() != again.groupCount())
    return path + " (number of entries)";
  for (int i = 0; i < given.valueCount(); ++i) {
    const OEM::Value& value = *given.value(i);
    const OEM::Value& other = *again.value(i);
    const std::string valuePath = path + "/" + value.getName();
    if (value.getName() != other.getName() || value.getType() != other.getType())
      return valuePath + " (name or type)";
    if (!sameVariant(value.getVariant(), other.getVariant())) return valuePath + " (value)";
  }
  for (int i = 0; i < given.groupCount(); ++i) {
    const OEM::Group& group = *given.group(i);
    const std::string inside = firstDifference(group, *again.group(i), path + "/" + group.getName());
    if (!inside.empty()) return inside;
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream input(std::string(reinterpret_cast<const char*>(data), size));
  OEM::OEMData oem;
  if (!oem.load(input)) {
    const OEM::Group& root = oem.getRoot();
    if (root.groupCount() || root.valueCount() || !root.getName().empty()) abort();
    return 0;
  }
  MemoryStream saved;
  if (!oem.save(saved)) abort();
  MemoryStream again(saved.bytes());
  OEM::OEMData reloaded;
  if (!reloaded.load(again)) abort();
  const std::string difference = firstDifference(oem.getRoot(), reloaded.getRoot(), "");
  if (!difference.empty()) {
    fprintf(stderr, "the customisation file loaded again differs at %s\n", difference.c_str());
    abort();
  }
  MemoryStream savedAgain;
  if (!reloaded.save(savedAgain) || savedAgain.bytes() != saved.bytes()) abort();
  return 0;
}
