#include "GuiTest.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "../../src/FileTestSupport.h"
#include "Process.h"

// Last: its macros (None, Status, Bool) would meet the other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace GuiTest {

namespace {

// One turn of the loop: everything ready now, then deferred calls and idle
// handlers, then a short wait on the loop for the next event or timer.
void turnLoop(wxEventLoopBase& loop, unsigned long waitMs) {
  while (loop.Pending()) loop.Dispatch();
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
  loop.ProcessIdle();
  if (waitMs > 0) loop.DispatchTimeout(waitMs);
}

// The loop to turn: the running one (inside a modal dialog, say), else a
// loop of our own made active for the call.
template <typename Body>
void withLoop(Body body) {
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active != nullptr) {
    body(*active);
    return;
  }
  wxEventLoop own;
  wxEventLoopActivator activate(&own);
  body(own);
}

}  // namespace

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool held = false;
  withLoop([&](wxEventLoopBase& loop) {
    while (!(held = condition()) && std::chrono::steady_clock::now() < deadline) turnLoop(loop, 5);
  });
  return held;
}

void pumpFor(int milliseconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  withLoop([&](wxEventLoopBase& loop) {
    do {
      turnLoop(loop, 5);
    } while (std::chrono::steady_clock::now() < deadline);
  });
}

void runChild(const std::function<int()>& body) {
  const int status = body();
  // Every folder of the test up to here is the child's own: the child ran
  // the test again from its start.
  TempFolder::removeThoseThisProcessMade();
  fflush(nullptr);
  _exit(status);
}

ModalAnswer::ModalAnswer(int answer) : ModalAnswer([answer](wxDialog*) { return answer; }) {}

ModalAnswer::ModalAnswer(std::function<int(wxDialog*)> answer) : FAnswer(std::move(answer)) {
  Register();
}

int ModalAnswer::Enter(wxDialog* dialog) {
  ModalSeen seen;
  seen.className = dialog->GetClassInfo()->GetClassName();
  seen.caption = dialog->GetTitle();
  if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
    seen.caption = box->GetCaption();
    seen.message = box->GetMessage();
  }
  FSeen.push_back(seen);
  return FAnswer(dialog);
}

int chooseInFileDialog(wxDialog* dialog, const std::string& path) {
  GtkWidget* handle = dialog->GetHandle();
  if (handle == nullptr || !GTK_IS_FILE_CHOOSER(handle)) {
    ADD_FAILURE() << "no file chooser of the toolkit's in " << dialog->GetClassInfo()->GetClassName();
    return wxID_CANCEL;
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(handle);
  const auto choose = [&] {
    // Saving, a name is typed into a folder.
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
      const size_t slash = path.rfind('/');
      gtk_file_chooser_set_current_folder(chooser, slash == 0 ? "/" : path.substr(0, slash).c_str());
      gtk_file_chooser_set_current_name(chooser, path.substr(slash + 1).c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    }
  };
  choose();
  // The chooser reads the folder before it selects the file; a selection
  // asked for while it was still reading the folder it opened in can be
  // dropped when that reading ends, so it is asked for again while none
  // has come.
  std::string last;
  auto again = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  const bool taken = pumpUntil([&] {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    last = name != nullptr ? name : "(none)";
    g_free(name);
    if (last != path && std::chrono::steady_clock::now() >= again) {
      choose();
      again = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    }
    return last == path;
  });
  EXPECT_TRUE(taken) << "the file chooser took " << last << ", not " << path;
  return taken ? wxID_OK : wxID_CANCEL;
}

namespace {

// Serialises real input among the test programs of one display (run by
// hand on a shared one). The lock is on the X server's own lock file, which
// goes with the server, so that nothing is left behind; a display with no
// such file (another computer's) is not locked. The toolkit runs events
// while the lock is held (a click can open a modal dialog whose answer
// clicks again): only the outermost hold takes the file lock, since a
// second lock of the same file by this process would wait for itself.
class DisplayInputLock {
 public:
  DisplayInputLock() {
    if (depth()++ > 0) return;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] != ':') return;
    std::string number;
    for (const char* c = display + 1; std::isdigit(static_cast<unsigned char>(*c)); ++c) number += *c;
    if (number.empty()) return;
    FDescriptor = open(("/tmp/.X" + number + "-lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (FDescriptor >= 0) flock(FDescriptor, LOCK_EX);
  }
  ~DisplayInputLock() {
    --depth();
    if (FDescriptor >= 0) close(FDescriptor);
  }
  DisplayInputLock(const DisplayInputLock&) = delete;
  DisplayInputLock& operator=(const DisplayInputLock&) = delete;

 private:
  static int& depth() {
    static int holds = 0;
    return holds;
  }
  int FDescriptor = -1;
};

}  // namespace

namespace {

// Raises the window and puts the pointer in its middle.
void pointAt(wxWindow* window, wxUIActionSimulator& simulator) {
  wxGetTopLevelParent(window)->Raise();
  // A box the toolkit shows natively may never say it is shown: a few
  // seconds, then the click goes where it stands.
  pumpUntil([&] { return window->IsShownOnScreen(); }, 5000);
  // Mapping and the first configure of a new window come in a few turns.
  pumpFor(100);
  const wxRect area = window->GetScreenRect();
  simulator.MouseMove(area.GetPosition() + wxPoint(area.GetWidth() / 2, area.GetHeight() / 2));
  pumpFor(30);
}

}  // namespace

bool click(wxWindow* window, const std::function<bool()>& condition, int timeoutMs) {
  // Another test program may map a window over ours between the raise and
  // the click, and the click then lands there: raise and click again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    {
      DisplayInputLock lock;
      wxUIActionSimulator simulator;
      pointAt(window, simulator);
      simulator.MouseClick();
    }
    if (pumpUntil(condition, timeoutMs)) return true;
  }
  return false;
}

