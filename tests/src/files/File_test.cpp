#include "File.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <filesystem>
#include <functional>
#include <string>

#include "../FileTestSupport.h"

namespace {

// The flags of this process's descriptor open on path; -1 when none is.
int descriptorFlagsOf(const std::string& path) {
  for (int descriptor = 0; descriptor < 1024; ++descriptor) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(link.c_str(), target, sizeof(target));
    if (length > 0 && std::string(target, size_t(length)) == path) {
      return fcntl(descriptor, F_GETFD);
    }
  }
  return -1;
}

const std::string kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

TEST(File, NewObjectIsClosedWithNoError) {
  TempFolder folder;
  Files::File file(folder.path("x"));
  EXPECT_FALSE(file.isOpen());
  EXPECT_FALSE(file.isWritable());
  EXPECT_EQ(file.getLastError(), 0);
  EXPECT_EQ(file.getFileName(), folder.path("x"));
}

// A wide name that the C locale cannot express still names the file, in
// UTF-8.
TEST(File, WideNameOutsideTheLocaleFallsBackToUTF8) {
  TempFolder folder;
  const std::string previous = setlocale(LC_CTYPE, nullptr);
  setlocale(LC_CTYPE, "C");
  const std::wstring wideFolder(folder.path().begin(), folder.path().end());
  Files::File ascii(wideFolder + L"/plain.txt");
  Files::File accented(wideFolder + L"/\u00e9t\u00e9.txt");
  setlocale(LC_CTYPE, previous.c_str());
  EXPECT_EQ(ascii.getFileName(), folder.path("plain.txt"));
  EXPECT_EQ(accented.getFileName(), folder.path("\xc3\xa9t\xc3\xa9.txt"));
  ASSERT_TRUE(accented.create());
  accented.close();
  EXPECT_TRUE(std::filesystem::exists(folder.path("\xc3\xa9t\xc3\xa9.txt")));
}

TEST(File, OpenMissingFileFailsWithErrno) {
  TempFolder folder;
  Files::File file(folder.path("missing"));
  EXPECT_FALSE(file.open(false));
  EXPECT_EQ(file.getLastError(), ENOENT);
  EXPECT_FALSE(file.isOpen());
  EXPECT_FALSE(file.open(true));
  EXPECT_EQ(file.getLastError(), ENOENT);
}

