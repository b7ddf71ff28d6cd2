#include "FileRights.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <string>
#include <thread>

#include "../FileTestSupport.h"
#include "File.h"
#include "HeldFolder.h"

// A thread that acts for the user who raised the program has none of
// root's powers, not only its file ones; the others keep theirs meanwhile,
// and it gets them all back after.
TEST(ActingWith, AThreadActingForTheRaisingUserHasNoCapabilityUntilItStops) {
  const RaisedBy raised;
  const pid_t main = gettid();
  const std::string before = threadIdentity(main).capabilities;
  std::promise<void> acting, done;
  std::string whileActing, after, mainMeanwhile;
  std::thread worker([&] {
    {
      const Files::ActingWith as{Files::FileRights()};
      EXPECT_TRUE(as.isActing());
      whileActing = threadIdentity().capabilities;
      acting.set_value();
      done.get_future().wait();
    }
    after = threadIdentity().capabilities;
  });
  acting.get_future().wait();
  mainMeanwhile = threadIdentity(main).capabilities;
  done.set_value();
  worker.join();
  EXPECT_EQ(whileActing, "0000000000000000");
  EXPECT_EQ(mainMeanwhile, before);
  EXPECT_EQ(after, before);
}

// Acting for the user, the walk and the files it reaches look into no
// process the user may not: neither where another user's process works or
// has its root (the system keeps those links from whoever may not trace
// that process) nor what it has mapped.
TEST(ActingWith, TheRaisingUsersPathsLookIntoNoProcessTheyMayNot) {
  const ProcessOfAnother another;
  if (another.path().empty()) GTEST_SKIP() << "no process of another user here";
  const std::string& process = another.path();
  struct stat owner;
  ASSERT_EQ(stat(process.c_str(), &owner), 0);
  const RaisedBy raised;
  for (const char* link : {"cwd", "root"}) {
    SCOPED_TRACE(link);
    const Files::HeldFolder held = Files::HeldFolder::folderOf(process + "/" + link + "/tmp/report.html");
    EXPECT_FALSE(held.isHeld());
    EXPECT_EQ(held.getLastError(), EACCES);
    EXPECT_EQ(held.getRefusal().kind, Files::PathRefusal::rkFollow);
  }
  const Files::HeldFolder proc = Files::HeldFolder::folderOf(process + "/maps");
  ASSERT_TRUE(proc.isHeld());
  Files::File maps(proc.getPath());
  EXPECT_FALSE(maps.openIn(proc, proc.getName()));
  EXPECT_EQ(maps.getLastError(), EACCES);
  const Files::PathRefusal refusal = proc.refuseRead(maps.getLastError(), proc.getName());
  EXPECT_EQ(refusal.kind, Files::PathRefusal::rkRead);
  EXPECT_EQ(refusal.path, process + "/maps");
  EXPECT_EQ(refusal.user, owner.st_uid);
}

// The system judges a write by the thread that makes it, not by the one
// that opened the file: a file made for the user is written as them on any
// thread. A write by anyone without root's powers takes the set-user and
// set-group bits off the file, which shows who wrote.
TEST(ActingWith, AFileMadeForTheRaisingUserIsWrittenAsThemOnAnyThread) {
  TempFolder folder;
  std::string theirs = folder.path();
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
    theirs = folder.path("theirs");
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  }
  const RaisedBy raised;
  Files::File file(theirs + "/tool");
  {
    const ScopedUmask mask(022);
    const Files::HeldFolder held = Files::HeldFolder::folder(theirs);
    ASSERT_TRUE(file.createNew(held, "tool", 06755)) << file.getLastError();
  }
  struct stat status;
  ASSERT_EQ(stat((theirs + "/tool").c_str(), &status), 0);
  ASSERT_EQ(status.st_mode & 07777, 06755u);
  bool written = false;
  std::thread([&] { written = file.write("x", 1) == 1 && file.close(); }).join();
  EXPECT_TRUE(written);
  ASSERT_EQ(stat((theirs + "/tool").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(status.st_size, 1);
}

// In a run the thread keeps the raising user's identity from one access
// with their rights to the next, so that it takes it once; an access with
// other rights (the program's own) has root's, and the next one for the
// user takes theirs again: every file made is made with the rights asked
// for. One with other rights inside one with the user's is refused, which
// would leave that one acting as root. The run's end gives the thread
// everything back.
TEST(ActingRun, KeepsTheUsersIdentityBetweenTheirAccessesAndGivesTheThreadBackAtItsEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  const std::string theirs = folder.path("theirs");
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  const std::string roots = folder.path("roots");
  ASSERT_EQ(mkdir(roots.c_str(), 0700), 0);
  const RaisedBy raised;
  const Files::HeldFolder users = Files::HeldFolder::folder(theirs);
  const Files::HeldFolder own = Files::HeldFolder::folder(roots, Files::riOwn);
  ASSERT_TRUE(users.isHeld());
  ASSERT_TRUE(own.isHeld());
  const auto make = [](const Files::HeldFolder& in, const char* name) {
    Files::File file(in.pathOf(name));
    return file.createNew(in, name, 0600) && file.close();
  };
  ThreadIdentity before, kept, asOwn, afterOwn, again, refusedInside, after;
  bool insideActing = true;
  int insideError = 0;
  // A thread of its own: the test's stays root's whatever goes wrong.
  std::thread([&] {
    before = threadIdentity();
    {
      const Files::ActingRun run;
      EXPECT_TRUE(make(users, "first"));
      kept = threadIdentity();
      {
        const Files::ActingWith as{Files::FileRights(Files::riOwn)};
        asOwn = threadIdentity();
      }
      EXPECT_TRUE(make(own, "own"));
      afterOwn = threadIdentity();
      EXPECT_TRUE(make(users, "second"));
      again = threadIdentity();
      {
        const Files::ActingWith as{Files::FileRights()};
        const Files::ActingWith inside{Files::FileRights(Files::riOwn)};
        insideActing = inside.isActing();
        insideError = errno;
        refusedInside = threadIdentity();
      }
    }
    after = threadIdentity();
  }).join();
  EXPECT_EQ(before.fileUser, "0");
  EXPECT_EQ(kept.fileUser, std::to_string(kOtherUser));
  EXPECT_EQ(kept.capabilities, "0000000000000000");
  EXPECT_EQ(asOwn, before);
  EXPECT_EQ(afterOwn, before);
  EXPECT_EQ(again, kept);
  EXPECT_FALSE(insideActing);
  EXPECT_EQ(insideError, EPERM);
  EXPECT_EQ(refusedInside, kept);
  EXPECT_EQ(after, before);
  for (const auto& [path, owner] : {std::make_pair(theirs + "/first", kOtherUser),
                                    std::make_pair(theirs + "/second", kOtherUser),
                                    std::make_pair(roots + "/own", uid_t{0})}) {
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_uid, owner) << path;
  }
}
