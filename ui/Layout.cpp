#include "Layout.h"

#include <wx/grid.h>
#include <wx/window.h>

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

}  // namespace

void setEqualWidths(std::initializer_list<wxWindow*> windows, bool fitFirst) {
  equaliseWidths(windows, fitFirst);
}

void setEqualWidths(const std::list<wxWindow*>& windows, bool fitFirst) {
  equaliseWidths(windows, fitFirst);
}

void wrapLabel(wxWindow* window, const wxString& text, int width) {
  if (width <= 0) {
    window->SetLabel(text);
    return;
  }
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
  window->SetLabel(result);
}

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