TEST(File, CallsOnAClosedFileAreRefused) {
  TempFolder folder;
  Files::File file(folder.path("x"));
  char buffer[4] = {};
  const struct {
    const char* name;
    std::function<bool()> call;  // true when the call returned its failure value
  } cases[] = {
      {"close", [&] { return !file.close(); }},
      {"sync", [&] { return !file.sync(); }},
      {"read", [&] { return file.read(buffer, 4) == 0; }},
      {"write", [&] { return file.write(buffer, 4) == 0; }},
      {"getPosition", [&] { return file.getPosition() == -1; }},
      {"getSize", [&] { return file.getSize() == -1; }},
      {"seek", [&] { return file.seek(0, Utils::soBegin) == -1; }},
      {"truncate", [&] { return !file.truncate(0); }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(file.create());  // leaves last error 0
    file.close();
    EXPECT_TRUE(c.call()) << c.name;
    EXPECT_EQ(file.getLastError(), EINVAL) << c.name;
  }
}

TEST(File, OpenKeepsContentAndCreateEmpties) {
  TempFolder folder;
  const std::string path = folder.path("x");
  writeWholeFile(path, kDigits);
  {
    Files::File file(path);
    ASSERT_TRUE(file.open(true));
    EXPECT_TRUE(file.isWritable());
    EXPECT_EQ(file.getSize(), static_cast<int64_t>(kDigits.size()));
  }
  EXPECT_EQ(readWholeFile(path), kDigits);
  {
    Files::File file(path);
    ASSERT_TRUE(file.open(false));
    EXPECT_FALSE(file.isWritable());
    EXPECT_FALSE(file.canWrite());
    file.close();
    ASSERT_TRUE(file.create());
    EXPECT_TRUE(file.isWritable());
    EXPECT_EQ(file.getSize(), 0);
  }
  EXPECT_EQ(readWholeFile(path), "");
}

TEST(File, SecondOpenOrCreateLeavesTheOpenFileAlone) {
  TempFolder folder;
  const std::string path = folder.path("x");
  writeWholeFile(path, kDigits);
  Files::File file(path);
  ASSERT_TRUE(file.open(false));
  ASSERT_EQ(file.seek(5, Utils::soBegin), 5);
  EXPECT_FALSE(file.open(true));
  EXPECT_EQ(file.getLastError(), EINVAL);
  EXPECT_FALSE(file.create());
  EXPECT_EQ(file.getLastError(), EINVAL);
  EXPECT_FALSE(file.isWritable());
  EXPECT_EQ(file.getPosition(), 5);
  file.close();
  EXPECT_EQ(readWholeFile(path), kDigits);
}

TEST(File, PositionSizeAndSeek) {
  TempFolder folder;
  const std::string path = folder.path("x");
  writeWholeFile(path, kDigits);
  Files::File file(path);
  ASSERT_TRUE(file.open(false));
  const int64_t size = static_cast<int64_t>(kDigits.size());
  EXPECT_EQ(file.seek(10, Utils::soBegin), 10);
  EXPECT_EQ(file.getSize(), size);
  EXPECT_EQ(file.getPosition(), 10);  // getSize leaves the position
  EXPECT_EQ(file.seek(4, Utils::soCurrent), 14);
  EXPECT_EQ(file.seek(0, Utils::soEnd), size);
  EXPECT_EQ(file.seek(-1, Utils::soBegin), -1);
  EXPECT_EQ(file.getLastError(), EINVAL);
  EXPECT_EQ(file.seek(0, static_cast<Utils::ESeekOrigin>(3)), -1);
  EXPECT_EQ(file.getLastError(), EINVAL);
  EXPECT_EQ(file.getPosition(), size);
  EXPECT_EQ(file.getLastError(), 0);
}

TEST(File, ReadAndWrite) {
  TempFolder folder;
  const std::string path = folder.path("x");
  writeWholeFile(path, kDigits);
  Files::File file(path);
  ASSERT_TRUE(file.open(false));
  char buffer[64] = {};
  ASSERT_EQ(file.seek(30, Utils::soBegin), 30);
  EXPECT_EQ(file.read(buffer, sizeof(buffer)), 6u);
  EXPECT_EQ(std::string(buffer, 6), "uvwxyz");
  EXPECT_EQ(file.getLastError(), 0);
  EXPECT_EQ(file.read(buffer, sizeof(buffer)), 0u);  // at the end
  // Writing to a read-only handle moves nothing and keeps the reason.
  EXPECT_EQ(file.write("abc", 3), 0u);
  EXPECT_EQ(file.getLastError(), EBADF);
  file.close();

  ASSERT_TRUE(file.open(true));
  ASSERT_EQ(file.seek(2, Utils::soBegin), 2);
  EXPECT_EQ(file.write("AB", 2), 2u);
  EXPECT_EQ(file.getLastError(), 0);
  file.flush();
  EXPECT_EQ(readWholeFile(path), "01AB" + kDigits.substr(4));
}

TEST(File, TruncateIsNotUndoneByBufferedBytes) {
  TempFolder folder;
  const std::string path = folder.path("x");
  {
    Files::File file(path);
    ASSERT_TRUE(file.create());
    ASSERT_EQ(file.write(kDigits.data(), 20), 20u);
    EXPECT_TRUE(file.truncate(5));
    EXPECT_EQ(file.getLastError(), 0);
  }
  EXPECT_EQ(readWholeFile(path), kDigits.substr(0, 5));
}

TEST(File, SavingShorterContentOverALongerFile) {
  TempFolder folder;
  const std::string path = folder.path("x");
  writeWholeFile(path, kDigits);
  {
    Files::File file(path);
    ASSERT_TRUE(file.open(true));
    ASSERT_EQ(file.write("new", 3), 3u);
    EXPECT_TRUE(file.truncate(static_cast<uint64_t>(file.getPosition())));
  }
  EXPECT_EQ(readWholeFile(path), "new");
}

TEST(File, TruncateOnAReadOnlyHandleFails) {
  TempFolder folder;
  const std::string path = folder.path("x");
  writeWholeFile(path, kDigits);
  Files::File file(path);
  ASSERT_TRUE(file.open(false));
  EXPECT_FALSE(file.truncate(0));
  EXPECT_NE(file.getLastError(), 0);
  file.close();
  EXPECT_EQ(readWholeFile(path), kDigits);
}

TEST(File, RemoveOnlyWhileClosed) {
  TempFolder folder;
  const std::string path = folder.path("x");
  Files::File file(path);
  ASSERT_TRUE(file.create());
  EXPECT_FALSE(file.remove());
  EXPECT_EQ(file.getLastError(), EINVAL);
  file.close();
  char byte;
  file.read(&byte, 1);  // sets last error 22 on the closed file
  EXPECT_TRUE(file.remove());
  EXPECT_EQ(file.getLastError(), EINVAL);  // success leaves it
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(file.remove());
  EXPECT_EQ(file.getLastError(), ENOENT);
}

TEST(File, ReopensAfterClose) {
  TempFolder folder;
  const std::string path = folder.path("x");
  Files::File file(path);
  ASSERT_TRUE(file.create());
  ASSERT_EQ(file.write("abc", 3), 3u);
  file.close();
  EXPECT_EQ(file.getLastError(), 0);
  EXPECT_TRUE(file.isWritable());  // close keeps the flag
  ASSERT_TRUE(file.open(false));
  EXPECT_EQ(file.getSize(), 3);
}

TEST(RandomAccessStream, OperationsBuiltOnTheVirtualOnes) {
  TempFolder folder;
  const std::string path = folder.path("x");
  writeWholeFile(path, kDigits);
  Files::File file(path);
  Utils::RandomAccessStream& stream = file;
  EXPECT_FALSE(stream.hasMore());  // closed: position -1
  ASSERT_TRUE(file.open(false));
  EXPECT_TRUE(stream.hasMore());
  EXPECT_EQ(stream.skip(30), 30u);
  EXPECT_EQ(file.getPosition(), 30);
  EXPECT_TRUE(stream.hasMore());
  EXPECT_EQ(stream.skip(100), 100u);  // past the end, as the C library allows
  EXPECT_FALSE(stream.hasMore());
  EXPECT_TRUE(stream.setPosition(36));
  EXPECT_FALSE(stream.hasMore());
  EXPECT_TRUE(stream.setPosition(35));
  EXPECT_TRUE(stream.hasMore());
  EXPECT_FALSE(stream.setPosition(UINT64_MAX));  // negative as an offset
}

// A device that is full takes buffered bytes and refuses them when they are
// written out: sync and close report it, and a file that cannot be
// synchronised is done once written out.
TEST(File, SyncAndCloseReportBytesThatCannotBeWrittenOut) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "needs /dev/full";
  for (const bool viaSync : {true, false}) {
    Files::File full("/dev/full");
    ASSERT_TRUE(full.open(true));
    ASSERT_EQ(full.write("abc", 3), 3u);
    if (viaSync) {
      EXPECT_FALSE(full.sync());
      EXPECT_EQ(full.getLastError(), ENOSPC);
    } else {
      EXPECT_FALSE(full.close());
      EXPECT_EQ(full.getLastError(), ENOSPC);
      EXPECT_FALSE(full.isOpen());
    }
  }
  Files::File null("/dev/null");
  ASSERT_TRUE(null.open(true));
  ASSERT_EQ(null.write("abc", 3), 3u);
  EXPECT_TRUE(null.sync());
  EXPECT_TRUE(null.close());
  EXPECT_EQ(null.getLastError(), 0);
}