void sendWhileBusy(const std::vector<BusyInput>& input) {
  DisplayInputLock lock;
  // Where each goes, asked of the toolkit before it is held up.
  struct Target {
    BusyInput::Kind kind;
    Window window;
    wxPoint middle;
  };
  std::vector<Target> targets;
  for (const BusyInput& given : input) {
    wxGetTopLevelParent(given.window)->Raise();
    pumpUntil([&] { return given.window->IsShownOnScreen(); }, 5000);
    pumpFor(100);
    GdkWindow* shown = gtk_widget_get_window(wxGetTopLevelParent(given.window)->GetHandle());
    const wxRect area = given.window->GetScreenRect();
    targets.push_back({given.kind, shown != nullptr ? gdk_x11_window_get_xid(shown) : None,
                       area.GetPosition() + wxPoint(area.GetWidth() / 2, area.GetHeight() / 2)});
  }
  gdk_display_sync(gdk_display_get_default());
  // The toolkit's thread waits here, as in a handler that takes long; the
  // sender's XSync returns once the server has made every event of it.
  std::thread sender([&targets] {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (const Target& target : targets) {
      if (target.kind == BusyInput::Close) {
        XEvent close = {};
        close.xclient.type = ClientMessage;
        close.xclient.window = target.window;
        close.xclient.message_type = protocols;
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(deleteWindow);
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, target.window, False, NoEventMask, &close);
      } else {
        XTestFakeMotionEvent(display, -1, target.middle.x, target.middle.y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
      }
      XSync(display, False);
    }
    XCloseDisplay(display);
  });
  sender.join();
}

void pressKey(wxWindow* window, int key) {
  DisplayInputLock lock;
  wxUIActionSimulator simulator;
  pointAt(window, simulator);
  simulator.Char(key);
}

void typeKey(int key, int modifiers) {
  DisplayInputLock lock;
  wxUIActionSimulator simulator;
  simulator.Char(key, modifiers);
}

namespace {

// Counts the releases of one key the toolkit handles, in any window; a
// letter's release comes as its capital.
class KeyReleases : public wxEventFilter {
 public:
  explicit KeyReleases(int key) : FKey(key < 128 && std::isalpha(key) ? std::toupper(key) : key) {
    wxEvtHandler::AddFilter(this);
  }
  ~KeyReleases() override { wxEvtHandler::RemoveFilter(this); }
  KeyReleases(const KeyReleases&) = delete;
  KeyReleases& operator=(const KeyReleases&) = delete;

  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_KEY_UP && static_cast<wxKeyEvent&>(event).GetKeyCode() == FKey)
      ++FCount;
    return Event_Skip;
  }
  int count() const { return FCount; }

 private:
  const int FKey;
  int FCount = 0;
};

}  // namespace

bool typeKeyAndWait(int key, int modifiers, int timeoutMs) {
  KeyReleases releases(key);
  typeKey(key, modifiers);
  const bool seen = pumpUntil([&] { return releases.count() > 0; }, timeoutMs);
  // What the key's handlers left for later: deferred calls, idle work.
  withLoop([](wxEventLoopBase& loop) { turnLoop(loop, 0); });
  return seen;
}

void typeText(const std::string& text) {
  DisplayInputLock lock;
  wxUIActionSimulator simulator;
  for (const char c : text) {
    const unsigned char key = static_cast<unsigned char>(c);
    // A capital is its letter's key with Shift.
    if (std::isupper(key))
      simulator.Char(std::tolower(key), wxMOD_SHIFT);
    else
      simulator.Char(key);
  }
}

void parkPointer() {
  DisplayInputLock lock;
  int width = 0;
  int height = 0;
  wxDisplaySize(&width, &height);
  wxUIActionSimulator simulator;
  simulator.MouseMove(width - 1, height - 1);
  pumpFor(30);
}

namespace {

// Whether a window manager has announced itself on the display's root
// window.
bool windowManagerAnnounced(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &left, &data);
  const bool announced = status == Success && type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return announced;
}

}  // namespace

struct WindowManager::Child {
  Utils::Process process;
};

namespace {

bool& managerStarted() {
  static bool started = false;
  return started;
}

std::string& managerMissing() {
  static std::string why = "no window manager: the program was not run with --window-manager";
  return why;
}

}  // namespace

const int WindowManager::kStartSeconds = QIV_TEST_TIMEOUT / 2;

bool WindowManager::started() { return managerStarted(); }

std::string WindowManager::whyNotStarted() { return managerMissing(); }

