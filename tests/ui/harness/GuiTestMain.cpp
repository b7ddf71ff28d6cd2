// The main of every GUI test program: starts the toolkit, runs the tests
// inside it, and takes it down again. Listing the tests (which the build does
// to register them) needs no display, so it skips the toolkit.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GUIApp.h"
#include "GuiTest.h"
#include "RootToolkit.h"
#include "WXLoaders.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {

// What the toolkit's libraries make as they load lives for the process, and
// GLib lets go of one such block by design: the first block of its table of
// quarks, left behind once a process has more than 2048 of them (lookups
// take no lock). Whether the leak check then finds a stale copy of its
// address somewhere is chance, so the libraries' loading is left out of it:
// the check is off from before they load (the program's first
// initialisation, after the sanitizer's own) until the program's own
// initialisation begins.
void leakCheckOff() { __lsan_disable(); }
__attribute__((section(".preinit_array"), used)) void (*const kBeforeTheLibraries)() = &leakCheckOff;
__attribute__((constructor(101))) void leakCheckOn() { __lsan_enable(); }

}  // namespace
#endif

namespace {

// Derived from the application's base, so that exceptions escaping event
// handlers meet the same boundary as in the program.
class GuiTestApp : public Application::GUIApp {
 public:
  bool OnInit() override {
    // The same image formats as the application.
    WXUtils::addImageHandlers();
    // Toolkit messages go to the test's output: the default target would
    // gather them into a box that waits for a user.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    return true;
  }
};

// Each test starts without the windows of the one before.
class CloseLeftWindows : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    std::vector<wxWindow*> left(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* window : left) window->Destroy();
    GuiTest::pumpUntil([] { return wxTopLevelWindows.IsEmpty(); }, 2000);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Before the toolkit starts, so that it knows the window manager; the
  // option is ours, not the toolkit's.
  std::unique_ptr<GuiTest::WindowManager> windowManager;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--window-manager")
      windowManager.reset(new GuiTest::WindowManager);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  // The toolkit runs threads of its own: death tests start a fresh copy of
  // the program instead of forking this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");

  // Run as root, the toolkit is kept to the system's settings as in the
  // program; a test program started raised (PKEXEC_UID set) keeps no list
  // of recently used files, as the raised program.
  WXUtils::prepareRootToolkit();
  wxApp::SetInstance(new GuiTestApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "The toolkit did not start: is DISPLAY set? (ctest runs it through harness/own-display)\n");
    return 1;
  }
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return 1;
  }
  testing::UnitTest::GetInstance()->listeners().Append(new CloseLeftWindows);
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
