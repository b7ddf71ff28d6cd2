#include "Keyboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>

#include "GuiTest.h"

// Last: Xlib's macros (None, Status, Bool), which it includes, would meet
// the other headers.
#include <gdk/gdkx.h>

namespace {

// Hands the window the X keyboard focus once it is mapped, as a window
// manager does with a window it maps.
void giveKeyboard(wxWindow& window) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(window.GetHandle()));
  const auto viewable = [&] {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, xid, &attributes) != 0 && attributes.map_state == IsViewable;
  };
  EXPECT_TRUE(GuiTest::pumpUntil(viewable));
  XSetInputFocus(display, xid, RevertToParent, CurrentTime);
  XCloseDisplay(display);
}

}  // namespace

// A dialog closed through showModal hands the keyboard back to the window
// below, trying again while the window manager may still move it. A dialog
// opened right after has the keyboard and keeps it: those tries are over
// once another window of the program is in front.
TEST(Keyboard, ADialogOpenedRightAfterAnotherClosedKeepsTheKeyboard) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "below", wxPoint(40, 40), wxSize(400, 300));
  new wxButton(frame, wxID_ANY, "focus");
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));
  giveKeyboard(*frame);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsActive(); }));

  wxDialog first(frame, wxID_ANY, "first", wxPoint(60, 60), wxSize(200, 100));
  first.CallAfter([&] { first.EndModal(wxID_OK); });
  WXUtils::showModal(first);

  // The next one opens before the window below has the keyboard again.
  wxDialog second(frame, wxID_ANY, "second", wxPoint(80, 80), wxSize(200, 100));
  bool active = false;
  bool lost = false;
  second.CallAfter([&] {
    giveKeyboard(second);
    active = GuiTest::pumpUntil([&] { return second.IsActive(); });
    // Longer than the window below goes on trying.
    lost = GuiTest::pumpUntil([&] { return !second.IsActive(); }, 3000);
    second.EndModal(wxID_OK);
  });
  second.ShowModal();
  EXPECT_TRUE(active);
  EXPECT_FALSE(lost) << "the window below took the keyboard back";
  frame->Destroy();
}