WindowManager::WindowManager(const std::vector<std::string>& command, int startSeconds) {
  const std::string& program = command.front();
  Display* display = nullptr;
  if (access(program.c_str(), X_OK) != 0) {
    FWhyNot = "no window manager: " + program + " cannot be run: " + strerror(errno);
  } else if ((display = XOpenDisplay(nullptr)) == nullptr) {
    FWhyNot = "no window manager: the display does not open";
  } else {
    // It announces itself on the root window: each change there wakes the
    // wait, which runs before the toolkit, with no loop of its own.
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(startSeconds);
    // Now and then it ends at once on a display just opened: a second try.
    for (int start = 0; start < 2 && !FRunning; ++start) {
      delete FChild;
      FChild = new Child;
      FChild->process.setExecutable(program);
      for (size_t i = 1; i < command.size(); ++i) FChild->process.addArg(command[i]);
      if (!FChild->process.start()) {
        FWhyNot = "the window manager did not start: " + program;
        continue;
      }
      while (!(FRunning = windowManagerAnnounced(display)) && FChild->process.isRunning()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        // Its end shows on no descriptor of this program: it is looked for
        // again at least every tenth of a second.
        pollfd events = {ConnectionNumber(display), POLLIN, 0};
        poll(&events, 1, static_cast<int>(std::min<long long>(left, 100)));
        while (XPending(display) > 0) {
          XEvent event;
          XNextEvent(display, &event);
        }
      }
      if (FRunning) break;
      if (FChild->process.isRunning()) {
        FChild->process.kill(SIGTERM);
        FChild->process.wait();
        FWhyNot = "the window manager did not come up within " + std::to_string(startSeconds) + " s";
        break;
      }
      FWhyNot = "the window manager ended before it took the display, with status " +
                std::to_string(FChild->process.getExitCode());
    }
    XCloseDisplay(display);
  }
  if (FRunning) FWhyNot.clear();
  managerStarted() = FRunning;
  managerMissing() = FWhyNot;
}

bool WindowManager::caughtUp(int timeoutMs) {
  // Everything this program asked of the X server has been done.
  gdk_display_sync(gdk_display_get_default());
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // A window of this connection's, never mapped, which the request names.
  const Window root = DefaultRootWindow(display);
  const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  XEvent request = {};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(display);
  const bool answered = pumpUntil(
      [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, probe, extents, 0, 4, False, AnyPropertyType,
                                              &type, &format, &count, &left, &data);
        if (data != nullptr) XFree(data);
        return status == Success && type != None;
      },
      timeoutMs);
  XDestroyWindow(display, probe);
  XCloseDisplay(display);
  return answered;
}

WindowManager::~WindowManager() {
  if (FChild != nullptr && FChild->process.isRunning()) {
    FChild->process.kill(SIGTERM);
    FChild->process.wait();
  }
  delete FChild;
  if (!FRunning) return;
  managerStarted() = false;
  managerMissing() = "no window manager: the one started has been ended";
}

namespace {

// Whether the window manager manages the window: it has the WM_STATE
// property, which the manager keeps on every window it manages.
bool managed(Display* display, Window window) {
  static Atom state = None;
  if (state == None) state = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, state, 0, 0, False, AnyPropertyType, &type, &format,
                                        &count, &left, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None;
}

std::vector<Window> childrenOf(Display* display, Window window) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> found;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0)
    found.assign(children, children + count);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

std::vector<wxRect> shownWindowFrames() {
  std::vector<wxRect> frames;
  // Everything this program asked for has reached the server.
  gdk_display_sync(gdk_display_get_default());
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return frames;
  for (const Window child : childrenOf(display, DefaultRootWindow(display))) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, child, &attributes) == 0 || attributes.map_state != IsViewable) continue;
    // A managed window, or the frame a window manager put round one (which
    // it may keep from being managed itself); menus and tooltips are neither.
    bool window = managed(display, child);
    for (const Window inside : childrenOf(display, child)) window = window || managed(display, inside);
    if (!window) continue;
    frames.emplace_back(attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                        attributes.height + 2 * attributes.border_width);
  }
  XCloseDisplay(display);
  return frames;
}

namespace {

// The part of the screen as the X server shows it now, read through a
// connection of its own: the toolkit's screen drawing answers again and
// again with the picture it took first.
wxImage captureScreenRect(const wxRect& rect) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return wxImage();
  const Window root = DefaultRootWindow(display);
  XWindowAttributes screen;
  XGetWindowAttributes(display, root, &screen);
  // Outside the screen the server has nothing to give.
  const wxRect shown = rect.Intersect(wxRect(0, 0, screen.width, screen.height));
  XImage* picture = shown.IsEmpty() ? nullptr
                                    : XGetImage(display, root, shown.x, shown.y, unsigned(shown.width),
                                                unsigned(shown.height), AllPlanes, ZPixmap);
  wxImage image;
  if (picture != nullptr) {
    // Each colour's bits where its mask says.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
      if (mask == 0) return static_cast<unsigned char>(0);
      while ((mask & 1) == 0) {
        mask >>= 1;
        pixel >>= 1;
      }
      return static_cast<unsigned char>((pixel & mask) * 255 / mask);
    };
    image.Create(shown.width, shown.height);
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        const unsigned long pixel = XGetPixel(picture, x, y);
        image.SetRGB(x, y, channel(pixel, picture->red_mask), channel(pixel, picture->green_mask),
                     channel(pixel, picture->blue_mask));
      }
    }
    XDestroyImage(picture);
  }
  XCloseDisplay(display);
  return image;
}