// A descriptor left open in a started program can keep a volume busy.
TEST(File, EveryWayOfOpeningIsCloseOnExec) {
  TempFolder folder;
  const std::string path = folder.path("f");
  const std::function<bool(Files::File&)> ways[] = {
      [](Files::File& file) { return file.create(); },
      [](Files::File& file) { return file.open(false); },
      [](Files::File& file) { return file.open(true, false); },
  };
  for (const auto& way : ways) {
    Files::File file(path);
    ASSERT_TRUE(way(file));
    EXPECT_EQ(descriptorFlagsOf(path), FD_CLOEXEC);
  }
  Files::File fresh(folder.path("new"));
  ASSERT_TRUE(fresh.createNew(Files::HeldFolder::folder(folder.path()), "new", 0600));
  EXPECT_EQ(descriptorFlagsOf(folder.path("new")), FD_CLOEXEC);
}

TEST(File, CreateNewMakesOnlyAFileThatIsNotThereWithItsMode) {
  TempFolder folder;
  const std::string path = folder.path("image");
  const Files::HeldFolder held = Files::HeldFolder::folder(folder.path());
  {
    const ScopedUmask mask(0);
    Files::File file(path);
    ASSERT_TRUE(file.createNew(held, "image", 0600));
    EXPECT_TRUE(file.isRegularFile());
  }
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  writeWholeFile(path, "kept");
  Files::File again(path);
  EXPECT_FALSE(again.createNew(held, "image", 0600));
  EXPECT_EQ(again.getLastError(), EEXIST);
  // A link is not followed, not even to where nothing is yet.
  ASSERT_EQ(symlink(folder.path("elsewhere").c_str(), folder.path("link").c_str()), 0);
  Files::File link(folder.path("link"));
  EXPECT_FALSE(link.createNew(held, "link", 0600));
  EXPECT_EQ(link.getLastError(), EEXIST);
  EXPECT_EQ(access(folder.path("elsewhere").c_str(), F_OK), -1);
  EXPECT_EQ(readWholeFile(path), "kept");
}

