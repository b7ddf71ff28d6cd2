#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DiskTool.h"
#include "EngineTestSupport.h"
#include "OperationBackupRestore.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"
#include "RepairTestSupport.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

const uint64_t kBlock = 512;

// The words of a text separated by blanks.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// A backup of the device, or a restore onto it, with the image file given.
OperationBackupRestore* imageOperation(bool restore, const std::string& device, const std::string& image) {
  OperationBackupRestore* operation;
  if (restore) {
    operation = new OperationRestore(device);
  } else {
    operation = new OperationBackup(device);
  }
  operation->setFileName(image);
  return operation;
}

// How many of this process's descriptors, of any kind (O_PATH too), are
// open on the file.
int heldOn(const struct stat& file) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat status;
    if (stat(entry.path().c_str(), &status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino)
      ++count;
  }
  return count;
}

}  // namespace

// Chunks of 1024 blocks and a short last one; the backup empties an image
// that was there, which the user agreed to replace, and a restore of it
// onto another device reproduces every byte.
TEST(BackupRestore, RoundTripInChunks) {
  const struct {
    uint64_t blocks;
    std::vector<uint64_t> sectors;  // currentSector after each backup tick
  } cases[] = {
      {2500, {1024, 2048, 2500}},
      {2048, {1024, 2048}},
      {1, {1}},
      {0, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks);
    DeviceFixture devices;
    devices.addVolume("v", c.blocks);
    devices.addVolume("w", c.blocks);
    const std::string content = randomBytes(c.blocks * kBlock, 7);
    writeWholeFile(devices.path("v"), content);
    const std::string image = devices.path("image");
    writeWholeFile(image, std::string(c.blocks * kBlock + 1000, 'x'));

    OperationBackup backup("id:v");
    backup.setFileName(image);
    agreeToReplace(backup);
    ASSERT_TRUE(prepareRunning(backup, devices.findDevice("id:v")));
    std::vector<uint64_t> sectors;
    {
      Descriptor fd(devices.path("v"), O_RDONLY);
      for (const OperationStatus& status : tickToEnd(backup, fd.get())) {
        sectors.push_back(status.currentSector);
        EXPECT_EQ(status.result, resOK);
        EXPECT_EQ(status.ioByteCount, status.currentSector * kBlock);
      }
    }
    backup.finalize();
    EXPECT_EQ(sectors, c.sectors);
    EXPECT_EQ(backup.getStatus().progress, c.blocks == 0 ? 0.0f : 1.0f);
    EXPECT_TRUE(readWholeFile(image) == content);

    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    OperationRestore* restore = new OperationRestore("id:w");
    restore->setFileName(image);
    const OperationStatus restored = runThroughManager(restore, disk, raw);
    EXPECT_EQ(restored.state, Completed);
    EXPECT_EQ(restored.result, resOK);
    EXPECT_EQ(restored.currentSector, c.blocks);
    EXPECT_TRUE(readWholeFile(devices.path("w")) == content);
  }
}

// The wrong image never reaches the device: it is not even opened.
TEST(BackupRestore, RestoreRefusesAnImageOfAnotherSize) {
  // A missing image is the image file's failure; one of another size is
  // the device's, which cannot take it.
  const struct {
    const char* what;
    int64_t sizeDifference;
    bool exists;
    EResultCode result;
    bool imageFileFailed;
  } cases[] = {
      {"one byte short", -1, true, resEndOfFile, false},
      {"one byte long", 1, true, resOutOfSpace, false},
      {"missing", 0, false, resNotFound, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v", 40);
    const std::string content = randomBytes(40 * kBlock, 3);
    writeWholeFile(devices.path("v"), content);
    const std::string image = devices.path("image");
    if (c.exists) writeWholeFile(image, std::string(40 * kBlock + c.sizeDifference, 'i'));
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    OperationRestore* restore = new OperationRestore("id:v");
    restore->setFileName(image);
    const OperationStatus status = runThroughManager(restore, disk, raw);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(status.imageFileFailed, c.imageFileFailed);
    EXPECT_TRUE(raw.getCalls().empty());
    EXPECT_TRUE(readWholeFile(devices.path("v")) == content);
  }
}

// An image that is the device, or one of its partitions, would be
// overwritten by the restore or emptied by the backup's create: refused
// before the file is touched.
TEST(BackupRestore, AnImageOnTheDeviceIsRefused) {
  const struct {
    const char* what;
    EOperationType type;
    const char* device;
    const char* image;
  } cases[] = {
      {"restore from the volume itself", RepairRestore, "v", "v"},
      {"backup onto the volume itself", RepairBackup, "v", "v"},
      {"backup of a disk onto its partition", RepairBackup, "d", "d1"},
      {"restore of a disk from a link to its partition", RepairRestore, "d", "link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v", 8);
    devices.addDisk("d", 2);
    for (const char* name : {"v", "d", "d1", "d2"}) {
      writeWholeFile(devices.path(name), randomBytes(readWholeFile(devices.path(name)).size(), 5));
    }
    ASSERT_EQ(link(devices.path("d2").c_str(), devices.path("link").c_str()), 0);
    const std::string before = readWholeFile(devices.path(c.image));
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    const OperationStatus status = runThroughManager(
        imageOperation(c.type != RepairBackup, std::string("id:") + c.device, devices.path(c.image)), disk, raw);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resInvalidParameter);
    EXPECT_TRUE(status.imageFileFailed);
    EXPECT_TRUE(raw.getCalls().empty());
    EXPECT_TRUE(readWholeFile(devices.path(c.image)) == before);
  }
}

