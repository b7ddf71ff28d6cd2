#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "HeldFolder.h"
#include "SingleInstance.h"
#include "TranslationManager.h"
#include "VariableSet.h"

namespace Log {
class LogDispatcher;
class LogDispatcherFile;
class LogDispatcherHold;
class LogDispatcherMultiplex;
class ValueWriter;
}  // namespace Log

namespace OEM {
class OEMData;
}  // namespace OEM

namespace Configuration {
class Group;
}  // namespace Configuration

namespace Application {

class Controller;

// The program's argument count and vector, stored by the application before
// it creates the controller; the controller reads only element 0.
extern int globalArgc;
extern char** globalArgv;

// An observer of the global controller. It registers itself when it is built
// and unregisters when it goes; the controller must exist when it is built.
class ControllerEventHandler {
 public:
  ControllerEventHandler();
  virtual ~ControllerEventHandler();
  ControllerEventHandler(const ControllerEventHandler&) = delete;
  ControllerEventHandler& operator=(const ControllerEventHandler&) = delete;

  virtual void onOEMChanged() = 0;
  virtual void onTranslationsChanged() = 0;
  virtual void onConfigurationChanged() = 0;
  virtual void onMessage(const std::string& text) = 0;
  virtual void onSecondaryInstanceSignal() {}
};

// The single-instance lock of the controller: a signal from a later start
// reaches the global controller.
class ControllerSingleInstance : public Utils::SingleInstance {
 public:
  ControllerSingleInstance(const std::string& id, const std::string& folder)
      : Utils::SingleInstance(id, folder) {}
  void handleSignal() override;
};

// The application's controller below the GUI: it starts the program up
// (paths, customisation data, user configuration, translations, debug log,
// restart with administrator rights), owns the program-wide state, tells its
// observers about changes and takes everything down again. One per process;
// log lines of its members carry "this=[<dynamic class>:]". GUI thread only.
// The translation manager reports to it through the non-public base.
class Controller : private Translation::TranslationEventHandler {
 public:
  // Performs the whole start-up below the GUI; a failure ends the process
  // with status 1 and the reason on standard error. devRootPath is not read.
  Controller(const char* devRootPath, const char* oemFileName, bool noLogging);
  // Writes back what persists and puts the previous log dispatcher back.
  virtual ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Null before construction and from the start of destruction.
  static Controller* getInstance();
  static bool hasInstance();

  // The single-instance rule (a second instance ends here with status 0),
  // the debug log, then the system information into the log. Subclasses
  // call the inherited init first.
  virtual void init();
  virtual void setInitialized();
  bool isInitialized() const { return FInitialized; }

  // Logs the message, writes it with the held log lines to standard error
  // and ends the process with status 1; nothing is saved.
  [[noreturn]] virtual void fatalError(const std::string& message, const std::string& messageID,
                                       const Translation::VariableSet& vars);
  [[noreturn]] virtual void fatalError(const std::wstring& message, const std::string& messageID,
                                       const Translation::VariableSet& vars);
  // Writes no field; subclasses that show state add theirs.
  virtual void writeToLog(Log::ValueWriter& writer) const;

  virtual void notifyOEMChanged();
  virtual void notifyTranslationsChanged();
  virtual void notifyConfigurationChanged();
  virtual void notifyMessage(const std::string& text);
  virtual void handleSignalFromSecondaryInstance();
  virtual void logSystemInfo();
  virtual bool isSingleInstanceEnabled();

  // Paths, known once construction is complete.
  const std::string& getApplicationRootPath() const { return FApplicationRootPath; }
  const std::string& getApplicationResourcePath() const { return FApplicationResourcePath; }
  // The program's icon (SVG) of the installed layout; empty when none.
  const std::string& getApplicationIconPath() const { return FApplicationIconPath; }
  const std::string& getApplicationExecutablePath() const { return FApplicationExecutablePath; }
  const std::string& getExecutableName() const { return FExecutableName; }
  const std::string& getStartupPath() const { return FStartupPath; }
  const std::string& getUserHomePath() const { return FUserHomePath; }
  const std::string& getUserDataPath() const { return FUserDataPath; }
  const std::string& getAppUserDataPath() const { return FAppUserDataPath; }
  const std::string& getDebugBasePath() const { return FDebugBasePath; }
  std::string getExecutableFilePath() const;
  const std::string& getShortAppVersion() const { return FShortVersion; }
  const std::string& getLongAppVersion() const { return FLongVersion; }

