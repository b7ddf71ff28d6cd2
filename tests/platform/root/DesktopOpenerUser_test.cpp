#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "DesktopOpener.h"

// The opener of a program raised to root runs as the user who raised it.
// Changing ids takes root; the environment is process-wide, so every case
// runs in a child process of its own.

namespace {

constexpr uid_t kUser = 65534;

class TempDir {
 public:
  TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/opener-XXXXXX";
    FPath = mkdtemp(pattern.data());
    // The user the opener drops to reads the recorder and writes its record.
    chmod(FPath.c_str(), 0755);
    std::filesystem::create_directory(FPath + "/records");
    chmod((FPath + "/records").c_str(), 0777);
  }
  ~TempDir() { std::filesystem::remove_all(FPath); }
  const std::string& path() const { return FPath; }

 private:
  std::string FPath;
};

// Writes who it runs as, its environment and the files it holds open, one
// "name=value" a line.
std::string writeRecorder(const std::string& folder) {
  const std::string path = folder + "/recorder";
  std::ofstream(path)
      << "#!/bin/sh\n"
         "out=" << folder << "/records/record\n"
         "{\n"
         "  echo \"uid=$(id -u)\"; echo \"gid=$(id -g)\"; echo \"groups=$(id -G)\"\n"
         "  for v in HOME USER XDG_RUNTIME_DIR DISPLAY XAUTHORITY WAYLAND_DISPLAY "
         "DBUS_SESSION_BUS_ADDRESS PWD; do\n"
         "    eval \"echo $v=\\${$v-unset}\"\n"
         "  done\n"
         "  for f in /proc/$$/fd/*; do echo \"fd=$(readlink \"$f\")\"; done\n"
         "} > \"$out.tmp\"\n"
         "mv \"$out.tmp\" \"$out\"\n";
  chmod(path.c_str(), 0755);
  return path;
}

struct Outcome {
  bool started = false;
  std::vector<std::string> failures;
  std::multimap<std::string, std::string> record;  // empty when the opener never ran
};

// In a child process: the environment is exactly the one given, a file
// ("secret") is open without close-on-exec, and the opener opens
// "manual.pdf" from the folder; the child ends once the opener has ended.
Outcome openInChild(const TempDir& dir, const std::vector<std::string>& environment,
                    const std::string& folder) {
  const std::string recorder = writeRecorder(dir.path());
  const std::string failuresFile = dir.path() + "/failures";
  std::filesystem::remove(dir.path() + "/records/record");
  std::filesystem::remove(failuresFile);
  const pid_t child = fork();
  if (child == 0) {
    clearenv();
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    if (::open((dir.path() + "/secret").c_str(), O_RDONLY | O_CREAT, 0600) < 0) _exit(2);
    Platform::DesktopOpener opener(recorder);
    const bool started = opener.open("manual.pdf", folder);
    std::ofstream out(failuresFile);
    out << (started ? "started" : "not started") << "\n";
    for (int i = 0; i < 10000; ++i) {
      for (const std::string& failure : opener.takeFailures()) out << failure << "\n";
      siginfo_t info;
      if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD) break;
      usleep(1000);
    }
    out.close();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Outcome outcome;
  std::ifstream failures(failuresFile);
  std::string line;
  std::getline(failures, line);
  outcome.started = line == "started";
  while (std::getline(failures, line)) outcome.failures.push_back(line);
  std::ifstream record(dir.path() + "/records/record");
  while (std::getline(record, line)) {
    const size_t equals = line.find('=');
    outcome.record.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return outcome;
}

std::string value(const Outcome& outcome, const std::string& name) {
  const auto found = outcome.record.find(name);
  return found != outcome.record.end() ? found->second : "(none)";
}

// What `id -G` prints for the user with that group: the group first, then
// the others the group database gives the user.
std::string groupsOf(const std::string& user, gid_t group) {
  int count = 64;
  std::vector<gid_t> groups(count);
  if (getgrouplist(user.c_str(), group, groups.data(), &count) == -1) return "(too many)";
  std::string text = std::to_string(group);
  for (int i = 0; i < count; ++i)
    if (groups[i] != group) text += " " + std::to_string(groups[i]);
  return text;
}

}  // namespace

