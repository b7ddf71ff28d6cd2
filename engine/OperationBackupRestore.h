#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DetachedTask.h"
#include "FileIdentity.h"
#include "OperationIO.h"
#include "RawDevices.h"

namespace Files {
class ActingRun;
class File;
class ReplacementFile;
}

namespace Platform {
class DiskTool;
}

// Copies a whole device into an image file, or an image back onto a device
// of exactly its size, in chunks of up to 1024 blocks. The image holds the
// device's raw bytes in device order and nothing else.
class OperationBackupRestore : public OperationIO {
 public:
  static constexpr uint32_t kChunkBlocks = 1024;

  // Why a path cannot serve as a device's image, found without touching
  // the file; icOK when nothing is known against it.
  enum EImageCheck : int32_t {
    icOK = 0,
    icOnDevice = 1,        // on the device or a partition of its disk
    icNotRegularFile = 2,  // a link, device node, folder or pipe
    icMissing = 3,         // a restore's image that does not exist
    icUnreadable = 4,      // a restore's image that cannot be opened for reading
    icWrongSize = 5,       // a restore's image of another size than the device
    icNoFolder = 6,        // a backup's new image in no existing folder
    icNotReplaceable = 7,  // a backup's image over another user's entry in a shared folder
    icNotAbsolute = 8,     // a path that does not start at the top folder
    icUnsafePath = 9,      // a path through a part another user can change, or one the
                           // user may not use (a folder they may not enter or write to,
                           // an image they may not read)
    icReadOnly = 10,       // a backup's image in a folder on a read-only file system
    icUnanswered = 11,     // a folder on the way did not answer within the time a check
                           // off the window's thread had (never checkImageFile's own)
  };

  // What the checks of an image file need of its device, copied from the
  // device's objects, so that a check may run on a thread of its own while
  // a rescan frees them: the paths of the device and of its disk's
  // partitions, and its size. Unlisted: only what the file itself shows
  // is checked.
  struct ImageDevice {
    bool listed = false;
    std::vector<std::string> paths;
    uint64_t bytes = 0;
    ImageDevice() = default;
    // Null: unlisted.
    explicit ImageDevice(QivDevice* device);
  };
  // What checkImageFile found, and for icUnsafePath which part and who.
  struct ImageVerdict {
    EImageCheck check = icOK;
    Files::PathRefusal refusal;
  };

  // The file a backup's image takes: the folder its path leads to, as the
  // walk holds it, by device and inode, and the name in it. Every spelling
  // of one file ("/a/b.img", "/a//b.img", "/a/./b.img", "/a/x/../b.img",
  // or through a link to /a) gives the same.
  struct ImageTarget {
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    std::string name;
    bool operator<(const ImageTarget& other) const;
  };
  // The backups of a run in queue order, each by the image it makes: the
  // last one before that makes each.
  using ImagesMade = std::map<ImageTarget, const OperationBackupRestore*>;

  // A file by its device and inode, and what a file made later under the
  // same number cannot share (birth time, generation) where the file system
  // gives it.
  using FileIdentity = Files::FileIdentity;
  // What a backup's new image may replace once complete, as Start asked the
  // user about it: the regular file under its name then, held from then on,
  // and the image a backup before it in the run makes there, held from that
  // one's rename on (held nothing until then, nor where it is not made).
  // Held so that each is known for as long as it exists, whatever numbers
  // its file system gives; let go with the object.
  struct Replaceable {
    Files::HeldFile file;
    std::shared_ptr<const Files::HeldFile> madeBefore;
  };

  // What a backup's image path leads to now, as Start finds it before it
  // asks the user: whether prepare will take it, the file it makes, and
  // the regular file under that name now, held from the look on.
  struct ImageLook {
    bool usable = false;
    ImageTarget target;
    Files::HeldFile file;
  };

  // Where a device and those of its volumes (a disk's partitions) that the
  // tool finds mounted read-write now are, the device first.
  struct MountedReadWrite {
    // Mounted here: named where the user knows them, by the folders the
    // list shows, or by the raw path for one mounted since the list was
    // read.
    std::vector<std::string> here;
    // Mounted in another mount namespace only: by raw path, never by what
    // that namespace's table says, with a process of the first one's
    // namespace.
    std::vector<std::string> elsewhere;
    Platform::DeviceOpener elsewhereHolder;

