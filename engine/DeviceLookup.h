#pragma once

#include <string>

class QivDevice;

// How the engine finds the view model of a device by its identifier, and
// the customisation path of its icon (an operation keeps both). The
// application's controller, which owns the view models, installs itself at
// start-up and removes itself before it deletes them; the engine includes no
// toolkit header for it. Tests install a lookup over fixture devices.
class DeviceLookup {
 public:
  virtual ~DeviceLookup() = default;
  // The first physical device's view model with that identifier, else the
  // first logical one's; null when no listed device has it.
  virtual QivDevice* findDevice(const std::string& identifier) = 0;
  // The customisation path of the device's icon; "" for none.
  virtual std::string getDeviceIconName(QivDevice*) { return std::string(); }
};

// Not owned; null removes the lookup. Set and read on the GUI thread only.
void setDeviceLookup(DeviceLookup* lookup);
DeviceLookup* getDeviceLookup();
// Null when no lookup is installed or it knows no such device.
QivDevice* findDevice(const std::string& identifier);
// "" when no lookup is installed or it has no icon for the device.
std::string findDeviceIconName(QivDevice* device);