TEST(DesktopOpenerUser, RunsAsTheUserWhoRaisedTheProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* user = getpwuid(kUser);
  if (user == nullptr) GTEST_SKIP() << "no user " << kUser;
  const std::string name = user->pw_name;
  const std::string home = user->pw_dir;
  const gid_t group = user->pw_gid;
  TempDir dir;
  const std::vector<std::string> session = {
      "HOME=/root", "USER=root", "DISPLAY=:7", "XAUTHORITY=/home/someone/.Xauthority",
      "WAYLAND_DISPLAY=wayland-1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus"};
  struct Case {
    const char* name;
    std::vector<std::string> raisedBy;
    gid_t group;
  };
  const Case cases[] = {
      {"pkexec", {"PKEXEC_UID=65534"}, group},
      {"sudo", {"SUDO_UID=65534", "SUDO_GID=100"}, 100},
      {"sudo without its group", {"SUDO_UID=65534"}, group},
      // pkexec starts its program with a fresh environment, sudo sets its
      // own variables over the caller's: beside SUDO_UID, a PKEXEC_UID can
      // only be one the caller's environment carried through sudo.
      {"sudo keeping the caller's PKEXEC_UID", {"PKEXEC_UID=0", "SUDO_UID=65534", "SUDO_GID=100"},
       100},
  };
  for (const Case& c : cases) {
    std::vector<std::string> environment = session;
    environment.insert(environment.end(), c.raisedBy.begin(), c.raisedBy.end());
    const Outcome outcome = openInChild(dir, environment, dir.path());
    EXPECT_TRUE(outcome.started) << c.name;
    EXPECT_TRUE(outcome.failures.empty()) << c.name;
    EXPECT_EQ(value(outcome, "uid"), std::to_string(kUser)) << c.name;
    EXPECT_EQ(value(outcome, "gid"), std::to_string(c.group)) << c.name;
    EXPECT_EQ(value(outcome, "groups"), groupsOf(name, c.group)) << c.name;
    EXPECT_EQ(value(outcome, "HOME"), home) << c.name;
    EXPECT_EQ(value(outcome, "USER"), name) << c.name;
    EXPECT_EQ(value(outcome, "XDG_RUNTIME_DIR"), "/run/user/65534") << c.name;
    EXPECT_EQ(value(outcome, "DISPLAY"), ":7") << c.name;
    EXPECT_EQ(value(outcome, "XAUTHORITY"), "/home/someone/.Xauthority") << c.name;
    EXPECT_EQ(value(outcome, "WAYLAND_DISPLAY"), "wayland-1") << c.name;
    EXPECT_EQ(value(outcome, "DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/65534/bus")
        << c.name;
    EXPECT_EQ(value(outcome, "PWD"), dir.path()) << c.name;
    const auto descriptors = outcome.record.equal_range("fd");
    EXPECT_NE(descriptors.first, descriptors.second) << c.name;
    for (auto fd = descriptors.first; fd != descriptors.second; ++fd)
      EXPECT_NE(fd->second, dir.path() + "/secret") << c.name << ": a file root holds open leaked";
  }

  // Not raised: the opener runs as the program does, with its environment.
  const Outcome root = openInChild(dir, session, dir.path());
  EXPECT_TRUE(root.failures.empty());
  EXPECT_EQ(value(root, "uid"), "0");
  EXPECT_EQ(value(root, "HOME"), "/root");
  EXPECT_EQ(value(root, "XDG_RUNTIME_DIR"), "unset");
}

TEST(DesktopOpenerUser, RunsNothingWhenTheUserCannotBeTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (getpwuid(kUser) == nullptr) GTEST_SKIP() << "no user " << kUser;
  uid_t unknown = 4000000;
  while (getpwuid(unknown) != nullptr) ++unknown;
  TempDir dir;
  const std::string closed = dir.path() + "/closed";
  std::filesystem::create_directory(closed);
  chmod(closed.c_str(), 0700);
  struct Case {
    const char* name;
    std::vector<std::string> raisedBy;
    std::string folder;
    bool started;  // the child ran, and gave up before the opener
  };
  const Case cases[] = {
      {"unknown user", {"PKEXEC_UID=" + std::to_string(unknown)}, dir.path(), false},
      {"no number", {"PKEXEC_UID=65534x"}, dir.path(), false},
      {"negative", {"SUDO_UID=-1"}, dir.path(), false},
      {"empty", {"PKEXEC_UID="}, dir.path(), false},
      {"group no number", {"SUDO_UID=65534", "SUDO_GID=users"}, dir.path(), false},
      {"folder the user may not enter", {"PKEXEC_UID=65534"}, closed, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> environment = {"HOME=/root", "DISPLAY=:7"};
    environment.insert(environment.end(), c.raisedBy.begin(), c.raisedBy.end());
    const Outcome outcome = openInChild(dir, environment, c.folder);
    EXPECT_EQ(outcome.started, c.started) << c.name;
    EXPECT_EQ(outcome.failures, std::vector<std::string>{c.folder + "/manual.pdf"}) << c.name;
    EXPECT_TRUE(outcome.record.empty()) << c.name << ": the opener ran as uid "
                                        << value(outcome, "uid");
  }
}
