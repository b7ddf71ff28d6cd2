#include "FileLocation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "../src/FileTestSupport.h"

namespace {

std::string deviceNumber(dev_t number) {
  return std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

}  // namespace

// Regular files stand in for devices: only the file itself, under any of
// its names, is held by one.
TEST(FileLocation, AStandInHoldsOnlyItself) {
  TempFolder folder;
  const std::string device = folder.path("disk");
  const std::string partition = folder.path("disk1");
  writeWholeFile(device, "d");
  writeWholeFile(partition, "p");
  writeWholeFile(folder.path("other"), "o");
  ASSERT_EQ(link(partition.c_str(), folder.path("alias").c_str()), 0);
  const struct {
    std::string file;
    std::string holder;
  } cases[] = {
      {device, device},
      {folder.path("alias"), partition},
      {folder.path("./disk1"), partition},
      {folder.path("other"), ""},
      {folder.path("new"), ""},
      {folder.path("missing/new"), ""},
  };
  for (const auto& c : cases) {
    const Files::HeldFolder held = Files::HeldFolder::folderOf(c.file);
    EXPECT_EQ(Platform::findDeviceHolding(held, held.getName(), {device, "", partition}, folder.path("none")),
              c.holder)
        << c.file;
  }
}

// Device nodes that are only examined, never opened: one numbered like the
// test folder's file system holds the files in it, and one numbered like the
// source that the mount table lists for that file system does too.
TEST(FileLocation, TheFileSystemsDeviceHoldsTheFile) {
  TempFolder folder;
  struct stat status;
  ASSERT_EQ(stat(folder.path().c_str(), &status), 0);
  const dev_t own = status.st_dev;
  const dev_t other = makedev(major(own) + 1, minor(own) + 7);
  // The nodes stand in the test's device folder, a source of a mount
  // elsewhere too, which a link in the device folder leads to.
  const std::string devices = folder.path("dev");
  std::filesystem::create_directories(devices);
  std::filesystem::create_directories(folder.path("elsewhere"));
  std::filesystem::create_directory_symlink(folder.path("elsewhere"), devices + "/out");
  const std::string ownNode = devices + "/own";
  const std::string otherNode = devices + "/other";
  const std::string sourceNode = devices + "/source";
  if (mknod(ownNode.c_str(), S_IFBLK | 0600, own) != 0 ||
      mknod(otherNode.c_str(), S_IFBLK | 0600, other) != 0 ||
      mknod(sourceNode.c_str(), S_IFBLK | 0600, other) != 0 ||
      mknod(folder.path("elsewhere/source").c_str(), S_IFBLK | 0600, other) != 0) {
    GTEST_SKIP() << "cannot make device nodes";
  }
  const std::string table = folder.path("table");
  writeWholeFile(table, "");
  const std::string file = folder.path("image");
  writeWholeFile(file, "");
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> devices;
    std::string tableText;
    std::string holder;
  } cases[] = {
      {"its file system", file, {otherNode, ownNode}, "", ownNode},
      {"a file not made yet", folder.path("new"), {ownNode}, "", ownNode},
      {"another device", file, {otherNode}, "", ""},
      {"the node of the device", sourceNode, {otherNode}, "", otherNode},
      {"the mounted source",
       file,
       {otherNode},
       "40 1 " + deviceNumber(own) + " / /m rw - fuse " + sourceNode + " rw\n",
       otherNode},
      // The source text is the mounter's to choose: a path that leaves the
      // device folder, by itself or through a link, is not followed.
      {"a source outside the device folder",
       file,
       {otherNode},
       "40 1 " + deviceNumber(own) + " / /m rw - fuse " + folder.path("elsewhere/source") + " rw\n",
       ""},
      {"a source through a link out of the device folder",
       file,
       {otherNode},
       "40 1 " + deviceNumber(own) + " / /m rw - fuse " + devices + "/out/source rw\n",
       ""},
  };
  for (const auto& c : cases) {
    writeWholeFile(table, c.tableText);
    const Files::HeldFolder held = Files::HeldFolder::folderOf(c.file);
    EXPECT_EQ(Platform::findDeviceHolding(held, held.getName(), c.devices, table, devices), c.holder) << c.what;
  }
}

// A folder that keeps case (the test's own; one that folds it is a FUSE
// volume's, among the root tests) takes a name in other case for another
// name: with a file under each spelling, or only the one asked about, or
// none; a name without letters has no other case. A hard link under the
// name in other case, which any user can make in a shared folder, is the
// same file under two names, not one name: asked by either spelling.
TEST(FileLocation, AFolderThatKeepsCaseDoesNotFoldIt) {
  TempFolder folder;
  writeWholeFile(folder.path("Disk.img"), "a");
  writeWholeFile(folder.path("both"), "b");
  writeWholeFile(folder.path("BOTH"), "c");
  writeWholeFile(folder.path("1234.img"), "d");
  writeWholeFile(folder.path("Linked.img"), "e");
  ASSERT_EQ(link(folder.path("Linked.img").c_str(), folder.path("lINKED.IMG").c_str()), 0);
  for (const char* name : {"Disk.img", "both", "missing", "1234.img", "Linked.img", "lINKED.IMG"}) {
    EXPECT_FALSE(Platform::foldsCase(Files::HeldFolder::folderOf(folder.path(name)))) << name;
  }
}