// A full disk under the image, found when the last chunk is written out or
// already at a chunk's write, fails the backup instead of leaving a short
// image behind a completed run.
TEST(BackupRestore, AFullImageStorageFailsTheBackup) {
  const struct {
    const char* what;
    uint64_t blocks;
    uint64_t sector;
  } cases[] = {
      {"at the final flush", 3, 3},
      {"at a chunk", 2500, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v", c.blocks);
    const std::string image = devices.path("image");
    writeWholeFile(image, "the previous image");
    const pid_t child = fork();
    if (child == 0) {
      // A storage that takes 1000 bytes: the file size limit is
      // process-wide, so only a child of its own has it.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {1000, 1000};
      setrlimit(RLIMIT_FSIZE, &limit);
      Platform::RecordingDiskTool disk;
      Platform::RecordingRawDevices raw;
      OperationBackup* backup = new OperationBackup("id:v");
      backup->setFileName(image);
      const OperationStatus status = runThroughManager(backup, disk, raw);
      // The file size limit answers EFBIG, which names no cause of its own;
      // the failure is the image file's.
      _exit(status.state == Failed && status.result == resUnhandledOSError &&
                    status.imageFileFailed && status.currentSector == c.sector
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The failed backup took nothing from the one before.
    EXPECT_EQ(readWholeFile(image), "the previous image");
    EXPECT_EQ(folderEntries(devices.path("")), (std::vector<std::string>{"image", "v"}));
  }
}

// An image path names a regular file or nothing: the program may run as
// root, and a link or a device node in a folder anyone can write to must
// not redirect a backup or feed a restore.
TEST(BackupRestore, ImagePathsThatAreNotRegularFilesAreRefused) {
  DeviceFixture devices;
  devices.addVolume("v", 8);
  writeWholeFile(devices.path("v"), std::string(8 * kBlock, 'v'));
  const std::string target = devices.path("target");
  writeWholeFile(target, std::string(8 * kBlock, 't'));
  ASSERT_EQ(symlink(target.c_str(), devices.path("link").c_str()), 0);
  ASSERT_EQ(mkdir(devices.path("folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(devices.path("pipe").c_str(), 0600), 0);
  for (const bool restore : {false, true}) {
    for (const std::string& path :
         {devices.path("link"), std::string("/dev/null"), devices.path("folder"), devices.path("pipe")}) {
      SCOPED_TRACE(path + (restore ? " restore" : " backup"));
      Platform::RecordingDiskTool disk;
      Platform::RecordingRawDevices raw;
      const OperationStatus status = runThroughManager(imageOperation(restore, "id:v", path), disk, raw);
      EXPECT_EQ(status.state, Failed);
      EXPECT_EQ(status.result, resInvalidParameter);
      EXPECT_TRUE(status.imageFileFailed);
      EXPECT_TRUE(raw.getCalls().empty());
    }
  }
  EXPECT_TRUE(readWholeFile(target) == std::string(8 * kBlock, 't'));
  EXPECT_TRUE(readWholeFile(devices.path("v")) == std::string(8 * kBlock, 'v'));
  struct stat status;
  ASSERT_EQ(lstat(devices.path("link").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// A backup into a folder that is not there fails before the device is even
// opened, and makes no folder: a typo must not make a chain of folders, as
// root, wherever it leads.
TEST(BackupRestore, ABackupIntoAMissingFolderFailsAndMakesNoFolder) {
  DeviceFixture devices;
  devices.addVolume("v", 8);
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  OperationBackup* backup = new OperationBackup("id:v");
  backup->setFileName(devices.path("missing/images/v.img"));
  const OperationStatus status = runThroughManager(backup, disk, raw);
  EXPECT_EQ(status.state, Failed);
  EXPECT_EQ(status.result, resNotFound);
  EXPECT_TRUE(status.imageFileFailed);
  EXPECT_TRUE(raw.getCalls().empty());
  EXPECT_EQ(folderEntries(devices.path("")), (std::vector<std::string>{"v"}));
}

// In a folder like /tmp another user's file is never replaced by an image.
TEST(BackupRestore, ABackupOverAnotherUsersFileInASharedStickyFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  DeviceFixture devices;
  devices.addVolume("v", 8);
  writeWholeFile(devices.path("v"), std::string(8 * kBlock, 'v'));
  TempFolder folder;
  const std::string image = makeSharedFolder(folder, "shared") + "/v.img";
  ASSERT_EQ(asOtherUser([&] {
              writeWholeFile(image, "theirs");
              return 0;
            }),
            0);
  // Refused when chosen already, before anything is queued; a restore only
  // reads it.
  using C = OperationBackupRestore;
  EXPECT_EQ(C::checkImageFile(image, false, nullptr), C::icNotReplaceable);
  EXPECT_EQ(C::checkImageFile(image, true, nullptr), C::icOK);
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  OperationBackup* backup = new OperationBackup("id:v");
  backup->setFileName(image);
  const OperationStatus status = runThroughManager(backup, disk, raw);
  EXPECT_EQ(status.state, Failed);
  EXPECT_NE(status.result, resOK);
  EXPECT_TRUE(raw.getCalls().empty());
  EXPECT_EQ(readWholeFile(image), "theirs");
  EXPECT_EQ(folderEntries(folder.path("shared")), (std::vector<std::string>{"v.img"}));
}

// What is mounted read-write may change while the backup reads it, whatever
// the list showed: the tool is asked before the first chunk and after the
// last, and the status names each such volume once. A volume mounted
// read-only cannot change.
TEST(BackupRestore, ABackupNamesTheVolumesMountedReadWriteWhileItRead) {
  // Mounted read-write from the given look of the tool on.
  class MountedFrom : public Platform::RecordingDiskTool {
   public:
    MountedFrom(const std::string& path, int look) : FPath(path), FLook(look) {}
    bool isMountedReadWrite(const std::string& devicePath) override {
      if (devicePath != FPath) return RecordingDiskTool::isMountedReadWrite(devicePath);
      return ++FLooks >= FLook;
    }

   private:
    std::string FPath;
    int FLook;
    int FLooks = 0;
  };
  const struct {
    const char* what;
    const char* device;
    const char* readWrite;  // mounted read-write from the first look
    const char* readOnly;
    const char* later;      // mounted read-write from the second look
    const char* expected;
  } cases[] = {
      {"a volume", "v", "v", "", "", "v"},
      {"a volume mounted read-only", "v", "", "v", "", ""},
      {"a partition of the disk", "d", "d2", "d1", "", "d2"},
      {"a partition mounted during the backup", "d", "", "", "d1", "d1"},
      {"two partitions, each once", "d", "d2", "", "d1", "d2 d1"},
      {"nothing mounted", "d", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v", 2500);
    devices.addDisk("d", 2);
    MountedFrom disk(*c.later ? devices.path(c.later) : std::string(), 2);
    if (*c.readWrite) disk.setMounted(devices.path(c.readWrite));
    if (*c.readOnly) disk.setMounted(devices.path(c.readOnly), true);
    Platform::RecordingRawDevices raw;
    OperationBackup* backup = new OperationBackup(std::string("id:") + c.device);
    backup->setFileName(devices.path("image"));
    const OperationStatus status = runThroughManager(backup, disk, raw);
    EXPECT_EQ(status.state, Completed);
    std::string expected;
    for (const std::string& name : splitWords(c.expected)) {
      expected += (expected.empty() ? "" : ", ") + devices.path(name);
    }
    EXPECT_EQ(status.mountedReadWrite, expected);
    for (const std::string& call : disk.getCalls()) {
      EXPECT_NE(call.compare(0, 8, "unmount "), 0) << "nothing is taken off for a backup";
    }
  }
}

// The folders that Start's question and the backup's page name for the
// volumes mounted read-write show their control characters marked, as
// every text that names a volume's folder: a line feed in one would break
// the question's line.
TEST(BackupRestore, TheFoldersMountedReadWriteAreNamedWithTheirControlCharactersMarked) {
  OperationBackupRestore::MountedReadWrite found;
  found.here = {"/media/u/h\nl", "/media/u/\x1B[2J"};
  Translation::VariableSet vars;
  found.addVariables(vars);
  EXPECT_EQ(vars.get("MountedReadWrite"), "/media/u/h\xEF\xBF\xBDl, /media/u/\xEF\xBF\xBD[2J");
}

// A volume mounted read-write in another mount namespace only may change
// under the backup as one mounted here does: the status names it by its
// node, not by what that namespace's table says, with a process there. One
// mounted read-only there cannot change.
TEST(BackupRestore, ABackupNamesTheVolumesMountedReadWriteInAnotherNamespaceByTheirNodes) {
  const Platform::DeviceOpener sleeper(4242, "sleep", "", Platform::hkMountedElsewhere);
  const struct {
    const char* what;
    const char* device;
    const char* elsewhere;  // mounted read-write only in another namespace
    const char* elsewhereReadOnly;
    const char* here;       // mounted read-write here
    const char* expectedElsewhere;
    const char* expectedHere;
  } cases[] = {
      {"a volume", "v", "v", "", "", "v", ""},
      {"a volume mounted read-only there", "v", "", "v", "", "", ""},
      {"a partition there, another here", "d", "d1", "", "d2", "d1", "d2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v", 2500);
    devices.addDisk("d", 2);
    Platform::RecordingDiskTool disk;
    if (*c.elsewhere) disk.setMountedElsewhere(devices.path(c.elsewhere), sleeper);
    if (*c.elsewhereReadOnly) disk.setMountedElsewhere(devices.path(c.elsewhereReadOnly), sleeper, true);
    if (*c.here) disk.setMounted(devices.path(c.here));
    Platform::RecordingRawDevices raw;
    OperationBackup* backup = new OperationBackup(std::string("id:") + c.device);
    backup->setFileName(devices.path("image"));
    const OperationStatus status = runThroughManager(backup, disk, raw);
    EXPECT_EQ(status.state, Completed);
    const auto named = [&](const char* name) { return *name ? devices.path(name) : std::string(); };
    EXPECT_EQ(status.mountedReadWriteElsewhere, named(c.expectedElsewhere));
    EXPECT_EQ(status.mountedReadWrite, named(c.expectedHere));
    EXPECT_EQ(status.readWriteElsewhereProcess, *c.expectedElsewhere ? 4242 : 0);
    EXPECT_EQ(status.readWriteElsewhereName, *c.expectedElsewhere ? "sleep" : "");
  }
}

// The look at every mount namespace, before the backup reads and once it
// has read, takes as long as the machine has namespaces and mounts: the
// backup's status says it is checking while it looks, and only then.
TEST(BackupRestore, ABackupSaysItIsCheckingWhileItLooksAtEveryNamespace) {
  DeviceFixture devices;
  devices.addVolume("v", 2500);
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  OperationBackup* backup = new OperationBackup("id:v");
  backup->setFileName(devices.path("image"));
  std::vector<std::pair<bool, uint64_t>> seen;
  disk.onFindMountedElsewhere = [&] {
    const OperationStatus status = backup->getStatus();
    seen.emplace_back(status.checking, status.currentSector);
  };
  const OperationStatus status = runThroughManager(backup, disk, raw);
  EXPECT_EQ(status.state, Completed);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, uint64_t>>{{true, 0}, {true, 2500}}));
  EXPECT_FALSE(status.checking);
}

// Every spelling of one image file names one file: the folder its path
// leads to, as held, and the name in it. A backup onto the image a backup
// before it makes replaces it, however either path is spelled; another
// name, or another folder, does not.
TEST(BackupRestore, EverySpellingOfAnImageFileNamesOneFile) {
  TempFolder folder;
  const std::string images = folder.path("imgs");
  ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((images + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(images.c_str(), folder.path("linked").c_str()), 0);
  const std::string first = images + "/new2.img";
  const struct {
    std::string second;
    bool same;
  } cases[] = {
      {first, true},
      {images + "//new2.img", true},
      {images + "/./new2.img", true},
      {images + "/sub/../new2.img", true},
      {folder.path("linked") + "/new2.img", true},
      {folder.path("linked/./sub/..") + "//new2.img", true},
      {images + "/new3.img", false},
      {images + "/sub/new2.img", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    OperationBackupRestore::ImagesMade made;
    OperationBackup one("id:v"), two("id:v");
    one.setFileName(first);
    two.setFileName(c.second);
    EXPECT_FALSE(one.replacesFile(made)) << "nothing is there yet";
    EXPECT_EQ(two.replacesFile(made), c.same);
  }
  // Once the file is there, each backup onto it replaces it.
  writeWholeFile(first, "old");
  OperationBackupRestore::ImagesMade made;
  OperationBackup one("id:v");
  one.setFileName(folder.path("linked") + "//new2.img");
  EXPECT_TRUE(one.replacesFile(made));
  // A restore reads its image and makes none.
  OperationRestore restore("id:v");
  restore.setFileName(first);
  EXPECT_FALSE(restore.replacesFile(made));
}

// A backup's image on a file system mounted read-only, as the folder its
// path leads to is mounted (a read-only bind of a writable one too), is
// refused when chosen, new or there, is no file Start says it replaces,
// and is refused again before anything is touched when the backup starts,
// as the file system's refusal; a restore may read it.
TEST(BackupRestore, AnImageOnAReadOnlyFileSystemIsRefusedBeforeItIsTouched) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a read-only file system";
  const OwnMountNamespace own;
  if (!own.made()) GTEST_SKIP() << kNoOwnMountNamespace;
  DeviceFixture devices;
  devices.addVolume("v", 8);
  writeWholeFile(devices.path("v"), std::string(8 * kBlock, 'v'));
  TempFolder folder;
  const std::string tmpfs = folder.path("tmpfs"), writable = folder.path("writable"),
                    bound = folder.path("bound");
  for (const std::string& made : {tmpfs, writable, bound}) ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
  ASSERT_EQ(mount("medium", tmpfs.c_str(), "tmpfs", 0, "size=1m"), 0);
  writeWholeFile(tmpfs + "/old.img", std::string(8 * kBlock, 'o'));
  ASSERT_EQ(mount(nullptr, tmpfs.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  writeWholeFile(writable + "/old.img", std::string(8 * kBlock, 'o'));
  ASSERT_EQ(mount(writable.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(mount(nullptr, bound.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  struct Unmount {
    std::vector<std::string> points;
    ~Unmount() {
      for (const std::string& point : points) umount2(point.c_str(), MNT_DETACH);
    }
  } unmount{{tmpfs, bound}};
  using C = OperationBackupRestore;
  for (const std::string& image : {tmpfs + "/old.img", tmpfs + "/new.img", bound + "/old.img",
                                   bound + "/new.img"}) {
    SCOPED_TRACE(image);
    EXPECT_EQ(C::checkImageFile(image, false, devices.findDevice("id:v")), C::icReadOnly);
    // Nothing to ask at Start: it replaces nothing.
    C::ImagesMade made;
    OperationBackup asked("id:v");
    asked.setFileName(image);
    EXPECT_FALSE(asked.replacesFile(made));
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    const OperationStatus status = runThroughManager(imageOperation(false, "id:v", image), disk, raw);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resReadOnly);
    EXPECT_TRUE(status.imageFileFailed);
    EXPECT_TRUE(raw.getCalls().empty()) << "the device was not opened";
  }
  EXPECT_EQ(C::checkImageFile(tmpfs + "/old.img", true, devices.findDevice("id:v")), C::icOK);
  EXPECT_EQ(folderEntries(tmpfs), std::vector<std::string>{"old.img"});
  EXPECT_EQ(folderEntries(writable), std::vector<std::string>{"old.img"});
  // The folder the bind shows is writable where it is: there it serves.
  EXPECT_EQ(C::checkImageFile(writable + "/new.img", false, devices.findDevice("id:v")), C::icOK);
}

// The disk tool of a run that, when the backup first asks it about the
// device's mounts (its image made beside the name, no chunk read yet),
// does what a user or another program might meanwhile.
class MeanwhileDiskTool : public Platform::RecordingDiskTool {
 public:
  explicit MeanwhileDiskTool(std::function<void()> meanwhile) : FMeanwhile(std::move(meanwhile)) {}
  bool isMountedReadWrite(const std::string& devicePath) override {
    if (FMeanwhile) std::exchange(FMeanwhile, nullptr)();
    return RecordingDiskTool::isMountedReadWrite(devicePath);
  }

 private:
  std::function<void()> FMeanwhile;
};

// A backup's new image takes its name only from the very file Start asked
// about and the user agreed to replace (the file there then, or the image
// a backup before it made), or where nothing holds the name. Whatever else
// holds it when the image is complete (a file made meanwhile, by anyone,
// or another name the file system takes for the same one, as FAT does with
// names that differ in case) stays byte for byte, and the backup fails as
// the image file's failure: the name is taken. The new image goes.
TEST(BackupRestore, ANewImageReplacesOnlyTheFileTheUserAgreedTo) {
  const struct {
    const char* what;
    const char* atStart;    // the file under the name when Start asked, "" for none
    bool agreed;            // the user agreed to replace what Start found
    const char* meanwhile;  // the file put under the name during the backup, "" for none
    bool link;              // put there as a link to the file agreed to, moved aside
    bool replaced;
  } cases[] = {
      {"nothing there", "", false, "", false, true},
      {"a file made meanwhile", "", false, "planted", false, false},
      {"the file agreed to", "old", true, "", false, true},
      {"the file agreed to, swapped for another meanwhile", "old", true, "planted", false, false},
      {"the file agreed to, moved aside for a link to it", "old", true, "", true, false},
      {"a file Start did not ask about", "old", false, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v", 8);
    const std::string content = randomBytes(8 * kBlock, 5);
    writeWholeFile(devices.path("v"), content);
    TempFolder folder;
    const std::string image = folder.path("disk.img");
    if (*c.atStart) writeWholeFile(image, c.atStart);
    auto* backup = new OperationBackup("id:v");
    backup->setFileName(image);
    if (c.agreed) agreeToReplace(*backup);
    // Another file under the name, never the one agreed to: made anew and
    // renamed over it.
    MeanwhileDiskTool disk([&] {
      if (c.link) {
        ASSERT_EQ(rename(image.c_str(), folder.path("aside").c_str()), 0);
        ASSERT_EQ(symlink(folder.path("aside").c_str(), image.c_str()), 0);
        return;
      }
      if (!*c.meanwhile) return;
      writeWholeFile(folder.path("other"), c.meanwhile);
      ASSERT_EQ(rename(folder.path("other").c_str(), image.c_str()), 0);
    });
    Platform::RecordingRawDevices raw;
    const OperationStatus status = runThroughManager(backup, disk, raw);
    if (c.link) {
      EXPECT_EQ(status.state, Failed);
      EXPECT_EQ(status.result, resAlreadyExists);
      EXPECT_TRUE(std::filesystem::is_symlink(image));
      EXPECT_EQ(readWholeFile(folder.path("aside")), c.atStart);
      EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"aside", "disk.img"}));
      continue;
    }
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"disk.img"});
    if (c.replaced) {
      EXPECT_EQ(status.state, Completed);
      EXPECT_TRUE(readWholeFile(image) == content);
      continue;
    }
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resAlreadyExists);
    EXPECT_TRUE(status.imageFileFailed);
    EXPECT_EQ(readWholeFile(image), *c.meanwhile ? c.meanwhile : c.atStart);
  }
}

// What a backup may replace is held from the moment Start asks about it,
// so that it is known for as long as it exists, and let go as soon as it is
// no longer asked about: a file held keeps its volume busy, and the user
// could not take out the stick the image went to. The file agreed to, and
// the image a backup before it in the run made, go once the backup has put
// its image in place; what a backup that never ran was asked about, at the
// end of its run.
TEST(BackupRestore, WhatABackupMayReplaceIsHeldFromStartUntilItsImageIsInPlaceOrItsRunEnds) {
  DeviceFixture devices;
  devices.addVolume("v", 8);
  TempFolder folder;
  const std::string image = folder.path("disk.img");
  writeWholeFile(image, "old");
  struct stat agreed, first, second;
  ASSERT_EQ(stat(image.c_str(), &agreed), 0);
  {
    OperationBackupRestore::ImagesMade made;
    OperationBackup one("id:v"), two("id:v");
    for (OperationBackup* backup : {&one, &two}) {
      backup->setFileName(image);
      agreeToReplace(*backup, made);
    }
    EXPECT_EQ(heldOn(agreed), 2) << "each backup was asked about it";
    const Descriptor device(devices.path("v"), O_RDONLY);
    ASSERT_TRUE(prepareRunning(one, devices.findDevice("id:v")));
    tickToEnd(one, device.get());
    ASSERT_EQ(one.getStatus().result, resOK);
    ASSERT_EQ(stat(image.c_str(), &first), 0);
    EXPECT_EQ(heldOn(agreed), 1) << "by the second backup only";
    EXPECT_EQ(heldOn(first), 1) << "the first image, for the second backup";
    ASSERT_TRUE(prepareRunning(two, devices.findDevice("id:v")));
    tickToEnd(two, device.get());
    ASSERT_EQ(two.getStatus().result, resOK);
    ASSERT_EQ(stat(image.c_str(), &second), 0);
    EXPECT_EQ(heldOn(agreed), 0);
    EXPECT_EQ(heldOn(first), 0);
    EXPECT_EQ(heldOn(second), 0);
    one.finalize();
    two.finalize();
  }
  // The run ends before the backup runs: the device of the operation before
  // it is gone.
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  OperationManager manager(&disk, &raw);
  auto* gone = new OperationBackup("id:gone");
  gone->setFileName(folder.path("gone.img"));
  manager.addOperation(gone);
  auto* waiting = new OperationBackup("id:v");
  waiting->setFileName(image);
  agreeToReplace(*waiting);
  manager.addOperation(waiting);
  EXPECT_EQ(heldOn(second), 1);
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(waiting->getStatus().state, Pending);
  EXPECT_EQ(heldOn(second), 0);
}

TEST(BackupRestore, ANewImageIsReadableByItsOwnerOnly) {
  DeviceFixture devices;
  devices.addVolume("v", 8);
  const mode_t oldMask = umask(0);
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  OperationBackup* backup = new OperationBackup("id:v");
  backup->setFileName(devices.path("image"));
  EXPECT_EQ(runThroughManager(backup, disk, raw).state, Completed);
  umask(oldMask);
  struct stat status;
  ASSERT_EQ(stat(devices.path("image").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A raw copy of a disk is for its owner's eyes only: a file another user
// planted under its name in their own folder, open to anyone, which Start
// asked about and the user agreed to replace, lends it nothing. Raised by a user, the program makes the image as that user, so
// it is theirs, and only where they may write: another raising user may not
// replace the file in that folder. The raising user comes from the
// environment: each case runs in a child.
TEST(BackupRestore, ABackupOverAPlantedFileIsReadableByItsOwnerOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  const struct {
    const char* what;
    const char* raisedBy;
    uid_t owner;
  } cases[] = {
      {"run as root", nullptr, 0},
      {"raised by the folder's owner through sudo", "SUDO_UID=65534", kOtherUser},
      {"raised by the folder's owner through pkexec", "PKEXEC_UID=65534", kOtherUser},
      {"raised by another user, who may not write there", "SUDO_UID=1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v", 8);
    const std::string content = randomBytes(8 * kBlock, 3);
    writeWholeFile(devices.path("v"), content);
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
    const std::string theirs = folder.path("home");
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    const std::string image = theirs + "/planted.img";
    ASSERT_EQ(asOtherUser([&] {
                writeWholeFile(image, "");
                return chmod(image.c_str(), 0666) == 0 ? 0 : 1;
              }),
              0);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      unsetenv("SUDO_UID");
      unsetenv("SUDO_GID");
      unsetenv("PKEXEC_UID");
      if (c.raisedBy != nullptr) putenv(const_cast<char*>(c.raisedBy));
      OperationBackup backup("id:v");
      backup.setFileName(image);
      agreeToReplace(backup);
      if (backup.prepare(devices.findDevice("id:v")) != resOK)
        _exit(c.owner == 1 && backup.getStatus().unsafeImagePath.kind == Files::PathRefusal::rkWrite ? 4 : 2);
      Descriptor fd(devices.path("v"), O_RDONLY);
      tickToEnd(backup, fd.get());
      backup.finalize();
      _exit(backup.getStatus().result == resOK ? 0 : 3);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    struct stat made;
    ASSERT_EQ(lstat(image.c_str(), &made), 0);
    EXPECT_EQ(folderEntries(theirs), (std::vector<std::string>{"planted.img"}));
    if (c.owner == 1) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
      EXPECT_EQ(made.st_uid, kOtherUser);
      EXPECT_EQ(made.st_size, 0);
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(made.st_uid, c.owner);
    EXPECT_EQ(made.st_gid, c.owner == 0 ? 0 : kOtherUser);
    EXPECT_TRUE(readWholeFile(image) == content);
  }
}

TEST(BackupRestore, AFailedTransferStopsTheRun) {
  DeviceFixture devices;
  devices.addVolume("v", 2500);
  const std::string content = randomBytes(2500 * kBlock, 9);
  const std::string image = devices.path("image");
  const std::string chunk = content.substr(0, 1024 * kBlock);

  // The device ends before its listed size: the second read comes short.
  // The position stays before the chunk it could not read; the image from
  // before stays as it was, and the unfinished one goes.
  writeWholeFile(devices.path("v"), content.substr(0, 1500 * kBlock));
  writeWholeFile(image, "the previous image");
  OperationBackup backup("id:v");
  backup.setFileName(image);
  ASSERT_TRUE(prepareRunning(backup, devices.findDevice("id:v")));
  {
    Descriptor fd(devices.path("v"), O_RDONLY);
    const std::vector<OperationStatus> statuses = tickToEnd(backup, fd.get());
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].result, resUnhandledOSError);
    EXPECT_FALSE(statuses[1].imageFileFailed) << "the device read came short";
    EXPECT_EQ(statuses[1].currentSector, 1024u);
    EXPECT_EQ(statuses[1].failedTransfer, ftRead);
    EXPECT_EQ(statuses[1].failedFirstBlock, 1024u);
    EXPECT_EQ(statuses[1].failedBlockCount, 1024u);
  }
  backup.finalize();
  EXPECT_EQ(readWholeFile(image), "the previous image");
  EXPECT_EQ(folderEntries(devices.path("")), (std::vector<std::string>{"image", "v"}));

  // The image shrinks after the size check: the restore stops before the
  // chunk it cannot read, with the figures of the chunks before it.
  writeWholeFile(image, content);
  writeWholeFile(devices.path("v"), std::string(2500 * kBlock, '\0'));
  OperationRestore restore("id:v");
  restore.setFileName(image);
  ASSERT_TRUE(prepareRunning(restore, devices.findDevice("id:v")));
  ASSERT_EQ(truncate(image.c_str(), 1500 * kBlock), 0);
  {
    Descriptor fd(devices.path("v"), O_RDWR);
    const std::vector<OperationStatus> statuses = tickToEnd(restore, fd.get());
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].result, resEndOfFile);
    EXPECT_TRUE(statuses[1].imageFileFailed) << "the image read came short";
    EXPECT_EQ(statuses[1].currentSector, 1024u);
    EXPECT_EQ(statuses[1].ioByteCount, 1024u * kBlock);
  }
  restore.finalize();
  const std::string device = readWholeFile(devices.path("v"));
  EXPECT_TRUE(device.substr(0, 1024 * kBlock) == chunk);
  EXPECT_TRUE(device.substr(1024 * kBlock) == std::string(1476 * kBlock, '\0'));

  // The device refuses the write: nothing was written, and the position
  // stays before the chunk.
  writeWholeFile(image, content);
  OperationRestore refused("id:v");
  refused.setFileName(image);
  ASSERT_TRUE(prepareRunning(refused, devices.findDevice("id:v")));
  {
    Descriptor fd(devices.path("v"), O_RDONLY);
    const std::vector<OperationStatus> statuses = tickToEnd(refused, fd.get());
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_NE(statuses[0].result, resOK);
    EXPECT_EQ(statuses[0].currentSector, 0u);
    EXPECT_EQ(statuses[0].ioByteCount, 0u);
    EXPECT_EQ(statuses[0].failedTransfer, ftWrite);
  }
  refused.finalize();
}

TEST(BackupRestore, PropertiesAndANonASCIIFileName) {
  DeviceFixture devices;
  devices.addVolume("v", 4);
  const std::string image = devices.path("Sicherung \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac.img");
  OperationBackup backup("id:v");
  backup.setFileName(image);
  Translation::VariableSet before;
  backup.getProperties(before);
  const std::pair<const char*, std::string> expected[] = {
      {"OperationName", "RepairBackup"}, {"OperationIOType", "Read"},
      {"OperationCategory", "Repair"},   {"OperationPassCount", "1"},
      {"OperationBlockCount", "0"},      {"OperationFileName", image},
  };
  for (const auto& pair : expected) EXPECT_EQ(before.get(pair.first), pair.second) << pair.first;
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  OperationBackup* run = new OperationBackup("id:v");
  run->setFileName(image);
  EXPECT_EQ(runThroughManager(run, disk, raw).state, Completed);
  struct stat status;
  ASSERT_EQ(stat(image.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 4 * 512);

  OperationRestore restore("id:v");
  Translation::VariableSet vars;
  EXPECT_EQ(restore.prepare(devices.findDevice("id:v")), resNotFound);
  restore.finalize();
  restore.getProperties(vars);
  EXPECT_EQ(vars.get("OperationIOType"), "Write");
  EXPECT_EQ(vars.get("OperationBlockCount"), "4");
}

TEST(BackupRestore, AnUnusableBlockSizeIsRefused) {
  FakeDeviceManager manager;
  for (const uint32_t blockSize : {0u, 1u << 20}) {
    FakeLogicalDevice* device = manager.addLogical({"id:z", "/nonexistent", blockSize, 8});
    QivLogicalDevice view(device);
    OperationBackup backup("id:z");
    backup.setFileName("/nonexistent/image");
    EXPECT_EQ(backup.prepare(&view), resInvalidParameter) << blockSize;
    backup.finalize();
  }
}

// The check the repair wizard runs on a chosen image path before anything is
// queued, and prepare again before the file is touched.
TEST(BackupRestore, ImagePathCheckTellsWhyAPathCannotServe) {
  DeviceFixture devices;
  devices.addDisk("d", 2);
  devices.addVolume("v", 8);
  writeWholeFile(devices.path("image"), std::string(8 * kBlock, 'i'));
  writeWholeFile(devices.path("short"), std::string(kBlock, 's'));
  writeWholeFile(devices.path("locked"), std::string(8 * kBlock, 'l'));
  ASSERT_EQ(chmod(devices.path("locked").c_str(), 0), 0);
  ASSERT_EQ(symlink(devices.path("image").c_str(), devices.path("link").c_str()), 0);
  ASSERT_EQ(mkdir(devices.path("folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(devices.path("pipe").c_str(), 0600), 0);
  const bool root = geteuid() == 0;
  using C = OperationBackupRestore;
  const struct {
    const char* device;
    std::string path;
    C::EImageCheck backup;
    C::EImageCheck restore;
  } cases[] = {
      {"v", devices.path("image"), C::icOK, C::icOK},
      {"v", devices.path("new.img"), C::icOK, C::icMissing},
      {"v", devices.path("nofolder/new.img"), C::icNoFolder, C::icMissing},
      {"v", devices.path("image/new.img"), C::icNoFolder, C::icMissing},
      {"v", "", C::icNoFolder, C::icMissing},
      {"v", "image", C::icNotAbsolute, C::icNotAbsolute},
      {"v", devices.path("short"), C::icOK, C::icWrongSize},
      // Root reads any file; anyone else is kept out of their own file by
      // its mode, which the refusal says (below).
      {"v", devices.path("locked"), C::icOK, root ? C::icOK : C::icUnsafePath},
      {"v", devices.path("link"), C::icNotRegularFile, C::icNotRegularFile},
      {"v", devices.path("folder"), C::icNotRegularFile, C::icNotRegularFile},
      {"v", devices.path("pipe"), C::icNotRegularFile, C::icNotRegularFile},
      {"v", "/dev/null", C::icNotRegularFile, C::icNotRegularFile},
      {"v", devices.path("v"), C::icOnDevice, C::icOnDevice},
      {"d", devices.path("d"), C::icOnDevice, C::icOnDevice},
      {"d", devices.path("d2"), C::icOnDevice, C::icOnDevice},
      {"d1", devices.path("d2"), C::icOK, C::icOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.path);
    QivDevice* device = findDevice(std::string("id:") + c.device);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(C::checkImageFile(c.path, false, device), c.backup);
    EXPECT_EQ(C::checkImageFile(c.path, true, device), c.restore);
  }
  if (!root) {
    Files::PathRefusal refusal;
    C::checkImageFile(devices.path("locked"), true, findDevice("id:v"), &refusal);
    EXPECT_EQ(std::string(refusal.getKindName()), "ReadOwn");
    EXPECT_EQ(refusal.path, devices.path("locked"));
    EXPECT_EQ(refusal.describe(),
              "you may not read " + devices.path("locked") + ": its permissions do not allow it, though it is yours");
  }
  // Nothing was created, emptied or left open.
  EXPECT_EQ(folderEntries(devices.path("")),
            (std::vector<std::string>{"d", "d1", "d2", "folder", "image", "link", "locked", "pipe", "short", "v"}));
  EXPECT_EQ(readWholeFile(devices.path("image")), std::string(8 * kBlock, 'i'));
}

// The program may run as root: an image path through a folder that another
// user made a link to a folder of root's is refused when it is chosen and
// again when the backup or restore starts, naming the link and who can
// change it; nothing is made or read there and the device is not touched.
TEST(BackupRestore, AnImageThroughAnotherUsersLinkToARootFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  DeviceFixture devices;
  devices.addVolume("v", 8);
  writeWholeFile(devices.path("v"), std::string(8 * kBlock, 'v'));
  TempFolder folder;
  LinkedHome linked(folder, "imgs", 0700);
  writeWholeFile(linked.roots + "/v.img", std::string(8 * kBlock, 'r'));
  const std::string image = linked.home + "/imgs/v.img";
  using C = OperationBackupRestore;
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "backup");
    Files::PathRefusal refusal;
    EXPECT_EQ(C::checkImageFile(image, restore, devices.findDevice("id:v"), &refusal), C::icUnsafePath);
    EXPECT_EQ(refusal.kind, Files::PathRefusal::rkLink);
    EXPECT_EQ(refusal.path, linked.home + "/imgs");
    EXPECT_EQ(refusal.user, kOtherUser);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    const OperationStatus status = runThroughManager(imageOperation(restore, "id:v", image), disk, raw);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resInvalidParameter);
    EXPECT_TRUE(status.imageFileFailed);
    EXPECT_EQ(status.unsafeImagePath.path, linked.home + "/imgs");
    EXPECT_TRUE(raw.getCalls().empty());
  }
  EXPECT_EQ(folderEntries(linked.roots), (std::vector<std::string>{"v.img"}));
  EXPECT_TRUE(readWholeFile(linked.roots + "/v.img") == std::string(8 * kBlock, 'r'));
  EXPECT_TRUE(readWholeFile(devices.path("v")) == std::string(8 * kBlock, 'v'));
}

// Raised by a user, the program makes and reads an image only where that
// user may: not through a medium authored elsewhere whose link to a
// root-only folder says it is root's, not through root's link in a folder
// anyone may write to, not through a hard link to root's image, not what a
// process of root's has mapped (under /proc). Each is refused when chosen
// and again at the start, naming the folder or file and whose it is;
// nothing is made there and the device is not written. A folder of the
// user's on that medium takes the image, which is theirs.
TEST(BackupRestore, ARaisedUsersImageIsMadeAndReadOnlyWhereTheyMay) {
  const PlacesBeyondTheUser places;
  if (places.unusable() != nullptr) GTEST_SKIP() << places.unusable();
  const ProcessOfAnother roots;
  ASSERT_FALSE(roots.path().empty());
  DeviceFixture devices;
  const uint64_t blocks = (1 << 20) / kBlock;
  devices.addVolume("v", blocks);
  const std::string content = randomBytes(blocks * kBlock, 8);
  writeWholeFile(devices.path("v"), content);
  const std::string& hardLink = places.hardLink;
  const RaisedBy raised;
  using C = OperationBackupRestore;
  struct Case {
    std::string image;
    bool restore;
    Files::PathRefusal::EKind kind;
    std::string refused;
  };
  std::vector<Case> cases;
  for (const std::string& way : places.waysToRoots()) {
    cases.push_back({way + "victim", false, Files::PathRefusal::rkWrite, way.substr(0, way.size() - 1)});
    cases.push_back({way + "root.img", true, Files::PathRefusal::rkRead, way + "root.img"});
  }
  cases.push_back({hardLink, true, Files::PathRefusal::rkRead, hardLink});
  cases.push_back({roots.path() + "/maps", true, Files::PathRefusal::rkRead, roots.path() + "/maps"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    Files::PathRefusal refusal;
    EXPECT_EQ(C::checkImageFile(c.image, c.restore, devices.findDevice("id:v"), &refusal), C::icUnsafePath);
    EXPECT_EQ(refusal.kind, c.kind);
    EXPECT_EQ(refusal.path, c.refused);
    EXPECT_EQ(refusal.userName, "root");
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    const OperationStatus status = runThroughManager(imageOperation(c.restore, "id:v", c.image), disk, raw);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resInvalidParameter);
    EXPECT_TRUE(status.imageFileFailed);
    EXPECT_EQ(status.unsafeImagePath.kind, c.kind);
    EXPECT_EQ(status.unsafeImagePath.path, c.refused);
    EXPECT_TRUE(raw.getCalls().empty());
  }
  EXPECT_TRUE(places.rootsUntouched());
  EXPECT_TRUE(readWholeFile(devices.path("v")) == content);

  const std::string mine = places.usersOwn() + "v.img";
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  EXPECT_EQ(runThroughManager(imageOperation(false, "id:v", mine), disk, raw).state, Completed);
  struct stat made;
  ASSERT_EQ(lstat(mine.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, kOtherUser);
  EXPECT_TRUE(readWholeFile(mine) == content);
}

// Another user swaps the image's folder for a link to a folder of root's and
// back, again and again, while backups run: whatever the interleaving, a
// backup is refused for the link, or writes its whole image, and nothing
// else, into the folder its checks saw, the user's own; root's folder never
// gets a file.
TEST(BackupRestore, ABackupWhileItsFolderIsSwappedForALinkWritesOnlyIntoTheFolderItChecked) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  DeviceFixture devices;
  devices.addVolume("v", 8);
  const std::string content = randomBytes(8 * kBlock, 5);
  writeWholeFile(devices.path("v"), content);
  TempFolder folder;
  LinkedHome linked(folder, "swap");
  Descriptor real(linked.home + "/real", O_PATH | O_DIRECTORY);
  const std::string image = linked.home + "/real/v.img";
  SwappingUser swapping(linked.home + "/real", linked.home + "/swap");
  ASSERT_TRUE(swapping.isSwapping());
  for (int backup = 0; backup < 20; ++backup) {
    SCOPED_TRACE(backup);
    emptyFolder(real.get());
    OperationBackup operation("id:v");
    operation.setFileName(image);
    const EResultCode prepared = operation.prepare(devices.findDevice("id:v"));
    if (prepared == resOK) {
      Descriptor fd(devices.path("v"), O_RDONLY);
      tickToEnd(operation, fd.get());
      EXPECT_EQ(operation.getStatus().result, resOK);
      EXPECT_EQ(namesInFolder(real.get()), (std::vector<std::string>{"v.img"}));
    } else {
      EXPECT_EQ(prepared, resInvalidParameter);
      EXPECT_EQ(operation.getStatus().unsafeImagePath.path, linked.home + "/real");
      EXPECT_TRUE(namesInFolder(real.get()).empty());
    }
    operation.finalize();
    EXPECT_EQ(folderEntries(linked.roots), std::vector<std::string>{});
  }
  EXPECT_TRUE(swapping.stop());
  // The last image written is whole.
  const std::vector<std::string> left = namesInFolder(real.get());
  if (!left.empty()) {
    const int made = openat(real.get(), "v.img", O_RDONLY | O_CLOEXEC);
    ASSERT_NE(made, -1);
    std::string bytes(content.size() + 1, '\0');
    EXPECT_EQ(read(made, &bytes[0], bytes.size()), static_cast<ssize_t>(content.size()));
    close(made);
    bytes.resize(content.size());
    EXPECT_TRUE(bytes == content);
  }
}

// A backup or a restore made for the user who raised the program moves its
// image as that user chunk after chunk: the thread takes their identity
// once and keeps it from one chunk to the next, where only the device's
// transfers come, and a chunk written as them takes a set-user bit off the
// image (root's powers would keep it). The looks at the device's mounts
// have root's powers, and the thread is root's again once the transfers
// have ended, however they ended: done, failed on the device's side or the
// image's, or cancelled after a chunk. Each runs on a thread of its own,
// as on the worker.
TEST(BackupRestore, ARaisedUsersImageMovesAsThemChunkAfterChunkAndTheThreadIsRootsAgainAfter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  enum EEnd { eDone, eDeviceFails, eImageFails, eCancelled };
  const struct {
    const char* what;
    bool restore;
    EEnd end;
    size_t ticksGoingOn;  // ticks that left work to do
  } cases[] = {
      {"a backup that completes", false, eDone, 2},
      {"a backup whose device ends early", false, eDeviceFails, 1},
      {"a backup cancelled after a chunk", false, eCancelled, 1},
      {"a restore that completes", true, eDone, 2},
      {"a restore the device refuses", true, eDeviceFails, 0},
      {"a restore whose image shrinks under it", true, eImageFails, 1},
      {"a restore cancelled after a chunk", true, eCancelled, 1},
  };
  const uint64_t chunk = OperationBackupRestore::kChunkBlocks * kBlock;
  const std::string content = randomBytes(3 * chunk, 6);
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  const std::string theirs = folder.path("theirs");
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  const std::string image = theirs + "/v.img";
  const RaisedBy raised;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(image.c_str());
    DeviceFixture devices;
    devices.addVolume("v", 3 * OperationBackupRestore::kChunkBlocks);
    if (c.restore) {
      writeWholeFile(devices.path("v"), std::string(content.size(), '\0'));
      ASSERT_EQ(asOtherUser([&] {
                  writeWholeFile(image, content);
                  return 0;
                }),
                0);
    } else {
      writeWholeFile(devices.path("v"), c.end == eDeviceFails ? content.substr(0, chunk + 1) : content);
    }
    std::unique_ptr<OperationBackupRestore> operation(imageOperation(c.restore, "id:v", image));
    Platform::RecordingDiskTool disk;
    ThreadIdentity before, ended, after;
    std::vector<ThreadIdentity> goingOn, atLooks;
    disk.onFindMountedElsewhere = [&] { atLooks.push_back(threadIdentity()); };
    std::thread([&] {
      before = threadIdentity();
      operation->useDiskTool(&disk);
      if (!prepareRunning(*operation, devices.findDevice("id:v"))) return;
      const bool writable = c.restore && c.end != eDeviceFails;
      Descriptor device(devices.path("v"), writable ? O_RDWR : O_RDONLY);
      while (operation->tick(device.get())) {
        goingOn.push_back(threadIdentity());
        if (c.end == eCancelled) break;
        if (c.end == eImageFails) {
          EXPECT_EQ(truncate(image.c_str(), static_cast<off_t>(chunk + 1)), 0);
        }
        // The new image, beside its name until it is complete.
        if (!c.restore && goingOn.size() == 1) {
          EXPECT_EQ(chmod((theirs + "/" + folderEntries(theirs).at(0)).c_str(), 04600), 0);
        }
      }
      // The worker takes volumes off and mounts them again in between.
      operation->endTransfers(device.get());
      ended = threadIdentity();
      operation->finalize();
      after = threadIdentity();
    }).join();
    const OperationStatus status = operation->getStatus();
    EXPECT_EQ(status.result == resOK, c.end == eDone || c.end == eCancelled) << status.result;
    EXPECT_EQ(status.imageFileFailed, c.end == eImageFails);
    ASSERT_EQ(goingOn.size(), c.ticksGoingOn);
    for (const ThreadIdentity& identity : goingOn) {
      EXPECT_EQ(identity.fileUser, std::to_string(kOtherUser));
      EXPECT_EQ(identity.capabilities, "0000000000000000");
    }
    EXPECT_EQ(before.fileUser, "0");
    EXPECT_EQ(atLooks.size(), c.restore ? 0u : c.end == eDone ? 2u : 1u);
    for (const ThreadIdentity& identity : atLooks) EXPECT_EQ(identity, before);
    EXPECT_EQ(ended, before);
    EXPECT_EQ(after, before);
    if (c.end != eDone) continue;
    if (c.restore) {
      EXPECT_TRUE(readWholeFile(devices.path("v")) == content);
      continue;
    }
    struct stat made;
    ASSERT_EQ(stat(image.c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, kOtherUser);
    EXPECT_EQ(made.st_mode & 07777, 0600u) << "a chunk after the first was written with root's powers";
    EXPECT_TRUE(readWholeFile(image) == content);
  }
}
