/*
 * Connects the shared controller to the toolkit's event loop. init sets the dialog and toolkit
 * rules before the base's start-up, then installs the log target, a repeating timer and an idle
 * handler, each forwarded through GUIControllerWXEventHandler. Each timer tick runs handleTimer,
 * which shows the splash, polls the single-instance check, closes the splash when due and notifies
 * observers. An exception escaping a forwarded event ends in fatalErrorFromException, which
 * rethrows it to choose a message; fatalError shows that message and exits. Window positions, sash
 * positions and column widths are kept in the configuration under "Windows/<name>".
 */
#include "GUIController.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Configuration.h"
#include "FileSelector.h"
#include "Group.h"
#include "Layout.h"
#include "Log.h"
#include "TextConversion.h"
#include "TranslationManager.h"
#include "WXLoaders.h"
#include "WXLogHandler.h"

namespace Application {

namespace {

// The splash screen is a parentless frame: left to itself it would keep the
// toolkit's main loop running after the main window has closed.
class SplashFrame : public wxFrame {
 public:
  SplashFrame()
      : wxFrame(nullptr, 12345, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                wxSTAY_ON_TOP | wxBORDER_NONE, "frame") {}
  bool ShouldPreventAppExit() const override { return false; }
};

}  // namespace

// ---------------------------------------------------------------- event forwarding

void GUIControllerWXEventHandler::OnTimer(wxTimerEvent&) {
  try {
    FController->onTimerEvent();
  } catch (...) {
    // Called inside the catch block, so the bare rethrow in fatalErrorFromException still finds
    // the exception.
    FController->fatalErrorFromException();
  }
}

void GUIControllerWXEventHandler::OnIdle(wxIdleEvent& event) {
  // Same ending as a timer tick; onIdleEvent skips the event so other idle handlers still run.
  try {
    FController->onIdleEvent(event);
  } catch (...) {
    FController->fatalErrorFromException();
  }
}

void GUIControllerWXEventHandler::OnCall(std::function<void()> function) { function(); }

// ---------------------------------------------------------------- lifecycle

GUIController::GUIController(const char* devRootPath, const char* oemFileName, bool noLogging)
    : Controller(devRootPath, oemFileName, noLogging), FWXEventHandler(this) {}

GUIController::~GUIController() {
  // The timer is stopped and both handlers disconnected before FWXEventHandler is destroyed as a
  // member, so no tick or idle event reaches a controller being torn down.
  FTimer.Stop();
  FTimer.Disconnect(wxEVT_TIMER, wxTimerEventHandler(GUIControllerWXEventHandler::OnTimer),
                    nullptr, &FWXEventHandler);
  // At shutdown the application object may already be gone, and then there is nothing to
  // disconnect.
  if (wxTheApp != nullptr)
    wxTheApp->Disconnect(wxEVT_IDLE, wxIdleEventHandler(GUIControllerWXEventHandler::OnIdle),
                         nullptr, &FWXEventHandler);
  // A splash screen without auto-close would outlive its controller.
  closeSplash();
}

void GUIController::init() {
  // Before the base's start-up, whose message windows may show already.
  FProgramIcons = WXUtils::loadIconBundle(getApplicationIconPath());
  if (!getApplicationIconPath().empty() && FProgramIcons.IsEmpty())
    LOG_THIS(Log::llWarning) << "Could not draw the program's icon " << getApplicationIconPath();
  WXUtils::keepDialogsInWorkArea();
  WXUtils::withholdToolkitActions();
  // The base's start-up comes after the icons and toolkit hooks, so windows it shows already get
  // both.
  Controller::init();
  // SetActiveTarget hands back the previous target, which is deleted here; the new handler stays
  // with the logging system.
  delete wxLog::SetActiveTarget(new WXUtils::WXLogHandler);
  FTimer.Connect(wxEVT_TIMER, wxTimerEventHandler(GUIControllerWXEventHandler::OnTimer), nullptr,
                 &FWXEventHandler);
  // 50 ms until setTimerInterval changes it; the idle handler is connected only after the base is
  // initialised.
  FTimer.Start(50, wxTIMER_CONTINUOUS);
  wxTheApp->Connect(wxEVT_IDLE, wxIdleEventHandler(GUIControllerWXEventHandler::OnIdle), nullptr,
                    &FWXEventHandler);
}

void GUIController::giveProgramIcon(wxTopLevelWindow& window) const {
  if (!FProgramIcons.IsEmpty()) window.SetIcons(FProgramIcons);
}

void GUIController::setTimerInterval(unsigned period) {
  FTimer.Stop();
  FTimer.Start(int(period), wxTIMER_CONTINUOUS);
}

// ---------------------------------------------------------------- ticks

void GUIController::onTimerEvent() {
  // Ticks that arrive before the base's start-up has finished are dropped.
  if (isInitialized()) handleTimer();
}

void GUIController::onIdleEvent(wxIdleEvent& event) {
  if (isInitialized()) handleIdle();
  event.Skip();
}

void GUIController::handleTimer() {
  // FSplashShown is only set once the splash passes its enable check, so while the splash is
  // disabled showSplash returns early on every tick.
  if (!FSplashShown) showSplash();
  pollSingleInstance();
  // For example, with a close time of 1,003,000 ms the splash closes on the first tick at or after
  // that moment.
  if (FSplash != nullptr && FSplashAutoClose &&
      Utils::Time(true).getMicroseconds() >= FSplashCloseTime.getMicroseconds())
    closeSplash();
  notifyHandlers([](ControllerEventHandler& handler) {
    // Every observer registered while a GUI controller exists is one of ours.
    static_cast<GUIControllerEventHandler&>(handler).onTimer();
  });
}

void GUIController::handleIdle() {}

// ---------------------------------------------------------------- splash screen

void GUIController::splashCreated(wxFrame*) {}

bool GUIController::isSplashAllowed() { return true; }

void GUIController::showSplash() {
  const OEM::OEMData* oem = getOEM();
  if (oem == nullptr || !oem->hasValue("UI/Config/Splash/Enabled") ||
      !oem->getValue("UI/Config/Splash/Enabled")->getVariant().getBool() || FSplashShown ||
      !isSplashAllowed())
    return;
  FSplashShown = true;

  // Every key is checked before anything is built: a customisation file
  // that enables the splash without its data loses the splash, not the
  // program.
  const bool autoClose = oem->hasValue("UI/Config/Splash/AutoClose") &&
                         oem->getValue("UI/Config/Splash/AutoClose")->getVariant().getBool();
  // AutoClose must be present even though its absence already means false; DisplayTime is required
  // only when auto-close is on, and the nullptr entry is skipped.
  for (const char* key : {"UI/Graphics/Splash", "UI/Config/Splash/AutoClose",
                          autoClose ? "UI/Config/Splash/DisplayTime" : nullptr}) {
    if (key != nullptr && !oem->hasValue(key)) {
      LOG_THIS(Log::llError) << "The splash screen is enabled but its value is missing, so it is "
                                "not shown"
                             << Log::Separator() << Log::Key("Key") << std::string(key);
      return;
    }
  }

  wxFrame* splash = new SplashFrame();
  FSplash = splash;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  splash->SetSizer(sizer);
  auto* picture = new wxStaticBitmap(splash, 5105, wxNullBitmap, wxDefaultPosition,
                                     wxDefaultSize, 0, "staticBitmap");
  sizer->Add(picture, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  picture->SetBitmap(WXUtils::loadBitmap(*oem->getValue("UI/Graphics/Splash")));
  splash->Fit();
  splash->Centre(wxBOTH);
  // The subclass hook runs after the frame is sized and centred, but before it is shown.
  splashCreated(splash);
  splash->Show();

  FSplashAutoClose = autoClose;
  if (FSplashAutoClose) {
    // Whole milliseconds, as the close time is kept; a display time of the
    // wrong type (-1) closes the splash on the next tick.
    const int64_t seconds = oem->getValue("UI/Config/Splash/DisplayTime")->getVariant().getInt();
    // For example, at 1,000,000 ms with DisplayTime 3 the close time is 1,003,000 ms; a negative
    // sum is clamped to 0, which closes the splash on the next tick.
    const int64_t close = int64_t(Utils::Time(true).getMilliseconds()) + seconds * 1000;
    FSplashCloseTime.fromMilliseconds(uint64_t(close > 0 ? close : 0));
  }
}

void GUIController::closeSplash() {
  if (FSplash == nullptr) return;
  wxFrame* splash = FSplash;
  // Cleared before the frame is hidden and deleted, so a later call, including the one in the
  // destructor, finds nothing to close.
  FSplash = nullptr;
  splash->Show(false);
  delete splash;
}

// ---------------------------------------------------------------- fatal errors

void GUIController::fatalError(const std::string& message, const std::string& messageID,
                               const Translation::VariableSet& vars) {
  // The log receives the untranslated message, whatever the box shows.
  LOG_THIS(Log::llError) << message;
  std::string text = message;
  std::string caption = "Fatal Error";
  if (Translation::TranslationManager* translations = getTranslationManager()) {
    // A messageID of "NoDevice", say, looks up "FatalError.NoDevice"; with an empty ID or no such
    // string, the English message is shown.
    const std::string textID = "FatalError." + messageID;
    if (!messageID.empty() && translations->hasString(textID))
      text = translations->translate(textID, vars);
    if (translations->hasString("FatalError.Caption"))
      caption = translations->translate("FatalError.Caption", vars);
  }
  // The box is modal, so the process ends only after the user confirms it.
  wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | wxCENTRE);
  exit(1);
}

void GUIController::fatalError(const std::wstring& message, const std::string& messageID,
                               const Translation::VariableSet& vars) {
  fatalError(Utils::toUTF8(message), messageID, vars);
  // Not reached: every override ends the process.
  exit(1);
}

void GUIController::fatalErrorFromException() {
  const Translation::VariableSet noVariables;
  try {
    // Only valid inside an active catch block; a bare rethrow with no exception in flight calls
    // std::terminate.
    throw;
  } catch (const OEM::OEMError& error) {
    fatalError(std::string("The customisation data lacks a required value: ") + error.what(), "",
               noVariables);
  } catch (const std::exception& error) {
    fatalError(std::string("Unexpected error: ") + error.what(), "", noVariables);
  } catch (...) {
    fatalError(std::string("Unexpected error"), "", noVariables);
  }
  exit(1);
}

// ---------------------------------------------------------------- window geometry

void GUIController::saveInt(const std::string& name, const std::string& key, int value) {
  Configuration::Group* configuration = getConfiguration();
  // Without a configuration, geometry is silently not saved.
  if (configuration == nullptr) return;
  // For example, name "Main" and key "X" write the value X in the group "Windows/Main".
  configuration->getGroup("Windows/" + name).getValue(key).setInt(value);
}

std::string GUIController::columnKey(int column) {
  char key[32];
  // Column 3 gives "Column03"; 32 bytes hold the key for any int.
  snprintf(key, sizeof key, "Column%02i", column);
  return key;
}

void GUIController::saveWindowGeometry(wxWindow* window, const std::string& name) {
  const wxPoint position = window->GetPosition();
  const wxSize size = window->GetSize();
  saveInt(name, "X", position.x);
  saveInt(name, "Y", position.y);
  saveInt(name, "W", size.x);
  saveInt(name, "H", size.y);
}

void GUIController::restoreWindowGeometry(wxWindow* window, const std::string& name) {
  const std::string prefix = "Windows/" + name + "/";
  for (const char* key : {"X", "Y", "W", "H"})
    if (!hasConfigInt(prefix + key)) return;
  const bool resizable = window->HasFlag(wxRESIZE_BORDER);
  // A window without a resize border keeps its current size and takes only the saved position.
  wxRect rect(wxPoint(getConfigInt(prefix + "X", 0), getConfigInt(prefix + "Y", 0)),
              resizable ? wxSize(getConfigInt(prefix + "W", 0), getConfigInt(prefix + "H", 0))
                        : window->GetSize());

  // A position saved on a monitor that is gone would reopen the window out
  // of reach; only top-level windows are placed on the screen.
  if (window->IsTopLevel()) {
    bool onScreen = false;
    int primary = 0;
    // A single pass finds the primary display and whether any display overlaps the saved rectangle
    // at all.
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
      const wxDisplay display(i);
      if (display.IsPrimary()) primary = int(i);
      if (display.GetGeometry().Intersects(rect)) onScreen = true;
    }
    if (!onScreen && wxDisplay::GetCount() > 0) {
      const wxRect area = wxDisplay(unsigned(primary)).GetClientArea();
      if (resizable) {
        // A saved size of 2560×1440 on a 1920×1080 client area, say, shrinks to 1920×1080 before
        // centring.
        rect.SetWidth(std::min(rect.GetWidth(), area.GetWidth()));
        rect.SetHeight(std::min(rect.GetHeight(), area.GetHeight()));
      }
      rect = rect.CentreIn(area);
      LOG_THIS(Log::llInfo) << "Window position lies on no display; centred on the primary one"
                            << Log::Separator() << Log::Key("Name") << name;
    }
  }
  // The position is set first, then the size, and the size only for resizable windows.
  window->Move(rect.GetPosition());
  if (resizable) window->SetSize(rect.GetSize());
}

void GUIController::saveSashPosition(wxSplitterWindow* splitter, const std::string& name) {
  saveInt(name, "SashPosition", splitter->GetSashPosition());
}

void GUIController::restoreSashPosition(wxSplitterWindow* splitter, const std::string& name) {
  // The current sash position is the default when none was saved.
  splitter->SetSashPosition(
      getConfigInt("Windows/" + name + "/SashPosition", splitter->GetSashPosition()), true);
}

void GUIController::saveColumnWidths(wxListCtrl* list, const std::string& name) {
  // The column count at save time decides which keys are written; restoring uses each column's
  // current width where no key exists.
  for (int i = 0; i < list->GetColumnCount(); ++i)
    saveInt(name, columnKey(i), list->GetColumnWidth(i));
}

void GUIController::restoreColumnWidths(wxListCtrl* list, const std::string& name) {
  for (int i = 0; i < list->GetColumnCount(); ++i)
    list->SetColumnWidth(
        i, getConfigInt("Windows/" + name + "/" + columnKey(i), list->GetColumnWidth(i)));
}

}  // namespace Application
