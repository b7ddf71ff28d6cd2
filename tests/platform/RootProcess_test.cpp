/*
 * Checks what the program does to its arguments and environment before running as root: toolkit
 * options are taken out of the argument list, and the environment is rebuilt. Each environment
 * test runs its body through TimedChild::run with a limit of 60, so the setenv calls and the
 * replaced environ change only that child. The child returns a text report, and the parent
 * compares it with what the effective user's password entry predicts. A nonzero status fails the
 * test and shows the child's text.
 */
#include "RootProcess.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../src/TimedChild.h"

// Declared so one test can put in a whole environment array of its own, with duplicate names and
// malformed entries that setenv could never create.
extern char** environ;

namespace {

using Arguments = std::vector<std::string>;

// The vector is taken by value, so the caller's case stays intact, and it owns the strings that
// argv points into until the result is copied out.
Arguments withoutToolkitOptions(Arguments arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  // removeToolkitOptions compacts argv in place and returns the new count; for {"qiv",
  // "--gtk-module", "/home/u/evil.so", "a"} that is 2, leaving "qiv" and "a".
  const int count = Platform::removeToolkitOptions(int(arguments.size()), argv.data());
  // The shortened list must still end in a null pointer, as a C argv does; in the example above
  // argv[2] must be nullptr.
  EXPECT_EQ(argv[count], nullptr);
  return Arguments(argv.begin(), argv.begin() + count);
}

}  // namespace

// The toolkit reads its options from the arguments: a module named there is
// loaded into the process. The program's own arguments stay, in order.
TEST(RootProcess, ToolkitOptionsGoWithTheirValues) {
  const struct {
    const char* name;
    Arguments given, kept;
  } cases[] = {
      {"value attached", {"qiv", "--gtk-module=/home/u/evil.so", "a"}, {"qiv", "a"}},
      {"value apart", {"qiv", "--gtk-module", "/home/u/evil.so", "a"}, {"qiv", "a"}},
      {"value apart, last", {"qiv", "a", "--gtk-module"}, {"qiv", "a"}},
      {"every toolkit option",
       {"qiv", "--gtk-debug=all", "--gdk-debug", "events", "--gtk-no-debug=x", "--g-fatal-warnings",
        "--gdk-no-debug=y", "b"},
       {"qiv", "b"}},
      {"the window's class and name",
       {"qiv", "--class=Evil", "--name", "evil", "--class", "Evil", "--name=evil", "c"},
       {"qiv", "c"}},
      {"options that only begin alike stay", {"qiv", "--classic", "--names=x"},
       {"qiv", "--classic", "--names=x"}},
      {"the display stays",
       {"qiv", "--display=:1", "--display", ":2"},
       {"qiv", "--display=:1", "--display", ":2"}},
      {"a value that looks like an option goes too", {"qiv", "--gtk-module", "--display=:1"}, {"qiv"}},
      {"after -- nothing is an option",
       {"qiv", "--gtk-module=x", "--", "--gtk-module=y", "--g-fatal-warnings"},
       {"qiv", "--", "--gtk-module=y", "--g-fatal-warnings"}},
      {"the program's own arguments", {"qiv", "--an argument", "-gtk", "gtk-module"},
       {"qiv", "--an argument", "-gtk", "gtk-module"}},
      {"nothing but the program", {"qiv"}, {"qiv"}},
  };
  // The case name is printed on failure, because one loop runs every case.
  for (const auto& c : cases) EXPECT_EQ(withoutToolkitOptions(c.given), c.kept) << c.name;
}

