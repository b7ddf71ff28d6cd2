#pragma once

namespace WXUtils {

// For a process whose effective user is root, called before the toolkit
// starts (after the environment was made anew: Platform::prepareRootProcess).
// The display belongs to whoever may use it, and any of its clients can
// announce the toolkit's settings there (an XSETTINGS manager, which on a
// desktop serves what the user's own settings say). A root process takes
// none of them that names a file or code:
// - the toolkit loads no module the display names (Gtk/Modules), neither as
//   the display opens nor when the display's settings change later;
// - the settings that name a module, a theme or the folder of one (the
//   modules, the theme, the icon, key, cursor and sound themes, the input
//   method) keep the values the system's own settings files give (root's
//   own included), set at the program's own priority, which the display's
//   settings never override. The cursor theme is set even where those
//   files name none: the X library would take it from the display's
//   resources (Xcursor.theme) otherwise.
// In a program that a user raised (isRaised()) the toolkit keeps no list of
// recently used files either: it neither records a file chosen or printed
// there nor offers the list (no Recent place in a file chooser), so that
// what one raising user chose is shown to no other, and it neither reads
// nor writes root's own list, which stays as root's programs left it. Nor
// does a file chooser's view of Other Locations, which a raised chooser
// never shows, read the servers root connected to or make root's folder of
// the toolkit's settings to watch their list: a raised program's choosers
// leave root's home as it was.
// The display's other settings (fonts, sizes, double-click time, ...) still
// apply. Other processes are left as they are. Once per process.
void prepareRootToolkit();

// Whether a user raised the program (pkexec, sudo), or a raising variable
// names nobody: then the toolkit's dialogs offer nothing they would do
// themselves as root (withholdToolkitActions) and no list of recently used
// files is kept.
bool isRaised();

}  // namespace WXUtils
