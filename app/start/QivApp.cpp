#include "QivApp.h"

#include <wx/intl.h>

#include "LinuxSystem.h"
#include "QivController.h"
#include "QivMain.h"
#include "WXLoaders.h"

wxIMPLEMENT_CLASS(QivApp, wxApp);

wxBEGIN_EVENT_TABLE(QivApp, wxApp)
wxEND_EVENT_TABLE()

// The desktop has no counterpart of making a process a foreground
// application: a GTK program is one as soon as it opens a window.
bool QivApp::OnInit() {
  Application::globalArgc = argc;
  Application::globalArgv = argv;
  WXUtils::addImageHandlers();

  static Platform::LinuxSystemServices system;
  if (Application::getSystemServices() == nullptr) Application::setSystemServices(&system);

  // A failing start-up ends the process inside the controller, with the
  // fatal box naming the cause.
  theController = new QivController;
  try {
    auto* main = new QivMain(nullptr, 10000, wxGetTranslation("QivMain"), wxDefaultPosition,
                             wxSize(800, 560),
                             wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxMINIMIZE_BOX |
                                 wxMAXIMIZE_BOX | wxCLOSE_BOX);
    main->Show(true);
  } catch (...) {
    // A window's customisation value missing: the box names it.
    theController->fatalErrorFromException();
  }
  return true;
}

int QivApp::OnExit() {
  delete theController;
  theController = nullptr;
  return wxApp::OnExit();
}