// What the user who started the program brought in the environment decides
// nothing for root: only the display, the language and who raised the
// program pass, the home and the folder for runtime files are the process
// user's own, and there is no session bus. The desktop opener, which runs as the user, still finds the
// user's session.
TEST(RootProcess, TheEnvironmentKeepsOnlyTheDisplayTheLanguageAndWhoRaisedTheProgram) {
  // kKept expects the value given, kDropped expects the variable unset, and kNoBus expects the
  // value replaced by "disabled:".
  enum Kind { kKept, kDropped, kNoBus };
  const struct {
    const char* name;
    const char* value;
    Kind kind;
  } variables[] = {
      {"DISPLAY", ":7", kKept},
      {"XAUTHORITY", "/home/u/.Xauthority", kKept},
      {"LANG", "de_DE.UTF-8", kKept},
      {"LC_MESSAGES", "de_DE.UTF-8", kKept},
      {"SUDO_UID", "1000", kKept},
      {"PKEXEC_UID", "1000", kKept},
      {"GTK_THEME", "Adwaita:dark", kKept},
      {"TZ", "Europe/Berlin", kKept},
      // A kept name whose value would lead a lookup into the user's folders.
      {"LANGUAGE", "../../../../home/u/po", kDropped},
      {"LC_ALL", "/home/u/locale", kDropped},
      {"GDK_SCALE", "2", kKept},
      {"GTK_MODULES", "/home/u/evil.so", kDropped},
      {"GTK_PATH", "/home/u", kDropped},
      {"GTK_IM_MODULE_FILE", "/home/u/immodules.cache", kDropped},
      {"GDK_PIXBUF_MODULE_FILE", "/home/u/loaders.cache", kDropped},
      {"GIO_EXTRA_MODULES", "/home/u/gio", kDropped},
      {"LIBGL_DRIVERS_PATH", "/home/u/dri", kDropped},
      {"DBUS_SESSION_BUS_ADDRESS", "unixexec:path=/home/u/evil", kNoBus},
      {"AT_SPI_BUS_ADDRESS", "unixexec:path=/home/u/evil", kDropped},
      {"XDG_CONFIG_DIRS", "/home/u/xdg", kDropped},
      {"LD_LIBRARY_PATH", "/home/u/lib", kDropped},
      {"SOME_LIBRARY_SETTING", "/home/u/x", kDropped},
  };
  const TimedChild::Outcome outcome = TimedChild::run(60, [&] {
    for (const auto& variable : variables) setenv(variable.name, variable.value, 1);
    setenv("HOME", "/home/u", 1);
    setenv("XDG_CONFIG_HOME", "/home/u/.config", 1);
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    setenv("PATH", "/home/u/bin:/usr/bin", 1);
    std::string report;
    // A false result is returned as text rather than asserted, so the mismatch shows up in the
    // report compared by the parent.
    if (!Platform::resetRootEnvironment()) return std::string("no password entry");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "PATH", "NO_AT_BRIDGE", "GSETTINGS_BACKEND"}) {
      const char* value = getenv(name);
      report += std::string(name) + "=" + (value != nullptr ? value : "(unset)") + "\n";
    }
    for (const auto& variable : variables) {
      const char* value = getenv(variable.name);
      // getStartEnvironment is checked for every variable, dropped ones included, to show that the
      // value from start is still readable after the live environment was rebuilt.
      const char* start = Platform::getStartEnvironment(variable.name);
      report += std::string(variable.name) + "=" + (value != nullptr ? value : "(unset)") +
                " started as " + (start != nullptr ? start : "(unset)") + "\n";
    }
    return report;
  });
  ASSERT_EQ(outcome.status, 0) << outcome.text;

  const struct passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  const std::string home = user->pw_dir;
  // Expected values come from the effective user's own entry: with a home of /root and uid 0 this
  // gives XDG_DATA_HOME=/root/.local/share and XDG_RUNTIME_DIR=/run/user/0. None of the /home/u
  // values set in the child survive.
  std::string expected = "HOME=" + home + "\nXDG_CONFIG_HOME=" + home +
                         "/.config\nXDG_DATA_HOME=" + home + "/.local/share\nXDG_CACHE_HOME=" +
                         home + "/.cache\nXDG_STATE_HOME=" + home + "/.local/state\nXDG_RUNTIME_DIR=/run/user/" +
                         std::to_string(geteuid()) +
                         "\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\nNO_AT_BRIDGE=1\nGSETTINGS_BACKEND=memory\n";
  // The "started as" part is always the value given, whatever happened to the live variable.
  for (const auto& variable : variables)
    expected += std::string(variable.name) + "=" +
                (variable.kind == kKept ? variable.value : variable.kind == kNoBus ? "disabled:" : "(unset)") +
                " started as " + variable.value + "\n";
  EXPECT_EQ(outcome.text, expected);
}