  // Search paths: an empty entry is ignored, a repeated one kept.
  void addSearchPath(const std::wstring& path);
  std::wstring findDirectory(const std::wstring& name) const;
  std::wstring findFile(const std::wstring& name) const;
  // Replaces %NAME% by the path it names (APPROOTPATH, EXENAME, ...); an
  // unknown or empty one stays as written.
  std::string expandPathVariables(const std::string& text) const;

  // The customisation data, never null once construction is complete, and
  // the user configuration, null when none could be opened.
  OEM::OEMData* getOEM() const { return FOEM.get(); }
  Configuration::Group* getConfiguration() const { return FConfiguration.get(); }
  bool hasConfiguration() const { return FConfiguration != nullptr; }
  void reloadOEM() { initOEM(); }
  // Writes the user configuration to its file now.
  void saveConfiguration();

  // The translations; the manager is never null once construction is
  // complete and always has a current language.
  Translation::TranslationManager* getTranslationManager() const { return FTranslationManager.get(); }
  // A reference into the manager's ring of results: copy it before the next
  // translation.
  const std::string& translate(const std::string& id,
                               const Translation::VariableSet& vars = Translation::emptyVariables());
  std::wstring translateW(const std::string& id,
                          const Translation::VariableSet& vars = Translation::emptyVariables());
  void translateResultCodes();
  void reloadTranslations(bool createDefault) { initTranslations(createDefault); }
  // Makes the language the user chose current; when no loaded translation
  // knows it, the customisation's preference list chooses again, so a
  // language is always current. False when the choice was not taken.
  bool applyLanguage(const std::string& id);
  // Stores the current language in the user configuration ("Language"); an
  // empty one is never stored.
  void storeLanguage();

  // Typed settings: the user's value of exactly that type, else the
  // customisation's "DefaultConfig/" + key of exactly that type, else the
  // default given. Without a user configuration hasConfigInt is false.
  bool hasConfigInt(const std::string& key) const;
  int getConfigInt(const std::string& key, int defaultValue) const;
  bool hasConfigString(const std::string& key) const;
  std::string getConfigString(const std::string& key, const std::string& defaultValue) const;
  bool hasConfigFloat(const std::string& key) const;
  float getConfigFloat(const std::string& key, float defaultValue) const;

  // Personal settings: a setting that names a file or folder, or switches
  // a file on, is the choice of the user who made it, while every raised
  // start (and root started alone) shares root's one configuration. Such a
  // setting is kept for the user this start runs for (see getPersonalKey);
  // its customisation default is still "DefaultConfig/" + key, as for
  // getConfigString. Without a user configuration, or where this start
  // keeps none, nothing is stored.
  std::string getPersonalString(const std::string& key, const std::string& defaultValue) const;
  void setPersonalString(const std::string& key, const std::string& value);

  // The debug log, whose settings are personal. Without a user
  // configuration, or where this start keeps no personal setting, the
  // setters change nothing.
  bool isDebugLogEnabled() const;
  std::string getDebugLogFile() const;
  // In the user's home folder (root's when raised): a place of the
  // program's own, used with its own rights; any other path with the
  // rights of the user who raised the program.
  std::string getDefaultDebugLogFile() const;
  // Whether the log is written, and where; the log follows both at once.
  void setDebugLog(bool on, const std::string& path);
  // True when the log is on but its file could not be made: error is the
  // system's error number, refusal the part of the path refused or the
  // folder the user may not enter or write to (or none).
  bool getDebugLogFailure(int& error, Files::PathRefusal& refusal) const;
  void updateDebugLog();

  // Observers: see ControllerEventHandler. Changes made during a broadcast
  // take effect when the outermost broadcast ends; a handler removed during
  // one is not called again in it, also when it (or a newcomer at its
  // address) registers again.
  void registerEventHandler(ControllerEventHandler* handler);
  void unregisterEventHandler(ControllerEventHandler* handler);

  // Polls for a signal of a later start; called on every timer tick.
  void pollSingleInstance();

