#pragma once

// Helpers of the GUI tests: waiting on the toolkit's event loop, answering
// modal dialogs, reading pixels and saving screenshots. The tests run inside
// the toolkit started by GuiTestMain.cpp, under a virtual X display. A
// toolkit's widget is a GtkWidget, which wx declares for its windows'
// handles: a test that calls the toolkit itself includes its headers.

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/modalhook.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

class wxMemoryDC;
class wxWindow;

namespace GuiTest {

// Runs the toolkit's event loop (events, deferred calls, idle handlers,
// timers) until the condition holds or the time-out has passed; answers the
// condition's last value. Never sleeps: it waits on the loop itself. The
// default time-out only ends a wait for what never comes: on a machine busy
// with parallel builds a toolkit dialog can take seconds to read a folder.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 30000);
// Runs the event loop for the given time, for tests that must show that
// something does not happen.
void pumpFor(int milliseconds);

// Runs the body in a fresh copy of the test program, the child of a death
// test, which runs the test again from its start up to the statement, and
// ends it with the body's status: 0 when all its checks held. The body may
// also end the process itself.
[[noreturn]] void runChild(const std::function<int()>& body);

#define IN_CHILD(status, pattern, ...)                                                      \
  do {                                                                                      \
    const std::function<int()> childBody = [&]() -> int { __VA_ARGS__ };                    \
    EXPECT_EXIT(GuiTest::runChild(childBody), ::testing::ExitedWithCode(status), pattern);  \
  } while (false)

// What a modal dialog showed when it was entered.
struct ModalSeen {
  wxString className;  // run-time class of the dialog
  wxString caption;    // title, or a message box's caption
  wxString message;    // a message box's text; empty for other dialogs
};

// While it lives, answers every modal dialog instead of the user: the
// answer function gets the dialog and returns the identifier ShowModal
// should answer, or wxID_NONE to let the dialog really show (then something
// else must close it). Every dialog entered is recorded.
class ModalAnswer : public wxModalDialogHook {
 public:
  explicit ModalAnswer(int answer);
  explicit ModalAnswer(std::function<int(wxDialog*)> answer);

  const std::vector<ModalSeen>& seen() const { return FSeen; }

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> FAnswer;
  std::vector<ModalSeen> FSeen;
};

// Answers the toolkit's own file dialog, as a ModalAnswer gets it, as a
// user who picked the path (bytes; in an open dialog a file that exists)
// in it would: the dialog's chooser takes the path, and the dialog is
// answered OK. A chooser that did not take it fails the test, and the
// dialog is answered Cancel.
int chooseInFileDialog(wxDialog* dialog, const std::string& path);

// The toolkit's widget and every widget in it, its own parts too (a
// window's popovers among them).
std::vector<GtkWidget*> toolkitWidgetsIn(GtkWidget* widget);
// The toolkit's top-level windows on show, in its order: the program's own
// and those the toolkit made itself (its print dialog, a chooser of that
// dialog's) alike.
std::vector<GtkWidget*> shownToolkitWindows();
// The folder a toolkit file chooser shows, once it shows one (pumping
// until then); empty when none came.
std::string chooserFolder(GtkWidget* chooser);

// While it lives, answers every question the toolkit asks of its own (a
// message dialog run in a loop of its own: whether to delete a file,
// whether to replace one) with Accept, as its Delete or Replace button
// does, and counts them.
class ToolkitQuestionsAccepted {
 public:
  ToolkitQuestionsAccepted();
  ~ToolkitQuestionsAccepted();
  ToolkitQuestionsAccepted(const ToolkitQuestionsAccepted&) = delete;
  ToolkitQuestionsAccepted& operator=(const ToolkitQuestionsAccepted&) = delete;
  int asked() const { return FAsked; }

