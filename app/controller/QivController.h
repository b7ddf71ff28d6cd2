#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

#include "DesktopOpener.h"
#include "HeldFolder.h"
#include "DeviceLookup.h"
#include "GUIController.h"
#include "OperationLog.h"
#include "OperationManager.h"

namespace Devices {
class Device;
class DeviceManager;
}  // namespace Devices

namespace Platform {
class DiskTool;
class RawDevices;
}  // namespace Platform

class DeviceIcons;
class QivDevice;
class QivLogicalDevice;
class QivPhysicalDevice;
class wxWindow;

// An observer of the application's controller: the GUI controller's
// notifications plus a change of the device show settings, or of what the
// devices show (the device manager is out of date). Every observer
// registered with the controller is one of these.
class QivControllerEventHandler : public Application::GUIControllerEventHandler {
 public:
  virtual void onDevicesChanged() = 0;
};

// What the controller builds on. Empty members stand for this system's own
// devices, disk tool and raw-device access; tests put fixtures in their
// place before they create the controller (its constructor already scans).
struct QivControllerServices {
  // Makes the device manager; owned by the controller that calls it.
  std::function<Devices::DeviceManager*()> createDeviceManager;
  Platform::DiskTool* diskTool = nullptr;      // not owned
  Platform::RawDevices* rawDevices = nullptr;  // not owned
};

// The application's controller: owns the operation manager and its log, the
// device manager, the device view models and the device icon rules, and
// carries the engine's progress to the windows on its timer. GUI thread
// only.
class QivController : public Application::GUIController, private DeviceLookup {
 public:
  QivController();
  // Cancels a running batch and waits for its worker before the device
  // models it reads are deleted.
  ~QivController() override;

  // Process-wide; read when a controller is created.
  static void setServices(const QivControllerServices& services);

  void init() override;
  void notifyTranslationsChanged() override;
  void handleTimer() override;

  // Shows the skinned message window modally and returns the flag of the
  // chosen button (wxID_CANCEL for the close box).
  int messageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent);

  OperationManager& getOperationManager() { return operationManager; }
  bool isOperationRunning() const { return operationManager.isRunning(); }

  // Device lists: physical models first, then logical ones.
  // Rescans and brings both lists up to date. While a batch runs or a
  // wizard is open the worker or the wizard holds device models, so nothing
  // is touched and the answer is false: the caller keeps its list marked
  // stale and asks again later.
  bool updateDevices();
  // The same in two steps, so that the window's thread never waits on a
  // device: begins the rescan (what the system lists is read now, what the
  // devices themselves tell comes in meanwhile, each within its time);
  // false, and nothing begun, while a batch runs or a wizard is open.
  // updateDevices then takes it in, once isDeviceUpdateReady.
  bool beginDeviceUpdate();
  bool isDeviceUpdateReady();
  // A wizard holds device models from its start to its end; rescans wait.
  void enterWizard();
  void leaveWizard();
  bool isWizardOpen() const { return FOpenWizards > 0; }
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

  // Where a file chooser opens when it has no folder of its own: the home of
  // the user who raised the program (not root's, nor the folder it was
  // started in, root's home under pkexec), else the user's own. Empty when
  // a raising variable names nobody: nothing of anyone's is proposed then,
  // and a chooser opens at the top of the file system.
  std::string getUserFolder() const;
  // Why a chosen path could not be used, in the window's language ("you may
  // not write to /home/u/images: it is root's"); when the refusal names
  // none, the cause error (a system error number) stands for ("its disk is
  // full").
  wxString describeRefusal(const Files::PathRefusal& refusal, int error);

  // When the debug log is on but its file could not be made, says so over
  // parent, in the window's language: where, and why. False when the log
  // is written or off.
  bool tellDebugLogFailure(wxWindow* parent);

  // Device icons by the customisation's icon rules.
  wxBitmap getDeviceIcon(QivDevice* device);
  std::string getDeviceIconName(QivDevice* device) override;

 protected:
  // Says in a message window, in the user's language, that administrator
  // rights are needed and why they could not be had, then ends.
  [[noreturn]] void privilegesUnavailable(const std::string& reason, int status) override;

 private:
  // Makes the language of the user configuration current.
  void applyConfiguredLanguage();
  // Ends a running batch, then deletes the icon rules, the view models and
  // the device manager, in that order.
  void releaseDevices();
  void storeShowSetting(const std::string& key, bool show);
  // A box for every document the opener could not open (no opener, or it
  // ended in failure), on the timer: the opener runs on by itself.
  void reportFailedDocuments();
  // Ends the program with one fatal box naming every required customisation
  // value that is missing or of another type.
  void checkRequiredKeys();
  // Tells the observers once that the devices are to be read again when
  // the manager has seen a change the lists do not show yet.
  void askForRescanWhenOutOfDate();

  OperationManager operationManager;
  OperationLog FOperationLog;
  Devices::DeviceManager* deviceManager = nullptr;
  DeviceIcons* deviceIcons = nullptr;
  std::vector<QivLogicalDevice*> logicalDevices;
  std::vector<QivPhysicalDevice*> physicalDevices;
  int FOpenWizards = 0;
  // The observers were told that the device manager is out of date, and
  // no rescan has been made since.
  bool FRescanAsked = false;
  Platform::DesktopOpener FDocumentOpener;
};

// Set while the controller exists.
extern QivController* theController;
