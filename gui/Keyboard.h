#pragma once

class wxDialog;

namespace WXUtils {

// Shows the dialog modally; once it has closed, the window below is
// activated again and the control that had the keyboard focus gets it back.
// A window manager need not hand the focus back when a dialog closes, and
// until the user clicks somewhere no key would reach the program. Answers
// ShowModal's result.
int showModal(wxDialog& dialog);

}  // namespace WXUtils
