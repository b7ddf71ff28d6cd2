#include "HeldFolder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "../FileTestSupport.h"

namespace {

// The name the password database gives the other user, or their number.
std::string otherUserName() {
  const struct passwd* entry = getpwuid(kOtherUser);
  return entry != nullptr ? std::string(entry->pw_name) : std::to_string(kOtherUser);
}

bool sameFolder(int descriptor, const std::string& path) {
  struct stat held, named;
  return fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// A link as the given user's, as if they had made it.
void plantLink(const std::string& target, const std::string& link, uid_t owner) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(lchown(link.c_str(), owner, owner), 0) << link;
}

void makeFolder(const std::string& path, uid_t owner, mode_t mode = 0755) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A tree like a machine's: root's folders, a user's home with their own
// folders and links, root's own links, a shared sticky folder and a folder
// of a third user. Paths below it are chosen as that user would choose
// them, and the walk is run as root.
class HeldFolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make folders and links of other users";
    const std::string t = tree.path();
    ASSERT_EQ(chmod(t.c_str(), 0711), 0);
    makeFolder(t + "/roots", 0);
    makeFolder(t + "/home", kOtherUser);
    makeFolder(t + "/home/docs", kOtherUser);
    // sudo mkdir ~/images: root's folder in the user's home.
    makeFolder(t + "/home/images", 0);
    writeWholeFile(t + "/home/file", "");
    plantLink(t + "/roots", t + "/home/toroots", kOtherUser);
    plantLink(t + "/home/docs", t + "/home/todocs", kOtherUser);
    plantLink("docs", t + "/home/relative", kOtherUser);
    plantLink("../roots", t + "/home/up", kOtherUser);
    plantLink("loop", t + "/home/loop", kOtherUser);
    plantLink(t + "/home/none", t + "/home/dangling", kOtherUser);
    plantLink(t + "/rootlink/toroots", t + "/home/chain", kOtherUser);
    plantLink(t + "/home", t + "/rootlink", 0);
    makeFolder(t + "/shared", 0, 01777);
    plantLink(t + "/roots", t + "/shared/theirs", kOtherUser);
    plantLink(t + "/home/docs", t + "/shared/theirsToDocs", kOtherUser);
    plantLink(t + "/roots", t + "/shared/roots", 0);
    // A link of the user's in a shared folder of a third user: either can
    // change it.
    makeFolder(t + "/strangers", kOtherUser - 1, 01777);
    plantLink(t + "/home/docs", t + "/strangers/planted", kOtherUser);
  }

  TempFolder tree;
};

}  // namespace

