#include "GUIApp.h"

#include "GUIController.h"

namespace Application {

bool GUIApp::OnExceptionInMainLoop() {
  // The toolkit calls this inside its catch block, so the exception can be
  // thrown again and told apart there.
  if (auto* controller = dynamic_cast<GUIController*>(Controller::getInstance()))
    controller->fatalErrorFromException();
  return wxApp::OnExceptionInMainLoop();
}

}  // namespace Application