// GTK's own drawing of the widget's whole allocation, as RGB: what the
// window shows, read without the screen, so windows of other test programs
// sharing the display cannot cover it.
wxImage drawWidget(GtkWidget* widget) {
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0) return wxImage();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cairo = cairo_create(surface);
  gtk_widget_draw(widget, cairo);
  cairo_destroy(cairo);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  wxImage image(width, height);
  for (int y = 0; y < height; ++y) {
    // Native-endian 32-bit xRGB: blue, green, red, unused on this machine.
    const unsigned char* pixel = data + y * stride;
    for (int x = 0; x < width; ++x, pixel += 4) image.SetRGB(x, y, pixel[2], pixel[1], pixel[0]);
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

wxImage captureWindow(wxWindow* window) {
  // Let the window take its size and position before it is drawn.
  pumpFor(30);
  // A top-level window's position on the screen includes the window
  // manager's frame round it, which the toolkit does not draw.
  const wxPoint clientOffset = window->IsTopLevel()
                                   ? window->GetClientAreaOrigin()
                                   : window->ClientToScreen(wxPoint(0, 0)) - window->GetScreenPosition();
  const wxRect client(clientOffset, window->GetClientSize());
  if (window->GetHandle() == nullptr)
    return captureScreenRect(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()));
  wxImage whole = drawWidget(window->GetHandle());
  // A native dialog has no client area of the toolkit's: all of it counts.
  if (!whole.IsOk() || client.IsEmpty()) return whole;
  const wxRect inside = client.Intersect(wxRect(0, 0, whole.GetWidth(), whole.GetHeight()));
  return inside.IsEmpty() ? wxImage() : whole.GetSubImage(inside);
}

wxImage captureScreen() {
  int width = 0;
  int height = 0;
  wxDisplaySize(&width, &height);
  return captureScreenRect(wxRect(0, 0, width, height));
}

int pixelsUnlikeOnScreen(wxWindow* window, const wxRect& part, int tolerance) {
  const wxRect client(window->GetClientSize());
  const wxRect compared = part.IsEmpty() ? client : part.Intersect(client);
  wxImage drawn = captureWindow(window);
  if (drawn.IsOk() && drawn.GetSize() == client.GetSize()) drawn = drawn.GetSubImage(compared);
  const wxImage shown =
      captureScreenRect(wxRect(window->ClientToScreen(compared.GetPosition()), compared.GetSize()));
  const int all = compared.width * compared.height;
  if (!drawn.IsOk() || !shown.IsOk() || drawn.GetSize() != shown.GetSize()) return all;
  const unsigned char* mine = drawn.GetData();
  const unsigned char* screen = shown.GetData();
  int unlike = 0;
  for (int i = 0; i < drawn.GetWidth() * drawn.GetHeight(); ++i, mine += 3, screen += 3) {
    if (std::abs(mine[0] - screen[0]) > tolerance || std::abs(mine[1] - screen[1]) > tolerance ||
        std::abs(mine[2] - screen[2]) > tolerance)
      ++unlike;
  }
  return unlike;
}

wxImage captureMemoryDC(const wxMemoryDC& dc) {
  const wxBitmap& bitmap = dc.GetSelectedBitmap();
  return bitmap.IsOk() ? bitmap.ConvertToImage() : wxImage();
}

wxColour pixelAt(const wxImage& image, int x, int y) {
  if (!image.IsOk() || x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight())
    return wxColour();
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

int countPixels(const wxImage& image, const wxColour& colour, int tolerance) {
  if (!image.IsOk()) return 0;
  const unsigned char* data = image.GetData();
  const int count = image.GetWidth() * image.GetHeight();
  int matching = 0;
  for (int i = 0; i < count; ++i, data += 3) {
    if (std::abs(data[0] - colour.Red()) <= tolerance &&
        std::abs(data[1] - colour.Green()) <= tolerance &&
        std::abs(data[2] - colour.Blue()) <= tolerance)
      ++matching;
  }
  return matching;
}

std::string saveScreenshot(wxWindow* window, const std::string& name) {
  const char* folder = std::getenv("QIV_SCREENSHOTS");
  wxString path = folder != nullptr && *folder != '\0' ? wxString::FromUTF8(folder)
                                                       : wxString(QIV_SCREENSHOT_FOLDER);
  if (!wxFileName::Mkdir(path, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) return std::string();
  path += "/" + wxString::FromUTF8(name) + ".png";
  wxImage image = window != nullptr ? captureWindow(window) : captureScreen();
  if (!image.IsOk() || !image.SaveFile(path, wxBITMAP_TYPE_PNG)) return std::string();
  return std::string(path.utf8_str());
}

int answerAfterScreenshot(wxDialog* dialog, int answer, const std::string& screenshot) {
  if (screenshot.empty()) return answer;
  dialog->CallAfter([dialog, answer, screenshot] {
    pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
    saveScreenshot(dialog, screenshot);
    dialog->EndModal(answer);
  });
  return int(wxID_NONE);
}

// ---------------------------------------------------------------- file choosers

namespace {

// Whether the widget is a row of a places sidebar: a type the toolkit
// keeps to itself, known by its name.
bool isSidebarRow(GtkWidget* widget) { return std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkSidebarRow") == 0; }

bool mapped(GtkWidget* widget) { return gtk_widget_get_mapped(widget); }

bool sensitive(GtkWidget* widget) { return gtk_widget_is_sensitive(widget); }

void collectWidgets(GtkWidget* widget, gpointer found) {
  static_cast<std::vector<GtkWidget*>*>(found)->push_back(widget);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), &collectWidgets, found);
}

// The first widget in the widget that is of the type itself, not one
// derived from it; null when none.
GtkWidget* firstOf(GtkWidget* widget, GType type) {
  for (GtkWidget* inside : toolkitWidgetsIn(widget))
    if (G_OBJECT_TYPE(inside) == type) return inside;
  return nullptr;
}

GtkWidget* windowOf(GtkWidget* widget) { return gtk_widget_get_toplevel(widget); }

void presentWindowOf(GtkWidget* widget) { gtk_window_present(GTK_WINDOW(windowOf(widget))); }

void freePath(gpointer path) { gtk_tree_path_free(static_cast<GtkTreePath*>(path)); }

// The chooser's file list: the tree view with the actions of its menu.
GtkWidget* fileListOf(GtkWidget* chooser) {
  for (GtkWidget* widget : toolkitWidgetsIn(chooser))
    if (GTK_IS_TREE_VIEW(widget) && gtk_widget_get_action_group(widget, "item") != nullptr) return widget;
  return nullptr;
}

// The chooser's new-folder button: the menu button whose popover asks for
// a name.
GtkWidget* newFolderButtonOf(GtkWidget* chooser) {
  for (GtkWidget* widget : toolkitWidgetsIn(chooser))
    if (GTK_IS_MENU_BUTTON(widget) &&
        firstOf(GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(widget))), GTK_TYPE_ENTRY) != nullptr)
      return widget;
  return nullptr;
}

