#include "QivController.h"

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "Configuration.h"
#include "DeviceIcons.h"
#include "Devices.h"
#include "Group.h"
#include "Log.h"
#include "MessageWindow.h"
#include "Process.h"
#include "QivDevice.h"
#include "RaisingUser.h"
#include "RequiredKeys.h"
#include "ResultCode.h"
#include "StringUtils.h"

QivController* theController = nullptr;

namespace {

QivControllerServices& installedServices() {
  static QivControllerServices services;
  return services;
}

// The type's enumerator name without its three-letter prefix ("FixedDisk").
template <typename Type>
std::string typeName(Type type) {
  std::ostringstream text;
  text << type;
  return text.str().substr(3);
}

// Brings one list of view models up to date with the manager's devices of
// its class: known devices keep their model (re-pointed), new ones get one,
// and models whose device is gone or no longer accepted are deleted. The
// list is in the order of the device nodes' names, numbers in them counted
// as numbers (loop2 before loop108), however the devices came. count, at
// and find reach the manager.
template <typename Model, typename Device, typename At, typename Find, typename Accept>
void updateList(std::vector<Model*>& models, int count, At at, Find find, Accept accept) {
  auto findModel = [&models](const std::string& identifier) -> Model* {
    for (Model* model : models)
      if (model->getIdentifier() == identifier) return model;
    return nullptr;
  };
  for (int i = 0; i < count; ++i) {
    Device* device = at(i);
    if (device == nullptr || !accept(device)) continue;
    if (Model* model = findModel(device->getIdentifier()))
      model->setDevice(device);
    else
      models.push_back(new Model(device));
  }
  for (size_t i = 0; i < models.size();) {
    Device* device = find(models[i]->getIdentifier().c_str());
    if (device != nullptr && accept(device)) {
      ++i;
      continue;
    }
    delete models[i];
    models.erase(models.begin() + static_cast<long>(i));
  }
  std::stable_sort(models.begin(), models.end(), [](const Model* a, const Model* b) {
    return Utils::naturalLess(a->getUniquePath(), b->getUniquePath());
  });
}

template <typename Model>
void deleteModels(std::vector<Model*>& models) {
  for (Model* model : models) delete model;
  models.clear();
}

template <typename Model>
QivDevice* modelAt(const std::vector<Model*>& models, int index) {
  return index >= 0 && static_cast<size_t>(index) < models.size() ? models[index] : nullptr;
}

template <typename Model>
QivDevice* findModel(const std::vector<Model*>& models, const std::string& identifier) {
  for (Model* model : models)
    if (model->getIdentifier() == identifier) return model;
  return nullptr;
}

}  // namespace

void QivController::setServices(const QivControllerServices& services) {
  installedServices() = services;
}

QivController::QivController()
    : Application::GUIController("", "Qiv.OEM", false),
      operationManager(installedServices().diskTool, installedServices().rawDevices) {
  theController = this;
  try {
    init();
  } catch (...) {
    // A customisation value missing or broken (an icon rule, say): start-up
    // cannot complete, and the fatal box names the cause while this
    // controller can still show it.
    fatalErrorFromException();
  }
}

QivController::~QivController() {
  releaseDevices();
  if (theController == this) theController = nullptr;
}

void QivController::releaseDevices() {
  // The worker reads the device models and device objects without a lock:
  // end it before they go (a session ending closes the windows regardless).
  operationManager.cancel();
  operationManager.removeHandler(&FOperationLog);
  setDeviceLookup(nullptr);
  Utils::setDocumentOpener(nullptr);
  delete deviceIcons;
  deviceIcons = nullptr;
  deleteModels(physicalDevices);
  deleteModels(logicalDevices);
  // The models refer to the manager's devices, so the manager goes last.
  delete deviceManager;
  deviceManager = nullptr;
}

void QivController::init() {
  Application::GUIController::init();
  checkRequiredKeys();
  setDeviceLookup(this);
  operationManager.addHandler(&FOperationLog);
  Utils::setDocumentOpener(&FDocumentOpener);
  const QivControllerServices& services = installedServices();
  deviceManager = services.createDeviceManager ? services.createDeviceManager()
                                               : Devices::createDeviceManager();
  deviceIcons = new DeviceIcons;
  deviceIcons->initFromOEM(getOEM()->getGroup("UI/Config/DeviceList/Icons"));
  applyConfiguredLanguage();
  setTimerInterval(20);
  setInitialized();
}

void QivController::applyConfiguredLanguage() {
  if (Configuration::Group* configuration = getConfiguration()) {
    if (const Configuration::Value* language = configuration->findValue("Language"))
      applyLanguage(language->getString());
  }
}

