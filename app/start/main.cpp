// The program's entry. A process running as root first sheds what the user
// who started it chose for the toolkit (its variables and options, the home
// it reads its settings from) and keeps the toolkit to the system's own
// modules and themes, whatever the display says; then the toolkit starts as
// usual.
#include "QivApp.h"
#include "RootProcess.h"
#include "RootToolkit.h"

wxIMPLEMENT_APP_NO_MAIN(QivApp);

int main(int argc, char** argv) {
  wxDISABLE_DEBUG_SUPPORT();
  Platform::prepareRootProcess(argc, argv);
  WXUtils::prepareRootToolkit();
  return wxEntry(argc, argv);
}