// The item of a menu for the action of the group ("item" for the file
// list's, "row" for the places sidebar's); null when none.
GtkWidget* menuItemOf(GtkWidget* menu, const std::string& action, const std::string& group = "item") {
  for (GtkWidget* widget : toolkitWidgetsIn(menu)) {
    const char* name = GTK_IS_MODEL_BUTTON(widget) ? gtk_actionable_get_action_name(GTK_ACTIONABLE(widget)) : nullptr;
    if (name != nullptr && name == group + "." + action) return widget;
  }
  return nullptr;
}

// Whether the widget is on show and can be used.
bool usable(GtkWidget* widget) { return widget != nullptr && mapped(widget) && sensitive(widget); }

// A popover of the chooser's window on show, pointing at the widget and
// holding a widget of the type; null when none.
GtkWidget* shownPopover(GtkWidget* chooser, GtkWidget* pointingAt, GType holding) {
  for (GtkWidget* widget : toolkitWidgetsIn(windowOf(chooser)))
    if (GTK_IS_POPOVER(widget) && mapped(widget) && gtk_popover_get_relative_to(GTK_POPOVER(widget)) == pointingAt &&
        firstOf(widget, holding) != nullptr)
      return widget;
  return nullptr;
}

// What the file list shows in its only selected row (its first column,
// the name); empty when no row or several are selected.
std::string selectedName(GtkWidget* list) {
  GtkTreeModel* model = nullptr;
  GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), &model);
  std::string name;
  GtkTreeIter row = {};
  if (rows != nullptr && rows->next == nullptr &&
      gtk_tree_model_get_iter(model, &row, static_cast<GtkTreePath*>(rows->data))) {
    gchar* shown = nullptr;
    gtk_tree_model_get(model, &row, 0, &shown, -1);
    name = shown != nullptr ? shown : "";
    g_free(shown);
  }
  g_list_free_full(rows, &freePath);
  return name;
}

std::string currentFolder(GtkWidget* chooser) {
  gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  const std::string path = folder != nullptr ? folder : "";
  g_free(folder);
  return path;
}

// Takes the chooser into the folder and, once it has listed all of it
// (what it lists first moves as the rest comes, and a selection asked for
// before may be dropped), selects the file in its list; answers the list,
// or null when that never came.
GtkWidget* selectIn(GtkWidget* chooser, const std::string& folder, const std::string& file) {
  if (!pumpUntil([&] { return mapped(chooser); })) {
    ADD_FAILURE() << "the chooser is not on show";
    return nullptr;
  }
  GtkWidget* list = fileListOf(chooser);
  if (list == nullptr) {
    ADD_FAILURE() << "the chooser has no file list";
    return nullptr;
  }
  if (currentFolder(chooser) != folder) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  // The chooser shows a busy pointer over its window from taking the
  // folder until it has listed all of it.
  GdkWindow* window = gtk_widget_get_window(windowOf(chooser));
  const std::string path = folder + "/" + file;
  const bool all = pumpUntil(
      [&] { return currentFolder(chooser) == folder && mapped(list) && gdk_window_get_cursor(window) == nullptr; },
      10000);
  if (all) gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
  if (!all || !pumpUntil([&] { return selectedName(list) == file; })) {
    ADD_FAILURE() << "the chooser does not list " << path;
    return nullptr;
  }
  return list;
}

void closeMenu(GtkWidget* menu) {
  gtk_popover_popdown(GTK_POPOVER(menu));
  pumpUntil([&] { return !mapped(menu); });
}

// Where the selected row of the file list is on the screen: on its name,
// near the row's start.
wxPoint selectedRowOnScreen(GtkWidget* list) {
  GtkTreeView* view = GTK_TREE_VIEW(list);
  GdkRectangle cell = {};
  GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(view), nullptr);
  if (rows != nullptr) gtk_tree_view_get_cell_area(view, static_cast<GtkTreePath*>(rows->data), nullptr, &cell);
  g_list_free_full(rows, &freePath);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_tree_view_get_bin_window(view), &x, &y);
  return wxPoint(x + 40, y + cell.y + cell.height / 2);
}

