#pragma once

#include <wx/colour.h>
#include <wx/grid.h>
#include <wx/weakref.h>

#include <functional>
#include <vector>

class wxDialog;
class wxTopLevelWindow;
class wxWindow;

namespace WXUtils {

// Shows the dialog modally; once it has closed, the window below is
// activated again and the control that had the keyboard focus gets it back.
// A window manager need not hand the focus back when a dialog closes, and
// until the user clicks somewhere no key would reach the program. Answers
// ShowModal's result.
int showModal(wxDialog& dialog);

// Keeps the window showing which control has the keyboard focus from the
// start. The toolkit hides the focus marks of a window until a key is
// pressed in it (a dialog takes that over from the window below), so a
// window opened with the pointer showed no focus until the first Tab.
// showModal does this for every dialog.
void keepFocusVisible(wxTopLevelWindow& window);

// While the control has the keyboard focus, draws a ring in the colour just
// outside the frame (the control itself when null, else a window holding
// it), on the frame's parent. For controls whose own focus mark is faint or
// missing; the parent must leave a few pixels free round the frame.
void showFocusRing(wxWindow* control, const wxColour& colour, wxWindow* frame = nullptr);

// Tab and Shift+Tab move the keyboard focus round the stops, in their order,
// over those that are enabled and shown; from a control that is no stop to
// the first (or last) one. The toolkit's own order stays inside a list on
// the way forward and inside a row of buttons on the way back, so a window
// calls this from its char hook. A list (wxGrid) is a stop with its cell
// window, passed over while it has no rows. False for any other key, which the window passes on.
bool moveFocusRound(const wxKeyEvent& event, const std::vector<wxWindow*>& stops);

// A list of whole rows (a grid of one column) worked from the keyboard, as
// every list of the program is: while it has the keyboard its current row is
// outlined; Up and Down, Page Up and Down, Home and End select one row at a
// time and make it the current one, and never clear the selection, also at
// either end (the grid's own moves clear it first); Left and Right do
// nothing, whatever the modifiers; Space acts on the current row where the
// window gives it something to do, and else selects it. Lives as long as the
// window holding the grid, and lets go of the grid before the window's base
// takes it down.
class KeyboardList {
 public:
  // What a key does to a row.
  using RowAction = std::function<void(int row)>;

  KeyboardList() = default;
  ~KeyboardList();
  KeyboardList(const KeyboardList&) = delete;
  KeyboardList& operator=(const KeyboardList&) = delete;

  // Takes the grid's focus and key events. chosen, when set, follows a row
  // the keys selected; activate, when set, is what Space does to the
  // current row (without it Space selects that row).
  void attach(wxGrid* grid, RowAction chosen = RowAction(), RowAction activate = RowAction());
  // The outline's colour; the toolkit draws it on a selected row in the
  // selection's text colour, which is set to it too.
  void setOutlineColour(const wxColour& colour);
  // The row the keys work on: the selected one, else the grid's cursor; -1
  // in an empty list.
  int currentRow() const;

  // Makes the row the grid's only selected and its current one, in view;
  // nothing for a row the grid does not have.
  static void selectRow(wxGrid* grid, int row);

 private:
  void onFocus(wxFocusEvent& event);
  void onKey(wxKeyEvent& event);
  void showOutline(bool focused);

  wxWeakRef<wxGrid> FGrid;
  wxColour FColour;
  RowAction FChosen;
  RowAction FActivate;
};

}  // namespace WXUtils
