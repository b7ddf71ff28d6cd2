#pragma once

// The one way the windows ask the user for a file: the toolkit's file
// dialog, run modally over a parent window. Tests replace the dialog with a
// function that answers a path, since a GTK dialog answered by a modal hook
// cannot hand one back.

#include <wx/string.h>

#include <functional>
#include <string>

class wxPrintData;
class wxWindow;

namespace WXUtils {

struct FileSelectorRequest {
  wxString message;
  // Its bytes; empty or relative: the top of the file system, never the
  // folder the program was started in.
  std::string folder;
  wxString fileName;  // preset name, may be empty
  // Pairs of description and pattern separated by '|'. GTK matches patterns
  // case-sensitively, so they carry both cases ("*.img;*.IMG").
  wxString wildcard;
  long flags = 0;  // wxFD_OPEN or wxFD_SAVE and their modifiers
  wxWindow* parent = nullptr;
};

using FileSelector = std::function<std::string(const FileSelectorRequest&)>;

// The chosen full path byte for byte, also where it is not UTF-8, or an
// empty text when the user cancelled. GTK appends no extension to a typed
// name: the path is what the user chose.
std::string selectFile(const FileSelectorRequest& request);

// Replaces the dialog until the next call; an empty function puts the
// toolkit's dialog back. Answers the function it replaced.
FileSelector setFileSelector(FileSelector selector);

// In a program that a user raised (isRaised()), the toolkit's dialogs
// offer nothing they would do themselves, on the GUI thread and with the
// process's rights: as root, also in a folder only root may enter that a
// medium's link leads a chooser into, in root's bookmarks and on any
// volume.
// Every file chooser the toolkit shows, a file dialog's and the print
// dialog's own for Print to File alike, offers none of its own file
// actions: no button for a new folder, and its file list's menu keeps
// Rename, Delete, Move to Trash, Add to Bookmarks and Open With File
// Manager switched off. Its places sidebar only opens folders: the menu of
// a row keeps Add Bookmark, Rename, Remove, Mount, Unmount, Eject, Detect
// Media, Start and Stop switched off, and so do its keys; no row shows an
// eject button, one whose opening would mount a volume or start a drive
// takes no clicks, nothing dropped on the sidebar becomes a bookmark, and
// it lists every volume itself instead of offering Other Locations, whose
// rows mount and unmount. Its key for the list of recently used files
// (Alt+R) does nothing anywhere in its window, a save chooser's name entry
// in a dialog's header bar included. A name typed in a chooser is still a
// path the user chose, which the program makes or replaces with that
// user's rights. A chooser whose changing actions are not all found is
// switched off as a whole.
// The print dialog offers no Preview, which would start the desktop's
// document viewer on a printout left in the folder for temporary files.
// The print and page setup dialogs list none of the custom paper sizes the
// toolkit keeps in the process's (root's) folder of settings and offer
// none to manage (Manage Custom Sizes), which would write them there: what
// one raising user stored is kept for, and shown to, no other.
// Started by root alone, or not as root, the dialogs stay as they are.
// Once per process: later calls do nothing.
void withholdToolkitActions();

// Has the toolkit's print dialog propose the path (bytes, absolute) as the
// file Print to File writes; nothing where another print dialog is used.
void proposePrintFile(wxPrintData& data, const std::string& path);

// A path as a text field shows it: a byte that is not UTF-8 and a direction
// or invisible format control each as U+FFFD.
wxString showPath(const std::string& path);
// Whether the text a field shows for the path reads back as the same bytes.
// A field is read back as the path it holds, so one that does not could
// only ever hand on another path.
bool showsAsItIs(const std::string& path);

}  // namespace WXUtils
