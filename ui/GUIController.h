#pragma once

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <functional>
#include <string>

#include "Controller.h"
#include "Time.h"

namespace OEM {
class Group;
}  // namespace OEM

class wxListCtrl;
class wxTopLevelWindow;
class wxSplitterWindow;
class wxWindow;

namespace Application {

class GUIController;

// Receives the toolkit's timer and idle events for the GUI controller, and
// runs work deferred with CallAfter(&GUIControllerWXEventHandler::OnCall, f).
// A customisation value missing while one of them runs ends the program
// through the controller's fatal error instead of escaping into the toolkit.
class GUIControllerWXEventHandler : public wxEvtHandler {
 public:
  explicit GUIControllerWXEventHandler(GUIController* controller) : FController(controller) {}

  void OnTimer(wxTimerEvent& event);
  void OnIdle(wxIdleEvent& event);
  // An empty function raises std::bad_function_call.
  void OnCall(std::function<void()> function);

 private:
  GUIController* FController;
};

// An observer of the GUI controller: the controller's notifications plus a
// call on every timer tick once the application is ready.
class GUIControllerEventHandler : public ControllerEventHandler {
 public:
  virtual void onTimer() = 0;
};

// The toolkit side of the application controller: drives the periodic work
// on the GUI thread once the application is ready, routes the toolkit's log
// into the framework log, shows the splash screen and the fatal-error box,
// and keeps window geometry in the user configuration. GUI thread only.
class GUIController : public Controller {
 public:
  GUIController(const char* devRootPath, const char* oemFileName, bool noLogging);
  // Stops the ticks and closes a splash screen still open.
  ~GUIController() override;

  // The inherited start-up, then the toolkit log target, the 50 ms timer and
  // the idle hook. The application marks itself ready afterwards.
  void init() override;

  // Logs the message, shows it in a modal box (translated when the
  // translations know "FatalError." + messageID) and ends with status 1.
  [[noreturn]] void fatalError(const std::string& message, const std::string& messageID,
                               const Translation::VariableSet& vars) override;
  [[noreturn]] void fatalError(const std::wstring& message, const std::string& messageID,
                               const Translation::VariableSet& vars) override;
  // For a catch block at an event-handler boundary: ends the program through
  // fatalError, naming the missing customisation value or the exception.
  [[noreturn]] void fatalErrorFromException();

  // Gives the window the program's icon (the desktop shows it in the title
  // bar and the task list); nothing when the program has none.
  void giveProgramIcon(wxTopLevelWindow& window) const;

  // Called with the splash frame after it is built and before it is shown.
  virtual void splashCreated(wxFrame* splash);
  // Skin styles: the customisation group UI/Styles, and its styles applied
  // to windows (ui/SkinStyles.h). A missing group or required key raises
  // OEM::OEMError.
  virtual const OEM::Group* getStyles();
  virtual void applyStyle(wxWindow* window, const std::string& styleName);
  virtual wxColour getStyleBackgroundColor(const std::string& styleName);
  virtual wxColour getStyleTextColor(const std::string& styleName);
  virtual wxColour getStyleBorderColor(const std::string& styleName);
  virtual wxFont getStyleFont(const std::string& styleName);
  // Hides and deletes the splash screen; nothing when none is open.
  virtual void closeSplash();
  virtual bool isSplashAllowed();
  // One tick: the splash screen, the single-instance signal, the splash
  // time-out, then onTimer on every observer. Overrides call this first.
  virtual void handleTimer();
  virtual void handleIdle();

  // Restarts the timer with the period in milliseconds.
  void setTimerInterval(unsigned period);
  // Shows the splash screen when the customisation data asks for it, at most
  // once per process.
  void showSplash();
  wxFrame* getSplash() const { return FSplash; }

  // Forwarded from the toolkit; nothing happens before the application is
  // ready, and the idle event always goes on to the windows.
  void onTimerEvent();
  void onIdleEvent(wxIdleEvent& event);

  GUIControllerWXEventHandler& getWXEventHandler() { return FWXEventHandler; }

  // Window geometry under "Windows/<name>/" of the user configuration.
  void saveWindowGeometry(wxWindow* window, const std::string& name);
  // Applies a saved position (and the size, for a resizable window); a
  // position on no display is replaced by the centre of the primary one.
  void restoreWindowGeometry(wxWindow* window, const std::string& name);
  void saveSashPosition(wxSplitterWindow* splitter, const std::string& name);
  void restoreSashPosition(wxSplitterWindow* splitter, const std::string& name);
  void saveColumnWidths(wxListCtrl* list, const std::string& name);
  void restoreColumnWidths(wxListCtrl* list, const std::string& name);

  // Gives the font the first forced face name of the skin the system knows.
  void applyForcedFont(wxFont& font);

 protected:
  const wxTimer& getTimer() const { return FTimer; }

 private:
  void saveInt(const std::string& name, const std::string& key, int value);
  static std::string columnKey(int column);

  GUIControllerWXEventHandler FWXEventHandler;
  wxTimer FTimer;
  wxIconBundle FProgramIcons;
  bool FAdditionalFontSizeLoaded = false;
  bool FSplashShown = false;
  bool FSplashAutoClose = false;
  Utils::Time FSplashCloseTime;
  // Cleared by the toolkit should it delete the splash itself: with the
  // main window gone it closes every window that does not keep it running.
  wxWeakRef<wxFrame> FSplash;
};

}  // namespace Application