TEST(File, OpeningWithoutFollowingLinksRefusesALink) {
  TempFolder folder;
  writeWholeFile(folder.path("target"), "data");
  ASSERT_EQ(symlink(folder.path("target").c_str(), folder.path("link").c_str()), 0);
  Files::File link(folder.path("link"));
  EXPECT_FALSE(link.open(false, false));
  EXPECT_EQ(link.getLastError(), ELOOP);
  EXPECT_TRUE(link.open(false));
  EXPECT_TRUE(link.isRegularFile());
  Files::File null("/dev/null");
  ASSERT_TRUE(null.open(false, false));
  EXPECT_FALSE(null.isRegularFile());
}

// A write cut short after some bytes keeps the reason; it used to read as 0.
TEST(File, AWriteCutShortKeepsItsError) {
  TempFolder folder;
  const std::string path = folder.path("limited");
  const pid_t child = fork();
  if (child == 0) {
    // The file size limit is process-wide: only the child has it.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    Files::File file(path);
    if (!file.create()) _exit(2);
    const std::string bytes(100000, 'x');
    const uint32_t done = file.write(bytes.data(), uint32_t(bytes.size()));
    _exit(done < bytes.size() && file.getLastError() == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ReplacementFile, TargetStaysWholeUntilCommit) {
  TempFolder folder;
  const std::string target = folder.path("settings.xml");
  writeWholeFile(target, "old content");
  chmod(target.c_str(), 0640);
  // A process that dies after writing, before the rename.
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    Files::ReplacementFile file(target);
    if (!file.open()) _exit(2);
    file.getFile().write("new", 3);
    file.getFile().sync();
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readWholeFile(target), "old content");

  {
    Files::ReplacementFile file(target);
    ASSERT_TRUE(file.open());
    file.getFile().write("new", 3);
    // Given up without commit: the temporary file goes with the object.
  }
  EXPECT_EQ(readWholeFile(target), "old content");

  Files::ReplacementFile file(target);
  ASSERT_TRUE(file.open());
  ASSERT_EQ(file.getFile().write("new", 3), 3u);
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readWholeFile(target), "new");
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Only the crashed writer's temporary file is left over.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

// The program may run as root: a link at the target, wherever it points, is
// replaced itself and what it names keeps every byte (or stays missing).
TEST(ReplacementFile, ALinkIsReplacedAndWhatItNamesStaysAsItWas) {
  TempFolder folder;
  const std::string victim = folder.path("victim"), missing = folder.path("missing");
  writeWholeFile(victim, "root's own\n");
  for (const std::string& pointsAt : {victim, missing, folder.path()}) {
    SCOPED_TRACE(pointsAt);
    const std::string link = folder.path("settings.xml");
    std::filesystem::remove(link);
    ASSERT_EQ(symlink(pointsAt.c_str(), link.c_str()), 0);
    Files::ReplacementFile file(link);
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.getFile().write("new", 3), 3u);
    ASSERT_TRUE(file.commit());
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readWholeFile(link), "new");
    EXPECT_EQ(readWholeFile(victim), "root's own\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

// Writing a file makes no folder: a path with a typo fails instead of
// making a chain of folders, as root, wherever it leads.
TEST(ReplacementFile, AMissingFolderIsNotMade) {
  TempFolder folder;
  writeWholeFile(folder.path("plain"), "x");
  const struct {
    std::string target;
    int error;
  } cases[] = {
      {folder.path("missing/sub/settings.xml"), ENOENT},
      {folder.path("plain/sub/settings.xml"), ENOTDIR},
  };
  for (const auto& c : cases) {
    Files::ReplacementFile file(c.target);
    EXPECT_FALSE(file.open()) << c.target;
    EXPECT_EQ(file.getLastError(), c.error) << c.target;
    EXPECT_FALSE(file.commit());
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path("missing")));
}

// The new file gives the access the old one gave, but never takes over a
// set-user or set-group bit: as root that would turn content from a disk
// into a program that runs as root.
TEST(ReplacementFile, TheNewFileKeepsTheAccessBitsOnly) {
  TempFolder folder;
  const ScopedUmask mask(0);
  const struct {
    mode_t old;
    mode_t expected;
  } cases[] = {{0640, 0640}, {04755, 0755}, {02775, 0775}, {01777, 0777}};
  for (const auto& c : cases) {
    const std::string target = folder.path("file");
    writeWholeFile(target, "old");
    ASSERT_EQ(chmod(target.c_str(), c.old), 0);
    Files::ReplacementFile file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.commit());
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.expected) << std::oct << c.old;
  }
}

