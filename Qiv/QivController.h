#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

#include <string>
#include <vector>

#include "DeviceLookup.h"
#include "GUIController.h"
#include "OperationManager.h"

namespace Devices {
class Device;
class DeviceManager;
}  // namespace Devices

class DeviceIcons;
class QivDevice;
class QivLogicalDevice;
class QivPhysicalDevice;
class wxWindow;

// An observer of the application's controller: the GUI controller's
// notifications plus a change of the device show settings. Every observer
// registered with the controller is one of these.
class QivControllerEventHandler : public Application::GUIControllerEventHandler {
 public:
  virtual void onDevicesChanged() = 0;
};

// The application's controller: owns the operation manager, the device
// manager, the device view models and the device icon rules, and carries the
// engine's progress to the windows on its timer. GUI thread only.
class QivController : public Application::GUIController, private DeviceLookup {
 public:
  QivController();
  ~QivController() override;

  void init() override;
  void notifyTranslationsChanged() override;
  void handleTimer() override;

  // Shows the skinned message window modally and returns the flag of the
  // chosen button (wxID_CANCEL for the close box).
  int messageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent);

  OperationManager& getOperationManager() { return operationManager; }
  bool isOperationRunning() const { return operationManager.isRunning(); }

  // Device lists: physical models first, then logical ones.
  void updateDevices();
  bool includeDevice(Devices::Device* device);
  int getPhysicalDeviceCount() const;
  int getLogicalDeviceCount() const;
  int getDeviceCount() const;
  QivDevice* getPhysicalDevice(int index) const;
  QivDevice* getLogicalDevice(int index) const;
  QivDevice* getDevice(int index) const;
  QivDevice* findPhysicalDevice(const std::string& identifier) const;
  QivDevice* findLogicalDevice(const std::string& identifier) const;
  QivDevice* findDevice(const std::string& identifier) override;
  bool getShowPhysicalDevices() const;
  bool getShowLogicalDevices() const;
  void setShowPhysicalDevices(bool show);
  void setShowLogicalDevices(bool show);
  void notifyHandlers(void (QivControllerEventHandler::*method)());

  // Device icons by the customisation's icon rules.
  wxBitmap getDeviceIcon(QivDevice* device);
  std::string getDeviceIconName(QivDevice* device);

 private:
  OperationManager operationManager;
  Devices::DeviceManager* deviceManager = nullptr;
  DeviceIcons* deviceIcons = nullptr;
  std::vector<QivLogicalDevice*> logicalDevices;
  std::vector<QivPhysicalDevice*> physicalDevices;
};

// Set while the controller exists.
extern QivController* theController;