void QivController::privilegesUnavailable(const std::string& reason, int status) {
  LOG_THIS(Log::llError) << "Administrator rights are needed and were not given: " << reason;
  applyConfiguredLanguage();
  Translation::VariableSet vars;
  vars.set("Reason", reason);
  vars.assign("Status", status);
  messageBox(translateW("Privileges.UnavailableMessage", vars),
             translateW("Privileges.UnavailableTitle", vars), wxOK, nullptr);
  exit(status);
}

void QivController::checkRequiredKeys() {
  const std::vector<std::string> missing = findMissingKeys(*getOEM());
  if (missing.empty()) return;
  // All at once: whoever prepares the customisation fixes them in one go.
  std::string message = "The customisation data lack required values:";
  for (const std::string& key : missing) message += "\n" + key;
  fatalError(message, "", Translation::VariableSet());
}

void QivController::notifyTranslationsChanged() {
  Application::GUIController::notifyTranslationsChanged();
  storeLanguage();
}

void QivController::handleTimer() {
  Application::GUIController::handleTimer();
  operationManager.poll();
  reportFailedDocuments();
  askForRescanWhenOutOfDate();
}

void QivController::askForRescanWhenOutOfDate() {
  // The mounts of other mount namespaces are watched off this thread; the
  // lists show a change only once the devices are read again.
  if (FRescanAsked || deviceManager == nullptr || !deviceManager->isOutOfDate()) return;
  FRescanAsked = true;
  notifyHandlers(&QivControllerEventHandler::onDevicesChanged);
}

void QivController::reportFailedDocuments() {
  for (const std::string& document : Utils::takeFailedDocuments()) {
    // Shown after the tick: a modal box inside it would run the next ticks
    // inside the box.
    getWXEventHandler().CallAfter(
        &Application::GUIControllerWXEventHandler::OnCall, std::function<void()>([this, document] {
          Translation::VariableSet vars;
          vars.set("Document", document);
          // Over the window the user works in: the main window, or the
          // About window whose link it was.
          wxWindow* parent = wxGetTopLevelParent(wxGetActiveWindow());
          // Not over a window that was closed meanwhile: the toolkit would
          // delete it, and the box with it, inside the box's loop. With no
          // window left the program is ending, and nobody is there to read it.
          if (parent == nullptr || wxPendingDelete.Member(parent)) parent = wxTheApp->GetTopWindow();
          if (parent == nullptr) return;
          messageBox(translateW("Document.OpenFailedMessage", vars),
                     translateW("Document.OpenFailedTitle", vars), wxOK, parent);
        }));
  }
}

