/*
 * Tests the path helpers of Files: pure text functions that split and normalize paths in narrow
 * and wide forms, checks of what an entry is, making and removing folders and files, temporary
 * names, name validity, mount lookup, recursive listing and the DirectoryIterator. Most tests
 * build their entries inside a TempFolder and name them through its path(). Each wide form is
 * checked against the narrow one through Utils::fromUTF8, so a case is written once in UTF-8.
 * Tests that need a fresh process fork and report back through the exit status or a pipe.
 */
#include "Paths.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "../FileTestSupport.h"
#include "TextConversion.h"

namespace {

// Binds a Unix socket at path; the descriptor stays open for the test.
class BoundSocket {
 public:
  // bind is what creates the entry at path that the tests then see as a socket; its failure is
  // only an EXPECT, so the test still runs and reports on the entry.
  explicit BoundSocket(const std::string& path) : FDescriptor(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, so a path of sizeof(sun_path) bytes or more is
    // reported here; strncpy then copies at most one byte less than the buffer, leaving the zero
    // from the value-initialized address.
    EXPECT_LT(path.size(), sizeof(address.sun_path));
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(FDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  // Closing the descriptor does not remove the socket entry at path.
  ~BoundSocket() { close(FDescriptor); }

 private:
  // Result of socket(); if creation failed it is -1 and bind and close fail on it.
  int FDescriptor;
};

// Fills a folder with one entry of each kind the tests look at.
void makeEntryKinds(const TempFolder& folder) {
  // Five bytes, so size checks on the file and on the link to it both expect 5.
  writeWholeFile(folder.path("file"), "12345");
  ASSERT_EQ(mkdir(folder.path("dir").c_str(), 0777), 0);
  // Targets are relative to the link's folder, so fileLink and dirLink reach the entries made
  // here, and danglingLink leads nowhere because no entry named missing is made.
  ASSERT_EQ(symlink("file", folder.path("fileLink").c_str()), 0);
  ASSERT_EQ(symlink("dir", folder.path("dirLink").c_str()), 0);
  ASSERT_EQ(symlink("missing", folder.path("danglingLink").c_str()), 0);
  // A named pipe is neither a file nor a directory; with the socket some tests add, it covers
  // entry types beyond regular files and folders.
  ASSERT_EQ(mkfifo(folder.path("fifo").c_str(), 0666), 0);
}

// Collects every name the iterator yields, including . and .., sorted so comparisons do not depend
// on the order the file system returns entries in.
std::vector<std::string> listNames(const std::string& directory) {
  std::vector<std::string> names;
  for (Files::DirectoryIterator it(directory); !it.atEnd(); it.next())
    names.push_back(it.getName());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Each case runs a narrow function and its wide twin on the same input, so non-ASCII cases check
// that the wide form works on characters and not on bytes.
TEST(Paths, PathText) {
  using Fn = std::function<std::string(const std::string&)>;
  using WideFn = std::function<std::wstring(const std::wstring&)>;
  // normalizePath changes its argument in place, so the lambda takes a copy and returns it.
  const Fn normalized = [](std::string p) { Files::normalizePath(p); return p; };
  const WideFn wideNormalized = [](std::wstring p) { Files::normalizePath(p); return p; };
  const Fn directory = [](const std::string& p) { return Files::getDirectory(p); };
  const WideFn wideDirectory = [](const std::wstring& p) { return Files::getDirectory(p); };
  const Fn fileName = [](const std::string& p) { return Files::getFileName(p); };
  const WideFn wideFileName = [](const std::wstring& p) { return Files::getFileName(p); };
  const Fn baseName = [](const std::string& p) { return Files::getBaseName(p); };
  const WideFn wideBaseName = [](const std::wstring& p) { return Files::getBaseName(p); };
  const Fn extension = [](const std::string& p) { return Files::getExtension(p); };
  const WideFn wideExtension = [](const std::wstring& p) { return Files::getExtension(p); };
  // The cases show the rules: normalizing turns each backslash into a slash and merges runs of
  // separators, so a, two backslashes, b//c/ becomes a/b/c/, while . and .. parts are kept;
  // getDirectory drops the last part and its separator, giving empty for /c; getBaseName and
  // getExtension cut at the last dot only within the last part, so dir.d/file gives file and no
  // extension, and a name that starts with a dot has an empty base name.
  const struct {
    // References to the std::function objects above, which live until the loop ends.
    const Fn& fn;
    const WideFn& wideFn;
    const char* in;
    const char* out;
  } cases[] = {
      {normalized, wideNormalized, "a\\\\b//c/", "a/b/c/"},
      {normalized, wideNormalized, "//", "/"},
      {normalized, wideNormalized, "\\/\\x\\", "/x/"},
      {normalized, wideNormalized, "a/./b/../c", "a/./b/../c"},
      {normalized, wideNormalized, "\xc3\xa9\\\xc3\xa9", "\xc3\xa9/\xc3\xa9"},
      {directory, wideDirectory, "a/b/c", "a/b"},
      {directory, wideDirectory, "a/b/", "a/b"},
      {directory, wideDirectory, "/c", ""},
      {directory, wideDirectory, "c", ""},
      {fileName, wideFileName, "a/b/c.txt", "c.txt"},
      {fileName, wideFileName, "c", "c"},
      {fileName, wideFileName, "a/b/", ""},
      {baseName, wideBaseName, "a/b/c.tar.gz", "c.tar"},
      {baseName, wideBaseName, "a/b", "b"},
      {baseName, wideBaseName, "a/.profile", ""},
      {baseName, wideBaseName, "dir.d/file", "file"},
      {extension, wideExtension, "a/b/c.tar.gz", "gz"},
      {extension, wideExtension, "dir.d/file", ""},
      {extension, wideExtension, "name.", ""},
      {extension, wideExtension, "x/\xc3\xa9.\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fn(c.in), c.out) << c.in;
    // The expected wide result comes from converting the expected UTF-8 text, not from the
    // function under test.
    EXPECT_EQ(c.wideFn(Utils::fromUTF8(c.in)), Utils::fromUTF8(c.out)) << c.in;
  }
}

// Each kind of entry is told by its type, not by single bits of its mode:
// a socket is neither a file nor a directory.
TEST(Paths, EntryTests) {
  TempFolder folder;
  makeEntryKinds(folder);
  // Bound inside the folder so the entry checks meet a socket; it lives until the test ends.
  BoundSocket socket(folder.path("socket"));
  const struct {
    const char* name;
    bool isFile, isDirectory;
    int64_t size;
  } cases[] = {
      {"file", true, false, 5},          {"dir", false, true, -1},
      {"fileLink", true, false, 5},      {"dirLink", false, true, -1},
      {"danglingLink", false, false, 0}, {"missing", false, false, 0},
      {"fifo", false, false, 0},         {"socket", false, false, 0},
  };
  for (const auto& c : cases) {
    const std::string path = folder.path(c.name);
    // Links are followed: fileLink counts as a 5-byte file and dirLink as a directory, while
    // danglingLink and the missing name are neither.
    EXPECT_EQ(Files::isFile(path), c.isFile) << c.name;
    EXPECT_EQ(Files::isDirectory(path), c.isDirectory) << c.name;
    EXPECT_EQ(Files::isFile(Utils::fromUTF8(path)), c.isFile) << c.name;
    EXPECT_EQ(Files::isDirectory(Utils::fromUTF8(path)), c.isDirectory) << c.name;
    // Folders carry -1 in the table and skip the size check; the dangling link, missing name, fifo
    // and socket all expect size 0.
    if (c.size >= 0) {
      EXPECT_EQ(Files::getFileSize(path), c.size) << c.name;
    }
  }
}

TEST(Paths, NonAsciiNamesReachTheFileSystem) {
  TempFolder folder;
  // The name is given as UTF-8 bytes; the size check and deletion go through the wide form, so
  // converting it must reach the same entry the narrow write made.
  const std::string path = folder.path("\xc3\xa9t\xc3\xa9.txt");
  writeWholeFile(path, "abc");
  EXPECT_TRUE(Files::isFile(path));
  EXPECT_EQ(Files::getFileSize(Utils::fromUTF8(path)), 3);
  EXPECT_TRUE(Files::deleteFile(Utils::fromUTF8(path)));
  EXPECT_FALSE(Files::isFile(path));
}

TEST(Paths, CreateDirectories) {
  TempFolder folder;
  // createDirectory makes one level only: it fails when the parent is missing and when the folder
  // already exists.
  EXPECT_FALSE(Files::createDirectory(folder.path("p/q")));  // no parents
  EXPECT_TRUE(Files::createDirectory(folder.path("p")));
  EXPECT_FALSE(Files::createDirectory(folder.path("p")));

  // Doubled slashes, a backslash and a trailing slash are accepted, and the result is the folder
  // x/y/z, as the check below shows.
  const std::string deep = folder.path("x//y\\z/");
  EXPECT_TRUE(Files::createDirectories(deep));
  EXPECT_TRUE(Files::isDirectory(folder.path("x/y/z")));
  writeWholeFile(folder.path("x/y/z/keep"), "k");
  // Folders that already exist count as success and their contents are left alone, so keep still
  // reads k.
  EXPECT_TRUE(Files::createDirectories(Utils::fromUTF8(folder.path("x/y/z"))));
  EXPECT_EQ(readWholeFile(folder.path("x/y/z/keep")), "k");
  // An empty path also returns true.
  EXPECT_TRUE(Files::createDirectories(std::string()));

  writeWholeFile(folder.path("f"), "");
  // A file in the way makes the call fail, and the file stays a file.
  EXPECT_FALSE(Files::createDirectories(folder.path("f/y")));
  EXPECT_TRUE(Files::isFile(folder.path("f")));
}

TEST(Paths, DeleteAndRemoveFile) {
  TempFolder folder;
  // deleteFile and removeFile are overloaded, so each is cast to pick the narrow form; both must
  // succeed once and then fail when nothing is left to remove.
  for (auto remove : {static_cast<bool (*)(const std::string&)>(Files::deleteFile),
                      static_cast<bool (*)(const std::string&)>(Files::removeFile)}) {
    writeWholeFile(folder.path("f"), "");
    EXPECT_TRUE(remove(folder.path("f")));
    EXPECT_FALSE(Files::isFile(folder.path("f")));
    EXPECT_FALSE(remove(folder.path("f")));
  }
  ASSERT_EQ(mkdir(folder.path("d").c_str(), 0777), 0);
  // deleteFile does not remove a folder.
  EXPECT_FALSE(Files::deleteFile(folder.path("d")));
}

TEST(Paths, TempFileNameReplacesThePercent) {
  // For rep%.html the result is /tmp/rep, then digits, then .html, so the digits are the text from
  // offset 8 up to the last 5 characters.
  const std::string name = Files::getTempFileName("rep%.html");
  ASSERT_GT(name.size(), std::string("/tmp/rep.html").size());
  EXPECT_EQ(name.compare(0, 8, "/tmp/rep"), 0) << name;
  EXPECT_EQ(name.substr(name.size() - 5), ".html") << name;
  // size minus 13 is the length without the 8 bytes of /tmp/rep and the 5 of .html.
  const std::string digits = name.substr(8, name.size() - 13);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
  // Only a name is produced; no file is made with it.
  EXPECT_FALSE(Files::isFile(name));
  // Without a % the result is empty, in both forms.
  EXPECT_EQ(Files::getTempFileName("plain.html"), "");
  EXPECT_EQ(Files::getTempFileName(std::wstring(L"x")), L"");
  const std::wstring wide = Files::getTempFileName(std::wstring(L"\u00e9%%"));
  EXPECT_EQ(wide.compare(0, 6, L"/tmp/\u00e9"), 0);
  EXPECT_EQ(wide.back(), L'%');  // only the first '%' is replaced
}

// Two processes that start from the same state must not be handed the same
// name.
TEST(Paths, TempFileNamesDifferBetweenFreshProcesses) {
  // The set keeps distinct names only, so two children handed the same name leave a size of 1.
  std::set<std::string> names;
  for (int child = 0; child < 2; ++child) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Both children start from the same parent state; the child writes its name into the pipe and
    // leaves with _exit, so atexit handlers and stdio buffers copied from the parent do not run a
    // second time.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string name = Files::getTempFileName("qiv%");
      const ssize_t written = write(fds[1], name.data(), name.size());
      _exit(written == static_cast<ssize_t>(name.size()) ? 0 : 1);
    }
    // The parent closes its write end first, so read sees end of file once the child exits instead
    // of waiting forever.
    close(fds[1]);
    std::string name;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) name.append(buffer, got);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 2u);
}

TEST(Paths, ValidFileNames) {
  // Rejected: empty names, names starting with a dot, names with a colon, a slash or an embedded
  // zero byte, and names of 1024 bytes or more; 1023 bytes is the longest accepted.
  const struct { std::string name; bool valid; } cases[] = {
      {"", false},
      {".hidden", false},
      {"a:b", false},
      {"a/b", false},
      {std::string("a\0b", 3), false},
      {"report.html", true},
      {std::string(1023, 'n'), true},
      {std::string(1024, 'n'), false},
  };
  for (const auto& c : cases) {
    // The size, not the name, is streamed so failure messages stay short for the long and
    // zero-containing cases.
    EXPECT_EQ(Files::isValidFileName(c.name), c.valid) << c.name.size();
    EXPECT_EQ(Files::isValidFileName(Utils::fromUTF8(c.name)), c.valid) << c.name.size();
  }
  // The wide form counts UTF-8 bytes: 511 two-byte characters and one more byte.
  EXPECT_TRUE(Files::isValidFileName(std::wstring(511, L'\u00e9') + L"a"));
  // 512 two-byte characters make 1024 bytes, one past the limit.
  EXPECT_FALSE(Files::isValidFileName(std::wstring(512, L'\u00e9')));
}

TEST(Paths, MountPointAtComponentBoundaries) {
  // A MountTable of the test's own returns a fixed list, so lookup is checked without reading the
  // machine's mounts.
  class Table : public Files::MountTable {
   public:
    std::vector<Devices::OSX::MacMountPoint> getMountPoints() const override {
      return {{"/dev/a", "/", "ext4"},
              {"/dev/b", "/data", "ext4"},
              {"/dev/c", "/data/inner", "ext4"},
              {"/dev/d", "/data", "vfat"}};
    }
  } table;
  // A mount point matches only at a whole part, so /data2/file and /data/innerx fall back to / and
  // /data; the longest matching mount wins, and a relative path matches none and gives an empty
  // string.
  const struct { const char* path; const char* mountPoint; } cases[] = {
      {"/", "/"},
      {"/data", "/data"},
      {"/data/file", "/data"},
      {"/data2/file", "/"},
      {"/data/inner/x", "/data/inner"},
      {"/data/innerx", "/data"},
      {"data/file", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Files::getMountPoint(c.path, table), c.mountPoint) << c.path;
}

// Results are relative to the given root and come level by level, a before d/b before d/e/c,
// appended after what the list already holds.
TEST(Paths, FindFilesBreadthFirstAndRelative) {
  TempFolder folder;
  const std::string root = folder.path("root");
  ASSERT_TRUE(Files::createDirectories(root + "/d/e"));
  writeWholeFile(root + "/a", "");
  writeWholeFile(root + "/d/b", "");
  writeWholeFile(root + "/d/e/c", "");
  // One or two trailing slashes on the root must not change the relative names.
  for (const std::string& given : {root, root + "/", root + "//"}) {
    std::list<std::string> files{"kept"};
    Files::findFiles(given, files);
    EXPECT_EQ(files, (std::list<std::string>{"kept", "a", "d/b", "d/e/c"})) << given;
  }
}

TEST(Paths, FindFilesListsLinksWithoutFollowingThem) {
  TempFolder folder;
  ASSERT_TRUE(Files::createDirectories(folder.path("target/sub")));
  writeWholeFile(folder.path("target/sub/x"), "");
  ASSERT_TRUE(Files::createDirectory(folder.path("root")));
  // The link leads to a folder with contents, yet only link itself is listed, so findFiles neither
  // descends through it nor reports what it reaches.
  ASSERT_EQ(symlink("../target", folder.path("root/link").c_str()), 0);
  std::list<std::string> files;
  Files::findFiles(folder.path("root"), files);
  EXPECT_EQ(files, std::list<std::string>{"link"});
}

// A name that is not UTF-8 (a folder written under Latin-1) names that
// entry and no other: never the part before its first odd byte, which may
// be another file.
TEST(Paths, NamesThatAreNotUTF8AreUsedByteForByte) {
  TempFolder folder;
  // The last byte cannot stand alone in UTF-8, and a file named by the bytes before it is made
  // too, so a conversion that stopped at that byte would land on CAF.
  const std::string latin1 = folder.path("CAF\xC9");
  writeWholeFile(folder.path("CAF"), "other");
  ASSERT_TRUE(Files::createDirectories(latin1 + "/sub"));
  writeWholeFile(latin1 + "/f\xE9", "12345");
  EXPECT_TRUE(Files::isDirectory(latin1));
  EXPECT_TRUE(Files::isDirectory(latin1 + "/sub"));
  EXPECT_TRUE(Files::isFile(latin1 + "/f\xE9"));
  EXPECT_EQ(Files::getFileSize(latin1 + "/f\xE9"), 5);
  // Listing returns each name's raw bytes.
  EXPECT_EQ(listNames(latin1), (std::vector<std::string>{".", "..", "f\xE9", "sub"}));
  // A listing goes on past a name that starts with such a byte.
  writeWholeFile(latin1 + "/\xE9t\xE9", "");
  EXPECT_EQ(listNames(latin1), (std::vector<std::string>{".", "..", "f\xE9", "sub", "\xE9t\xE9"}));
  for (Files::DirectoryIterator it(latin1); !it.atEnd(); it.next()) {
    if (it.getName() != "\xE9t\xE9") continue;
    // The wide name puts U+FFFD in place of each byte that is not UTF-8, while getName keeps the
    // bytes.
    EXPECT_EQ(it.getWideName(), L"\uFFFDt\uFFFD");
  }

  EXPECT_TRUE(Files::deleteFile(latin1 + "/f\xE9"));
  EXPECT_FALSE(Files::isFile(latin1 + "/f\xE9"));
  writeWholeFile(folder.path("keep\xE9"), "");
  EXPECT_TRUE(Files::deleteFile(folder.path("keep\xE9")));
  writeWholeFile(folder.path("keep"), "");
  // With keep plus the odd byte gone, deleting it again fails even though keep exists, so the byte
  // is not dropped from the path.
  EXPECT_FALSE(Files::deleteFile(folder.path("keep\xE9")));
  EXPECT_TRUE(Files::isFile(folder.path("keep")));
  // The file sharing the prefix of the odd folder name is untouched by everything above.
  EXPECT_EQ(readWholeFile(folder.path("CAF")), "other");
}

// An empty folder still yields . and .., both reported as directories.
TEST(DirectoryIterator, EmptyAndMissingDirectories) {
  TempFolder folder;
  Files::DirectoryIterator empty(folder.path());
  std::set<std::string> seen;
  for (; !empty.atEnd(); empty.next()) {
    EXPECT_TRUE(empty.isDirectory()) << empty.getName();
    EXPECT_FALSE(empty.isFile()) << empty.getName();
    seen.insert(empty.getName());
  }
  EXPECT_EQ(seen, (std::set<std::string>{".", ".."}));
  empty.next();  // nothing happens once ended
  EXPECT_TRUE(empty.atEnd());
  // Once ended, the entry checks report false.
  EXPECT_FALSE(empty.isDirectory());

  // A folder that cannot be opened starts at the end, with an empty name.
  Files::DirectoryIterator missing(folder.path("missing"));
  EXPECT_TRUE(missing.atEnd());
  EXPECT_EQ(missing.getName(), "");
}

TEST(DirectoryIterator, DirectoryAndPathOfEntries) {
  TempFolder folder;
  ASSERT_TRUE(Files::createDirectory(folder.path("lng")));
  writeWholeFile(folder.path("lng/\xc3\xa9"), "");
  for (const std::string& given : {folder.path("lng"), folder.path("lng/")}) {
    Files::DirectoryIterator it(given);
    // The directory ends in a slash whether or not the given path had one, and getPath joins it
    // with the entry name.
    EXPECT_EQ(it.getDirectory(), folder.path("lng/"));
    EXPECT_EQ(it.getWideDirectory(), Utils::fromUTF8(folder.path("lng/")));
    while (!it.atEnd() && it.getName() != "\xc3\xa9") it.next();
    ASSERT_FALSE(it.atEnd()) << given;
    EXPECT_EQ(it.getWideName(), L"\u00e9");
    EXPECT_EQ(it.getPath(), folder.path("lng/\xc3\xa9"));
  }
  // The wide constructor gives the same narrow directory, trailing slash included.
  Files::DirectoryIterator wide(Utils::fromUTF8(folder.path("lng")));
  EXPECT_EQ(wide.getDirectory(), folder.path("lng/"));
}

// Links show as files whatever they point to; sockets and pipes as neither.
TEST(DirectoryIterator, EntryFlags) {
  TempFolder folder;
  makeEntryKinds(folder);
  BoundSocket socket(folder.path("socket"));
  // Unlike Files::isFile and isDirectory in EntryTests, the iterator reports dirLink as a file
  // rather than a directory, and danglingLink as a file too.
  const struct { const char* name; bool isFile, isDirectory; } expected[] = {
      {"file", true, false},         {"dir", false, true},   {"fileLink", true, false},
      {"dirLink", true, false},      {"fifo", false, false}, {"socket", false, false},
      {"danglingLink", true, false},
  };
  std::set<std::string> seen;
  for (Files::DirectoryIterator it(folder.path()); !it.atEnd(); it.next()) {
    seen.insert(it.getName());
    for (const auto& e : expected) {
      if (it.getName() != e.name) continue;
      EXPECT_EQ(it.isFile(), e.isFile) << e.name;
      EXPECT_EQ(it.isDirectory(), e.isDirectory) << e.name;
    }
  }
  // Each name must be listed exactly once, so an entry the loop never met fails here instead of
  // passing unseen.
  for (const auto& e : expected) EXPECT_EQ(seen.count(e.name), 1u) << e.name;
}

// An entry whose status cannot be read (here: its full path is longer than
// the system accepts) is passed over; the entries after it still come.
TEST(DirectoryIterator, SkipsAnEntryItCannotExamine) {
  TempFolder folder;
  std::string deep = folder.path();
  // Long enough that a 250-byte name no longer fits in a path, short enough
  // that a one-byte name does.
  while (deep.size() < 3900) {
    // Each step adds a slash and up to 200 bytes, so the deepest path ends 3900 or 3901 bytes
    // long: a 250-byte name then pushes the full path past the common 4096-byte limit, while a
    // one-byte name stays under it.
    deep += "/" + std::string(std::min<size_t>(200, 3900 - deep.size()), 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
  }
  // Files are made and later removed through this descriptor with openat and unlinkat, because the
  // long names cannot be reached by a full path.
  const int dirFd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirFd, 0);
  std::set<std::string> expected{".", ".."};
  std::vector<std::string> longNames;
  for (char c = 'a'; c <= 'h'; ++c) {
    const std::string shortName(1, c), longName(250, c);
    for (const std::string& name : {longName, shortName}) {
      const int fd = openat(dirFd, name.c_str(), O_CREAT | O_WRONLY, 0666);
      ASSERT_GE(fd, 0) << name.size();
      close(fd);
    }
    expected.insert(shortName);
    longNames.push_back(longName);
  }
  const std::vector<std::string> names = listNames(deep);
  // Only the short names and . and .. are expected: the long entries cannot be examined and are
  // left out, while the listing goes on to the short ones.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  // The long names are beyond what path-based removal can reach.
  for (const auto& name : longNames) unlinkat(dirFd, name.c_str(), 0);
  close(dirFd);
}
