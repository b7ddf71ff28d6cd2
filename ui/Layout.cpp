#include "Layout.h"

#include <wx/display.h>
#include <wx/grid.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace WXUtils {

namespace {

template <typename Windows>
void equaliseWidths(const Windows& windows, bool fitFirst) {
  for (wxWindow* window : windows) window->SetMinSize(wxDefaultSize);
  if (fitFirst) {
    for (wxWindow* window : windows) window->Fit();
  }
  int width = 0;
  for (wxWindow* window : windows) width = std::max(width, window->GetSize().GetWidth());
  for (wxWindow* window : windows) {
    window->SetMinSize(wxSize(width, -1));
    window->SetSize(wxSize(width, -1));
  }
}

// The room a window manager's frame takes on each side of a window.
struct FrameSides {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The frame round a shown top-level window, as the X server has it.
FrameSides frameSidesOf(GtkWindow* window) {
  FrameSides sides;
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (shown == nullptr) return sides;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(shown, &frame);
  int x = 0, y = 0, width = 0, height = 0;
  gdk_window_get_origin(shown, &x, &y);
  gtk_window_get_size(window, &width, &height);
  sides.left = std::max(0, x - frame.x);
  sides.top = std::max(0, y - frame.y);
  sides.right = std::max(0, frame.x + frame.width - x - width);
  sides.bottom = std::max(0, frame.y + frame.height - y - height);
  return sides;
}

// The frame made no larger than the area, about the same centre, then moved
// inside it; where it is as large as the area, its top-left corner (the
// title bar) is what stays on the screen.
wxRect fitInto(const wxRect& frame, const wxRect& area) {
  wxRect fitted(frame.GetPosition(), wxSize(std::min(frame.width, area.width), std::min(frame.height, area.height)));
  fitted.x += (frame.width - fitted.width) / 2;
  fitted.y += (frame.height - fitted.height) / 2;
  fitted.x = std::max(area.x, std::min(fitted.x, area.GetRight() + 1 - fitted.width));
  fitted.y = std::max(area.y, std::min(fitted.y, area.GetBottom() + 1 - fitted.height));
  return fitted;
}

// A dialog being mapped: its size and place are what the toolkit chose, and
// the window manager has not framed it yet. Its frame is taken to be the
// one round the window it belongs to.
void fitDialog(GtkWindow* dialog) {
  GtkWindow* parent = gtk_window_get_transient_for(dialog);
  const FrameSides sides = parent != nullptr ? frameSidesOf(parent) : FrameSides();
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(dialog, &x, &y);
  gtk_window_get_size(dialog, &width, &height);
  const wxRect frame(x, y, width + sides.left + sides.right, height + sides.top + sides.bottom);
  // The screen of the window it belongs to, else its own.
  wxPoint centre(frame.x + frame.width / 2, frame.y + frame.height / 2);
  if (parent != nullptr) {
    int parentX = 0, parentY = 0, parentWidth = 0, parentHeight = 0;
    gtk_window_get_position(parent, &parentX, &parentY);
    gtk_window_get_size(parent, &parentWidth, &parentHeight);
    centre = wxPoint(parentX + parentWidth / 2, parentY + parentHeight / 2);
  }
  const int screen = wxDisplay::GetFromPoint(centre);
  const wxRect area = wxDisplay(screen == wxNOT_FOUND ? 0u : unsigned(screen)).GetClientArea();
  const wxRect fitted = fitInto(frame, area);
  if (fitted == frame) return;
  // Placed by where the window itself goes, not its frame: window managers
  // differ in where they put the frame of a window asked to move.
  gtk_window_set_gravity(dialog, GDK_GRAVITY_STATIC);
  gtk_window_resize(dialog, fitted.width - sides.left - sides.right, fitted.height - sides.top - sides.bottom);
  gtk_window_move(dialog, fitted.x + sides.left, fitted.y + sides.top);
}

// Called for every widget the toolkit maps; acts on dialogs only. Stays
// installed (answers true).
gboolean onWidgetMapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* widget = G_OBJECT(g_value_get_object(&values[0]));
  if (widget != nullptr && GTK_IS_WINDOW(widget) &&
      gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL &&
      gtk_window_get_type_hint(GTK_WINDOW(widget)) == GDK_WINDOW_TYPE_HINT_DIALOG)
    fitDialog(GTK_WINDOW(widget));
  return TRUE;
}

}  // namespace

void keepDialogsInWorkArea() {
  static const bool installed = [] {
    const guint mapped = g_signal_lookup("map", GTK_TYPE_WIDGET);
    return mapped != 0 && g_signal_add_emission_hook(mapped, 0, &onWidgetMapped, nullptr, nullptr) != 0;
  }();
  (void)installed;
}

void setEqualWidths(std::initializer_list<wxWindow*> windows, bool fitFirst) {
  equaliseWidths(windows, fitFirst);
}

void setEqualWidths(const std::list<wxWindow*>& windows, bool fitFirst) {
  equaliseWidths(windows, fitFirst);
}

wxString wrapText(const wxWindow* window, const wxString& text, int width) {
  if (width <= 0) return text;
  wxString result;
  bool firstLine = true;
  auto finish = [&](const wxString& line) {
    if (!firstLine) result += '\n';
    result += line;
    firstLine = false;
  };
  wxString line;
  size_t lineStart = 0;  // index in text of the line's first character
  int lastBlank = -1;    // index in line of its last blank, -1 for none
  size_t i = 0;
  while (i < text.length()) {
    const wxUniChar c = text[i];
    if (c == '\n') {
      finish(line);
      line.clear();
      lastBlank = -1;
      lineStart = ++i;
      continue;
    }
    if (c == ' ') lastBlank = int(line.length());
    line += c;
    if (window->GetTextExtent(line).GetWidth() < width) {
      ++i;
      continue;
    }
    if (lastBlank < 0) {
      if (line.length() == 1) {
        // A character as wide as the limit on its own still has to go
        // somewhere: alone on its line, so that the walk advances.
        finish(line);
        ++i;
      } else {
        line.RemoveLast();
        finish(line);
      }
    } else {
      finish(line.Left(lastBlank));
      i = lineStart + lastBlank + 1;
    }
    line.clear();
    lastBlank = -1;
    lineStart = i;
  }
  if (!line.empty()) finish(line);
  return result;
}

void wrapLabel(wxWindow* window, const wxString& text, int width) { window->SetLabel(wrapText(window, text, width)); }

void layoutAll(wxWindow* window) {
  if (window->GetSizer() != nullptr) window->Layout();
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsTopLevel()) layoutAll(child);
  }
}

int pointerRow(wxGrid& grid, const wxMouseEvent& event) {
  if (event.GetEventType() != wxEVT_MOTION) return -1;
  return grid.YToRow(grid.CalcUnscrolledPosition(event.GetPosition()).y);
}

void setToolTipText(wxWindow* window, const wxString& text) {
  if (text == window->GetToolTipText()) return;
  if (text.empty())
    window->UnsetToolTip();
  else
    window->SetToolTip(text);
}

}  // namespace WXUtils
