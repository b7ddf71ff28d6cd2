/*
 * Builds the process-wide controller that the rest of the program reaches through getInstance().
 * The constructor runs fixed steps in order: it reads paths and version from the installed system
 * services, loads the customisation (OEM) data, then the user's configuration, then the
 * translations, and each later step reads settings from the earlier ones; it may then restart the
 * program through a privilege helper. Log lines go through a multiplex dispatcher in which a hold
 * dispatcher keeps them in memory until init, after the single-instance check, opens the debug log
 * file and replays them into it. Registered event handlers hear broadcasts when the customisation,
 * translations or configuration change, and changes to the handler set made during a broadcast
 * wait until the outermost broadcast ends. Settings come from the user's configuration first, then
 * from "DefaultConfig/" in the customisation data, then from the caller's default.
 */
#include "Controller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "Configuration.h"
#include "File.h"
#include "Group.h"
#include "Log.h"
#include "LogDispatcher.h"
#include "LogDispatcherFile.h"
#include "Paths.h"
#include "Process.h"
#include "RaisingUser.h"
#include "ResultCode.h"
#include "SplitHelpers.h"
#include "StoreXMLFile.h"
#include "SystemServices.h"
#include "TextConversion.h"

namespace Application {

// Read by initializeSystemInfo (argv[0]) and restartAsAdminIfNeeded (argv[1] onward), both reached
// from the constructor, so they must be set before a Controller is made; left at zero and null,
// the program name is empty and no arguments are passed on.
int globalArgc = 0;
char** globalArgv = nullptr;

namespace {

// Marks a configuration whose settings that name a file are kept per
// raising user.
const char* const kSettingsPerUser = "SettingsPerUser";

// Used when the system names no identifier for the application.
const char* const kFallbackIdentifier = "org.qiv.framework";

// A function-local static is set up on first use whatever the order of static initialisation; the
// constructor stores itself here and the destructor clears it, and the reference lets both assign
// through the call.
Controller*& instance() {
  static Controller* controller = nullptr;
  return controller;
}

// Must be filled by setSystemServices before a Controller is constructed: with null,
// initializeSystemInfo fails and the constructor ends the process through fatalError.
SystemServices*& installedServices() {
  static SystemServices* services = nullptr;
  return services;
}

// The customisation value at the path when it has exactly the tag asked for.
const OEM::Variant* oemVariant(const OEM::OEMData* oem, const std::string& path,
                               OEM::EVariantType tag) {
  // Answers null for missing data, a missing path or a different tag, for example an Int32 stored
  // where a String is asked for, so callers fall back to their default instead of reading the
  // Variant's sentinel value.
  if (oem == nullptr || !oem->hasValue(path)) return nullptr;
  const OEM::Variant& variant = oem->getValue(path)->getVariant();
  return variant.getType() == tag ? &variant : nullptr;
}

// The string of an optional customisation value; empty when it is missing or
// of another type.
std::string oemString(const OEM::OEMData* oem, const std::string& path) {
  const OEM::Variant* variant = oemVariant(oem, path, OEM::vtString);
  return variant != nullptr ? variant->getString() : std::string();
}

// Ends the depth of one broadcast also when a handler throws.
class NotificationScope {
 public:
  explicit NotificationScope(std::function<void()> end) : FEnd(std::move(end)) {}
  ~NotificationScope() { FEnd(); }
  // Copying is refused so that the end callback runs exactly once per scope, keeping begin and end
  // calls paired.
  NotificationScope(const NotificationScope&) = delete;
  NotificationScope& operator=(const NotificationScope&) = delete;

