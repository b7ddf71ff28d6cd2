#include "Keyboard.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/pen.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <dlfcn.h>

// Last: its macros (None, Status, Bool) would meet the toolkit's headers.
#include <X11/Xlib.h>

namespace WXUtils {

namespace {

// The few toolkit calls that lead from a window to its X window and to its
// focus marks, taken from the toolkit's libraries already loaded (the GTK
// headers are not needed for a handful of calls).
struct GdkCalls {
  static const GdkCalls& get() {
    static const GdkCalls calls;
    return calls;
  }
  bool usable = false;
  void* (*widgetWindow)(void*) = nullptr;
  unsigned long (*windowXid)(void*) = nullptr;
  void* (*windowDisplay)(void*) = nullptr;
  Display* (*displayXDisplay)(void*) = nullptr;
  void (*trapPush)(void*) = nullptr;
  int (*trapPop)(void*) = nullptr;
  bool focusMarksUsable = false;
  int (*getFocusVisible)(void*) = nullptr;
  void (*setFocusVisible)(void*, int) = nullptr;
  unsigned long (*connectSignal)(void*, const char*, void (*)(), void*, void*, int) = nullptr;

 private:
  GdkCalls() {
    usable = load(widgetWindow, "gtk_widget_get_window") && load(windowXid, "gdk_x11_window_get_xid") &&
             load(windowDisplay, "gdk_window_get_display") &&
             load(displayXDisplay, "gdk_x11_display_get_xdisplay") &&
             load(trapPush, "gdk_x11_display_error_trap_push") &&
             load(trapPop, "gdk_x11_display_error_trap_pop");
    focusMarksUsable = load(getFocusVisible, "gtk_window_get_focus_visible") &&
                       load(setFocusVisible, "gtk_window_set_focus_visible") &&
                       load(connectSignal, "g_signal_connect_data");
  }
  template <typename Function>
  static bool load(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
    return function != nullptr;
  }
};

// Gives the window the X keyboard focus. The window manager is asked first
// (Raise); one that leaves the focus to the pointer ignores that, and with
// the pointer off every window no key would reach the program. This program
// held the focus a moment ago (in the dialog that closed), so taking it back
// for its own window steals it from nobody.
void setInputFocus(wxTopLevelWindow& window) {
  window.Raise();
  const GdkCalls& gdk = GdkCalls::get();
  void* widget = window.GetHandle();
  void* gdkWindow = gdk.usable && widget != nullptr ? gdk.widgetWindow(widget) : nullptr;
  if (gdkWindow == nullptr) return;
  void* display = gdk.windowDisplay(gdkWindow);
  Display* xDisplay = gdk.displayXDisplay(display);
  // A window not (yet) viewable answers with an error, which the trap keeps
  // from ending the program.
  gdk.trapPush(display);
  XSetInputFocus(xDisplay, gdk.windowXid(gdkWindow), RevertToParent, CurrentTime);
  gdk.trapPop(display);
}

// The window manager may still be busy with the dialog that closed and move
// the focus after this program did: the window takes it again, a few times
// over the next moments, until it has it.
void activate(wxTopLevelWindow& window) {
  setInputFocus(window);
  auto* timer = new wxTimer;
  wxWeakRef<wxTopLevelWindow> target = &window;
  timer->Bind(wxEVT_TIMER, [timer, target, tries = 0](wxTimerEvent&) mutable {
    if (target != nullptr && !target->IsActive() && target->IsShown() && ++tries <= 10) {
      setInputFocus(*target);
      return;
    }
    timer->Stop();
    wxTheApp->CallAfter([timer] { delete timer; });
  });
  timer->Start(100);
}

// The toolkit turns a window's focus marks off whenever it maps the window
// (until a key is pressed in it): turned on again at once.
void onFocusVisibleChanged(void* window, void*, void*) {
  const GdkCalls& gtk = GdkCalls::get();
  if (!gtk.getFocusVisible(window)) gtk.setFocusVisible(window, 1);
}

}  // namespace

void keepFocusVisible(wxTopLevelWindow& window) {
  const GdkCalls& gtk = GdkCalls::get();
  void* handle = window.GetHandle();
  if (!gtk.focusMarksUsable || handle == nullptr) return;
  gtk.connectSignal(handle, "notify::focus-visible",
                    reinterpret_cast<void (*)()>(&onFocusVisibleChanged), nullptr, nullptr, 0);
  gtk.setFocusVisible(handle, 1);
}

void showFocusRing(wxWindow* control, const wxColour& colour, wxWindow* frame) {
  if (control == nullptr) return;
  if (frame == nullptr) frame = control;
  wxWindow* parent = frame->GetParent();
  if (parent == nullptr) return;
  // The ring is 2 pixels wide, a pixel away from the frame.
  const auto ringArea = [](wxWindow& framed) { return framed.GetRect().Inflate(3); };
  wxWeakRef<wxWindow> focused = control;
  wxWeakRef<wxWindow> framed = frame;
  const auto redraw = [framed, ringArea](wxFocusEvent& event) {
    event.Skip();
    if (framed != nullptr) framed->GetParent()->RefreshRect(ringArea(*framed).Inflate(1));
  };
  control->Bind(wxEVT_SET_FOCUS, redraw);
  control->Bind(wxEVT_KILL_FOCUS, redraw);
  parent->Bind(wxEVT_PAINT, [focused, framed, colour, ringArea](wxPaintEvent& event) {
    event.Skip();
    if (focused == nullptr || framed == nullptr || wxWindow::FindFocus() != focused.get()) return;
    wxPaintDC dc(framed->GetParent());
    dc.SetPen(wxPen(colour, 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const wxRect ring = ringArea(*framed).Deflate(1);
    dc.DrawRectangle(ring);
  });
}

int showModal(wxDialog& dialog) {
  wxWeakRef<wxWindow> focused = wxWindow::FindFocus();
  // The control the dialog was opened from, else the dialog's parent.
  wxWindow* below = focused != nullptr && !dialog.IsDescendant(focused) ? focused.get()
                                                                        : dialog.GetParent();
  wxWeakRef<wxWindow> owner = below != nullptr ? wxGetTopLevelParent(below) : nullptr;
  keepFocusVisible(dialog);
  const int result = dialog.ShowModal();
  auto* window = dynamic_cast<wxTopLevelWindow*>(owner.get());
  if (window != nullptr && window->IsShown()) {
    activate(*window);
    if (focused != nullptr && focused->IsEnabled() && focused->IsShownOnScreen() &&
        wxGetTopLevelParent(focused) == window)
      focused->SetFocus();
  }
  return result;
}

}  // namespace WXUtils
