#pragma once

#include "GUIApp.h"

// The application object: starts the controller, then the main window; ends
// the controller when the toolkit's main loop has ended.
class QivApp : public Application::GUIApp {
  wxDECLARE_CLASS(QivApp);
  wxDECLARE_EVENT_TABLE();

 public:
  bool OnInit() override;
  int OnExit() override;
};
