#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "Process.h"

// Last: its macros (None, Status, Bool) would meet the other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
  const auto call = [](const char* name) { return dlsym(RTLD_DEFAULT, name); };
  const auto action = reinterpret_cast<int (*)(void*)>(call("gtk_file_chooser_get_action"));
  const auto setFile = reinterpret_cast<int (*)(void*, const char*)>(call("gtk_file_chooser_set_filename"));
  const auto setFolder = reinterpret_cast<int (*)(void*, const char*)>(call("gtk_file_chooser_set_current_folder"));
  const auto setName = reinterpret_cast<void (*)(void*, const char*)>(call("gtk_file_chooser_set_current_name"));
  const auto chosen = reinterpret_cast<char* (*)(void*)>(call("gtk_file_chooser_get_filename"));
  const auto release = reinterpret_cast<void (*)(void*)>(call("g_free"));
  void* chooser = dialog->GetHandle();
  if (action == nullptr || setFile == nullptr || setFolder == nullptr || setName == nullptr || chosen == nullptr ||
      release == nullptr || chooser == nullptr) {
    ADD_FAILURE() << "no file chooser of the toolkit's in " << dialog->GetClassInfo()->GetClassName();
    return wxID_CANCEL;
  }
  // GTK_FILE_CHOOSER_ACTION_SAVE is 1: a name is typed into a folder.
  if (action(chooser) == 1) {
    const size_t slash = path.rfind('/');
    setFolder(chooser, slash == 0 ? "/" : path.substr(0, slash).c_str());
    setName(chooser, path.substr(slash + 1).c_str());
  } else {
    setFile(chooser, path.c_str());
  }
  // The chooser reads the folder before it selects the file.
  std::string last;
  const bool taken = pumpUntil([&] {
    char* name = chosen(chooser);
    last = name != nullptr ? name : "(none)";
    release(name);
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
// window, read through a connection of its own.
bool windowManagerAnnounced() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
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
  XCloseDisplay(display);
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

}  // namespace

bool WindowManager::started() { return managerStarted(); }

WindowManager::WindowManager() {
  const char* program = "/usr/bin/evilwm";
  if (access(program, X_OK) != 0) return;
  // Now and then it ends at once on a display just opened: a second try.
  for (int start = 0; start < 2 && !FRunning; ++start) {
    delete FChild;
    FChild = new Child;
    FChild->process.setExecutable(program);
    // The display has no font path beyond the server's own fixed font.
    FChild->process.addArg("-fn");
    FChild->process.addArg("fixed");
    if (!FChild->process.start()) continue;
    // Before the toolkit runs there is no loop to wait on: short sleeps.
    for (int tries = 0; tries < 300 && !FRunning && FChild->process.isRunning(); ++tries) {
      FRunning = windowManagerAnnounced();
      if (!FRunning) usleep(10000);
    }
    if (!FRunning && FChild->process.isRunning()) {
      FChild->process.kill(SIGTERM);
      FChild->process.wait();
    }
  }
  managerStarted() = FRunning;
}

bool WindowManager::caughtUp(int timeoutMs) {
  // Everything this program asked of the X server has been done.
  static const auto defaultDisplay =
      reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  static const auto syncDisplay =
      reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
  if (defaultDisplay == nullptr || syncDisplay == nullptr) return false;
  syncDisplay(defaultDisplay());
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
  if (FChild == nullptr) return;
  if (FChild->process.isRunning()) {
    FChild->process.kill(SIGTERM);
    FChild->process.wait();
  }
  delete FChild;
  managerStarted() = false;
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
  static const auto defaultDisplay =
      reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  static const auto syncDisplay =
      reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
  if (defaultDisplay != nullptr && syncDisplay != nullptr) syncDisplay(defaultDisplay());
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

// GTK's own drawing of a widget into an image surface: what the window shows,
// read without the screen, so windows of other test programs sharing the
// display cannot cover it. The few calls are taken from the toolkit's
// libraries already loaded, which spares the tests the GTK headers.
class GtkDrawing {
 public:
  static const GtkDrawing& get() {
    static const GtkDrawing drawing;
    return drawing;
  }
  bool usable() const { return FUsable; }

  // The widget's whole allocation, as RGB.
  wxImage draw(void* widget) const {
    const int width = FAllocatedWidth(widget);
    const int height = FAllocatedHeight(widget);
    if (width <= 0 || height <= 0) return wxImage();
    const int formatRGB24 = 1;
    void* surface = FSurfaceCreate(formatRGB24, width, height);
    void* cairo = FCreate(surface);
    FWidgetDraw(widget, cairo);
    FDestroy(cairo);
    FSurfaceFlush(surface);
    const unsigned char* data = FSurfaceData(surface);
    const int stride = FSurfaceStride(surface);
    wxImage image(width, height);
    for (int y = 0; y < height; ++y) {
      // Native-endian 32-bit xRGB: blue, green, red, unused on this machine.
      const unsigned char* pixel = data + y * stride;
      for (int x = 0; x < width; ++x, pixel += 4) image.SetRGB(x, y, pixel[2], pixel[1], pixel[0]);
    }
    FSurfaceDestroy(surface);
    return image;
  }

 private:
  GtkDrawing() {
    FUsable = load(FSurfaceCreate, "cairo_image_surface_create") && load(FCreate, "cairo_create") &&
              load(FDestroy, "cairo_destroy") && load(FSurfaceDestroy, "cairo_surface_destroy") &&
              load(FSurfaceFlush, "cairo_surface_flush") &&
              load(FSurfaceData, "cairo_image_surface_get_data") &&
              load(FSurfaceStride, "cairo_image_surface_get_stride") &&
              load(FWidgetDraw, "gtk_widget_draw") &&
              load(FAllocatedWidth, "gtk_widget_get_allocated_width") &&
              load(FAllocatedHeight, "gtk_widget_get_allocated_height");
  }
  template <typename Function>
  static bool load(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
    return function != nullptr;
  }

  bool FUsable = false;
  void* (*FSurfaceCreate)(int, int, int) = nullptr;
  void* (*FCreate)(void*) = nullptr;
  void (*FDestroy)(void*) = nullptr;
  void (*FSurfaceDestroy)(void*) = nullptr;
  void (*FSurfaceFlush)(void*) = nullptr;
  unsigned char* (*FSurfaceData)(void*) = nullptr;
  int (*FSurfaceStride)(void*) = nullptr;
  void (*FWidgetDraw)(void*, void*) = nullptr;
  int (*FAllocatedWidth)(void*) = nullptr;
  int (*FAllocatedHeight)(void*) = nullptr;
};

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
  const GtkDrawing& drawing = GtkDrawing::get();
  if (!drawing.usable() || window->GetHandle() == nullptr)
    return captureScreenRect(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()));
  wxImage whole = drawing.draw(window->GetHandle());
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

}  // namespace GuiTest
