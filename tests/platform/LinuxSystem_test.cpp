/*
 * Checks the Linux platform services against folders built inside a temporary folder. It covers
 * how a program's full path is worked out from the name it was started by, a start folder and a
 * search path, and where the installed resources and icon sit relative to a bin folder. It also
 * covers which data and lock folders the XDG variables lead to. Checks that set environment
 * variables run inside inChild, or asOtherUser under root, and the returned status of 0 carries
 * the verdict.
 */
#include "LinuxSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "../src/FileTestSupport.h"

namespace {

// The environment is the process's: changed in a child only.
int inChild(const std::function<int()>& body) {
  // Pending stdio output is flushed before forking so the child does not inherit buffered text
  // that could be written out a second time.
  fflush(nullptr);
  const pid_t child = fork();
  // The child leaves through _exit with the body's result; only its low eight bits reach the
  // parent, which is enough for the 0 or 1 the checks return.
  if (child == 0) _exit(body());
  int status = -1;
  // A failed fork, a failed wait or a child ended by a signal all give -1, which no check expects,
  // so each counts as a failure.
  if (child == -1 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST(LinuxSystem, ProgramFoundWithoutProc) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path("a"));
  std::filesystem::create_directories(folder.path("b"));
  writeWholeFile(folder.path("a/tool"), "not executable");
  writeWholeFile(folder.path("b/tool"), "#!/bin/sh\n");
  // Only b/tool is made executable, so the non-executable a/tool, earlier in the search path, must
  // be passed over.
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
  // A name with a slash is joined to the start folder unnormalised, so "./x" gives "/start/./x"; a
  // bare name is searched for, and an absent or empty one gives "".
  for (const auto& c : cases)
    EXPECT_EQ(Platform::locateProgram(c.program, "/start", searchPath.c_str()), c.expected)
        << c.program;
}

TEST(LinuxSystem, ExecutableLayoutAndIdentity) {
  Platform::LinuxSystemServices system;
  // The arguments name nothing real, yet the result must be the same file as /proc/self/exe.
  const std::string self = system.getExecutablePath("ignored", "/ignored");
  EXPECT_TRUE(std::filesystem::equivalent(self, "/proc/self/exe"));

  TempFolder folder;
  std::filesystem::create_directories(folder.path("usr/bin"));
  // usr/share/qiv is found from usr/bin only once it exists, and is not returned when asked from
  // usr.
  EXPECT_EQ(system.getInstalledResourcePath(folder.path("usr/bin")), "");
  std::filesystem::create_directories(folder.path("usr/share/qiv"));
  EXPECT_EQ(system.getInstalledResourcePath(folder.path("usr/bin")), folder.path("usr/share/qiv"));
  EXPECT_EQ(system.getInstalledResourcePath(folder.path("usr")), "");
  // The icon where the desktop's menu looks for it too.
  const std::string icon = folder.path("usr/share/icons/hicolor/scalable/apps/qiv.svg");
  // The icon counts only once the SVG file itself exists, and, like the resources, only when asked
  // from the bin folder.
  EXPECT_EQ(system.getInstalledIconPath(folder.path("usr/bin")), "");
  std::filesystem::create_directories(folder.path("usr/share/icons/hicolor/scalable/apps"));
  writeWholeFile(icon, "<svg/>");
  EXPECT_EQ(system.getInstalledIconPath(folder.path("usr/bin")), icon);
  EXPECT_EQ(system.getInstalledIconPath(folder.path("usr")), "");

  std::string longVersion, shortVersion;
  // The version text must be accepted by convertVersion; its value is not fixed here.
  EXPECT_TRUE(Application::convertVersion(system.getVersionText(), longVersion, shortVersion));
  EXPECT_FALSE(system.getIdentifier().empty());
}

TEST(LinuxSystem, DataFolderFollowsXDG) {
  const struct {
    const char* xdg;
    const char* expected;
  } cases[] = {{nullptr, "/h/.local/share"}, {"relative/data", "/h/.local/share"},
               {"/xdg/data", "/xdg/data"}};
  // XDG_DATA_HOME is used only when absolute: unset or relative falls back to .local/share under
  // the home passed in.
  for (const auto& c : cases) {
    EXPECT_EQ(inChild([&] {
                if (c.xdg != nullptr)
                  setenv("XDG_DATA_HOME", c.xdg, 1);
                else
                  unsetenv("XDG_DATA_HOME");
                return Platform::LinuxSystemServices().getUserDataPath("/h") == c.expected ? 0 : 1;
              }),
              0)
        << (c.xdg ? c.xdg : "unset");
  }
}

// The single-instance lock lies where nobody but the user may write: for
// root in /run, for anyone else in the session's runtime folder, and only
// when that really is a folder of the user's own closed to others.
TEST(LinuxSystem, LockFolderOnlyWhereNobodyElseWrites) {
  TempFolder folder;
  // Root's lock folder ignores the environment, so under root the folders go to another user and
  // the checks run as that user.
  const bool root = geteuid() == 0;
  const uid_t user = root ? kOtherUser : geteuid();
  // 0711 lets the other user pass through to the subfolders without listing the temporary folder.
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  const struct {
    const char* name;
    mode_t mode;
  } folders[] = {{"own", 0700}, {"group", 0770}, {"world", 0703}, {"readable", 0755}};
  for (const auto& f : folders) {
    // Each folder is made 0700 and then given its mode, so the umask cannot strip bits a case
    // depends on.
    ASSERT_EQ(mkdir(folder.path(f.name).c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.path(f.name).c_str(), f.mode), 0);
    if (root) {
      ASSERT_EQ(chown(folder.path(f.name).c_str(), user, user), 0);
    }
  }
  // The link points at an accepted folder, yet must be refused.
  ASSERT_EQ(symlink(folder.path("own").c_str(), folder.path("link").c_str()), 0);
  const struct {
    bool set;
    std::string runtime, expected;
  } cases[] = {
      {false, "", ""},
      {true, "own", ""},  // relative
      {true, "/", ""},    // root's
      {true, folder.path("own"), folder.path("own/qiv")},
      {true, folder.path("readable"), folder.path("readable/qiv")},
      {true, folder.path("group"), ""},
      {true, folder.path("world"), ""},
      {true, folder.path("link"), ""},
      {true, folder.path("missing"), ""},
  };
  // Group- or world-writable folders, the link, a missing folder, a relative path and "/" all give
  // ""; an accepted folder gets qiv appended.
  for (const auto& c : cases) {
    const auto check = [&] {
      if (c.set)
        setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
      else
        unsetenv("XDG_RUNTIME_DIR");
      return Platform::LinuxSystemServices().getLockFolder() == c.expected ? 0 : 1;
    };
    EXPECT_EQ(root ? asOtherUser(check) : inChild(check), 0) << (c.set ? c.runtime : "unset");
  }
  // Root's whatever the environment says.
  if (root) {
    EXPECT_EQ(inChild([&] {
                setenv("XDG_RUNTIME_DIR", folder.path("own").c_str(), 1);
                return Platform::LinuxSystemServices().getLockFolder() == "/run/qiv" ? 0 : 1;
              }),
              0);
  }
}
