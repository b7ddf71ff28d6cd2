#pragma once

// Runs the controller in child processes over a folder tree of its own:
// the controller changes the log set-up, reads the environment and may end
// the process, so nothing of it may touch the test program itself.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Controller.h"
#include "File.h"
#include "FileTestSupport.h"
#include "Group.h"
#include "SystemServices.h"

namespace ControllerTest {

// A failed check inside a child names itself on standard error and ends the
// child's body with status 1.
#define CHILD_CHECK(condition)                                                       \
  do {                                                                               \
    if (!(condition)) {                                                              \
      fprintf(stderr, "CHECK FAILED %s:%d: %s\n", __FILE__, __LINE__, #condition);   \
      return 1;                                                                      \
    }                                                                                \
  } while (false)

struct FakeSystem : Application::SystemServices {
  std::string executable;
  std::string installedResources;
  std::string installedIcon;
  std::string version = "2.51.3";
  std::string identifier = "org.example.test";
  bool privileged = false;
  bool noDataFolder = false;
  std::string lockFolder;

  std::string getExecutablePath(const std::string&, const std::string&) const override {
    return executable;
  }
  std::string getInstalledResourcePath(const std::string&) const override {
    return installedResources;
  }
  std::string getInstalledIconPath(const std::string&) const override { return installedIcon; }
  std::string getVersionText() const override { return version; }
  std::string getIdentifier() const override { return identifier; }
  std::string getUserDataPath(const std::string& home) const override {
    return noDataFolder ? std::string() : home + "/data";
  }
  bool isPrivileged() const override { return privileged; }
  std::string getLockFolder() const override { return lockFolder; }
};

class TestController : public Application::Controller {
 public:
  explicit TestController(bool noLogging = true) : Application::Controller("", "Qiv.OEM", noLogging) {}
};

struct ChildResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The folders of one run: bin (the executable's folder), res (the installed
// resources), work (the start-up folder), home, tmp (the temporary folder)
// and run, in which the controller makes its lock folder run/qiv.
class Tree {
 public:
  Tree() {
    for (const char* name : {"bin", "res", "work", "home", "tmp", "run"})
      std::filesystem::create_directories(FFolder.path(name));
    system.executable = path("bin/qiv");
    system.installedResources = path("res");
    system.lockFolder = path("run/qiv");
  }
  // A child the test did not finish, as a check failed first, ends with
  // the tree: none is left to the tests after it.
  ~Tree() {
    for (const pid_t child : FStarted) {
      if (child <= 0) continue;
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  std::string path(const std::string& name) const { return FFolder.path(name); }

  // Writes a customisation file; fill adds the values.
  void writeOEM(const std::string& where, const std::function<void(OEM::OEMData&)>& fill) {
    OEM::OEMData data;
    fill(data);
    Files::File file(path(where));
    ASSERT_TRUE(file.create());
    ASSERT_TRUE(data.save(file));
    file.close();
  }

  // Starts body in a child process in the tree's environment; standard
  // output and error are collected for finish.
  pid_t start(const std::function<int()>& body) {
    const std::string out = outputPath(FChildren, "out"), err = outputPath(FChildren, "err");
    ++FChildren;
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(o, 1);
      dup2(e, 2);
      if (chdir(path("work").c_str()) != 0) _exit(99);
      setenv("HOME", path("home").c_str(), 1);
      setenv("TMPDIR", path("tmp").c_str(), 1);
      unsetenv("TEMP");
      unsetenv("TMP");
      Application::setSystemServices(&system);
      const int status = body();
      fflush(nullptr);
      _exit(status);
    }
    FStarted.push_back(child);
    return child;
  }

  ChildResult finish(pid_t child) {
    ChildResult result;
    int index = 0;
    while (index < int(FStarted.size()) && FStarted[index] != child) ++index;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child)
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    if (index < int(FStarted.size())) FStarted[index] = 0;
    result.out = readWholeFile(outputPath(index, "out"));
    result.err = readWholeFile(outputPath(index, "err"));
    return result;
  }

  ChildResult run(const std::function<int()>& body) { return finish(start(body)); }

  FakeSystem system;

 private:
  std::string outputPath(int index, const char* kind) const {
    return path("child" + std::to_string(index) + "." + kind);
  }

  TempFolder FFolder;
  int FChildren = 0;
  std::vector<pid_t> FStarted;
};

// Sets a customisation value, making the groups on its path.
inline void setOEM(OEM::OEMData& data, const std::string& path, const OEM::Variant& value) {
  OEM::Group* group = &data.getRoot();
  std::string rest = path;
  for (size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/')) {
    const std::string name = rest.substr(0, slash);
    if (!group->hasGroup(name)) group->addGroup(name, "");
    group = group->group(name);
    rest = rest.substr(slash + 1);
  }
  group->addValue(rest, value, "");
}

}  // namespace ControllerTest
