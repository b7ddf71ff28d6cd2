#pragma once

namespace Platform {

// A process whose effective user is root keeps nothing of what the user who
// started it chose for the toolkit and the libraries it loads. sudo -E, a
// sudoers rule that keeps the caller's variables, and pkexec, which passes
// the arguments on, would otherwise let that user decide which files root
// reads its settings from, where root writes, and which code runs as root:
// GTK loads the modules its variables, its settings files and its options
// name; Mesa loads the display driver from LIBGL_DRIVERS_PATH; a D-Bus
// address may name a program to run ("unixexec:").
//
// Called first thing in main, before the toolkit starts. For root it
// - keeps only the variables that say where the windows go (DISPLAY,
//   XAUTHORITY, GDK_BACKEND), how they look (GTK_THEME, GDK_SCALE,
//   GDK_DPI_SCALE) and in which language and time zone (LANG, LANGUAGE,
//   LC_*, TZ), the terminal (TERM, COLORTERM) and who raised the program
//   (SUDO_UID, SUDO_GID, SUDO_USER, PKEXEC_UID), as pkexec itself keeps
//   only such variables: the others that load code (GTK_MODULES, GTK_PATH,
//   GTK_EXE_PREFIX, GTK_IM_MODULE_FILE, GDK_PIXBUF_MODULE_FILE,
//   GIO_MODULE_DIR, GIO_EXTRA_MODULES, LIBGL_DRIVERS_PATH, the bus
//   addresses, ...) are too many, across too many libraries, to be named
//   one by one. A kept variable whose value holds a path goes as well: a
//   theme, a locale or a message catalogue named with a "/" (it would lead
//   the lookup into a folder of the user's), a time zone file outside
//   /usr/share/zoneinfo. The environment is made anew from what is kept:
//   each name once, with the value of its first entry, the one checked;
// - in a program a user raised (pkexec, sudo), gives the X library only a
//   cookie that user could read: it reads the display's cookie from the
//   file XAUTHORITY names, or else from the user's own ~/.Xauthority (their
//   home from the password database, never root's), and reads the file with
//   the user's rights (HeldFolder, File::openIn: never through a link in
//   its last place, never waiting on a pipe). XAUTHORITY then names a copy
//   in memory that only this process holds (/proc/self/fd/N, closed at
//   exec); a file the user may not read, no regular file, one far too large
//   for cookies, or a raising id that names nobody gives a file without any
//   cookie (/dev/null). Otherwise the X library would read the file as root
//   and send its cookie (a display manager's, another user's) to whatever
//   server DISPLAY names, which the user chose. Root started alone keeps
//   XAUTHORITY as it is; the desktop opener still takes the user's own
//   value (getStartEnvironment);
// - takes HOME, USER and LOGNAME from the password database entry of the
//   effective user, sets XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
//   XDG_STATE_HOME to their places in that home, XDG_RUNTIME_DIR to the
//   user's own /run/user/<uid>, as a login sets it, whether it is there or
//   not (without one the toolkit's libraries take the folder for cached
//   files in its place and make it, in root's home, as a print dialog
//   opens), and PATH to the system's folders (XDG_CONFIG_DIRS and
//   XDG_DATA_DIRS go: their defaults are the system's);
// - turns the accessibility bridge off (NO_AT_BRIDGE=1): it takes the
//   address of its bus from the display's root window, which belongs to the
//   user, and runs whatever program a "unixexec:" address names;
// - gives the toolkit's settings store no bus (GSETTINGS_BACKEND=memory)
//   and the process no session bus (DBUS_SESSION_BUS_ADDRESS=disabled:, a
//   kind of address no library knows): without one, the libraries would
//   start dbus-launch, which takes a bus the user's display advertises or
//   starts one for root;
// - drops the toolkit's options from the arguments (removeToolkitOptions);
// - lets a write to a closed pipe fail instead of ending the process: the
//   user's process that raised this one passes its standard error on, and
//   may go first.
// Other users' processes are left as they are.
void prepareRootProcess(int& argc, char** argv);

// The root part of the environment clean-up above, for any effective user.
// False (and HOME unset) when the password database has no entry for the
// effective user.
bool resetRootEnvironment();

// Removes the toolkit's options from the arguments: every "--gtk-…" and
// "--gdk-…" option, "--class" and "--name", each with its value (given as
// "--option=value" or as the next argument), and "--g-fatal-warnings", up to
// a "--", after which nothing is an option. "--display" stays, and so does
// every other argument, in order. Answers the new count; argv[count] is null
// afterwards.
int removeToolkitOptions(int argc, char** argv);

// The value the variable had when the process started, before a root
// process dropped it: the desktop opener, which runs as the user who raised
// the program, takes the user's session from there. Null when it was not
// set.
const char* getStartEnvironment(const char* name);

}  // namespace Platform
