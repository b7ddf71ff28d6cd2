#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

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