// Opens the file list's menu on the selected file with a real right click
// on it; answers the menu, or null when it did not open on that file. The
// list lays its rows out in its own time: a click that met another row is
// tried again.
GtkWidget* openMenu(GtkWidget* chooser, GtkWidget* list, const std::string& folder) {
  const std::string file = selectedName(list);
  presentWindowOf(chooser);
  for (int attempt = 0; attempt < 3; ++attempt) {
    {
      DisplayInputLock lock;
      wxUIActionSimulator simulator;
      simulator.MouseMove(selectedRowOnScreen(list));
      pumpFor(30);
      simulator.MouseClick(wxMOUSE_BTN_RIGHT);
    }
    GtkWidget* menu = nullptr;
    pumpUntil([&] { return (menu = shownPopover(chooser, list, GTK_TYPE_MODEL_BUTTON)) != nullptr; }, 3000);
    if (menu != nullptr && selectedName(list) == file) return menu;
    if (menu != nullptr) closeMenu(menu);
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), (folder + "/" + file).c_str());
    pumpUntil([&] { return selectedName(list) == file; });
  }
  ADD_FAILURE() << "the file list's menu did not open on " << file;
  return nullptr;
}

// Types the name into the popover's entry and presses its button once the
// chooser has checked the name.
void confirmName(GtkWidget* popover, const std::string& name) {
  GtkWidget* entry = firstOf(popover, GTK_TYPE_ENTRY);
  GtkWidget* button = firstOf(popover, GTK_TYPE_BUTTON);
  if (entry == nullptr || button == nullptr) {
    ADD_FAILURE() << "the chooser's popover asks for no name";
    return;
  }
  gtk_entry_set_text(GTK_ENTRY(entry), name.c_str());
  if (pumpUntil([&] { return sensitive(button); })) gtk_button_clicked(GTK_BUTTON(button));
}

// Called for every widget the toolkit maps; counts into asked.
gboolean acceptQuestion(GSignalInvocationHint*, guint, const GValue* values, gpointer asked) {
  gpointer widget = g_value_get_object(&values[0]);
  if (GTK_IS_MESSAGE_DIALOG(widget)) {
    ++*static_cast<int*>(asked);
    // Once the map is done; the question waits in its loop till then.
    g_idle_add(
        [](gpointer dialog) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
          return G_SOURCE_REMOVE;
        },
        widget);
  }
  return TRUE;
}

const char* const kMenuFileActions[] = {"rename", "delete", "trash", "open", "add-shortcut"};

}  // namespace

std::vector<GtkWidget*> toolkitWidgetsIn(GtkWidget* widget) {
  std::vector<GtkWidget*> found;
  if (widget != nullptr) collectWidgets(widget, &found);
  return found;
}

std::string chooserFolder(GtkWidget* chooser) {
  std::string folder;
  pumpUntil([&] {
    gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    folder = current != nullptr ? current : "";
    g_free(current);
    return !folder.empty();
  });
  return folder;
}

std::vector<GtkWidget*> shownToolkitWindows() {
  std::vector<GtkWidget*> shown;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next)
    if (gtk_widget_get_visible(GTK_WIDGET(window->data))) shown.push_back(GTK_WIDGET(window->data));
  g_list_free(windows);
  return shown;
}

ToolkitQuestionsAccepted::ToolkitQuestionsAccepted() {
  FSignal = g_signal_lookup("map", GTK_TYPE_WIDGET);
  FHook = g_signal_add_emission_hook(FSignal, 0, &acceptQuestion, &FAsked, nullptr);
}

ToolkitQuestionsAccepted::~ToolkitQuestionsAccepted() { g_signal_remove_emission_hook(FSignal, FHook); }

int whileFileDialogShows(wxDialog* dialog, const std::function<void(GtkWidget*)>& body) {
  static wxDialog* entered = nullptr;
  if (dialog == entered) return wxID_NONE;
  entered = dialog;
  dialog->CallAfter([dialog, body] {
    entered = nullptr;
    if (pumpUntil([dialog] { return dialog->IsModal(); })) body(dialog->GetHandle());
    else ADD_FAILURE() << "the file dialog did not show";
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  });
  return wxID_NONE;
}

std::set<std::string> offeredFileActions(GtkWidget* chooser, const std::string& folder,
                                         const std::string& file, const std::string& screenshot) {
  std::set<std::string> offered;
  GtkWidget* list = selectIn(chooser, folder, file);
  if (list == nullptr) return offered;
  GtkWidget* button = newFolderButtonOf(chooser);
  if (usable(button)) offered.insert("new-folder");
  GtkWidget* menu = openMenu(chooser, list, folder);
  if (menu == nullptr) return offered;
  for (const char* action : kMenuFileActions) {
    if (usable(menuItemOf(menu, action))) offered.insert(action);
  }
  if (!screenshot.empty()) {
    // Drawn at the window's next frame.
    pumpFor(300);
    saveScreenshot(nullptr, screenshot);
  }
  closeMenu(menu);
  return offered;
}

void takeFileAction(GtkWidget* chooser, const std::string& folder, const std::string& file,
                    const std::string& action, const std::string& newName) {
  GtkWidget* list = selectIn(chooser, folder, file);
  if (list == nullptr) return;
  if (action == "new-folder") {
    GtkWidget* button = newFolderButtonOf(chooser);
    if (!usable(button)) return;
    gtk_button_clicked(GTK_BUTTON(button));
    GtkWidget* popover = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button)));
    if (pumpUntil([&] { return mapped(popover); })) confirmName(popover, newName);
    return;
  }
  GtkWidget* menu = openMenu(chooser, list, folder);
  if (menu == nullptr) return;
  GtkWidget* item = menuItemOf(menu, action);
  if (!usable(item)) {
    closeMenu(menu);
    return;
  }
  const ToolkitQuestionsAccepted questions;
  gtk_button_clicked(GTK_BUTTON(item));
  if (action != "rename") return;
  GtkWidget* naming = nullptr;
  if (pumpUntil([&] { return (naming = shownPopover(chooser, list, GTK_TYPE_ENTRY)) != nullptr; }))
    confirmName(naming, newName);
}

