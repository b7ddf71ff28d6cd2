#include "Keyboard.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/pen.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace WXUtils {

namespace {

// Gives the window the X keyboard focus. The window manager is asked first
// (Raise); one that leaves the focus to the pointer ignores that, and with
// the pointer off every window no key would reach the program. This program
// held the focus a moment ago (in the dialog that closed), so taking it back
// for its own window steals it from nobody.
void setInputFocus(wxTopLevelWindow& window) {
  window.Raise();
  GtkWidget* widget = window.GetHandle();
  GdkWindow* gdkWindow = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) return;
  GdkDisplay* display = gdk_window_get_display(gdkWindow);
  // A window not (yet) viewable answers with an error, which the trap keeps
  // from ending the program.
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdkWindow), RevertToParent,
                 CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(display);
}

// Whether another window of this program is in front of the window: one
// that has the focus, or a dialog opened since, which is owed it.
bool anotherWindowInFront(const wxTopLevelWindow& window) {
  for (wxWindow* other : wxTopLevelWindows) {
    if (other == &window || !other->IsShown()) continue;
    const auto* dialog = dynamic_cast<const wxDialog*>(other);
    auto* topLevel = dynamic_cast<wxTopLevelWindow*>(other);
    if ((dialog != nullptr && dialog->IsModal()) || (topLevel != nullptr && topLevel->IsActive()))
      return true;
  }
  return false;
}

