#include "RootProcess.h"

#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "File.h"
#include "HeldFolder.h"
#include "RaisingUser.h"

extern char** environ;

namespace Platform {

namespace {

// The environment as the process found it, once a root process has dropped
// parts of it.
struct StartEnvironment {
  bool saved = false;
  std::map<std::string, std::string> values;
};

StartEnvironment& startEnvironment() {
  static StartEnvironment environment;
  return environment;
}

bool isKept(const std::string& name) {
  static const char* const kKept[] = {
      "DISPLAY",  "XAUTHORITY", "GDK_BACKEND", "GTK_THEME",  "GDK_SCALE", "GDK_DPI_SCALE",
      "LANG",     "LANGUAGE",   "TZ",          "TERM",       "COLORTERM", "SUDO_UID",
      "SUDO_GID", "SUDO_USER",  "PKEXEC_UID"};
  if (name.compare(0, 3, "LC_") == 0) return true;
  for (const char* kept : kKept)
    if (name == kept) return true;
  return false;
}

// Whether a kept variable's value names only what the system provides. A
// theme, a locale or a message catalogue is looked up under the system's
// folders by its name, and a name holding "/" would lead the lookup into a
// folder of the user's; a time zone may name a zone file, but not one
// outside the system's zone folder.
bool isSafeValue(const std::string& name, const std::string& value) {
  if (name == "GTK_THEME" || name == "LANG" || name == "LANGUAGE" || name.compare(0, 3, "LC_") == 0) {
    return value.find('/') == std::string::npos;
  }
  if (name == "TZ") {
    const std::string zone = value.compare(0, 1, ":") == 0 ? value.substr(1) : value;
    return zone.find("..") == std::string::npos &&
           (zone.empty() || zone[0] != '/' || zone.compare(0, 20, "/usr/share/zoneinfo/") == 0);
  }
  return true;
}

// The toolkit's options that take a value: its own and GDK's, among them
// the window's class and name.
bool takesValue(const std::string& argument) {
  for (const char* option : {"--class", "--name"})
    if (argument.compare(0, strlen(option), option) == 0 &&
        (argument.size() == strlen(option) || argument[strlen(option)] == '='))
      return true;
  return argument.compare(0, 6, "--gtk-") == 0 || argument.compare(0, 6, "--gdk-") == 0;
}

// An Xauthority file holds a few entries of some dozens of bytes each; a
// file far larger is none, and is not copied into memory.
constexpr size_t kMaxCookieFileBytes = size_t(1) << 20;

// What the file at path holds, read with the raising user's rights: empty
// when they may not read it, or it is no regular file or far too large.
std::string readUsersCookieFile(const std::string& path) {
  const Files::HeldFolder folder = Files::HeldFolder::folderOf(path, Files::riUser);
  Files::File file(path);
  if (!file.openIn(folder, folder.getName()) || !file.isRegularFile()) return "";
  std::string content;
  char buffer[16384];
  while (const uint32_t done = file.read(buffer, sizeof(buffer))) {
    content.append(buffer, done);
    if (content.size() > kMaxCookieFileBytes) return "";
  }
  return file.getLastError() == 0 ? content : "";
}

// The X library reads the file XAUTHORITY names (else ~/.Xauthority, root's
// by now) with this process's rights, and sends the cookie it finds there
// for the display to whatever server DISPLAY names, which in a raised
// program the user chose: it must find only what that user could read.
void keepDisplayCookieToRaisingUser() {
  Files::RaisingUser user;
  std::string problem;
  const bool known = Files::findRaisingUser(user, problem);
  if (known && !user.raised) return;
  std::string content;
  if (known) {
    const char* named = getStartEnvironment("XAUTHORITY");
    if (named != nullptr)
      content = readUsersCookieFile(named);
    else if (!user.home.empty() && user.home[0] == '/')
      content = readUsersCookieFile(user.home + "/.Xauthority");
  }
  // A file in memory that only this process holds, named through its
  // descriptor: nobody can read or swap it, and nothing is left behind. The
  // X library opens the name anew at each connection, on any thread, so the
  // descriptor stays open for the process's life; it closes at exec, and
  // the programs this one starts (none of them a client of the display)
  // hold no copy. Nothing read, or no copy made, gives a file without any
  // cookie: never root's own.
  const int copy = content.empty() ? -1 : memfd_create("xauthority", MFD_CLOEXEC);
  size_t written = 0;
  while (copy != -1 && written < content.size()) {
    const ssize_t done = write(copy, content.data() + written, content.size() - written);
    if (done > 0)
      written += size_t(done);
    else if (done == 0 || errno != EINTR)
      break;
  }
  if (copy != -1 && written == content.size()) {
    setenv("XAUTHORITY", ("/proc/self/fd/" + std::to_string(copy)).c_str(), 1);
    return;
  }
  if (copy != -1) close(copy);
  setenv("XAUTHORITY", "/dev/null", 1);
}

}  // namespace

bool resetRootEnvironment() {
  // A name given twice counts by its first entry, the one getenv answers.
  std::map<std::string, std::string> found;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = strchr(*entry, '=');
    if (equals != nullptr && equals != *entry)
      found.emplace(std::string(*entry, size_t(equals - *entry)), equals + 1);
  }
  if (!startEnvironment().saved) {
    startEnvironment().saved = true;
    startEnvironment().values = found;
  }
  // Made anew rather than pruned: unsetenv takes off only the first entry of
  // a name, and a second one, which a shell child would take, would stay, as
  // would entries without a name or without "=".
  clearenv();
  for (const auto& variable : found)
    if (isKept(variable.first) && isSafeValue(variable.first, variable.second))
      setenv(variable.first.c_str(), variable.second.c_str(), 1);