    bool empty() const { return here.empty() && elsewhere.empty(); }
    // MountedReadWrite (here, ", "-separated), ReadWriteElsewhere (the same
    // of elsewhere), ReadWriteElsewhereProcess and ReadWriteElsewhereName
    // (the holder; "" without one).
    void addVariables(Translation::VariableSet& vars) const;
  };

  OperationBackupRestore(EOperationType type, const std::string& deviceIdentifier);
  ~OperationBackupRestore() override;

  // The image file's path, UTF-8.
  void setFileName(const std::string& name) { FFileName = name; }
  const std::string& getFileName() const { return FFileName; }
  // Blocks moved so far; the next chunk starts here.
  uint64_t getPosition() const { return FPosition; }

  // The checks an image path of a backup (restore false) or a restore of
  // the device must pass; prepare runs them again before the file is opened,
  // since the file may have changed in between. The path must be absolute,
  // and its folder is found as Files::HeldFolder finds it, with the rights
  // of the user who raised the program: a path through a part another user
  // can change, or that the user may not use (a folder they may not enter
  // or, for a backup, write to; an image they may not read), is refused
  // (icUnsafePath), and refusal, when given, then says which part and who.
  // A backup may name an existing regular file it may replace (not another
  // user's in a shared folder) or a new one in an existing folder, on a
  // file system mounted writable (icReadOnly); a restore only an existing,
  // readable regular file of the device's size. Null device: only what the
  // file itself shows is checked.
  static EImageCheck checkImageFile(const std::string& path, bool restore, QivDevice* device,
                                    Files::PathRefusal* refusal = nullptr);
  static ImageVerdict checkImageFile(const std::string& path, bool restore, const ImageDevice& device);
  // The same checks on a thread of their own, which act with the same
  // user's rights (each thread takes them on for its own calls) and wait
  // there for as long as a folder on the way does not answer: whoever
  // starts it only looks whether it has finished, and gives it up by
  // letting it go.
  static Threads::DetachedTask<ImageVerdict> beginImageCheck(const std::string& path, bool restore,
                                                             QivDevice* device);
  // Where the device and its volumes mounted read-write now are, here or
  // in another mount namespace only. A backup of such a device copies file
  // systems that may change while they are read. Which volumes another
  // namespace mounts is looked up afresh in every namespace when lookAgain,
  // else taken from the device list (what it last found), as the window
  // must, which cannot wait for that look; either way the table of the
  // namespace found says whether the mount is writable now.
  static MountedReadWrite findMountedReadWrite(QivDevice* device, Platform::DiskTool& tool,
                                               bool lookAgain);

  // Whether the operation is a backup that replaces a file: a regular file
  // under the image's name, in its folder as prepare finds it, or the image
  // of a backup before it in the run, whose targets made holds (its own is
  // added), however either path is spelled. One that prepare will refuse
  // replaces nothing. However its path came (chosen,
  // typed, kept from before), the user is asked before such a backup
  // starts. replaceable, when given, receives what it replaces, held from
  // now on.
  bool replacesFile(ImagesMade& made, Replaceable* replaceable = nullptr) const;
  // The same in two steps: the look at the file system, which may wait
  // for as long as the image's folder does not answer and needs nothing
  // but the path (any thread), and what the look found, in the run's
  // order (GUI thread): a look made for this backup's path, taken over.
  static ImageLook lookAtImage(const std::string& path);
  bool replacesFile(ImageLook look, ImagesMade& made, Replaceable* replaceable = nullptr) const;
  // What the user agreed, when Start asked, that the new image replaces;
  // nothing unless set. Whatever else holds the image's name when the
  // backup is complete (a file made meanwhile, another name that the file
  // system takes for the same) stays as it is, and the backup fails
  // (resAlreadyExists). Held until the backup has put its image in place or
  // ended, or its run has ended: the next Start asks again. GUI thread,
  // before the run.
  void setReplaceable(Replaceable replaceable) { FReplaceable = std::move(replaceable); }