// In a folder like /tmp nothing of another user is replaced, neither a file
// nor a link they planted (which, with the kernel's protection of links in
// sticky folders, root cannot even stat); own entries are, and in a folder
// only its owner writes another user's file is no one's plant.
TEST(ReplacementFile, AnotherUsersEntryInASharedStickyFolderIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  TempFolder folder;
  const std::string shared = makeSharedFolder(folder, "shared");
  const std::string victim = folder.path("victim");
  writeWholeFile(victim, "root's own\n");
  ASSERT_EQ(asOtherUser([&] {
              writeWholeFile(shared + "/file.html", "theirs");
              return symlink(victim.c_str(), (shared + "/link.html").c_str()) == 0 ? 0 : 1;
            }),
            0);
  writeWholeFile(shared + "/mine.html", "mine");
  const std::string own = folder.path("own");
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  writeWholeFile(own + "/file.html", "theirs");
  ASSERT_EQ(chown((own + "/file.html").c_str(), kOtherUser, kOtherUser), 0);
  const struct {
    std::string target;
    bool replaced;
    std::string before;
  } cases[] = {
      {shared + "/file.html", false, "theirs"},
      {shared + "/link.html", false, ""},
      {shared + "/mine.html", true, "mine"},
      {shared + "/new.html", true, ""},
      {own + "/file.html", true, "theirs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Files::HeldFolder held = Files::HeldFolder::folderOf(c.target);
    EXPECT_EQ(Files::checkReplaceable(held, held.getName()), c.replaced ? 0 : EPERM);
    Files::ReplacementFile file(c.target);
    ASSERT_EQ(file.open(), c.replaced);
    if (c.replaced) {
      file.getFile().write("new", 3);
      ASSERT_TRUE(file.commit());
      EXPECT_EQ(readWholeFile(c.target), "new");
    } else {
      EXPECT_EQ(file.getLastError(), EPERM);
      // Root may not follow the planted link: its target is checked below.
      if (!std::filesystem::is_symlink(c.target)) {
        EXPECT_EQ(readWholeFile(c.target), c.before);
      }
    }
  }
  EXPECT_EQ(readWholeFile(victim), "root's own\n");
  EXPECT_TRUE(std::filesystem::is_symlink(shared + "/link.html"));
}

// A new file gives what its writer asks for, less the umask, as any new
// file does: a document readable by others, a disk image by its owner only.
TEST(ReplacementFile, ANewFileGivesItsModeLessTheUmask) {
  TempFolder folder;
  const struct {
    unsigned mode;
    mode_t mask;
    mode_t expected;
  } cases[] = {{0600, 022, 0600}, {0666, 022, 0644}, {0666, 077, 0600}, {0666, 0, 0666},
               {04755, 0, 0755}};
  for (const auto& c : cases) {
    const std::string target = folder.path("new" + std::to_string(c.mode) + std::to_string(c.mask));
    const mode_t oldMask = umask(c.mask);
    Files::ReplacementFile file(target, c.mode);
    const bool opened = file.open();
    umask(oldMask);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(file.commit());
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.expected) << std::oct << c.mode << " " << c.mask;
  }
}