 private:
  unsigned FSignal = 0;
  unsigned long FHook = 0;
  int FAsked = 0;
};

// For a ModalAnswer's function: lets the toolkit's file dialog show and,
// once it is on show, runs body on its chooser inside the dialog's loop,
// then cancels it unless body ended it. The file dialog enters a
// ModalAnswer twice (its own way and a dialog's): body runs once.
int whileFileDialogShows(wxDialog* dialog, const std::function<void(GtkWidget*)>& body);

// The names a file chooser's file list shows now, in the folder it shows or
// in another view of its (its recently used files, say).
std::set<std::string> listedFiles(GtkWidget* chooser);
// A save chooser's entry for the file's name, wherever its window holds it:
// in the chooser, or in the dialog's header bar; null when it shows none.
GtkWidget* nameEntryOf(GtkWidget* chooser);
// Presses a key (a character or wxKeyCode, with wxMOD_* modifiers) with the
// keyboard focus in the focus widget of the chooser's window, or in the
// chooser's file list without one, as a user would; answers whether the
// chooser's window got the key's release, once the key and all it set off
// have been handled.
bool pressChooserKey(GtkWidget* chooser, int key, int modifiers = 0, GtkWidget* focus = nullptr);

// A file chooser of the toolkit's (the handle of a file dialog, or a
// chooser dialog the toolkit made itself, as the print dialog's) as a user
// finds it in a folder (bytes), with a file (a name in it) selected: the
// file actions of its own it offers there. Those are its new-folder button
// ("new-folder") while it shows, and the items of its file list's menu,
// opened on the file with a real right click, that show and can be chosen,
// named as the toolkit names their actions: "rename", "delete", "trash"
// and "open" (Open With File Manager). With a screenshot name, the screen
// is saved with the menu open. The menu is closed again.
std::set<std::string> offeredFileActions(GtkWidget* chooser, const std::string& folder,
                                         const std::string& file, const std::string& screenshot = "");
// Takes one of those actions on the file as a user would, when it is
// offered: a new folder, or the file's new name, is newName; the toolkit's
// question whether to delete is answered Delete.
void takeFileAction(GtkWidget* chooser, const std::string& folder, const std::string& file,
                    const std::string& action, const std::string& newName);

// The row of a file chooser's places sidebar that shows a place's name (a
// bookmark's label, a volume's name), as a user finds it: what it offers
// that changes something, or opens it. "open" when it takes a click; the
// items of its menu, opened with a real right click, that show and can be
// chosen, named as the toolkit names their actions ("bookmark", "remove",
// "rename", "mount", "unmount", "eject", "rescan", "start", "stop"; Open
// left out); "eject-button" when it shows an eject button that can be
// pressed; "drop" when the sidebar takes files dropped on it. Nothing when
// no such row is on show. With a screenshot name, the screen is saved with
// the menu open. The menu is closed again.
std::set<std::string> offeredPlaceActions(GtkWidget* chooser, const std::string& place,
                                          const std::string& screenshot = "");
// Whether the sidebar shows a row for the place now.
bool placeShown(GtkWidget* chooser, const std::string& place);
// Takes one of those actions on the place's row as a user would, when it
// is offered; or presses one of the sidebar's keys with the row selected
// and the keyboard focus in the sidebar: "delete-key", "rename-key" (F2),
// "eject-key" (Alt+Down) or "enter-key". A name asked for is newName.
void takePlaceAction(GtkWidget* chooser, const std::string& place, const std::string& action,
                     const std::string& newName);
// Opens the place with a real click on its row; answers the folder (bytes)
// the chooser shows once it has left the one it showed, or an empty text
// when it never did.
std::string openPlace(GtkWidget* chooser, const std::string& place);

// A real left click in the middle of the window, through the X server
// (wxUIActionSimulator), then the loop runs until the time-out or the
// condition. ctest gives each test program a display of its own; programs
// started by hand on one display take turns through a display-wide lock, so
// no two of them move the pointer at once. The window is raised first. A
// click the condition does not follow is tried again, up to three times in
// all. Answers the condition's last value.
bool click(wxWindow* window, const std::function<bool()>& condition, int timeoutMs = 10000);
// A real key press (wxKeyCode or character) with the pointer over the
// window: without a window manager the keyboard follows the pointer. Under
// the same lock as click.
void pressKey(wxWindow* window, int key);

// Input a user gives while the program is busy: the window manager's close
// of a top-level window (its WM_DELETE_WINDOW message), or a real left click
// in the middle of a window.
struct BusyInput {
  enum Kind { Close, Click };
  Kind kind;
  wxWindow* window;
};
// Holds the toolkit's thread busy, as a slow moment of the program's does,
// while another thread sends the input through a connection of its own,
// until the X server has taken all of it: when this returns, the toolkit
// finds the input queued, in that order, as input given during a freeze.
// The windows are raised first; under the same lock as click.
void sendWhileBusy(const std::vector<BusyInput>& input);

// A real key press (with modifiers, wxMOD_*) sent to whichever window has
// the keyboard focus; the pointer stays where it is. Under the same lock as
// click.
void typeKey(int key, int modifiers = 0);
// A real key press as typeKey, then the loop runs until the toolkit has
// handled the key's release, wherever the keyboard focus sent it: when it
// answers, the press and all it set off have been handled (a dialog the key
// opened there has been closed again). False when no release came within
// the time-out: the key reached no window of this program.
bool typeKeyAndWait(int key, int modifiers = 0, int timeoutMs = 30000);
// Types the text key by key into whichever window has the keyboard focus:
// letters, digits and the keys "/", "." and "-" only. Under the same lock as
// click.
void typeText(const std::string& text);
// Moves the pointer to the screen's bottom-right corner, away from the
// windows, so that only the keyboard focus decides where keys go.
void parkPointer();

// A window manager on the display while it lives (evilwm, which
// scripts/install-deps installs): windows are activated, take the keyboard
// focus and hand it on when they close, as on a desktop. Without one the
// keyboard follows the pointer. The test main starts it before the toolkit
// when the program is run with --window-manager (the toolkit learns which
// window manager runs only at its start).
class WindowManager {
 public:
  // Waits until the window manager has handled everything this program
  // did on the display so far (a dialog closed, a window mapped), so that
  // any focus change of its own that follows from it has been made: it is
  // asked for the frame a new window would get, which it answers in turn.
  // False when no answer came within the time-out.
  static bool caughtUp(int timeoutMs = 30000);
  // How long a window manager may take to come up: half the time a test
  // has (tests/CMakeLists.txt), the rest left to the test. A busy machine
  // may need seconds.
  static const int kStartSeconds;
  // Runs the command (the program's path first) and waits until it has
  // taken the display, however long that takes within the seconds given.
  // The test displays have no font path beyond the server's own fixed font.
  explicit WindowManager(const std::vector<std::string>& command = {"/usr/bin/evilwm", "-fn", "fixed"},
                         int startSeconds = kStartSeconds);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  // False when none runs; whyNot() then says why ("" while one runs).
  bool running() const { return FRunning; }
  const std::string& whyNot() const { return FWhyNot; }
  // Whether the test main started one that runs, and why not: the reason a
  // test that needs one skips with.
  static bool started();
  static std::string whyNotStarted();