// ---------------------------------------------------------------- places sidebars

namespace {

const char* const kMenuPlaceActions[] = {"bookmark", "remove", "rename", "mount",
                                         "unmount",  "eject",  "rescan", "start", "stop"};

// The sidebar's own keys, as wxUIActionSimulator types them and as the
// toolkit names them (GDK key symbols).
struct PlaceKey {
  const char* action;
  int key;
  int modifiers;
  guint symbol;
};
const PlaceKey kPlaceKeys[] = {{"delete-key", WXK_DELETE, 0, GDK_KEY_Delete},
                               {"rename-key", WXK_F2, 0, GDK_KEY_F2},
                               {"eject-key", WXK_DOWN, wxMOD_ALT, GDK_KEY_Down},
                               {"enter-key", WXK_RETURN, 0, GDK_KEY_Return}};

// The list of rows of the chooser's places sidebar; null when none.
GtkWidget* placesListOf(GtkWidget* chooser) {
  for (GtkWidget* widget : toolkitWidgetsIn(chooser))
    if (GTK_IS_PLACES_SIDEBAR(widget)) return firstOf(widget, GTK_TYPE_LIST_BOX);
  return nullptr;
}

// The sidebar's row on show that names the place; null when none.
GtkWidget* placeRow(GtkWidget* chooser, const std::string& place) {
  for (GtkWidget* widget : toolkitWidgetsIn(placesListOf(chooser))) {
    if (!isSidebarRow(widget) || !mapped(widget)) continue;
    gchar* label = nullptr;
    g_object_get(widget, "label", &label, nullptr);
    const bool named = label != nullptr && label == place;
    g_free(label);
    if (named) return widget;
  }
  return nullptr;
}

// Where the middle of a widget without a window of its own is on the
// screen: its place in its parent's window.
wxPoint middleOnScreen(GtkWidget* widget) {
  GtkAllocation area = {};
  gtk_widget_get_allocation(widget, &area);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  return wxPoint(x + area.x + area.width / 2, y + area.y + area.height / 2);
}

// A real click (button) in the middle of the widget.
void clickOn(GtkWidget* chooser, GtkWidget* widget, wxMouseButton button) {
  presentWindowOf(chooser);
  DisplayInputLock lock;
  wxUIActionSimulator simulator;
  simulator.MouseMove(middleOnScreen(widget));
  pumpFor(30);
  simulator.MouseClick(button);
}

// Opens the menu of the place's row with a real right click on it; answers
// the menu, or null when none opened. The sidebar makes its rows anew
// whenever what it lists changes: the row is looked up for each click.
GtkWidget* openPlaceMenu(GtkWidget* chooser, const std::string& place) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    GtkWidget* row = placeRow(chooser, place);
    if (!usable(row)) break;
    clickOn(chooser, row, wxMOUSE_BTN_RIGHT);
    GtkWidget* menu = nullptr;
    if (pumpUntil([&] { return (menu = shownPopover(chooser, row, GTK_TYPE_MODEL_BUTTON)) != nullptr; }, 3000))
      return menu;
  }
  ADD_FAILURE() << "the places sidebar's menu did not open on " << place;
  return nullptr;
}

// Counts the releases of one key the window gets, before its focus does.
class ToolkitKeyReleases {
 public:
  ToolkitKeyReleases(GtkWidget* window, guint symbol) : FWindow(window), FSymbol(symbol) {
    FHandler = g_signal_connect(window, "key-release-event", G_CALLBACK(&released), this);
  }
  ~ToolkitKeyReleases() { g_signal_handler_disconnect(FWindow, FHandler); }
  ToolkitKeyReleases(const ToolkitKeyReleases&) = delete;
  ToolkitKeyReleases& operator=(const ToolkitKeyReleases&) = delete;
  int count() const { return FCount; }

 private:
  static gboolean released(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* releases = static_cast<ToolkitKeyReleases*>(self);
    guint symbol = 0;
    if (gdk_event_get_keyval(event, &symbol) && symbol == releases->FSymbol) ++releases->FCount;
    return FALSE;
  }

  GtkWidget* FWindow;
  const guint FSymbol;
  gulong FHandler = 0;
  int FCount = 0;
};

// Presses one of the sidebar's keys with the place's row selected and the
// keyboard focus in the sidebar: on the row, or on another row when it
// takes none.
void pressPlaceKey(GtkWidget* chooser, const std::string& place, const PlaceKey& key, const std::string& newName) {
  GtkWidget* list = placesListOf(chooser);
  GtkWidget* row = placeRow(chooser, place);
  GtkWidget* focus = usable(row) ? row : nullptr;
  for (GtkWidget* widget : toolkitWidgetsIn(list))
    if (focus == nullptr && isSidebarRow(widget) && usable(widget)) focus = widget;
  if (row == nullptr || focus == nullptr) {
    ADD_FAILURE() << "the places sidebar has no row for " << place << " or none that takes the keyboard focus";
    return;
  }
  {
    // Without a window manager the keyboard follows the pointer.
    DisplayInputLock lock;
    wxUIActionSimulator simulator;
    presentWindowOf(chooser);
    simulator.MouseMove(middleOnScreen(focus));
  }
  gtk_widget_grab_focus(focus);
  gtk_list_box_select_row(GTK_LIST_BOX(list), GTK_LIST_BOX_ROW(row));
  ToolkitKeyReleases releases(windowOf(chooser), key.symbol);
  typeKey(key.key, key.modifiers);
  EXPECT_TRUE(pumpUntil([&] { return releases.count() > 0; })) << key.action << " never reached the chooser";
  // What the key's handlers left for later.
  withLoop([](wxEventLoopBase& loop) { turnLoop(loop, 0); });
  GtkWidget* naming = shownPopover(chooser, placeRow(chooser, place), GTK_TYPE_ENTRY);
  if (naming != nullptr) confirmName(naming, newName);
}

}  // namespace