  // Adds OperationFileName.
  void getProperties(Translation::VariableSet& vars) const override;
  // Opens the image, in its folder as found once for the checks and the
  // file alike, with the rights of the user who raised the program: a
  // backup creates a new file beside the image (mode 0600, that user's),
  // which takes its place only once complete, and replaces only what
  // setReplaceable allows; a restore opens it for
  // reading and accepts only an image of the device's exact size
  // (resEndOfFile shorter, resOutOfSpace longer). Refused with
  // resInvalidParameter, before the file is touched, when the image lies on
  // the device or on one of its partitions, when the path names anything but
  // a regular file (a symbolic link, a device, a folder, a pipe), when it
  // leads through a part another user can change or the user may not use
  // it (named in the status), and for a block size no chunk can be made of. A failure of the image file is
  // marked as the image's in the status.
  EResultCode prepare(QivDevice* device) override;
  // Moves the next chunk (moveChunk).
  bool tick(int fd) override;
  // Flushes the device: a cancelled restore's last writes.
  void endTransfers(int fd) override;
  // Closes the image, if still open; removes a backup's unfinished file;
  // lets go of what it was allowed to replace.
  void finalize() override;
  // Lets go of what it was allowed to replace, had it not run.
  void runEnded() override;
  // A backup asks the tool whether the device is mounted read-write while
  // it reads it.
  void useDiskTool(Platform::DiskTool* tool) override { FDiskTool = tool; }

 protected:
  // checkImageFile's checks but the one of a relative path, of the image
  // in its folder as held.
  static EImageCheck checkImageIn(const Files::HeldFolder& folder, bool restore,
                                  const ImageDevice& device, Files::PathRefusal& refusal);
  // Moves the next chunk between the device and the image and stores the
  // progress; true while work remains and nothing failed.
  virtual bool moveChunk(int fd) = 0;
  // Blocks in the next chunk.
  uint32_t nextChunkBlocks() const;
  // Stores the figures of a device transfer that has reached the position.
  void storeProgress(OperationStatus& status, EResultCode result);
  // Stores a failure of the image file: its code, the image's side.
  void storeImageFailure(OperationStatus& status, EResultCode result);
  // Adds the volumes of the device mounted read-write now to the status's
  // list and stores it, marked as checking while it looks; nothing without
  // a tool. The look needs root's powers: the thread gives the user's
  // identity, which the image's transfers keep, back first.
  void noteMountedReadWrite(OperationStatus& status);

  // The restore's image, and the backup's file that replaces its image.
  std::unique_ptr<Files::File> FImageFile;
  std::unique_ptr<Files::ReplacementFile> FNewImage;
  uint64_t FPosition = 0;
  // What the new image may replace; worker thread, once the run has
  // started.
  Replaceable FReplaceable;
  // Where this backup holds its image once it has put it in place, for the
  // backup after it in the run that may replace it, which replacesFile
  // makes it for: there only while that one holds it.
  mutable std::weak_ptr<Files::HeldFile> FMadeImage;

 private:
  // The image's transfers take the user's identity once for a run of
  // chunks, not once per chunk: it stays between ticks, where only the
  // device's transfers on its open descriptor come, and goes before
  // anything that needs root's powers, after the last tick, and in
  // endTransfers and finalize, however the ticks ended.
  std::unique_ptr<Files::ActingRun> FActingRun;
  // Ends that run: the thread is root again.
  void stopActing();
  std::string FFileName;
  QivDevice* FDevice = nullptr;
  // The tool of the batch, not owned.
  Platform::DiskTool* FDiskTool = nullptr;
  // What noteMountedReadWrite found in this run, here and elsewhere, in
  // the order found.
  std::vector<std::string> FMountedReadWrite;
  std::vector<std::string> FMountedReadWriteElsewhere;
};

class OperationBackup : public OperationBackupRestore {
 public:
  explicit OperationBackup(const std::string& deviceIdentifier);

 protected:
  // Reads a chunk from the device and appends it to the new image. After
  // the last chunk the new image is written out to its storage, closed and
  // put in the old one's place; nothing counts as backed up, and the old
  // image stays, until that has succeeded; a name taken by then by what it
  // may not replace fails it. Before the first chunk and after
  // the last the device's volumes mounted read-write are noted in the
  // status.
  bool moveChunk(int fd) override;
};

class OperationRestore : public OperationBackupRestore {
 public:
  explicit OperationRestore(const std::string& deviceIdentifier);

 protected:
  // Reads a chunk from the image and writes it to the device.
  bool moveChunk(int fd) override;
};
