#pragma once

#include <wx/string.h>

#include <initializer_list>
#include <list>

class wxGrid;
class wxMouseEvent;
class wxWindow;

namespace WXUtils {

// Gives the windows the width of the widest of them (after sizing each to its
// best size when fitFirst is set); heights stay as they are.
void setEqualWidths(std::initializer_list<wxWindow*> windows, bool fitFirst);
void setEqualWidths(const std::list<wxWindow*>& windows, bool fitFirst);

// The text broken into lines narrower than width pixels in the window's
// font, at blanks where possible, and inside a word (a long path) where a
// word alone is wider. Line breaks of the text stay, empty lines included;
// a width of 0 or less leaves it unwrapped.
wxString wrapText(const wxWindow* window, const wxString& text, int width);

// Sets the window's label to the text as wrapText breaks it.
void wrapLabel(wxWindow* window, const wxString& text, int width);

// Lays out the window and every window inside it, outer ones first: after
// texts change, a panel whose own size stays the same would otherwise keep
// its children where the old texts had them.
void layoutAll(wxWindow* window);

// The grid's row under the pointer, from a motion or leave event of its
// cell window; -1 when the pointer left it or is on no row.
int pointerRow(wxGrid& grid, const wxMouseEvent& event);

// Keeps every dialog the program opens inside the work area of its screen
// (the screen less the panels a desktop keeps): a dialog larger than that
// is made as large as it, one reaching past an edge is moved in. The
// toolkit's own dialogs (the file chooser, the print dialog) choose their
// size only as they show, the file chooser from its font or the size it
// was last left at, so the rule is applied to every dialog as it maps.
// Once per process: later calls do nothing.
void keepDialogsInWorkArea();

// Gives the window the text as its tooltip, none when the text is empty; a
// window that has it already is left alone, so a tooltip on show stays.
void setToolTipText(wxWindow* window, const wxString& text);

}  // namespace WXUtils