// The window manager may still be busy with the dialog that closed and move
// the focus after this program did: the window takes it again, a few times
// over the next moments, until it has it, or until another window of the
// program is in front (a dialog opened meanwhile keeps the focus).
void activate(wxTopLevelWindow& window) {
  setInputFocus(window);
  auto* timer = new wxTimer;
  wxWeakRef<wxTopLevelWindow> target = &window;
  timer->Bind(wxEVT_TIMER, [timer, target, tries = 0](wxTimerEvent&) mutable {
    if (target != nullptr && !target->IsActive() && target->IsShown() && !anotherWindowInFront(*target) &&
        ++tries <= 10) {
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
void onFocusVisibleChanged(GtkWindow* window, GParamSpec*, gpointer) {
  if (!gtk_window_get_focus_visible(window)) gtk_window_set_focus_visible(window, TRUE);
}

}  // namespace

void keepFocusVisible(wxTopLevelWindow& window) {
  GtkWidget* handle = window.GetHandle();
  if (handle == nullptr || !GTK_IS_WINDOW(handle)) return;
  g_signal_connect(handle, "notify::focus-visible", G_CALLBACK(&onFocusVisibleChanged), nullptr);
  gtk_window_set_focus_visible(GTK_WINDOW(handle), TRUE);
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

namespace {

// The window that has the keyboard when the stop has it: a list takes it on
// its cell window.
wxWindow* focusTarget(wxWindow* stop) {
  auto* grid = dynamic_cast<wxGrid*>(stop);
  return grid != nullptr ? grid->GetGridWindow() : stop;
}

}  // namespace

bool moveFocusRound(const wxKeyEvent& event, const std::vector<wxWindow*>& stops) {
  const bool backward = event.GetModifiers() == wxMOD_SHIFT;
  if (event.GetKeyCode() != WXK_TAB || (event.GetModifiers() != wxMOD_NONE && !backward)) return false;
  const int count = static_cast<int>(stops.size());
  if (count == 0) return false;
  wxWindow* focused = wxWindow::FindFocus();
  int index = backward ? 0 : count - 1;
  for (int i = 0; i < count; ++i) {
    // A list may also hold the focus on itself.
    if (focused != nullptr && (focused == stops[i] || focused == focusTarget(stops[i]))) index = i;
  }
  for (int step = 0; step < count; ++step) {
    index = (index + (backward ? count - 1 : 1)) % count;
    // An empty list has no row to show the keyboard on.
    auto* grid = dynamic_cast<wxGrid*>(stops[index]);
    if (grid != nullptr && grid->GetNumberRows() == 0) continue;
    if (stops[index]->IsEnabled() && stops[index]->IsShownOnScreen()) {
      focusTarget(stops[index])->SetFocus();
      return true;
    }
  }
  return true;
}

KeyboardList::~KeyboardList() {
  if (FGrid == nullptr) return;
  for (wxWindow* list : {static_cast<wxWindow*>(FGrid.get()), FGrid->GetGridWindow()}) {
    list->Unbind(wxEVT_SET_FOCUS, &KeyboardList::onFocus, this);
    list->Unbind(wxEVT_KILL_FOCUS, &KeyboardList::onFocus, this);
  }
  FGrid->Unbind(wxEVT_KEY_DOWN, &KeyboardList::onKey, this);
}

void KeyboardList::attach(wxGrid* grid, RowAction chosen, RowAction activate) {
  FGrid = grid;
  FChosen = std::move(chosen);
  FActivate = std::move(activate);
  for (wxWindow* list : {static_cast<wxWindow*>(grid), grid->GetGridWindow()}) {
    list->Bind(wxEVT_SET_FOCUS, &KeyboardList::onFocus, this);
    list->Bind(wxEVT_KILL_FOCUS, &KeyboardList::onFocus, this);
  }
  // The cell window hands its keys to the grid, whose handlers bound here
  // come before its own.
  grid->Bind(wxEVT_KEY_DOWN, &KeyboardList::onKey, this);
  showOutline(grid->GetGridWindow()->HasFocus());
}

void KeyboardList::setOutlineColour(const wxColour& colour) {
  FColour = colour;
  if (FGrid != nullptr) showOutline(FGrid->GetGridWindow()->HasFocus());
}

int KeyboardList::currentRow() const {
  if (FGrid == nullptr || FGrid->GetNumberRows() == 0) return -1;
  const wxArrayInt selected = FGrid->GetSelectedRows();
  return selected.empty() ? FGrid->GetGridCursorRow() : selected[0];
}

void KeyboardList::selectRow(wxGrid* grid, int row) {
  if (row < 0 || row >= grid->GetNumberRows()) return;
  grid->SelectRow(row, false);
  // The outline and the next arrow key start from the selected row.
  if (grid->GetGridCursorRow() != row) grid->SetGridCursor(row, 0);
  grid->MakeCellVisible(row, 0);
}

void KeyboardList::onFocus(wxFocusEvent& event) {
  event.Skip();
  showOutline(event.GetEventType() == wxEVT_SET_FOCUS);
}

void KeyboardList::showOutline(bool focused) {
  // The toolkit draws the outline round the current cell, in the
  // selection's text colour on a selected row (which the renderers do not
  // use otherwise), and with the read-only pen only on a cell marked
  // read-only: both are set.
  if (FColour.IsOk()) {
    FGrid->SetCellHighlightColour(FColour);
    FGrid->SetSelectionForeground(FColour);
  }
  FGrid->SetCellHighlightPenWidth(focused ? 2 : 0);
  FGrid->SetCellHighlightROPenWidth(focused ? 2 : 0);
  FGrid->Refresh(false);
}

void KeyboardList::onKey(wxKeyEvent& event) {
  // A list of one column has nowhere to go sideways; the grid's own move
  // would clear the selection while the window goes on showing it.
  switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_RIGHT:
      return;
  }
  const int rows = FGrid->GetNumberRows();
  if (rows == 0 || event.GetModifiers() != wxMOD_NONE) {
    event.Skip();
    return;
  }
  const int current = currentRow();
  if (event.GetKeyCode() == WXK_SPACE && FActivate) {
    if (current >= 0 && current < rows) FActivate(current);
    return;
  }
  const int rowHeight = std::max(1, FGrid->GetDefaultRowSize());
  const int page = std::max(1, FGrid->GetGridWindow()->GetClientSize().GetHeight() / rowHeight);
  int target = current;
  switch (event.GetKeyCode()) {
    case WXK_UP: target = current - 1; break;
    case WXK_DOWN: target = current + 1; break;
    case WXK_PAGEUP: target = current - page; break;
    case WXK_PAGEDOWN: target = current + page; break;
    case WXK_HOME: target = 0; break;
    case WXK_END: target = rows - 1; break;
    // The grid's own Space clears the selection while the window goes on
    // showing what was selected: without an action Space selects the
    // current row.
    case WXK_SPACE: break;
    default:
      event.Skip();
      return;
  }
  const int row = std::max(0, std::min(target, rows - 1));
  selectRow(FGrid, row);
  if (FChosen) FChosen(row);
}

}  // namespace WXUtils