  // The process's own settings, not those of whoever started it.
  struct passwd entry;
  struct passwd* user = nullptr;
  std::vector<char> buffer(16384);
  while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &user) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return false;
  const std::string home = user->pw_dir;
  setenv("HOME", home.c_str(), 1);
  setenv("USER", user->pw_name, 1);
  setenv("LOGNAME", user->pw_name, 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
  // Named even where it is not there: GLib takes the folder for cached
  // files in place of a runtime folder it is not given, and makes it.
  setenv("XDG_RUNTIME_DIR", ("/run/user/" + std::to_string(geteuid())).c_str(), 1);
  // /usr/local is writable by the group staff on Debian.
  setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // The toolkit keeps its settings (a file chooser's last folder, say) in
  // dconf, which a root process with no session bus of its own cannot
  // reach: each dialog would print its warnings on the user's terminal.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  // No session bus either. Without an address the toolkit's libraries,
  // each time a file chooser or a print dialog looks for one, would start
  // dbus-launch, which takes the bus the display advertises or starts one
  // of its own for root. An address of a kind no library knows fails at
  // once, connecting to nothing and starting nothing.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  return true;
}

int removeToolkitOptions(int argc, char** argv) {
  if (argc <= 0 || argv == nullptr) return argc;
  int kept = 1;
  bool options = true;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string argument = argv[i];
    if (options && argument == "--") options = false;
    if (options && argument == "--g-fatal-warnings") continue;
    if (options && takesValue(argument)) {
      if (argument.find('=') == std::string::npos && i + 1 < argc) ++i;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  return kept;
}

void prepareRootProcess(int& argc, char** argv) {
  if (geteuid() != 0) return;
  // Without a home of its own the start-up ends, naming the missing home.
  resetRootEnvironment();
  keepDisplayCookieToRaisingUser();
  argc = removeToolkitOptions(argc, argv);
  // A handler, unlike ignoring the signal, goes back to the default in the
  // programs this process starts.
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

const char* getStartEnvironment(const char* name) {
  const StartEnvironment& start = startEnvironment();
  if (!start.saved) return getenv(name);
  const auto found = start.values.find(name);
  return found != start.values.end() ? found->second.c_str() : nullptr;
}

}  // namespace Platform