 protected:
  void beginNotification();
  void endNotification();
  // Calls the function on every active handler in address order, skipping
  // those removed meanwhile; subclasses broadcast their own additions to the
  // handler interface through it.
  void notifyHandlers(const std::function<void(ControllerEventHandler&)>& call);

  void initOEM();
  OEM::OEMData* loadOEMConfiguration();
  void releaseOEM();
  void initConfiguration();
  Configuration::Group* loadConfiguration();
  void releaseConfiguration();

  bool initializeSystemInfo();
  bool initUserHomePath();
  bool initAppDataPath();

  void initTranslations(bool createDefault);
  Translation::TranslationManager* loadTranslations(bool createDefault);
  void releaseTranslations();

  // False when the process runs on without the lock, knowing of no other
  // instance; a second instance ends the process here.
  bool initSingleInstance();
  void releaseSingleInstance();
  // Unless the process is privileged already, runs the privilege helper the
  // customisation names with the executable and the program's arguments and
  // waits for it: the program starts again with administrator rights in the
  // helper's place, and this process ends with the helper's status when it
  // has ended. A helper that did not get the rights (status 126 or 127:
  // pkexec refused, dismissed, without an authentication agent or without
  // the system bus) is remembered for init, which calls
  // privilegesUnavailable.
  void restartAsAdminIfNeeded();
  // Called by init, before anything else, when the restart could not obtain
  // administrator rights: reason is the first line the helper wrote to
  // standard error (empty when it wrote none). Ends the process with the
  // helper's status; the application says why first.
  [[noreturn]] virtual void privilegesUnavailable(const std::string& reason, int status);

 private:
  void onTranslationsLoaded() override;
  void onLanguageChanged() override;
  // Walks the customisation's language preference list; true when a word
  // made a language current.
  bool selectPreferredLanguage(Translation::TranslationManager& manager) const;
  // Where this start keeps the personal setting: the key itself for root
  // started alone (or a program not running as root), the key in a group of
  // the raising user's own when a user raised the program, and empty when
  // the raising variable names nobody: that start uses and keeps none.
  std::string getPersonalKey(const std::string& key) const;
  // The privilege-raising program named by the customisation data, when it
  // may be trusted; empty otherwise.
  std::string findPrivilegeHelper() const;
  void writeToStandardError(const std::string& message) const;

  bool FInitialized = false;
  const bool FLoggingDisabled;
  // What the privilege helper said when it could not obtain administrator
  // rights; FPrivilegeStatus is 0 when it did not end so.
  int FPrivilegeStatus = 0;
  std::string FPrivilegeReason;
  // The debug log file is opened only by the instance that holds the
  // single-instance lock (or when the customisation asks for no such rule),
  // so a second start never replaces the first one's file.
  bool FDebugLogAllowed = false;
  // Where this start keeps its personal settings, as the raising user was
  // at its start: the group path before the key ("" at the top level), and
  // whether it keeps any.
  std::string FPersonalGroup;
  bool FPersonalKept = true;
  std::string FDebugBasePath;
  std::string FApplicationExecutablePath;
  std::string FApplicationRootPath;
  std::string FApplicationResourcePath;
  std::string FApplicationIconPath;
  std::string FExecutableName;
  std::string FStartupPath;
  std::string FAppUserDataPath;
  std::string FUserDataPath;
  std::string FUserHomePath;
  std::string FOEMFileName;
  std::unique_ptr<ControllerSingleInstance> FSingleInstance;
  std::unique_ptr<OEM::OEMData> FOEM;
  std::unique_ptr<Configuration::Group> FConfiguration;
  std::unique_ptr<Translation::TranslationManager> FTranslationManager;
  std::list<std::wstring> FSearchPaths;
  std::string FShortVersion;
  std::string FLongVersion;
  int FNotificationDepth = 0;
  uint64_t FRealOSVersion = 0;
  std::set<ControllerEventHandler*> FHandlers;
  std::set<ControllerEventHandler*> FPendingAdditions;
  std::set<ControllerEventHandler*> FPendingRemovals;
  std::shared_ptr<Log::LogDispatcher> FSavedDispatcher;
  std::shared_ptr<Log::LogDispatcherHold> FHoldDispatcher;
  std::shared_ptr<Log::LogDispatcherFile> FFileDispatcher;
  std::shared_ptr<Log::LogDispatcherMultiplex> FMultiplexDispatcher;
};

}  // namespace Application
