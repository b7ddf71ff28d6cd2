/*
 * Keeps one installed lookup in a function-local static and forwards device and icon queries to
 * it, giving null or "" when none is installed.
 */
#include "DeviceLookup.h"

namespace {

DeviceLookup*& installedLookup() {
  static DeviceLookup* lookup = nullptr;
  return lookup;
}

}  // namespace

void setDeviceLookup(DeviceLookup* lookup) { installedLookup() = lookup; }

DeviceLookup* getDeviceLookup() { return installedLookup(); }

QivDevice* findDevice(const std::string& identifier) {
  DeviceLookup* lookup = installedLookup();
  return lookup == nullptr ? nullptr : lookup->findDevice(identifier);
}

std::string findDeviceIconName(QivDevice* device) {
  DeviceLookup* lookup = installedLookup();
  return lookup == nullptr || device == nullptr ? std::string() : lookup->getDeviceIconName(device);
}
