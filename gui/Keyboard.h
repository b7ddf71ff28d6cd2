#pragma once

class wxColour;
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

}  // namespace WXUtils
