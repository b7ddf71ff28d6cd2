#include "DesktopOpener.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Log.h"
#include "RaisingUser.h"
#include "RootProcess.h"

extern char** environ;

namespace Platform {

namespace {

// Who the opener's child runs as, and with what environment.
struct Identity {
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::vector<std::string> environment;
};

// Fills in the user who raised the program to root, when one did. False
// when a raising variable is there but names nobody: then nothing runs
// rather than a browser as root.
bool findOpenerUser(Identity& identity, std::string& problem) {
  Files::RaisingUser user;
  if (!Files::findRaisingUser(user, problem)) return false;
  if (!user.raised) return true;
  identity.drop = true;
  identity.uid = user.uid;
  identity.gid = user.gid;
  // Looked up before the fork: the child of a program with several threads
  // may only make async-signal-safe calls.
  identity.groups = user.groups;
  std::vector<std::string>& environment = identity.environment;
  environment.push_back("HOME=" + user.home);
  environment.push_back("USER=" + user.name);
  environment.push_back("LOGNAME=" + user.name);
  // Root's search path is not the user's.
  environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  environment.push_back("XDG_RUNTIME_DIR=/run/user/" + std::to_string(user.uid));
  // The user's session as it reached the program (before a root process
  // dropped the parts root must not use): the display to show on and the
  // session bus of the desktop.
  for (const char* name :
       {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LANG"}) {
    if (const char* value = getStartEnvironment(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return true;
}

// A scheme ("https:", "mailto:") as URLs begin with.
bool hasScheme(const std::string& target) {
  if (target.empty() || !isalpha(static_cast<unsigned char>(target[0]))) return false;
  for (const char c : target) {
    if (c == ':') return true;
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// xdg-open takes a relative name with a fragment ("help/en/index.html#problems")
// for a file that does not exist: a name relative to the folder goes over as
// the file URL of the document in it, with its fragment.
std::string openerTarget(const std::string& file, const std::string& directory) {
  if (directory.empty() || directory[0] != '/' || file.empty() || file[0] == '/' || hasScheme(file))
    return file;
  const size_t fragment = file.find('#');
  std::string url = "file://";
  for (const char c : directory + "/" + file.substr(0, fragment)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (isalnum(byte) || byte == '/' || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      url += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 15];
    }
  }
  if (fragment != std::string::npos) url += file.substr(fragment);
  return url;
}

// The document as a user can find it another way: a name relative to the
// folder as the file's whole path, without the fragment.
std::string documentName(const std::string& file, const std::string& directory) {
  if (directory.empty() || directory[0] != '/' || file.empty() || file[0] == '/' || hasScheme(file))
    return file;
  return directory + "/" + file.substr(0, file.find('#'));
}

}  // namespace

bool DesktopOpener::open(const std::string& file, const std::string& directory) {
  const std::string document = documentName(file, directory);
  Identity identity;
  std::string problem;
  if (!findOpenerUser(identity, problem)) {
    LOG(Log::llError) << "Not opening " << document << ": " << problem;
    FFailures.push_back(document);
    return false;
  }
  // Prepared before forking: the children of a program with several threads
  // may only make async-signal-safe calls.
  std::string target = openerTarget(file, directory);
  char* const argv[] = {const_cast<char*>(FProgram.c_str()), &target[0], nullptr};
  const char* workDir = directory.empty() ? nullptr : directory.c_str();
  std::vector<char*> environment;
  for (std::string& entry : identity.environment) environment.push_back(&entry[0]);
  environment.push_back(nullptr);
  char* const* envp = identity.drop ? environment.data() : environ;
  const long openMax = sysconf(_SC_OPEN_MAX);
  const int lastDescriptor = openMax > 0 && openMax < INT_MAX ? static_cast<int>(openMax) : 1024;
  // What the opener says on its way (each browser it looks for and does not
  // find, a desktop bus it cannot reach) is not for the terminal the program
  // was started from: the program's own message says when it failed.
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);

  const pid_t child = fork();
  if (child != 0 && nothing >= 0) close(nothing);
  if (child == -1) {
    const int error = errno;
    LOG(Log::llError) << "Not opening " << document << ": fork failed: " << error;
    FFailures.push_back(document);
    return false;
  }
  if (child == 0) {
    // Groups first: once the ids are the user's, they can no longer change.
    if (identity.drop &&
        (setgroups(identity.groups.size(), identity.groups.data()) != 0 ||
         setgid(identity.gid) != 0 || setuid(identity.uid) != 0))
      _exit(126);
    if (nothing >= 0 && (dup2(nothing, 0) == -1 || dup2(nothing, 1) == -1 || dup2(nothing, 2) == -1))
      _exit(126);
    // Nothing the program holds open (a disk, say) reaches the opener.
    if (close_range(3, ~0U, 0) != 0) {
      for (int descriptor = 3; descriptor < lastDescriptor; ++descriptor) close(descriptor);
    }
    if (workDir != nullptr && chdir(workDir) != 0) _exit(126);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  FRunning.push_back({child, document});
  return true;
}

std::vector<std::string> DesktopOpener::takeFailures() {
  for (auto running = FRunning.begin(); running != FRunning.end();) {
    int status = 0;
    const pid_t result = waitpid(running->pid, &status, WNOHANG);
    if (result == 0 || (result == -1 && errno == EINTR)) {
      ++running;
      continue;
    }
    // Reaped elsewhere (SIGCHLD ignored) when -1: its outcome is unknown.
    if (result == running->pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      LOG(Log::llWarning) << "The opener " << FProgram << " failed on " << running->document
                          << (WIFEXITED(status) ? " with exit status " : " by signal ")
                          << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
      FFailures.push_back(running->document);
    }
    running = FRunning.erase(running);
  }
  std::vector<std::string> failures;
  failures.swap(FFailures);
  return failures;
}

}  // namespace Platform
