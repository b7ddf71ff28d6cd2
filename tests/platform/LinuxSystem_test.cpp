#include "LinuxSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "../src/FileTestSupport.h"

TEST(LinuxSystem, ProgramFoundWithoutProc) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path("a"));
  std::filesystem::create_directories(folder.path("b"));
  writeWholeFile(folder.path("a/tool"), "not executable");
  writeWholeFile(folder.path("b/tool"), "#!/bin/sh\n");
  chmod(folder.path("b/tool").c_str(), 0755);
  const std::string searchPath = folder.path("a") + ":" + folder.path("b");
  const struct {
    std::string program, expected;
  } cases[] = {
      {"/usr/bin/x", "/usr/bin/x"},
      {"./x", "/start/./x"},
      {"sub/x", "/start/sub/x"},
      // Started through the search path: the folder where the shell found it.
      {"tool", folder.path("b/tool")},
      {"absent", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Platform::locateProgram(c.program, "/start", searchPath.c_str()), c.expected)
        << c.program;
}

TEST(LinuxSystem, ExecutableLayoutAndIdentity) {
  Platform::LinuxSystemServices system;
  const std::string self = system.getExecutablePath("ignored", "/ignored");
  EXPECT_TRUE(std::filesystem::equivalent(self, "/proc/self/exe"));

  TempFolder folder;
  std::filesystem::create_directories(folder.path("usr/bin"));
  EXPECT_EQ(system.getInstalledResourcePath(folder.path("usr/bin")), "");
  std::filesystem::create_directories(folder.path("usr/share/qiv"));
  EXPECT_EQ(system.getInstalledResourcePath(folder.path("usr/bin")), folder.path("usr/share/qiv"));
  EXPECT_EQ(system.getInstalledResourcePath(folder.path("usr")), "");

  std::string longVersion, shortVersion;
  EXPECT_TRUE(Application::convertVersion(system.getVersionText(), longVersion, shortVersion));
  EXPECT_FALSE(system.getIdentifier().empty());
}

TEST(LinuxSystem, DataFolderFollowsXDG) {
  const struct {
    const char* xdg;
    const char* expected;
  } cases[] = {{nullptr, "/h/.local/share"}, {"relative/data", "/h/.local/share"},
               {"/xdg/data", "/xdg/data"}};
  for (const auto& c : cases) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (c.xdg != nullptr)
        setenv("XDG_DATA_HOME", c.xdg, 1);
      else
        unsetenv("XDG_DATA_HOME");
      _exit(Platform::LinuxSystemServices().getUserDataPath("/h") == c.expected ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0) << (c.xdg ? c.xdg : "unset");
  }
}