int QivController::messageBox(const wxString& message, const wxString& caption, long style,
                              wxWindow* parent) {
  auto* window = new MessageWindow(parent, 12500, wxGetTranslation("MessageWindow"),
                                   wxPoint(0, 0), wxSize(400, 300),
                                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  const int result = window->showMessage(message, caption, style);
  window->Destroy();
  delete window;
  return result;
}

// ---------------------------------------------------------------- device lists

bool QivController::beginDeviceUpdate() {
  if (isOperationRunning() || isWizardOpen()) {
    LOG_THIS(Log::llDebug) << "Device rescan deferred: "
                           << (isOperationRunning() ? "operations are running" : "a wizard is open");
    return false;
  }
  deviceManager->beginRescan();
  return true;
}

bool QivController::isDeviceUpdateReady() { return deviceManager->isRescanReady(0); }

bool QivController::updateDevices() {
  if (isOperationRunning() || isWizardOpen()) {
    LOG_THIS(Log::llDebug) << "Device rescan deferred: "
                           << (isOperationRunning() ? "operations are running" : "a wizard is open");
    return false;
  }
  deviceManager->rescanDevices();
  FRescanAsked = false;
  Devices::DeviceManager& manager = *deviceManager;
  auto accept = [this](Devices::Device* device) { return includeDevice(device); };
  updateList<QivPhysicalDevice, Devices::PhysicalDevice>(
      physicalDevices, manager.getPhysicalDeviceCount(),
      [&](int i) { return manager.getPhysicalDevice(i); },
      [&](const char* id) { return manager.findPhysicalDevice(id); }, accept);
  updateList<QivLogicalDevice, Devices::LogicalDevice>(
      logicalDevices, manager.getLogicalDeviceCount(),
      [&](int i) { return manager.getLogicalDevice(i); },
      [&](const char* id) { return manager.findLogicalDevice(id); }, accept);
  return true;
}

void QivController::enterWizard() { ++FOpenWizards; }

void QivController::leaveWizard() {
  if (FOpenWizards > 0) --FOpenWizards;
}

bool QivController::includeDevice(Devices::Device* device) {
  std::string key = "Include";
  switch (device->getDeviceClass()) {
    case Devices::dcPhysical:
      if (!getShowPhysicalDevices()) return false;
      key += "Physical" + typeName(static_cast<Devices::PhysicalDevice*>(device)->getDeviceType());
      break;
    case Devices::dcLogical:
      if (!getShowLogicalDevices()) return false;
      key += "Logical" + typeName(static_cast<Devices::LogicalDevice*>(device)->getDeviceType());
      break;
    default:
      return false;
  }
  const std::string path = "Settings/Devices/" + key;
  if (!getOEM()->hasValue(path)) {
    LOG_THIS(Log::llError) << "Missing OEM Value Settings/Devices/" << key;
    return false;
  }
  const OEM::Variant& value = getOEM()->getValue(path)->getVariant();
  return value.getType() == OEM::vtBool && value.getBool();
}

int QivController::getPhysicalDeviceCount() const { return static_cast<int>(physicalDevices.size()); }

int QivController::getLogicalDeviceCount() const { return static_cast<int>(logicalDevices.size()); }

int QivController::getDeviceCount() const { return getPhysicalDeviceCount() + getLogicalDeviceCount(); }

QivDevice* QivController::getPhysicalDevice(int index) const { return modelAt(physicalDevices, index); }

QivDevice* QivController::getLogicalDevice(int index) const { return modelAt(logicalDevices, index); }

QivDevice* QivController::getDevice(int index) const {
  if (index < 0) return nullptr;
  if (index < getPhysicalDeviceCount()) return getPhysicalDevice(index);
  return getLogicalDevice(index - getPhysicalDeviceCount());
}

QivDevice* QivController::findPhysicalDevice(const std::string& identifier) const {
  return findModel(physicalDevices, identifier);
}

QivDevice* QivController::findLogicalDevice(const std::string& identifier) const {
  return findModel(logicalDevices, identifier);
}

QivDevice* QivController::findDevice(const std::string& identifier) {
  QivDevice* device = findPhysicalDevice(identifier);
  return device != nullptr ? device : findLogicalDevice(identifier);
}

bool QivController::getShowPhysicalDevices() const { return getConfigInt("ShowPhysicalDevices", 1) != 0; }

bool QivController::getShowLogicalDevices() const { return getConfigInt("ShowLogicalDevices", 1) != 0; }

void QivController::setShowPhysicalDevices(bool show) { storeShowSetting("ShowPhysicalDevices", show); }

void QivController::setShowLogicalDevices(bool show) { storeShowSetting("ShowLogicalDevices", show); }

void QivController::storeShowSetting(const std::string& key, bool show) {
  if ((getConfigInt(key, 1) != 0) == show) return;
  // Without a user configuration the setting keeps its default; the
  // observers are told all the same, so open windows stay consistent.
  if (Configuration::Group* configuration = getConfiguration())
    configuration->getValue(key).setInt(show ? 1 : 0);
  notifyHandlers(&QivControllerEventHandler::onDevicesChanged);
}

void QivController::notifyHandlers(void (QivControllerEventHandler::*method)()) {
  Application::Controller::notifyHandlers([method](Application::ControllerEventHandler& handler) {
    if (auto* observer = dynamic_cast<QivControllerEventHandler*>(&handler)) (observer->*method)();
  });
}

// ---------------------------------------------------------------- icons

wxBitmap QivController::getDeviceIcon(QivDevice* device) { return deviceIcons->getIcon(device); }

std::string QivController::getDeviceIconName(QivDevice* device) {
  return deviceIcons->getIconName(device);
}

wxString QivController::describeRefusal(const Files::PathRefusal& refusal, int error) {
  Translation::VariableSet vars;
  if (refusal.kind == Files::PathRefusal::rkNone) {
    // The causes a user can act on have words of their own (a full disk, a
    // read-only file system, a folder gone); the rest the result's.
    const std::string result = getResultCodeName(resultFromErrno(error));
    vars.set("Result", result);
    vars.set("SystemError", std::strerror(error));
    const std::string own = "Path.Error." + result;
    return wxString(translateW(getTranslationManager()->hasString(own) ? own : "Path.Error", vars));
  }
  vars.set("UnsafePath", refusal.path);
  vars.set("UnsafePathUser", refusal.userName);
  return wxString(translateW(std::string("Path.") + refusal.getKindName(), vars));
}

bool QivController::tellDebugLogFailure(wxWindow* parent) {
  int error = 0;
  Files::PathRefusal refusal;
  if (!getDebugLogFailure(error, refusal)) return false;
  Translation::VariableSet vars;
  vars.set("Filename", getDebugLogFile());
  vars.setExpansion("Reason", describeRefusal(refusal, error).utf8_string());
  messageBox(translateW("WindowOptions.DebugLogNotWritten", vars), translateW("WindowOptions.DebugLogRefusedTitle"),
             wxOK, parent);
  return true;
}

std::string QivController::getUserFolder() const {
  Files::RaisingUser user;
  std::string problem;
  // Raised by an id that names nobody, the program saves nothing for
  // anyone: root's home would only be proposed to be refused.
  if (!Files::findRaisingUser(user, problem)) return std::string();
  if (user.raised) return user.home;
  return wxGetHomeDir().utf8_string();
}
