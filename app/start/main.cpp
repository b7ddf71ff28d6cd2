// The program's entry. A process running as root first sheds what the user
// who started it chose for the toolkit (its variables and options, the home
// it reads its settings from); then the toolkit starts as usual.
#include "QivApp.h"
#include "RootProcess.h"

wxIMPLEMENT_APP_NO_MAIN(QivApp);

int main(int argc, char** argv) {
  wxDISABLE_DEBUG_SUPPORT();
  Platform::prepareRootProcess(argc, argv);
  return wxEntry(argc, argv);
}