 private:
  std::function<void()> FEnd;
};

}  // namespace

// Only the pointer is stored; the object must stay alive for as long as the controller asks it for
// paths, identifiers or privileges.
void setSystemServices(SystemServices* services) { installedServices() = services; }

SystemServices* getSystemServices() { return installedServices(); }

bool convertVersion(const std::string& text, std::string& longVersion, std::string& shortVersion) {
  longVersion.clear();
  shortVersion.clear();
  std::vector<std::string> parts;
  Utils::split(text, ".", "", parts);
  if (parts.size() != 3) return false;
  const std::string& middle = parts[1];
  longVersion = parts[0] + ".";
  if (middle.size() == 2)
    longVersion += middle.substr(0, 1) + "." + middle.substr(1, 1);
  else
    longVersion += "0." + middle;
  longVersion += "." + parts[2];
  shortVersion = longVersion.substr(0, 3);
  return true;
}

// ---------------------------------------------------------------- handlers

ControllerEventHandler::ControllerEventHandler() {
  // A handler may only be constructed while a Controller exists, because registration goes
  // straight through getInstance().
  Controller::getInstance()->registerEventHandler(this);
}

ControllerEventHandler::~ControllerEventHandler() {
  // The check lets a handler outlive the controller: the destructor clears the instance first, so
  // later handler destructions skip unregistering.
  if (Controller::hasInstance()) Controller::getInstance()->unregisterEventHandler(this);
}

void ControllerSingleInstance::handleSignal() {
  // Forwards a signal from a second start of the program to the handlers of the running
  // controller, and does nothing when there is none.
  if (Controller* controller = Controller::getInstance())
    controller->handleSignalFromSecondaryInstance();
}

// ---------------------------------------------------------------- lifecycle

Controller::Controller(const char* /*devRootPath*/, const char* oemFileName, bool noLogging)
    : FLoggingDisabled(noLogging) {
  // Set before any step runs, so handlers created during the notifications of the init steps
  // already find this controller.
  instance() = this;
  // The previous global dispatcher is kept so the destructor can put it back; the multiplex
  // becomes global so that the file dispatcher can later be added beside the hold dispatcher
  // without replacing it.
  if (!FLoggingDisabled) {
    // Every line is kept in memory until the debug log is known.
    FSavedDispatcher = Log::globalDispatcher;
    FMultiplexDispatcher = std::make_shared<Log::LogDispatcherMultiplex>();
    Log::globalDispatcher = FMultiplexDispatcher;
    FHoldDispatcher = std::make_shared<Log::LogDispatcherHold>();
    FMultiplexDispatcher->addDispatcher(FHoldDispatcher);
  }
  // A null file name becomes empty, so the customisation candidates then name only their folders
  // followed by "/".
  FOEMFileName = oemFileName != nullptr ? oemFileName : "";
  const Translation::VariableSet noVariables;
  // The order is required: system info supplies the resource, executable and startup folders that
  // initOEM searches, the customisation names the configuration file and the translation folder,
  // and each failure ends the process, so no later step runs on missing data.
  if (!initializeSystemInfo()) fatalError("Could not read system information", "", noVariables);
  initOEM();
  initConfiguration();
  initTranslations(true);
  // The home path is read only after the configuration and translations are loaded;
  // loadConfiguration checks HOME itself. initAppDataPath builds the user data path from this home
  // path.
  if (!initUserHomePath()) fatalError("Could not determine user home path", "", noVariables);
  if (!initAppDataPath()) fatalError("Could not determine local app data path", "", noVariables);
  // The debug log file is opened by init, after the single-instance check;
  // until then the held lines wait in memory.
  restartAsAdminIfNeeded();
}

// The instance is cleared first so handlers destroyed during the release steps skip unregistering;
// translations and configuration write their files on release, and the global dispatcher is
// restored last so those steps' log lines still go through the multiplex.
Controller::~Controller() {
  instance() = nullptr;
  releaseTranslations();
  releaseConfiguration();
  releaseOEM();
  releaseSingleInstance();
  if (!FLoggingDisabled) Log::globalDispatcher = FSavedDispatcher;
}

Controller* Controller::getInstance() { return instance(); }

bool Controller::hasInstance() { return instance() != nullptr; }

// A refusal of administrator rights recorded by the constructor ends the process here with the
// helper's status. Only then is the single-instance lock taken, which decides whether
// updateDebugLog may open the file and replay the held lines, and the system info is logged after
// that so it lands in the file.
void Controller::init() {
  if (FPrivilegeStatus != 0) privilegesUnavailable(FPrivilegeReason, FPrivilegeStatus);
  FDebugLogAllowed = initSingleInstance();
  updateDebugLog();
  logSystemInfo();
}

void Controller::setInitialized() { FInitialized = true; }

void Controller::fatalError(const std::string& message, const std::string& /*messageID*/,
                            const Translation::VariableSet& /*vars*/) {
  // Logs the message, prints it on standard error and ends the process with status 1.
  LOG_THIS(Log::llError) << message;
  writeToStandardError(message);
  exit(1);
}

void Controller::fatalError(const std::wstring& message, const std::string& messageID,
                            const Translation::VariableSet& vars) {
  // Converts the wide message to UTF-8 and hands it to the narrow overload with the same id and
  // variables.
  fatalError(Utils::toUTF8(message), messageID, vars);
  // Not reached: every override ends the process.
  exit(1);
}

void Controller::writeToStandardError(const std::string& message) const {
  // Lines still held in memory would die with the process unseen.
  if (FHoldDispatcher) FHoldDispatcher->replayTo(std::make_shared<Log::LogDispatcherStdErr>());
  // Flushed at once so the message is visible before the process exits.
  fprintf(stderr, "%s\n", message.c_str());
  fflush(stderr);
}

void Controller::writeToLog(Log::ValueWriter& /*writer*/) const {}

// ---------------------------------------------------------------- paths

bool Controller::initializeSystemInfo() {
  SystemServices* services = getSystemServices();
  if (services == nullptr) {
    LOG_THIS(Log::llError) << "No system services installed";
    return false;
  }
  // A working folder longer than this buffer makes getcwd fail, which returns false here and makes
  // the constructor call fatalError.
  char buffer[8192];
  if (getcwd(buffer, sizeof(buffer)) == nullptr) {
    LOG_THIS(Log::llError) << "Could not read the working folder: " << strerror(errno);
    return false;
  }
  FStartupPath = buffer;
  const std::string program =
      globalArgc > 0 && globalArgv != nullptr && globalArgv[0] != nullptr ? globalArgv[0] : "";
  // The services resolve the executable from argv[0] relative to the startup folder; an empty
  // answer fails initialisation.
  const std::string executable = services->getExecutablePath(program, FStartupPath);
  if (executable.empty()) {
    LOG_THIS(Log::llError) << "Could not find the executable of " << program;
    return false;
  }
  FApplicationExecutablePath = Files::getDirectory(executable);
  FExecutableName = Files::getFileName(executable);
  // Root and resources default to the startup folder and are changed below only for a bundle
  // layout or an installed resource folder.
  FApplicationRootPath = FStartupPath;
  FApplicationResourcePath = FStartupPath;

  static const std::string kBundleTail = "/Contents/MacOS";
  // The tail must end the folder, not just occur in it: "/Apps/X.app/Contents/MacOS" gives root
  // "/Apps/X.app" and resources "/Apps/X.app/Contents/Resources", while "/a/Contents/MacOS/bin"
  // keeps the defaults. Only outside a bundle is the icon path asked for, so it stays empty in a
  // bundle.
  const size_t bundle = FApplicationExecutablePath.rfind(kBundleTail);
  if (bundle != std::string::npos &&
      bundle + kBundleTail.size() == FApplicationExecutablePath.size()) {
    FApplicationRootPath = FApplicationExecutablePath.substr(0, bundle);
    FApplicationResourcePath = FApplicationRootPath + "/Contents/Resources";
  } else {
    const std::string installed = services->getInstalledResourcePath(FApplicationExecutablePath);
    if (!installed.empty()) FApplicationResourcePath = installed;
    FApplicationIconPath = services->getInstalledIconPath(FApplicationExecutablePath);
  }

  const std::string version = services->getVersionText();
  if (!version.empty() && !convertVersion(version, FLongVersion, FShortVersion))
    LOG_THIS(Log::llDebug) << "Invalid version number format: " << version;
  if (FLongVersion.empty()) FLongVersion = "0.0.0.0";
  if (FShortVersion.empty()) FShortVersion = "0.0";
  return true;
}

bool Controller::initUserHomePath() {
  // With HOME unset this returns false and the constructor ends the process.
  const char* home = getenv("HOME");
  if (home == nullptr) return false;
  FUserHomePath = home;
  return true;
}

bool Controller::initAppDataPath() {
  SystemServices* services = getSystemServices();
  if (services == nullptr) return false;
  // The application data folder is the services' user data folder followed by "/" and the
  // identifier; an empty user data folder fails the constructor.
  std::string identifier = services->getIdentifier();
  if (identifier.empty()) {
    LOG_THIS(Log::llWarning) << "Could not get bundle identifier - using default";
    identifier = kFallbackIdentifier;
  }
  FUserDataPath = services->getUserDataPath(FUserHomePath);
  if (FUserDataPath.empty()) return false;
  FAppUserDataPath = FUserDataPath + "/" + identifier;
  return true;
}

std::string Controller::getExecutableFilePath() const {
  // Executable folder and name are joined with "/" and passed through Files::normalizePath before
  // use.
  std::string path = FApplicationExecutablePath + "/" + FExecutableName;
  Files::normalizePath(path);
  return path;
}

void Controller::logSystemInfo() {
  // The reentrant localtime_r and gmtime_r fill local structs; the text buffers start zeroed so
  // they stay terminated strings even if strftime writes nothing.
  const time_t now = time(nullptr);
  struct tm local = {};
  struct tm utc = {};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  char zone[128] = {};
  char localText[128] = {};
  char utcText[128] = {};
  strftime(zone, sizeof(zone), "%Z (%z)", &local);
  strftime(localText, sizeof(localText), "%a, %b %d %Y %H:%M:%S", &local);
  strftime(utcText, sizeof(utcText), "%a, %b %d %Y %H:%M:%S", &utc);
  LOG_THIS(Log::llDebug) << zone << " time: " << localText << " - GMT time: " << utcText;
  LOG_THIS(Log::llDebug) << "AVF " << FLongVersion << " AVS " << FShortVersion;
  // The version packs four 16-bit fields, highest first: 0x000A000F00070000 prints as 10.15.7.0.
  LOG_THIS(Log::llDebug) << "RealOSVersion: " << int((FRealOSVersion >> 48) & 0xFFFF) << "."
                         << int((FRealOSVersion >> 32) & 0xFFFF) << "."
                         << int((FRealOSVersion >> 16) & 0xFFFF) << "."
                         << int(FRealOSVersion & 0xFFFF);
  LOG_THIS(Log::llDebug) << "DebugBasePath '" << FDebugBasePath << "'";
  LOG_THIS(Log::llDebug) << "ApplicationRootPath '" << FApplicationRootPath << "'";
  LOG_THIS(Log::llDebug) << "ApplicationResourcePath '" << FApplicationResourcePath << "'";
  LOG_THIS(Log::llDebug) << "ApplicationIconPath '" << FApplicationIconPath << "'";
  LOG_THIS(Log::llDebug) << "ApplicationExecutablePath '" << FApplicationExecutablePath << "'";
  LOG_THIS(Log::llDebug) << "UserDataPath '" << FUserDataPath << "'";
  LOG_THIS(Log::llDebug) << "AppUserDataPath '" << FAppUserDataPath << "'";
  LOG_THIS(Log::llDebug) << "UserHomePath '" << FUserHomePath << "'";
  LOG_THIS(Log::llDebug) << "ExecutableName '" << FExecutableName << "' - '"
                         << getExecutableFilePath() << "'";
  LOG_THIS(Log::llDebug) << "StartupPath '" << FStartupPath << "'";
  // Each customisation value is read only after hasValue confirms it; a value of another type
  // prints the Variant's sentinel string.
  if (FOEM && FOEM->hasValue("Settings/SingleInstanceID"))
    LOG_THIS(Log::llDebug) << "SingleInstanceID '"
                           << FOEM->getValue("Settings/SingleInstanceID")->getVariant().getString()
                           << "'";
  if (FOEM && FOEM->hasValue("Settings/ConfigFile"))
    LOG_THIS(Log::llDebug) << "ConfigFile "
                           << FOEM->getValue("Settings/ConfigFile")->getVariant().getString();
}

void Controller::addSearchPath(const std::wstring& path) {
  // Empty paths are ignored; the order of adding is the order findDirectory and findFile search
  // in.
  if (!path.empty()) FSearchPaths.push_back(path);
}

// Returns the first search folder holding a directory of that name, normalised, or an empty string
// when none does; findFile below works the same but needs a regular file.
std::wstring Controller::findDirectory(const std::wstring& name) const {
  for (const std::wstring& directory : FSearchPaths) {
    std::wstring path = directory + L"/" + name;
    Files::normalizePath(path);
    if (Files::isDirectory(path)) return path;
  }
  return std::wstring();
}

std::wstring Controller::findFile(const std::wstring& name) const {
  for (const std::wstring& directory : FSearchPaths) {
    std::wstring path = directory + L"/" + name;
    Files::normalizePath(path);
    if (Files::isFile(path)) return path;
  }
  return std::wstring();
}

std::string Controller::expandPathVariables(const std::string& text) const {
  // Each %NAME% in the text is replaced by one of these values; the executable file path is
  // computed once per call.
  const std::pair<const char*, std::string> variables[] = {
      {"APPROOTPATH", FApplicationRootPath},
      {"APPRESOURCEPATH", FApplicationResourcePath},
      {"APPEXEPATH", FApplicationExecutablePath},
      {"USERDATAPATH", FUserDataPath},
      {"APPUSERDATAPATH", FAppUserDataPath},
      {"USERHOMEPATH", FUserHomePath},
      {"EXENAME", FExecutableName},
      {"EXENAMEPATH", getExecutableFilePath()},
      {"STARTUPPATH", FStartupPath},
  };
  std::string result = text;
  // Worked case: in "%X%APPROOTPATH%/a", "X" is unknown, so the scan restarts at the second '%',
  // finds "APPROOTPATH" and gives "%X" followed by the root path and "/a". A '%' with no closing
  // partner ends the scan.
  size_t start = result.find('%');
  while (start != std::string::npos) {
    const size_t end = result.find('%', start + 1);
    if (end == std::string::npos) break;
    const std::string name = result.substr(start + 1, end - start - 1);
    std::string value;
    for (const auto& variable : variables) {
      if (name == variable.first) {
        value = variable.second;
        break;
      }
    }
    // A known name whose value is empty is treated like an unknown one, so its text stays in the
    // result.
    if (value.empty()) {
      // The closing sign may open the next name.
      start = end;
      continue;
    }
    result.replace(start, end - start + 1, value);
    // Scanning resumes after the inserted value, so a '%' inside a path is never read as the start
    // of another name.
    start = result.find('%', start + value.size());
  }
  return result;
}

// ---------------------------------------------------------------- customisation data

void Controller::initOEM() {
  // The new data is loaded before the old is released, and a failure ends the process, so FOEM is
  // never left empty by a failed reload; handlers hear the change only after FOEM holds the new
  // data.
  OEM::OEMData* data = loadOEMConfiguration();
  if (data == nullptr) fatalError("Could not load OEM", "", Translation::VariableSet());
  releaseOEM();
  FOEM.reset(data);
  notifyOEMChanged();
}

OEM::OEMData* Controller::loadOEMConfiguration() {
  // Searched in this order: resources, executable folder, startup folder, then the debug base
  // path, which is joined without a "/". A file that is missing, cannot be opened or fails to load
  // is skipped; the first one that loads is returned and the caller owns it.
  std::vector<std::wstring> candidates = {
      Utils::fromUTF8(FApplicationResourcePath + "/" + FOEMFileName),
      Utils::fromUTF8(FApplicationExecutablePath + "/" + FOEMFileName),
      Utils::fromUTF8(FStartupPath + "/" + FOEMFileName),
  };
  if (!FDebugBasePath.empty()) candidates.push_back(Utils::fromUTF8(FDebugBasePath + FOEMFileName));
  for (const std::wstring& candidate : candidates) {
    if (!Files::isFile(candidate)) continue;
    Files::File file(candidate);
    if (!file.open(false)) continue;
    std::unique_ptr<OEM::OEMData> data(new OEM::OEMData());
    const bool loaded = data->load(file);
    file.close();
    if (loaded) {
      LOG_THIS(Log::llDebug) << "Using OEM " << Utils::toUTF8(candidate);
      return data.release();
    }
  }
  // Only when no candidate loads are all the tried paths logged.
  for (const std::wstring& candidate : candidates)
    LOG_THIS(Log::llDebug) << "OEM not found as " << Utils::toUTF8(candidate);
  return nullptr;
}

void Controller::releaseOEM() { FOEM.reset(); }

// ---------------------------------------------------------------- user configuration

void Controller::initConfiguration() {
  // Releasing first saves the configuration already held. findRaisingUser decides whether settings
  // that name a file are kept at all; when the program was raised by another user their settings
  // go under "RaisedBy/User<uid>/", e.g. uid 501 gives "RaisedBy/User501/", otherwise at the top
  // level.
  releaseConfiguration();
  Files::RaisingUser user;
  std::string problem;
  FPersonalKept = Files::findRaisingUser(user, problem);
  // An element's name may not begin with a digit: the uid goes behind a word.
  FPersonalGroup = user.raised ? "RaisedBy/User" + std::to_string(user.uid) + "/" : "";
  if (!FPersonalKept)
    LOG_THIS(Log::llWarning) << "No settings that name files are used or kept: " << problem;
  // The returned group becomes the controller's; handlers are told even when it is null and no
  // configuration is used.
  FConfiguration.reset(loadConfiguration());
  notifyConfigurationChanged();
}

Configuration::Group* Controller::loadConfiguration() {
  // Without a configuration file named in the customisation there is no configuration, and
  // saveConfiguration later writes nothing.
  if (!FOEM || !FOEM->hasValue("Settings/ConfigFile")) {
    LOG_THIS(Log::llWarning) << "OEM doesn't contain Settings/ConfigFile";
    return nullptr;
  }
  const std::string path = oemString(FOEM.get(), "Settings/ConfigFile");
  // Without a home folder "~" would name a folder in the working folder.
  if (!path.empty() && path[0] == '~' && getenv("HOME") == nullptr) {
    LOG_THIS(Log::llWarning) << "No home folder for the configuration file " << path;
    return nullptr;
  }
  std::unique_ptr<Configuration::Store> store(Configuration::Store::create(0, path));
  if (!store) {
    LOG_THIS(Log::llError) << "Could not create XML File store for " << path;
    return nullptr;
  }
  // The group the store loads becomes the controller's configuration; the store itself is freed on
  // return.
  if (Configuration::Group* root = store->load()) {
    // Root's configuration from before settings that name a file were kept
    // per raising user held every raised start's debug log at the top, where
    // root started alone finds it: whose choice it was is unknown, so it is
    // not used. Saved by this version, the file's top-level settings are root's.
    if (geteuid() == 0 && !root->hasValue(kSettingsPerUser) &&
        (root->hasValue("DebugLog") || root->hasValue("DebugLogFile"))) {
      LOG_THIS(Log::llWarning) << "The configuration " << path
                               << " may hold a debug log a raising user chose: its debug log settings are not used";
      root->removeValue("DebugLog");
      root->removeValue("DebugLogFile");
    }
    // Empty when settings that name a file are not kept; the FPersonalKept test below then skips
    // the ownership check.
    const std::string debugLog = getPersonalKey("DebugLog"), debugLogFile = getPersonalKey("DebugLogFile");
    if (FPersonalKept && !store->isOwnedByProcessUser() &&
        (root->hasValue(debugLog) || root->hasValue(debugLogFile))) {
      // Another user's file (sudo keeps HOME) may hold anything in any
      // group: it would choose where this process writes, and whether.
      LOG_THIS(Log::llWarning) << "The configuration " << path
                               << " belongs to another user: its debug log settings are not used";
      // Removed from the loaded group, so they are also missing from what the next save writes.
      root->removeValue(debugLog);
      root->removeValue(debugLogFile);
    }
    return root;
  }
  // A file that exists but cannot be read is moved aside under the name returned in keptAs before
  // the defaults are used; when even that fails no configuration is used, so nothing is ever saved
  // over the unreadable file.
  if (store->exists()) {
    // The user's settings are kept for them, never overwritten.
    std::string keptAs;
    if (!store->keepAside(keptAs)) {
      LOG_THIS(Log::llError) << "Could not read the configuration " << path
                             << " nor move it aside; running without a configuration";
      return nullptr;
    }
    LOG_THIS(Log::llWarning) << "Could not read the configuration " << path << "; kept it as "
                             << keptAs << " and starting with default settings";
  }
  // The defaults, in memory: the file is made when the settings are saved at
  // shut-down. A start that only hands over (to the program restarted with
  // administrator rights, or to the instance already running) ends before
  // that and leaves the user's home as it found it.
  return new Configuration::Group("", "");
}

// Does nothing without a configuration or a named file; the store is made again from the same path
// on each save, and the marker is set first so every saved file carries it.
void Controller::saveConfiguration() {
  if (!FConfiguration || !FOEM || !FOEM->hasValue("Settings/ConfigFile")) return;
  const std::string path = oemString(FOEM.get(), "Settings/ConfigFile");
  std::unique_ptr<Configuration::Store> store(Configuration::Store::create(0, path));
  FConfiguration->getValue(kSettingsPerUser).setInt(1);
  if (store && !store->save(*FConfiguration))
    LOG_THIS(Log::llError) << "Could not save the configuration " << path;
}

// A second call finds nothing to save, so releasing twice is harmless.
void Controller::releaseConfiguration() {
  if (!FConfiguration) return;
  saveConfiguration();
  FConfiguration.reset();
}

// ---------------------------------------------------------------- translations

void Controller::initTranslations(bool createDefault) {
  // A failed load ends the process; otherwise the old manager is dropped, which writes its
  // records, and the new one takes its place.
  Translation::TranslationManager* manager = loadTranslations(createDefault);
  if (manager == nullptr) fatalError("Could not load translations", "", Translation::VariableSet());
  releaseTranslations();
  FTranslationManager.reset(manager);
  char host[512] = {};
  // gethostname need not terminate a truncated name; the zeroed buffer and the size less one keep
  // a terminator, and a failure leaves an empty computer name.
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  Translation::VariableSet& globals = FTranslationManager->getGlobalVariables();
  globals.assign("ComputerName", std::string(host));
  globals.assign("ApplicationBuildMode", std::string("Release"));
  notifyTranslationsChanged();
}

Translation::TranslationManager* Controller::loadTranslations(bool createDefault) {
  // The folder name defaults to "lng" unless the customisation sets Settings/TranslationPath.
  std::string name = "lng";
  if (FOEM && FOEM->hasValue("Settings/TranslationPath"))
    name = FOEM->getValue("Settings/TranslationPath")->getVariant().getString();
  std::vector<std::string> candidates = {FApplicationResourcePath + "/" + name,
                                         FStartupPath + "/" + name};
  if (!FDebugBasePath.empty()) candidates.push_back(FDebugBasePath + "/" + name);

  std::unique_ptr<Translation::TranslationManager> manager;
  // The first candidate folder that exists and starts up successfully is used; a manager that
  // fails to start is dropped and the next folder tried.
  for (const std::string& candidate : candidates) {
    if (!Files::isDirectory(candidate)) continue;
    manager.reset(new Translation::TranslationManager(this));
    if (manager->startup(candidate, false)) break;
    manager.reset();
  }
  const bool found = manager != nullptr;
  // With nothing found, createDefault starts a manager on the first candidate with its second
  // argument true; definitions and samples are then not loaded.
  if (!found && createDefault) {
    manager.reset(new Translation::TranslationManager(this));
    manager->startup(candidates.front(), true);
  }
  if (!manager) return nullptr;
  if (found) {
    const std::string folder = Utils::toUTF8(manager->getTranslationsPath());
    // Definitions and samples are each loaded only when the customisation enables them and their
    // file exists in the translations folder and opens.
    if (FOEM->hasValue("Settings/Translation/EnableDefinitions")) {
      manager->setDefinitionEnabled(
          FOEM->getValue("Settings/Translation/EnableDefinitions")->getVariant().getBool());
      Files::File file(folder + "/lng.def");
      if (manager->isDefinitionEnabled() && Files::isFile(folder + "/lng.def") && file.open(false))
        manager->loadDefinitions(file);
    }
    if (FOEM->hasValue("Settings/Translation/EnableSampling")) {
      manager->setSamplingEnabled(
          FOEM->getValue("Settings/Translation/EnableSampling")->getVariant().getBool());
      Files::File file(folder + "/lng.smp");
      if (manager->isSamplingEnabled() && Files::isFile(folder + "/lng.smp") && file.open(false))
        manager->loadSamples(file);
    }
  }
  if (FOEM && FOEM->hasValue("Settings/Translation/SamplesPerString"))
    manager->setSamplesPerString(
        FOEM->getValue("Settings/Translation/SamplesPerString")->getVariant().getInt());
  // A manager on which no preference word selects a language is freed here and null returned,
  // which initTranslations turns into a fatal error.
  if (!selectPreferredLanguage(*manager)) {
    LOG_THIS(Log::llError) << "No word of the language preference selects a loaded translation";
    return nullptr;
  }
  Translation::VariableSet& globals = manager->getGlobalVariables();
  globals.assign("ShortAppVersion", FShortVersion);
  globals.assign("LongAppVersion", FLongVersion);
  return manager.release();
}

bool Controller::selectPreferredLanguage(Translation::TranslationManager& manager) const {
  // Each word is tried in order and the first that selects a language wins: with the default, the
  // user's language, then the system's, then "en", then any loaded one. "user", "system" and "any"
  // are keywords; any other word is passed as a language id.
  std::string preference = "user,system,en,any";
  if (FOEM && FOEM->hasValue("Settings/Translation/LanguagePreference"))
    preference = Utils::toLowerCase(
        FOEM->getValue("Settings/Translation/LanguagePreference")->getVariant().getString());
  std::vector<std::string> words;
  Utils::split(preference, ",", " ", words);
  for (const std::string& word : words) {
    bool selected;
    if (word == "user")
      selected = manager.setUserLanguage();
    else if (word == "system")
      selected = manager.setSystemLanguage();
    else if (word == "any")
      selected = manager.setAnyLanguage();
    else
      selected = manager.setLanguage(word);
    if (selected) return true;
  }
  return false;
}

void Controller::releaseTranslations() {
  if (!FTranslationManager) return;
  Translation::TranslationManager& manager = *FTranslationManager;
  // The records are written into the folder the translations were loaded from, each only when its
  // feature is enabled.
  const std::string folder = Utils::toUTF8(manager.getTranslationsPath());
  // Written whole or not at all, so a failure never damages what was
  // recorded in earlier runs.
  const auto write = [this, &folder](const char* name, const std::function<bool(Files::File&)>& save) {
    // The translations' folder is the program's own.
    Files::ReplacementFile file(folder + "/" + name, 0600, Files::riOwn);
    // open, save and commit must all succeed for the file to replace the old one; any failure is
    // logged and the old record stays.
    if (!file.open() || !save(file.getFile()) || !file.commit())
      LOG_THIS(Log::llError) << "Could not write " << folder << "/" << name;
  };
  if (manager.isDefinitionEnabled())
    write("lng.def", [&manager](Files::File& file) { return manager.saveDefinitions(file); });
  if (manager.isSamplingEnabled())
    write("lng.smp", [&manager](Files::File& file) { return manager.saveSamples(file); });
  FTranslationManager.reset();
}

const std::string& Controller::translate(const std::string& id,
                                         const Translation::VariableSet& vars) {
  // Both translate calls dereference the manager, so they are only valid while one is loaded, from
  // construction until the destructor.
  return FTranslationManager->translate(id, vars);
}

std::wstring Controller::translateW(const std::string& id, const Translation::VariableSet& vars) {
  return FTranslationManager->translateW(id, vars);
}

void Controller::translateResultCodes() {
  const Translation::VariableSet noVariables;
  // Asks for the translation of every result code from 0 through 38 and discards the texts.
  for (int code = 0; code <= 38; ++code)
    translate(std::string("ResultCode.") + getResultCodeName(EResultCode(code)), noVariables);
}

// Returns true only when the given language was loaded and selected; no manager gives false with
// no change, and an empty or unknown id falls back to the preference list and also returns false.
bool Controller::applyLanguage(const std::string& id) {
  if (!FTranslationManager) return false;
  if (!id.empty() && FTranslationManager->setLanguage(id)) return true;
  LOG_THIS(Log::llWarning) << "No loaded translation for the language '" << id
                           << "'; choosing by the language preference";
  // Construction left a language that the list selects, so this succeeds.
  selectPreferredLanguage(*FTranslationManager);
  return false;
}

void Controller::storeLanguage() {
  if (!FConfiguration || !FTranslationManager) return;
  // Stored at the top-level key "Language", not per raising user; an empty current language leaves
  // the stored value as it was.
  const std::string& language = FTranslationManager->getCurrentLanguage();
  if (!language.empty()) FConfiguration->getValue("Language").setString(language);
}

// The manager is constructed with this controller, and its load and language callbacks are turned
// into translation broadcasts to the handlers.
void Controller::onTranslationsLoaded() { notifyTranslationsChanged(); }

void Controller::onLanguageChanged() { notifyTranslationsChanged(); }

// ---------------------------------------------------------------- settings

namespace {

// The user's value at the key when it has exactly the type asked for.
const Configuration::Value* userValue(Configuration::Group* root, const std::string& key,
                                      Configuration::EType type) {
  if (root == nullptr) return nullptr;
  // The type must match exactly: an Integer stored where a String is asked for answers null and
  // the caller falls back.
  const Configuration::Value* value = root->findValue(key);
  return value != nullptr && value->getType() == type ? value : nullptr;
}

// The user's String at the stored key (none when that is empty), else the
// customisation's "DefaultConfig/" + key, else the default.
std::string stringSetting(Configuration::Group* root, const std::string& stored, const OEM::OEMData* oem,
                          const std::string& key, const std::string& defaultValue) {
  // An empty stored key skips the user's configuration, which is how personal lookups fall back to
  // the customisation default when settings are not kept.
  if (auto value = userValue(stored.empty() ? nullptr : root, stored, Configuration::ctString))
    return value->getString();
  if (auto variant = oemVariant(oem, "DefaultConfig/" + key, OEM::vtString)) return variant->getString();
  return defaultValue;
}

}  // namespace

// Answers false whenever no configuration is loaded, before the customisation is asked; the other
// has-functions ask both.
bool Controller::hasConfigInt(const std::string& key) const {
  if (!FConfiguration) return false;
  return userValue(FConfiguration.get(), key, Configuration::ctInteger) != nullptr ||
         oemVariant(FOEM.get(), "DefaultConfig/" + key, OEM::vtInt32) != nullptr;
}

// Order of lookup: the user's Integer, then an Int32 at "DefaultConfig/" + key, then the caller's
// default.
int Controller::getConfigInt(const std::string& key, int defaultValue) const {
  if (auto value = userValue(FConfiguration.get(), key, Configuration::ctInteger))
    return value->getInt();
  if (auto variant = oemVariant(FOEM.get(), "DefaultConfig/" + key, OEM::vtInt32))
    return variant->getInt();
  return defaultValue;
}

bool Controller::hasConfigString(const std::string& key) const {
  return userValue(FConfiguration.get(), key, Configuration::ctString) != nullptr ||
         oemVariant(FOEM.get(), "DefaultConfig/" + key, OEM::vtString) != nullptr;
}

std::string Controller::getConfigString(const std::string& key,
                                        const std::string& defaultValue) const {
  // The key names both the user's value and the customisation default.
  return stringSetting(FConfiguration.get(), key, FOEM.get(), key, defaultValue);
}

bool Controller::hasConfigFloat(const std::string& key) const {
  return userValue(FConfiguration.get(), key, Configuration::ctFloat) != nullptr ||
         oemVariant(FOEM.get(), "DefaultConfig/" + key, OEM::vtFloat) != nullptr;
}

float Controller::getConfigFloat(const std::string& key, float defaultValue) const {
  if (auto value = userValue(FConfiguration.get(), key, Configuration::ctFloat))
    return value->getFloat();
  if (auto variant = oemVariant(FOEM.get(), "DefaultConfig/" + key, OEM::vtFloat))
    return variant->getFloat();
  return defaultValue;
}

std::string Controller::getPersonalKey(const std::string& key) const {
  // For example "DebugLog" becomes "RaisedBy/User501/DebugLog" when raised by uid 501 and stays
  // "DebugLog" when not raised; when settings are not kept it is empty, which every caller treats
  // as having no personal value.
  return FPersonalKept ? FPersonalGroup + key : std::string();
}

std::string Controller::getPersonalString(const std::string& key, const std::string& defaultValue) const {
  return stringSetting(FConfiguration.get(), getPersonalKey(key), FOEM.get(), key, defaultValue);
}

void Controller::setPersonalString(const std::string& key, const std::string& value) {
  const std::string personal = getPersonalKey(key);
  // Nothing is stored without a configuration or when settings are not kept.
  if (FConfiguration && !personal.empty()) FConfiguration->getValue(personal).setString(value);
}

// ---------------------------------------------------------------- debug log

bool Controller::isDebugLogEnabled() const {
  const std::string key = getPersonalKey("DebugLog");
  if (FConfiguration && !key.empty()) {
    // The user's value is read with getInt whatever its type; without a personal value the
    // customisation's DebugLogDefault decides, and without that the log is off.
    if (const Configuration::Value* value = FConfiguration->findValue(key)) return value->getInt() != 0;
  }
  if (FOEM && FOEM->hasValue("Settings/DebugLogDefault"))
    return FOEM->getValue("Settings/DebugLogDefault")->getVariant().getBool();
  return false;
}

std::string Controller::getDebugLogFile() const {
  const std::string key = getPersonalKey("DebugLogFile");
  if (FConfiguration && !key.empty()) {
    // The user's personal path wins; otherwise the default file in the home folder is used.
    if (const Configuration::Value* value = FConfiguration->findValue(key)) return value->getString();
  }
  return getDefaultDebugLogFile();
}

std::string Controller::getDefaultDebugLogFile() const {
  std::string name = "debug.log";
  if (FOEM && FOEM->hasValue("Settings/DefaultDebugLogFileName"))
    name = FOEM->getValue("Settings/DefaultDebugLogFileName")->getVariant().getString();
  // The name defaults to "debug.log" unless the customisation names one, is joined to the home
  // path and passed through Files::normalizePath.
  std::string path = FUserHomePath + "\\" + name;
  Files::normalizePath(path);
  return path;
}

void Controller::setDebugLog(bool on, const std::string& path) {
  // Without a configuration or kept settings the request is ignored and the log is not changed.
  if (!FConfiguration || !FPersonalKept) return;
  // Both before the log follows them: switched on with a new path, a file
  // at the old path would be made (and given the held lines) first.
  FConfiguration->getValue(getPersonalKey("DebugLog")).setInt(on ? 1 : 0);
  setPersonalString("DebugLogFile", path);
  updateDebugLog();
}

bool Controller::getDebugLogFailure(int& error, Files::PathRefusal& refusal) const {
  // Answers true, with the error and refusal filled in, only when a debug log file dispatcher
  // exists and is not writing.
  if (!FFileDispatcher || FFileDispatcher->isWriting()) return false;
  error = FFileDispatcher->getLastError();
  refusal = FFileDispatcher->getRefusal();
  return true;
}

void Controller::updateDebugLog() {
  // Nothing happens without a configuration, with logging disabled or when the single-instance
  // check withheld the debug log; the held lines then stay in memory.
  if (!FConfiguration || FLoggingDisabled || !FDebugLogAllowed) return;
  const bool on = isDebugLogEnabled();
  const std::string path = getDebugLogFile();
  // Switching off removes only the file dispatcher; the hold dispatcher, if still present, keeps
  // collecting lines.
  if (!on) {
    if (FFileDispatcher) {
      FMultiplexDispatcher->removeDispatcher(FFileDispatcher);
      FFileDispatcher.reset();
    }
    return;
  }
  if (FFileDispatcher) {
    // A file that could not be made is tried again: its folder may take it
    // now.
    if (FFileDispatcher->getFileName() == path && FFileDispatcher->isWriting()) return;
    FMultiplexDispatcher->removeDispatcher(FFileDispatcher);
    FFileDispatcher.reset();
  }
  // An empty path opens no file, and the held lines stay in memory.
  if (path.empty()) return;
  // A path a user set is used with the rights of the user who raised the
  // program; the default, in root's home, is the program's own place.
  FFileDispatcher = std::make_shared<Log::LogDispatcherFile>(
      path, path == getDefaultDebugLogFile() ? Files::riOwn : Files::riUser);
  FMultiplexDispatcher->addDispatcher(FFileDispatcher);
  if (!FFileDispatcher->isWriting()) {
    const Files::PathRefusal& refusal = FFileDispatcher->getRefusal();
    const std::string why = refusal.kind != Files::PathRefusal::rkNone
                                ? refusal.describe()
                                : std::strerror(FFileDispatcher->getLastError());
    // The held lines exist nowhere else: they go only into a file that takes them.
    LOG_THIS(Log::llWarning) << "Could not create the debug log file " << path << ": " << why
                             << (FHoldDispatcher ? "; keeping the log in memory" : "");
    return;
  }
  // After the first successful replay the hold dispatcher is gone, so later file changes and
  // writeToStandardError have no held lines to replay.
  if (!FHoldDispatcher) return;
  FHoldDispatcher->replayTo(FFileDispatcher);
  FMultiplexDispatcher->removeDispatcher(FHoldDispatcher);
  FHoldDispatcher.reset();
}

// ---------------------------------------------------------------- observers

void Controller::registerEventHandler(ControllerEventHandler* handler) {
  // Outside a broadcast the handler joins at once, and a second registration of the same address
  // changes nothing.
  if (FNotificationDepth == 0) {
    FHandlers.insert(handler);
    return;
  }
  // A handler removed during this broadcast stays removed for the rest of
  // it: the address may already belong to a newcomer, which, like every
  // handler registered now, first hears the next broadcast.
  if (FHandlers.count(handler) == 0 || FPendingRemovals.count(handler) != 0)
    FPendingAdditions.insert(handler);
}

// During a broadcast a pending addition is cancelled and an active handler is marked, so the
// broadcast skips it and endNotification removes it.
void Controller::unregisterEventHandler(ControllerEventHandler* handler) {
  if (FNotificationDepth == 0) {
    FHandlers.erase(handler);
    return;
  }
  FPendingAdditions.erase(handler);
  if (FHandlers.count(handler) != 0) FPendingRemovals.insert(handler);
}

void Controller::beginNotification() { ++FNotificationDepth; }

// Nested broadcasts, started by a handler, only lower the depth; the outermost end applies the
// changes. Example: a handler removed and registered again in one broadcast sits in both sets, is
// erased first and inserted again, and hears from the next broadcast on.
void Controller::endNotification() {
  if (--FNotificationDepth != 0) return;
  // Removals first: an address both removed and added is a newcomer's.
  for (ControllerEventHandler* handler : FPendingRemovals) FHandlers.erase(handler);
  FPendingRemovals.clear();
  FHandlers.insert(FPendingAdditions.begin(), FPendingAdditions.end());
  FPendingAdditions.clear();
}

// Handlers marked for removal are skipped, so one removed by an earlier handler in the same
// broadcast is never called.
void Controller::notifyHandlers(const std::function<void(ControllerEventHandler&)>& call) {
  beginNotification();
  NotificationScope scope([this] { endNotification(); });
  // The active set does not change while any broadcast runs.
  for (ControllerEventHandler* handler : FHandlers) {
    if (FPendingRemovals.count(handler) == 0) call(*handler);
  }
}

void Controller::notifyOEMChanged() {
  notifyHandlers([](ControllerEventHandler& handler) { handler.onOEMChanged(); });
}

void Controller::notifyTranslationsChanged() {
  notifyHandlers([](ControllerEventHandler& handler) { handler.onTranslationsChanged(); });
}

void Controller::notifyConfigurationChanged() {
  notifyHandlers([](ControllerEventHandler& handler) { handler.onConfigurationChanged(); });
}

void Controller::notifyMessage(const std::string& text) {
  // Every handler hears the same text even if one of them changes the string the caller passed.
  const std::string copy = text;
  notifyHandlers([&copy](ControllerEventHandler& handler) { handler.onMessage(copy); });
}

void Controller::handleSignalFromSecondaryInstance() {
  LOG_THIS(Log::llDebug) << "Signal from secondary instance";
  notifyHandlers([](ControllerEventHandler& handler) { handler.onSecondaryInstanceSignal(); });
}

// ---------------------------------------------------------------- single instance

bool Controller::isSingleInstanceEnabled() { return true; }

bool Controller::initSingleInstance() {
  // Returns whether the debug log file may be used. Without an instance id in the customisation,
  // or with single instance disabled, there is no lock and the log is allowed.
  if (!FOEM || !FOEM->hasValue("Settings/SingleInstanceID") || !isSingleInstanceEnabled()) return true;
  SystemServices* services = getSystemServices();
  // The lock folder comes from the system services, or is empty without them.
  FSingleInstance.reset(new ControllerSingleInstance(
      oemString(FOEM.get(), "Settings/SingleInstanceID"),
      services != nullptr ? services->getLockFolder() : std::string()));
  // The first instance keeps the lock in FSingleInstance until releaseSingleInstance or the
  // destructor.
  if (FSingleInstance->isFirstInstance()) return true;
  if (!FSingleInstance->isLockedElsewhere()) {
    // A lock that cannot be taken says nothing of another instance, which
    // may be writing the debug log file.
    LOG_THIS(Log::llWarning)
        << "Could not take the single-instance lock; running without it and without the debug log file";
    FSingleInstance.reset();
    return false;
  }
  LOG_THIS(Log::llWarning) << "Another instance found.";
  // A later start wakes the first instance and ends with status 0, before anything is saved.
  FSingleInstance->signalFirstInstance();
  FSingleInstance.reset();
  exit(0);
}

void Controller::pollSingleInstance() {
  // Does nothing when no single-instance lock is held.
  if (FSingleInstance) FSingleInstance->checkSignal();
}

void Controller::releaseSingleInstance() { FSingleInstance.reset(); }

// ---------------------------------------------------------------- administrator restart

std::string Controller::findPrivilegeHelper() const {
  // The helper is named in the customisation relative to the executable folder; realpath resolves
  // links, so the checks below apply to the file that would actually run.
  const std::string name = oemString(FOEM.get(), "Settings/OSXSUDO");
  const std::string path = FApplicationExecutablePath + "/" + name;
  char resolved[PATH_MAX];
  char folder[PATH_MAX];
  struct stat status;
  // An empty name, a path that cannot be resolved or anything but a regular file gives an empty
  // result and no restart.
  if (name.empty() || realpath(path.c_str(), resolved) == nullptr ||
      stat(resolved, &status) != 0 || !S_ISREG(status.st_mode)) {
    LOG_THIS(Log::llDebug) << "Couldn't find sudo";
    return std::string();
  }
  // The program runs with the user's trust on the way to administrator
  // rights: only a file installed with the executable, which nobody else can
  // change, is started.
  const char* refusal = nullptr;
  // Both paths are resolved and the folder is compared with a trailing "/": folder "/opt/app"
  // admits "/opt/app/helper" but not "/opt/app2/helper". Mode 0755 passes; 0775 is refused because
  // the group may write.
  if (realpath(FApplicationExecutablePath.c_str(), folder) == nullptr ||
      std::string(resolved).rfind(std::string(folder) + "/", 0) != 0)
    refusal = "it lies outside the executable's folder";
  else if ((status.st_mode & 0111) == 0)
    refusal = "it is not executable";
  else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    refusal = "others may change it";
  if (refusal != nullptr) {
    LOG_THIS(Log::llWarning) << "Refusing the privilege helper " << resolved << ": " << refusal
                             << "; running without administrator rights";
    return std::string();
  }
  return resolved;
}

void Controller::restartAsAdminIfNeeded() {
  if (!FOEM || !FOEM->hasValue("Settings/OSXSUDO")) return;
  SystemServices* services = getSystemServices();
  // Already privileged, or without services, the program carries on unchanged.
  if (services == nullptr || services->isPrivileged()) return;
  LOG_THIS(Log::llDebug) << "Requesting administrator privileges";
  const std::string program = findPrivilegeHelper();
  if (program.empty()) return;
  // The program's own arguments go on to the restarted program.
  std::vector<std::string> arguments = {program, getExecutableFilePath()};
  // Example: started as "prog -x f", the helper gets its own path, the executable file path, "-x"
  // and "f".
  for (int i = 1; i < globalArgc && globalArgv != nullptr && globalArgv[i] != nullptr; ++i)
    arguments.push_back(globalArgv[i]);
  // This process waits for the helper instead of becoming it: when the
  // rights cannot be had, somebody must say so on the user's screen.
  const Utils::ForegroundOutcome outcome = Utils::runForeground(arguments);
  // A negative status means the helper could not be run at all; that ends the process through
  // fatalError.
  if (outcome.status < 0) {
    LOG_THIS(Log::llError) << "Could not run the privilege helper: " << outcome.error << " "
                           << strerror(outcome.error);
    fatalError("Could not start " + program + ": " + strerror(outcome.error), "",
               Translation::VariableSet());
  }
  // pkexec answers 126 when the user dismissed the request, and 127 when
  // it was refused (a wrong password too), could not be asked (no
  // authentication agent and no terminal) or could not be made (no system
  // bus).
  if (outcome.status == 126 || outcome.status == 127) {
    LOG_THIS(Log::llWarning) << "No administrator rights: the privilege helper ended with "
                             << outcome.status << ": " << outcome.firstErrorLine;
    // Recorded instead of ending here, so the constructor completes; init then ends the process
    // with this status through privilegesUnavailable.
    FPrivilegeStatus = outcome.status;
    FPrivilegeReason = outcome.firstErrorLine;
    return;
  }
  // The program ran with administrator rights in the helper's place, or the
  // helper ended its own way: either way this start is over.
  exit(outcome.status);
}

// Logs the reason and ends the process with the helper's status, e.g. 126 when the request was
// dismissed.
void Controller::privilegesUnavailable(const std::string& reason, int status) {
  LOG_THIS(Log::llError) << "Administrator rights are needed and were not given: " << reason;
  exit(status);
}

}  // namespace Application