// Another user's file lends the new one nothing, in a folder of their own
// too: made readable and writable for anyone beforehand, it would otherwise
// leave root's copy of a disk open to anyone.
TEST(ReplacementFile, OnlyAFileOfThisProcesssUserLendsItsAccessBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  TempFolder folder;
  const std::string theirs = folder.path("theirs");
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  const ScopedUmask mask(022);
  const struct {
    bool planted;  // by the other user, else this process's own
    unsigned mode;
    mode_t expected;
  } cases[] = {{true, 0600, 0600}, {true, 0666, 0644}, {false, 0600, 0666}, {false, 0666, 0666}};
  for (const auto& c : cases) {
    const std::string target = theirs + "/image";
    std::filesystem::remove(target);
    const auto plant = [&] {
      writeWholeFile(target, "old");
      return chmod(target.c_str(), 0666) == 0 ? 0 : 1;
    };
    ASSERT_EQ(c.planted ? asOtherUser(plant) : plant(), 0);
    Files::ReplacementFile file(target, c.mode);
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.getFile().write("new", 3), 3u);
    ASSERT_TRUE(file.commit());
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.expected) << c.planted << " " << std::oct << c.mode;
    EXPECT_EQ(status.st_uid, 0u);
  }
}

// Raised by a user, the program makes a file at a path that user chose as
// that user: it is theirs wherever they may write (a folder of theirs, a
// shared folder like /tmp), and nowhere else is anything made; the refusal
// names the folder and whose it is. Started by root alone, root chose the
// path, and a folder of root's takes the file.
TEST(ReplacementFile, AFileMadeForTheRaisingUserIsTheirsWhereTheyMayWriteAndNowhereElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  const std::string theirs = folder.path("theirs"), roots = folder.path("roots"),
                    strangers = folder.path("strangers"), link = folder.path("link"),
                    theirsLocked = folder.path("theirs-locked");
  for (const std::string& path : {theirs, roots, strangers}) ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  // Theirs, but its mode keeps even them from writing there.
  ASSERT_EQ(mkdir(theirsLocked.c_str(), 0555), 0);
  ASSERT_EQ(chown(theirsLocked.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chown(strangers.c_str(), kOtherUser - 1, kOtherUser - 1), 0);
  ASSERT_EQ(symlink(roots.c_str(), link.c_str()), 0);
  const std::string shared = makeSharedFolder(folder, "shared");
  // Their old report, which they may replace.
  writeWholeFile(theirs + "/old.html", "old");
  ASSERT_EQ(chown((theirs + "/old.html").c_str(), kOtherUser, kOtherUser), 0);
  const ScopedUmask mask(022);
  const struct {
    std::string target;
    bool made;
    std::string refusedFolder;  // when not made
    const char* why;            // after the folder when not made; null: "it is <owner>'s"
  } cases[] = {
      {theirs + "/report.html", true, "", nullptr},
      {theirs + "/old.html", true, "", nullptr},
      {shared + "/report.html", true, "", nullptr},
      {roots + "/report.html", false, roots, nullptr},
      {link + "/other.html", false, link, nullptr},
      {strangers + "/report.html", false, strangers, nullptr},
      {theirsLocked + "/report.html", false, theirsLocked, "its permissions do not allow it, though it is yours"},
  };
  {
    const RaisedBy raised;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target);
      Files::ReplacementFile file(c.target, 0666);
      ASSERT_EQ(file.open(), c.made);
      if (!c.made) {
        EXPECT_EQ(file.getLastError(), EACCES);
        const Files::PathRefusal refusal = file.getRefusal();
        EXPECT_EQ(refusal.kind, Files::PathRefusal::rkWrite);
        EXPECT_EQ(refusal.own, c.why != nullptr);
        EXPECT_EQ(refusal.path, c.refusedFolder);
        EXPECT_EQ(refusal.describe(), "you may not write to " + c.refusedFolder + ": " +
                                          (c.why != nullptr ? c.why : "it is " + refusal.userName + "'s"));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c.target)));
        continue;
      }
      ASSERT_EQ(file.getFile().write("report", 6), 6u);
      ASSERT_TRUE(file.commit());
      struct stat status;
      ASSERT_EQ(lstat(c.target.c_str(), &status), 0);
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(status.st_uid, kOtherUser);
      EXPECT_EQ(status.st_gid, kOtherUser);
      EXPECT_EQ(status.st_mode & 07777, 0644u);
    }
  }
  for (const std::string& path : {roots, strangers, theirsLocked})
    EXPECT_TRUE(std::filesystem::is_empty(path)) << path;
  EXPECT_EQ(asOtherUser([&] { return readWholeFile(theirs + "/report.html") == "report" ? 0 : 1; }), 0);

  Files::ReplacementFile roots_own(roots + "/report.html", 0666);
  ASSERT_TRUE(roots_own.open());
  ASSERT_TRUE(roots_own.commit());
  struct stat status;
  ASSERT_EQ(lstat((roots + "/report.html").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
}

// The owners a file system reports are its author's: a medium made
// elsewhere can say that its link to a root-only folder is root's, and a
// link of root's in a folder anyone may write to may have been put there by
// anyone's rename. Used with the rights of the user who raised the program,
// no file is made, replaced or read there, and a folder of the user's on
// that medium still takes the file, which is theirs.
TEST(ReplacementFile, AFileForTheRaisingUserIsMadeOrReadOnlyWhereTheKernelLetsThem) {
  const PlacesBeyondTheUser places;
  if (places.unusable() != nullptr) GTEST_SKIP() << places.unusable();
  const std::string& hardLink = places.hardLink;
  const RaisedBy raised;
  for (const std::string& way : places.waysToRoots()) {
    SCOPED_TRACE(way);
    Files::ReplacementFile file(way + "victim", 0666);
    EXPECT_FALSE(file.open());
    EXPECT_EQ(file.getLastError(), EACCES);
    EXPECT_EQ(file.getRefusal().describe(), "you may not write to " + way.substr(0, way.size() - 1) + ": it is root's");

    const Files::HeldFolder held = Files::HeldFolder::folderOf(way + "root.img");
    Files::File image(held.getPath());
    EXPECT_FALSE(image.openIn(held, held.getName()));
    EXPECT_EQ(image.getLastError(), EACCES);
    EXPECT_EQ(held.refuseRead(image.getLastError(), held.getName()).describe(),
              "you may not read " + way + "root.img: it is root's");
  }
  const Files::HeldFolder hard = Files::HeldFolder::folderOf(hardLink);
  Files::File image(hardLink);
  EXPECT_FALSE(image.openIn(hard, hard.getName()));
  EXPECT_EQ(hard.refuseRead(image.getLastError(), hard.getName()).describe(),
            "you may not read " + hardLink + ": it is root's");
  EXPECT_TRUE(places.rootsUntouched());

  Files::ReplacementFile mine(places.usersOwn() + "report.html", 0666);
  ASSERT_TRUE(mine.open()) << mine.getLastError();
  ASSERT_TRUE(mine.commit());
  struct stat status;
  ASSERT_EQ(lstat((places.usersOwn() + "report.html").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kOtherUser);
}

// The program's own places (its data folder, root's home) keep its own
// rights when a user raised it; a raising variable that names nobody
// leaves every path a user chose refused, rather than used as root.
TEST(HeldFolder, OwnPlacesKeepTheProgramsRightsAndAnUnknownRaiserUsesNone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempFolder folder;
  {
    const RaisedBy raised;
    Files::ReplacementFile own(folder.path("config.xml"), 0600, Files::riOwn);
    ASSERT_TRUE(own.open()) << own.getLastError();
    ASSERT_TRUE(own.commit());
    Files::ReplacementFile users(folder.path("report.html"));
    EXPECT_FALSE(users.open());
    EXPECT_EQ(users.getRefusal().kind, Files::PathRefusal::rkWrite);
  }
  // The variable that names nobody is the one named: sudo's user id, or
  // its group id (a name, no number), said to be a group's.
  const struct {
    const char* uid;
    const char* gid;  // null: no SUDO_GID
    Files::PathRefusal::EKind kind;
    const char* said;
  } unknown[] = {
      {"4000000000", nullptr, Files::PathRefusal::rkNoUser,
       "the program was raised by the user id 4000000000, which names no user here"},
      {"65534", "wheel", Files::PathRefusal::rkNoGroup,
       "the program was raised with the group id wheel, which names no group here"},
      {"65534", "-1", Files::PathRefusal::rkNoGroup,
       "the program was raised with the group id -1, which names no group here"},
  };
  for (const auto& c : unknown) {
    SCOPED_TRACE(std::string(c.uid) + "/" + (c.gid != nullptr ? c.gid : "-"));
    const RaisedBy raised;
    setenv("SUDO_UID", c.uid, 1);
    if (c.gid != nullptr) setenv("SUDO_GID", c.gid, 1);
    const Files::HeldFolder held = Files::HeldFolder::folderOf(folder.path("report.html"));
    EXPECT_FALSE(held.isHeld());
    EXPECT_EQ(held.getLastError(), EPERM);
    EXPECT_EQ(held.getRefusal().kind, c.kind);
    EXPECT_EQ(held.getRefusal().describe(), c.said);
  }
  EXPECT_EQ(std::filesystem::directory_iterator(folder.path())->path().filename(), "config.xml");
  EXPECT_FALSE(std::filesystem::exists(folder.path("report.html")));
}

// The program may run as root: a folder on the target's path that another
// user made a link to a folder of root's takes no file there, while a link
// of root's own still leads where it says.
TEST(ReplacementFile, AFolderOnThePathThatAnotherUserMadeALinkToARootFolderTakesNoFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  const std::string roots = folder.path("roots"), home = folder.path("home");
  ASSERT_EQ(mkdir(roots.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(asOtherUser([&] {
              return mkdir((home + "/real").c_str(), 0755) == 0 &&
                             symlink(roots.c_str(), (home + "/docs").c_str()) == 0
                         ? 0
                         : 1;
            }),
            0);
  ASSERT_EQ(symlink(home.c_str(), folder.path("rootlink").c_str()), 0);
  const struct {
    std::string target;
    std::string made;  // where the file lands; "" when refused
  } cases[] = {
      {home + "/docs/settings.xml", ""},
      {folder.path("rootlink/real/settings.xml"), home + "/real/settings.xml"},
      {home + "/real/other.xml", home + "/real/other.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Files::ReplacementFile file(c.target);
    ASSERT_EQ(file.open(), !c.made.empty());
    if (c.made.empty()) {
      EXPECT_EQ(file.getLastError(), EPERM);
      continue;
    }
    ASSERT_EQ(file.getFile().write("new", 3), 3u);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readWholeFile(c.made), "new");
  }
  EXPECT_TRUE(std::filesystem::is_empty(roots));
}

// A private folder is new, only its owner's whatever the umask allows, and
// goes with the files in it; a umask that takes the owner's own bits leaves
// no folder at all.
TEST(PrivateFolder, IsNewOnlyItsOwnersAndGoesWithWhatItHolds) {
  TempFolder folder;
  const Files::HeldFolder held = Files::HeldFolder::folder(folder.path());
  std::string made;
  {
    const mode_t oldMask = umask(0);
    const Files::PrivateFolder own(held, "print");
    umask(oldMask);
    ASSERT_TRUE(own.getFolder().isHeld()) << own.getLastError();
    made = own.getFolder().getPath();
    ASSERT_EQ(made.rfind(folder.path("print."), 0), 0u) << made;
    struct stat status;
    ASSERT_EQ(lstat(made.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());
    writeWholeFile(made + "printout", "%PDF");
  }
  EXPECT_FALSE(std::filesystem::exists(made));

  const mode_t oldMask = umask(0277);
  const Files::PrivateFolder unusable(held, "print");
  umask(oldMask);
  EXPECT_FALSE(unusable.getFolder().isHeld());
  EXPECT_EQ(unusable.getLastError(), EACCES);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}