// The environment is made anew, not pruned: a name given twice keeps the
// first value, the one getenv answers and that was checked, and a child,
// which may take the other one, gets it once; an entry with no name or no
// "=" goes too.
TEST(RootProcess, EachKeptNameIsLeftOnceAndNothingElse) {
  const TimedChild::Outcome outcome = TimedChild::run(60, [] {
    // The entries are writable and static because environ points straight into them. Order
    // matters: "LANG=C" comes before "LANG=/home/u/loc", so LANG=C is expected. LC_ALL first holds
    // a path, which is dropped, and the later "LC_ALL=C" is not expected to come back.
    static char entries[][40] = {"LANG=C",           "DISPLAY=:7",        "LANG=/home/u/loc",
                                 "GTK_MODULES",      "=/home/u/evil.so",  "HOME=/home/u",
                                 "HOME=/home/v",     "LC_ALL=/home/u/lc", "LC_ALL=C",
                                 "PATH=/home/u/bin", "PATH=/home/u/sbin", "DISPLAY=:8"};
    // The extra slot stays null, since static storage starts zeroed, and it ends the array as
    // environ requires.
    static char* environment[sizeof(entries) / sizeof(entries[0]) + 1];
    for (size_t i = 0; i < sizeof(entries) / sizeof(entries[0]); ++i) environment[i] = entries[i];
    environ = environment;
    if (!Platform::resetRootEnvironment()) return std::string("no password entry");
    std::vector<std::string> left;
    // environ is checked for null before it is walked.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) left.push_back(*entry);
    // Sorting makes the report independent of the order in which the environment is rebuilt.
    std::sort(left.begin(), left.end());
    std::string report;
    for (const std::string& entry : left) report += entry + "\n";
    return report;
  });
  ASSERT_EQ(outcome.status, 0) << outcome.text;

  const struct passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  const std::string home = user->pw_dir;
  const std::string name = user->pw_name;
  // Besides the kept DISPLAY and LANG, the result has USER and LOGNAME from the entry's name and
  // the bus disabled. Nothing from "GTK_MODULES", "=/home/u/evil.so" or the second HOME or PATH
  // remains.
  EXPECT_EQ(outcome.text, "DBUS_SESSION_BUS_ADDRESS=disabled:\nDISPLAY=:7\nGSETTINGS_BACKEND=memory\nHOME=" + home + "\nLANG=C\nLOGNAME=" + name +
                              "\nNO_AT_BRIDGE=1\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\nUSER=" + name +
                              "\nXDG_CACHE_HOME=" + home + "/.cache\nXDG_CONFIG_HOME=" + home +
                              "/.config\nXDG_DATA_HOME=" + home + "/.local/share\nXDG_RUNTIME_DIR=/run/user/" +
                              std::to_string(geteuid()) + "\nXDG_STATE_HOME=" + home + "/.local/state\n");
}

// A theme, a locale or a time zone is kept by its name only: a value that
// leads out of the system's folders is dropped.
TEST(RootProcess, KeptVariablesNameOnlyWhatTheSystemHas) {
  const struct {
    const char* name;
    const char* value;
    bool kept;
  } cases[] = {
      {"GTK_THEME", "Adwaita", true},
      {"GTK_THEME", "../../../../home/u/theme", false},
      {"LANG", "C.UTF-8", true},
      {"LANG", "/home/u/locale", false},
      {"TZ", ":Europe/Berlin", true},
      {"TZ", "/usr/share/zoneinfo/UTC", true},
      {"TZ", "/home/u/zone", false},
      {"TZ", "/usr/share/zoneinfo/../../../home/u/zone", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Each case gets its own child, so a value set in one case cannot leak into the next.
    const TimedChild::Outcome outcome = TimedChild::run(60, [&] {
      setenv(c.name, c.value, 1);
      if (!Platform::resetRootEnvironment()) return std::string("no password entry");
      const char* value = getenv(c.name);
      return std::string(value != nullptr ? value : "(unset)");
    });
    ASSERT_EQ(outcome.status, 0) << outcome.text;
    // A TZ that starts with ":" is kept by name. "/usr/share/zoneinfo/../../../home/u/zone" starts
    // in the system folder but still leaves it, so it is expected to be unset.
    EXPECT_EQ(outcome.text, c.kept ? c.value : "(unset)");
  }
}
