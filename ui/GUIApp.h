#pragma once

#include <wx/app.h>

namespace Application {

// Base of the application object. An exception escaping an event handler
// (a customisation value missing while a window builds itself, say) would
// end the program without a word: while a GUI controller exists it ends
// through the controller's fatal-error box instead, naming the cause.
class GUIApp : public wxApp {
 public:
  bool OnExceptionInMainLoop() override;
};

}  // namespace Application
