// The program's entry: the toolkit's standard one, which checks its build
// options and creates the application object.
#include "QivApp.h"

wxIMPLEMENT_APP(QivApp);
