/*
 * Prints each device enumeration by its enumerator's name, looking the value up in a table of
 * names through one shared helper. Each table lists its names in the enumerators' order, so the
 * name at position k belongs to the value k. An enumerator added to the header needs its name
 * added at the matching place here.
 */
#include "DeviceEnums.h"

namespace Devices {

namespace {

// N is deduced from the array, so the bound check always follows the table's real length.
template <size_t N>
std::ostream& writeEnum(std::ostream& out, int32_t value, const char* const (&names)[N],
                        const char* typeName) {
  // A negative value fails the first test before the cast, so it never becomes a huge size_t
  // index.
  if (value >= 0 && static_cast<size_t>(value) < N) return out << names[value];
  // Example: EBusType 11, one past btOther, prints "(EBusType)11", and -1 prints "(EBusType)-1".
  return out << "(" << typeName << ")" << value;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, EDeviceClass value) {
  static const char* const names[] = {"dcUnknown", "dcPhysical", "dcLogical", "dcVirtual"};
  return writeEnum(out, value, names, "EDeviceClass");
}

std::ostream& operator<<(std::ostream& out, EPhysicalDeviceType value) {
  static const char* const names[] = {"pdtUnknown", "pdtFixedDisk", "pdtRemovableDisk",
                                      "pdtCDDVD",   "pdtFloppy",    "pdtOther"};
  return writeEnum(out, value, names, "EPhysicalDeviceType");
}

std::ostream& operator<<(std::ostream& out, ELogicalDeviceType value) {
  static const char* const names[] = {"ldtUnknown", "ldtFixedDisk", "ldtRemovableDisk",
                                      "ldtCDDVD",   "ldtFloppy",    "ldtOther"};
  return writeEnum(out, value, names, "ELogicalDeviceType");
}

std::ostream& operator<<(std::ostream& out, EBusType value) {
  static const char* const names[] = {"btUnknown", "btATAPI",  "btUSB",    "btFireWire",
                                      "btSCSI",    "btSATA",   "btNVME",   "btOFANVME",
                                      "btFloppy",  "btLoopback", "btOther"};
  return writeEnum(out, value, names, "EBusType");
}

std::ostream& operator<<(std::ostream& out, EContentsUnknown value) {
  static const char* const names[] = {"cuKnown",      "cuStalled",   "cuNotAsked", "cuReaderEnded",
                                      "cuUnreadable", "cuAmbiguous", "cuNotRead"};
  return writeEnum(out, value, names, "EContentsUnknown");
}

std::ostream& operator<<(std::ostream& out, EFiguresUnknown value) {
  static const char* const names[] = {"fuKnown",      "fuStalled", "fuNotAsked", "fuReaderEnded",
                                      "fuUnreadable", "fuCovered", "fuNotRead"};
  return writeEnum(out, value, names, "EFiguresUnknown");
}

}  // namespace Devices