std::set<std::string> offeredPlaceActions(GtkWidget* chooser, const std::string& place,
                                          const std::string& screenshot) {
  std::set<std::string> offered;
  GtkWidget* row = placeRow(chooser, place);
  if (row == nullptr) return offered;
  if (gtk_drag_dest_get_target_list(placesListOf(chooser)) != nullptr) offered.insert("drop");
  if (!usable(row)) return offered;
  offered.insert("open");
  if (usable(firstOf(row, GTK_TYPE_BUTTON))) offered.insert("eject-button");
  GtkWidget* menu = openPlaceMenu(chooser, place);
  if (menu == nullptr) return offered;
  for (const char* action : kMenuPlaceActions)
    if (usable(menuItemOf(menu, action, "row"))) offered.insert(action);
  if (!screenshot.empty()) {
    // Drawn at the window's next frame.
    pumpFor(300);
    saveScreenshot(nullptr, screenshot);
  }
  closeMenu(menu);
  return offered;
}

bool placeShown(GtkWidget* chooser, const std::string& place) { return placeRow(chooser, place) != nullptr; }

void takePlaceAction(GtkWidget* chooser, const std::string& place, const std::string& action,
                     const std::string& newName) {
  GtkWidget* row = placeRow(chooser, place);
  if (row == nullptr) return;
  for (const PlaceKey& key : kPlaceKeys)
    if (action == key.action) return pressPlaceKey(chooser, place, key, newName);
  if (action == "eject-button") {
    GtkWidget* button = firstOf(row, GTK_TYPE_BUTTON);
    if (usable(button)) gtk_button_clicked(GTK_BUTTON(button));
    return;
  }
  if (!usable(row)) return;
  GtkWidget* menu = openPlaceMenu(chooser, place);
  if (menu == nullptr) return;
  GtkWidget* item = menuItemOf(menu, action, "row");
  if (!usable(item)) {
    closeMenu(menu);
    return;
  }
  gtk_button_clicked(GTK_BUTTON(item));
  GtkWidget* naming = nullptr;
  if (action == "rename" && pumpUntil([&] {
        return (naming = shownPopover(chooser, placeRow(chooser, place), GTK_TYPE_ENTRY)) != nullptr;
      }))
    confirmName(naming, newName);
}

std::set<std::string> listedFiles(GtkWidget* chooser) {
  std::set<std::string> names;
  GtkWidget* list = fileListOf(chooser);
  GtkTreeModel* model = list != nullptr ? gtk_tree_view_get_model(GTK_TREE_VIEW(list)) : nullptr;
  if (model == nullptr) return names;
  GtkTreeIter row = {};
  for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
    // The first column: the name.
    gchar* shown = nullptr;
    gtk_tree_model_get(model, &row, 0, &shown, -1);
    if (shown != nullptr) names.insert(shown);
    g_free(shown);
  }
  return names;
}

GtkWidget* nameEntryOf(GtkWidget* chooser) {
  // The chooser's own kind of entry, a type the toolkit keeps to itself:
  // known by its name.
  for (GtkWidget* widget : toolkitWidgetsIn(windowOf(chooser)))
    if (std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") == 0 && mapped(widget)) return widget;
  return nullptr;
}

bool pressChooserKey(GtkWidget* chooser, int key, int modifiers, GtkWidget* focus) {
  GtkWidget* target = focus != nullptr ? focus : fileListOf(chooser);
  if (target == nullptr || !pumpUntil([&] { return mapped(target); })) {
    ADD_FAILURE() << "the chooser shows no file list";
    return false;
  }
  {
    // Without a window manager the keyboard follows the pointer.
    DisplayInputLock lock;
    wxUIActionSimulator simulator;
    presentWindowOf(chooser);
    simulator.MouseMove(middleOnScreen(target));
  }
  gtk_widget_grab_focus(target);
  // A character's key symbol is the character itself (a letter's, the
  // small one).
  const guint symbol = key < 128 ? guint(std::tolower(key)) : guint(key);
  ToolkitKeyReleases releases(windowOf(chooser), symbol);
  typeKey(key, modifiers);
  const bool seen = pumpUntil([&] { return releases.count() > 0; });
  withLoop([](wxEventLoopBase& loop) { turnLoop(loop, 0); });
  return seen;
}

std::string openPlace(GtkWidget* chooser, const std::string& place) {
  const std::string was = currentFolder(chooser);
  std::string now = was;
  // A click that met nothing (the window was not yet where it stands) is
  // tried again.
  for (int attempt = 0; attempt < 3 && now == was; ++attempt) {
    GtkWidget* row = placeRow(chooser, place);
    if (!usable(row)) break;
    clickOn(chooser, row, wxMOUSE_BTN_LEFT);
    pumpUntil([&] { return (now = currentFolder(chooser)) != was; }, 10000);
  }
  return now != was ? now : std::string();
}

}  // namespace GuiTest
