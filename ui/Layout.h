#pragma once

#include <wx/string.h>

#include <initializer_list>
#include <list>

class wxWindow;

namespace WXUtils {

// Gives the windows the width of the widest of them (after sizing each to its
// best size when fitFirst is set); heights stay as they are.
void setEqualWidths(std::initializer_list<wxWindow*> windows, bool fitFirst);
void setEqualWidths(const std::list<wxWindow*>& windows, bool fitFirst);

// Sets the window's label to the text broken into lines narrower than width
// pixels in the window's font, at blanks where possible. Line breaks of the
// text stay, empty lines included; a width of 0 or less leaves it unwrapped.
void wrapLabel(wxWindow* window, const wxString& text, int width);

// Lays out the window and every window inside it, outer ones first: after
// texts change, a panel whose own size stays the same would otherwise keep
// its children where the old texts had them.
void layoutAll(wxWindow* window);

}  // namespace WXUtils