// Each path is walked as the user who chose it could walk it: their own
// folders and links, root's folders and root's own links lead where they
// say; a link the user can change that leads where they could not put a
// file, or a ".." out of their folder into another owner's, is refused with
// the part and who can change it. The last part is never walked.
TEST_F(HeldFolderTree, AWalkFollowsOnlyWhatThoseWhoCanChangeItCouldReach) {
  const std::string t = tree.path();
  const struct {
    std::string path;
    std::string held;  // the folder held, when it is
    std::string name;
    int error;
    Files::PathRefusal::EKind kind;
    std::string refused;  // the part refused
  } cases[] = {
      {t + "/home/docs/report.html", t + "/home/docs", "report.html", 0, Files::PathRefusal::rkNone, ""},
      {t + "/home/todocs/report.html", t + "/home/docs", "report.html", 0, Files::PathRefusal::rkNone, ""},
      {t + "/home/relative/report.html", t + "/home/docs", "report.html", 0, Files::PathRefusal::rkNone, ""},
      {t + "/home/images/report.html", t + "/home/images", "report.html", 0, Files::PathRefusal::rkNone, ""},
      {t + "/rootlink/docs/report.html", t + "/home/docs", "report.html", 0, Files::PathRefusal::rkNone, ""},
      {t + "/shared/roots/report.html", t + "/roots", "report.html", 0, Files::PathRefusal::rkNone, ""},
      {t + "/shared/theirsToDocs/x", t + "/home/docs", "x", 0, Files::PathRefusal::rkNone, ""},
      {t + "//home/./docs/../docs/x", t + "/home/docs", "x", 0, Files::PathRefusal::rkNone, ""},
      {t + "/home/images/../docs/x", t + "/home/docs", "x", 0, Files::PathRefusal::rkNone, ""},
      {t + "/home/toroots", t + "/home", "toroots", 0, Files::PathRefusal::rkNone, ""},
      {t + "/home/docs/", t + "/home/docs", "", 0, Files::PathRefusal::rkNone, ""},
      {t + "/home/toroots/x", "", "x", EPERM, Files::PathRefusal::rkLink, t + "/home/toroots"},
      {t + "/shared/theirs/x", "", "x", EPERM, Files::PathRefusal::rkLink, t + "/shared/theirs"},
      {t + "/strangers/planted/x", "", "x", EPERM, Files::PathRefusal::rkLink, t + "/strangers/planted"},
      {t + "/home/../roots/x", "", "x", EPERM, Files::PathRefusal::rkParent, t + "/home/.."},
      // Inside what a link says the same rules hold, and the refused part is
      // named where it is.
      {t + "/home/up/x", "", "x", EPERM, Files::PathRefusal::rkParent, t + "/home/.."},
      {t + "/home/chain/x", "", "x", EPERM, Files::PathRefusal::rkLink, t + "/home/toroots"},
      {t + "/rootlink/toroots/x", "", "x", EPERM, Files::PathRefusal::rkLink, t + "/home/toroots"},
      {t + "/home/loop/x", "", "x", ELOOP, Files::PathRefusal::rkNone, ""},
      {t + "/home/dangling/x", "", "x", ENOENT, Files::PathRefusal::rkNone, ""},
      {t + "/home/none/x", "", "x", ENOENT, Files::PathRefusal::rkNone, ""},
      {t + "/home/file/x", "", "x", ENOTDIR, Files::PathRefusal::rkNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Files::HeldFolder folder = Files::HeldFolder::folderOf(c.path);
    EXPECT_EQ(folder.getLastError(), c.error);
    EXPECT_EQ(folder.getName(), c.name);
    EXPECT_EQ(folder.getPath(), c.path);
    EXPECT_EQ(folder.isHeld(), !c.held.empty());
    if (folder.isHeld()) {
      EXPECT_TRUE(sameFolder(folder.getDescriptor(), c.held));
    }
    const Files::PathRefusal& refusal = folder.getRefusal();
    EXPECT_EQ(refusal.kind, c.kind);
    EXPECT_EQ(refusal.path, c.refused);
    if (c.kind != Files::PathRefusal::rkNone) {
      EXPECT_EQ(refusal.user, kOtherUser);
      EXPECT_EQ(refusal.userName, otherUserName());
    }
  }
}

// A relative path starts in the working folder, which is process-wide: the
// walk runs in a child.
TEST_F(HeldFolderTree, ARelativePathStartsInTheWorkingFolder) {
  const std::string home = tree.path("home");
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(home.c_str()) != 0) _exit(2);
    const Files::HeldFolder docs = Files::HeldFolder::folderOf("todocs/x");
    const Files::HeldFolder link = Files::HeldFolder::folderOf("toroots/x");
    const Files::HeldFolder up = Files::HeldFolder::folderOf("docs/../../roots/x");
    const bool right = sameFolder(docs.getDescriptor(), home + "/docs") && !link.isHeld() &&
                       link.getRefusal().path == "toroots" && !up.isHeld() &&
                       up.getRefusal().kind == Files::PathRefusal::rkParent && up.getRefusal().path == "..";
    _exit(right ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A copy holds the same folder on its own: it stays held when the original
// goes, and whatever is done through it lands there.
TEST(HeldFolder, ACopyHoldsTheSameFolderOnItsOwn) {
  TempFolder folder;
  ASSERT_EQ(mkdir(folder.path("a").c_str(), 0755), 0);
  Files::HeldFolder copy;
  EXPECT_FALSE(copy.isHeld());
  {
    const Files::HeldFolder original = Files::HeldFolder::folder(folder.path("a"));
    ASSERT_TRUE(original.isHeld());
    copy = original;
    EXPECT_NE(copy.getDescriptor(), original.getDescriptor());
  }
  ASSERT_TRUE(copy.isHeld());
  EXPECT_TRUE(sameFolder(copy.getDescriptor(), folder.path("a")));
  EXPECT_EQ(copy.pathOf("x"), folder.path("a") + "/x");
  EXPECT_EQ(fcntl(copy.getDescriptor(), F_GETFD), FD_CLOEXEC);
}

// The system shows where a process's root or working folder leads (its
// links under /proc) only to whoever may trace that process: for anyone
// else the walk cannot follow such a link, and says so of the link, not
// with the system's bare error. Root may follow it where the system lets
// it: the walk runs as an ordinary user, in a child when the test is root's.
TEST(HeldFolder, ALinkTheSystemDoesNotLetTheUserReadIsRefusedAsSuch) {
  struct stat init;
  ASSERT_EQ(stat("/proc/1", &init), 0);
  const uid_t walker = geteuid() == 0 ? kOtherUser : geteuid();
  if (init.st_uid == walker) GTEST_SKIP() << "the first process is the walking user's own here";
  const auto walk = [] {
    int failed = 0;
    for (const char* link : {"root", "cwd"}) {
      const std::string path = std::string("/proc/1/") + link + "/tmp/report.html";
      const Files::HeldFolder held = Files::HeldFolder::folderOf(path);
      const Files::PathRefusal& refusal = held.getRefusal();
      const std::string expected = std::string("you may not follow the link /proc/1/") + link +
                                   ": the system does not show you where it leads";
      if (held.isHeld() || held.getLastError() != EACCES || refusal.kind != Files::PathRefusal::rkFollow ||
          std::string(refusal.getKindName()) != "Follow" || refusal.describe() != expected) {
        fprintf(stderr, "%s: held %d, error %d, kind %s: %s\n", path.c_str(), held.isHeld(),
                held.getLastError(), refusal.getKindName(), refusal.describe().c_str());
        ++failed;
      }
    }
    return failed;
  };
  EXPECT_EQ(geteuid() == 0 ? asOtherUser(walk) : walk(), 0);
}