 private:
  struct Child;
  Child* FChild = nullptr;
  bool FRunning = false;
  std::string FWhyNot;
};

// Where the windows shown on the display are, as the X server has them:
// the mapped windows a window manager manages, or with one the frames it
// put round them; menus and tooltips left out. For the toolkit's own
// dialogs too, whose size and place the toolkit does not report.
std::vector<wxRect> shownWindowFrames();

// The window's client area as the toolkit draws it. It is drawn off the
// screen, so other windows on the display cannot cover it. The window must be
// shown.
wxImage captureWindow(wxWindow* window);
// The whole virtual screen as it stands (for boxes that are no toolkit window).
wxImage captureScreen();
// The pixels of the window's client area (or of the part of it given, in
// client coordinates) that the screen shows otherwise than the window draws
// itself now (a colour channel further off than the tolerance): none once
// the window is painted and nothing covers it, much of it for a window
// never painted since it was mapped, or one that still shows what it drew
// before. The window must be shown.
int pixelsUnlikeOnScreen(wxWindow* window, const wxRect& part = wxRect(), int tolerance = 16);
// The bitmap selected into a memory DC.
wxImage captureMemoryDC(const wxMemoryDC& dc);
// The pixel's colour; an invalid colour outside the image.
wxColour pixelAt(const wxImage& image, int x, int y);
// Counts the pixels of the image within tolerance (per channel) of a colour.
int countPixels(const wxImage& image, const wxColour& colour, int tolerance = 0);

// Saves the window (or, for a null window, the whole screen) as
// <screenshot folder>/<name>.png and answers the path, or an empty text when
// saving failed. The folder is QIV_SCREENSHOTS when set, else the test build
// folder's "screenshots".
std::string saveScreenshot(wxWindow* window, const std::string& name);

// For a ModalAnswer's answer function: with a screenshot name, lets the
// dialog really show, saves a screenshot of it and then ends it with the
// answer (answers wxID_NONE); without one, answers the answer at once.
int answerAfterScreenshot(wxDialog* dialog, int answer, const std::string& screenshot);

}  // namespace GuiTest
