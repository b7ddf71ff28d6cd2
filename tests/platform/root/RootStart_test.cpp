#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "../../src/ControllerHarness.h"
#include "../../src/TimedChild.h"
#include "Configuration.h"
#include "RootProcess.h"
#include "Log.h"
#include "StoreXMLFile.h"

// The start of the program as root, by a user who kept their environment
// (sudo -E, or a sudoers rule that keeps HOME). Each start runs in a child
// process with a mount namespace of its own, in which root's home is an empty
// folder: what root writes into its own home stays there.

using namespace ControllerTest;

namespace {

// Makes root's home an empty private folder for this process; false when
// that cannot be done.
bool privateRootHome() {
  const struct passwd* root = getpwuid(0);
  return root != nullptr && makePrivateMountNamespace() &&
         mount("qiv-test", root->pw_dir, "tmpfs", 0, "mode=0700") == 0;
}

void chownTree(const std::string& folder, uid_t user) {
  chown(folder.c_str(), user, user);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    lchown(entry.path().c_str(), user, user);
}

}  // namespace

// The user's configuration turns the debug log on and names the file: a new
// one in the user's folder, or a file of root's elsewhere that root would
// otherwise replace. Neither is made or touched, nor is the user's
// configuration rewritten by root.
TEST(RootStart, AUsersHomeChoosesNoFileRootWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, the user 65534 and a mount namespace";
  if (!ownMountNamespacePossible()) GTEST_SKIP() << kNoOwnMountNamespace;
  const struct {
    const char* name;
    const char* logFile;  // relative to the tree
  } cases[] = {{"a new file in the user's folder", "home/made-by-root.log"},
               {"a file of root's", "tmp/roots-own"}};
  for (const auto& c : cases) {
    Tree tree;
    tree.writeOEM("res/Qiv.OEM", [](OEM::OEMData& data) {
      setOEM(data, "Settings/ConfigFile", OEM::Variant("~/.config/qiv/config.xml"));
    });
    const std::string logFile = tree.path(c.logFile);
    writeWholeFile(tree.path("tmp/roots-own"), "root's own\n");
    const std::string config = tree.path("home/.config/qiv/config.xml");
    std::filesystem::create_directories(tree.path("home/.config/qiv"));
    Configuration::Group settings("", "");
    settings.getValue("SettingsPerUser").setInt(1);
    settings.getValue("DebugLog").setInt(1);
    settings.getValue("DebugLogFile").setString(logFile);
    ASSERT_TRUE(Configuration::StoreXMLFile(config).save(settings));
    chownTree(tree.path("home"), kOtherUser);
    const std::string configBefore = readWholeFile(config);
    struct stat rootsFile;
    ASSERT_EQ(stat(tree.path("tmp/roots-own").c_str(), &rootsFile), 0);

    const ChildResult result = tree.run([&] {
      CHILD_CHECK(privateRootHome());
      static char program[] = "qiv";
      static char* arguments[] = {program, nullptr};
      int count = 1;
      Platform::prepareRootProcess(count, arguments);
      TestController controller(false);
      controller.init();
      LOG_GLOBAL(Log::llInfo) << "started in " << tree.path("work");
      return 0;
    });
    EXPECT_EQ(result.status, 0) << c.name << result.out << result.err;
    EXPECT_FALSE(std::filesystem::exists(tree.path("home/made-by-root.log"))) << c.name;
    struct stat after;
    ASSERT_EQ(stat(tree.path("tmp/roots-own").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, rootsFile.st_ino) << c.name;
    EXPECT_EQ(readWholeFile(tree.path("tmp/roots-own")), "root's own\n") << c.name;
    EXPECT_EQ(readWholeFile(config), configBefore) << c.name;
  }
}

// The user's process that raised this one passes its standard error on;
// should it end first, a write there fails instead of ending a process that
// may be halfway through writing a disk.
TEST(RootStart, AWriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "only a process running as root is prepared so";
  const TimedChild::Outcome outcome = TimedChild::run(60, [] {
    static char program[] = "qiv";
    static char* arguments[] = {program, nullptr};
    int count = 1;
    Platform::prepareRootProcess(count, arguments);
    int ends[2];
    if (pipe(ends) != 0) return std::string("no pipe");
    close(ends[0]);
    const ssize_t written = write(ends[1], "x", 1);
    return written == -1 && errno == EPIPE ? std::string("failed with EPIPE") : std::string("wrote");
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text, "failed with EPIPE");
}

// The X library reads the file XAUTHORITY names (else ~/.Xauthority, by
// then root's) with the rights of the process it runs in, and sends the
// cookie it finds for the display to whatever server DISPLAY names. In a
// program a user raised it reads a copy of what that user could read: their
// own file, but nothing from a root-only one, a pipe, a file far too large
// for cookies, root's home, or anything when the raising id names nobody;
// the copy is there for every thread and for no program started. Root
// started alone reads its file as before.
TEST(RootStart, ARaisedProgramsDisplayCookieIsOnlyWhatItsUserCouldRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and the user 65534";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string usersCookie = "the user's cookie";
  writeWholeFile(folder.path("users"), usersCookie);
  writeWholeFile(folder.path("large"), std::string(size_t(2) << 20, 'x'));
  ASSERT_EQ(mkfifo(folder.path("pipe").c_str(), 0600), 0);
  for (const char* name : {"users", "large", "pipe"}) {
    ASSERT_EQ(chmod(folder.path(name).c_str(), 0600), 0);
    ASSERT_EQ(chown(folder.path(name).c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(mkdir(folder.path("root-only").c_str(), 0700), 0);
  writeWholeFile(folder.path("root-only/Xauthority"), "root's cookie");
  ASSERT_EQ(chmod(folder.path("root-only/Xauthority").c_str(), 0600), 0);
  writeWholeFile(folder.path("readable"), "a cookie anyone may read");
  ASSERT_EQ(chmod(folder.path("readable").c_str(), 0644), 0);

  const struct {
    const char* name;
    const char* raisedBy;  // PKEXEC_UID, or none
    const char* file;      // XAUTHORITY in the folder, or none
    std::string expected;
  } cases[] = {
      {"root alone, its own file", nullptr, "root-only/Xauthority", "as given"},
      {"root alone, no file named", nullptr, nullptr, "(unset)"},
      {"the user's own file", "65534", "users", "a copy: " + usersCookie},
      {"a root-only file", "65534", "root-only/Xauthority", "a copy: "},
      {"no file named: the user's home, never root's", "65534", nullptr, "a copy: "},
      {"a pipe", "65534", "pipe", "a copy: "},
      {"a file far too large", "65534", "large", "a copy: "},
      {"a raising id that names nobody", "nobody's", "readable", "a copy: "},
  };
  for (const auto& c : cases) {
    const TimedChild::Outcome outcome = TimedChild::run(60, [&] {
      clearenv();
      if (c.raisedBy != nullptr) setenv("PKEXEC_UID", c.raisedBy, 1);
      if (c.file != nullptr) setenv("XAUTHORITY", folder.path(c.file).c_str(), 1);
      static char program[] = "qiv";
      static char* arguments[] = {program, nullptr};
      int count = 1;
      Platform::prepareRootProcess(count, arguments);
      const char* named = getenv("XAUTHORITY");
      if (named == nullptr) return std::string("(unset)");
      const std::string path = named;
      if (c.file != nullptr && path == folder.path(c.file)) return std::string("as given");
      // The toolkit's threads may open the display as well.
      std::string content;
      std::thread([&] { content = readWholeFile(path); }).join();
      std::string report = "a copy: " + content;
      int descriptor = -1;
      if (std::sscanf(path.c_str(), "/proc/self/fd/%d", &descriptor) == 1 &&
          (fcntl(descriptor, F_GETFD) & FD_CLOEXEC) == 0)
        report += " (left open for the programs it starts)";
      return report;
    });
    EXPECT_EQ(outcome.status, 0) << c.name;
    EXPECT_EQ(outcome.text, c.expected) << c.name;
  }
}
