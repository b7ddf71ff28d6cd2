#include "OperationBackupRestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "DiskTool.h"
#include "File.h"
#include "FileLocation.h"
#include "FileRights.h"
#include "Log.h"
#include "Paths.h"
#include "QivDevice.h"
#include "SplitHelpers.h"
#include "TextConversion.h"

namespace {

// Larger blocks would make a chunk's buffer larger than any device needs,
// and its size overflow.
constexpr uint64_t kMaxChunkBytes = 64ull * 1024 * 1024;

}  // namespace

OperationBackupRestore::OperationBackupRestore(EOperationType type,
                                               const std::string& deviceIdentifier)
    : OperationIO(type, deviceIdentifier) {}

OperationBackupRestore::~OperationBackupRestore() = default;

void OperationBackupRestore::getProperties(Translation::VariableSet& vars) const {
  OperationIO::getProperties(vars);
  vars.set("OperationFileName", FFileName);
}

OperationBackupRestore::ImageDevice::ImageDevice(QivDevice* device) {
  if (device == nullptr) return;
  listed = true;
  paths.push_back(device->getUniquePath());
  const int partitionCount = device->getLogicalDeviceCount();
  for (int i = 0; i < partitionCount; ++i) {
    Devices::LogicalDevice* partition = device->getLogicalDevice(i);
    if (partition != nullptr && partition->getUniquePath() != nullptr) paths.push_back(partition->getUniquePath());
  }
  bytes = device->getBlockCount() * device->getBlockSize();
}

OperationBackupRestore::EImageCheck OperationBackupRestore::checkImageFile(
    const std::string& path, bool restore, QivDevice* device, Files::PathRefusal* refusal) {
  const ImageVerdict verdict = checkImageFile(path, restore, ImageDevice(device));
  if (refusal != nullptr) *refusal = verdict.refusal;
  return verdict.check;
}

OperationBackupRestore::ImageVerdict OperationBackupRestore::checkImageFile(const std::string& path, bool restore,
                                                                            const ImageDevice& device) {
  ImageVerdict verdict;
  // A relative path would resolve against the folder the program was
  // started in, which the user does not see.
  if (!path.empty() && path[0] != '/') {
    verdict.check = icNotAbsolute;
    return verdict;
  }
  const Files::HeldFolder folder = Files::HeldFolder::folderOf(path);
  verdict.check = checkImageIn(folder, restore, device, verdict.refusal);
  return verdict;
}

Threads::DetachedTask<OperationBackupRestore::ImageVerdict> OperationBackupRestore::beginImageCheck(
    const std::string& path, bool restore, QivDevice* device) {
  return Threads::DetachedTask<ImageVerdict>(
      [path, restore, copied = ImageDevice(device)] { return checkImageFile(path, restore, copied); });
}

OperationBackupRestore::EImageCheck OperationBackupRestore::checkImageIn(
    const Files::HeldFolder& folder, bool restore, const ImageDevice& device, Files::PathRefusal& refusal) {
  refusal = Files::PathRefusal();
  const auto refused = [&](const Files::PathRefusal& why) {
    LOG(Log::llWarning) << "The image file " << folder.getPath() << " is refused: " << why.describe();
    refusal = why;
    return icUnsafePath;
  };
  if (folder.getPath().empty()) return restore ? icMissing : icNoFolder;
  if (!folder.isHeld()) {
    if (folder.getRefusal().kind != Files::PathRefusal::rkNone) return refused(folder.getRefusal());
    if (!restore) return icNoFolder;
    const int error = folder.getLastError();
    return error == ENOENT || error == ENOTDIR ? icMissing : icUnreadable;
  }
  const std::string& name = folder.getName();
  if (device.listed) {
    // An image on the device, or on a partition of the disk, would be
    // overwritten by a restore or change under a backup while it is read.
    const std::string holder = Platform::findDeviceHolding(folder, name, device.paths);
    if (!holder.empty()) {
      LOG(Log::llWarning) << "The image file " << folder.getPath() << " lies on " << holder
                          << ", which the operation uses";
      return icOnDevice;
    }
  }

  // The program may run as root and image folders may be writable by
  // anyone: a link or a device node there must not be followed, written or
  // read as an image. A path that ends in a folder names no file.
  struct stat status;
  const bool exists = folder.statAt(name, status) == 0;
  const int statError = errno;
  // What is no file is refused as such, whoever asks and wherever it lies.
  if ((exists && !S_ISREG(status.st_mode)) || (!exists && (name.empty() || name == "." || name == ".."))) {
    LOG(Log::llWarning) << "The image file " << folder.getPath() << " is not a regular file";
    return icNotRegularFile;
  }
  // A new image, or the one it replaces, is made in the folder: not on a
  // file system mounted read-only, however the folder's bits read.
  struct statvfs fileSystem;
  if (!restore && fstatvfs(folder.getDescriptor(), &fileSystem) == 0 &&
      (fileSystem.f_flag & ST_RDONLY) != 0) {
    LOG(Log::llWarning) << "The image file " << folder.getPath() << " is on a read-only file system";
    return icReadOnly;
  }
  // It is made there by the user.
  const Files::PathRefusal notWritable = restore ? Files::PathRefusal() : folder.refuseWrite(folder.checkWritable());
  if (notWritable.kind != Files::PathRefusal::rkNone) return refused(notWritable);
  if (exists) {
    // The backup would be refused when it replaces the file.
    if (!restore) return Files::checkReplaceable(folder, name) == 0 ? icOK : icNotReplaceable;
    // Non-blocking and without following a link swapped in meanwhile.
    const int fd = folder.openAt(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      const Files::PathRefusal notReadable = folder.refuseRead(errno, name);
      return notReadable.kind != Files::PathRefusal::rkNone ? refused(notReadable) : icUnreadable;
    }
    close(fd);
    if (device.listed && static_cast<uint64_t>(status.st_size) != device.bytes) return icWrongSize;
    return icOK;
  }
  if (restore) {
    const Files::PathRefusal notReadable = folder.refuseRead(statError, name);
    if (notReadable.kind != Files::PathRefusal::rkNone) return refused(notReadable);
    return statError == ENOENT ? icMissing : icUnreadable;
  }
  // A new file in a folder that is there.
  return icOK;
}

bool OperationBackupRestore::ImageTarget::operator<(const ImageTarget& other) const {
  if (folderDevice != other.folderDevice) return folderDevice < other.folderDevice;
  if (folderInode != other.folderInode) return folderInode < other.folderInode;
  return name < other.name;
}

OperationBackupRestore::ImageLook OperationBackupRestore::lookAtImage(const std::string& path) {
  ImageLook look;
  if (path.empty() || path[0] != '/') return look;
  // The folder as prepare will find it: the text of the path tells nothing
  // of which file it names.
  const Files::HeldFolder folder = Files::HeldFolder::folderOf(path);
  // One that prepare will refuse (on a read-only file system, say) makes
  // and replaces nothing.
  Files::PathRefusal refusal;
  struct stat status;
  if (checkImageIn(folder, false, ImageDevice(), refusal) != icOK || fstat(folder.getDescriptor(), &status) != 0) {
    return look;
  }
  look.usable = true;
  look.target.folderDevice = status.st_dev;
  look.target.folderInode = status.st_ino;
  look.target.name = folder.getName();
  // Anything but a regular file there is refused before it is touched.
  Files::HeldFile file = folder.holdAt(look.target.name);
  if (file.getIdentity().regular) look.file = std::move(file);
  return look;
}

bool OperationBackupRestore::replacesFile(ImagesMade& made, Replaceable* replaceable) const {
  return replacesFile(getType() == RepairBackup ? lookAtImage(FFileName) : ImageLook(), made, replaceable);
}

bool OperationBackupRestore::replacesFile(ImageLook look, ImagesMade& made, Replaceable* replaceable) const {
  if (replaceable != nullptr) *replaceable = Replaceable();
  if (getType() != RepairBackup || !look.usable) return false;
  const ImageTarget& target = look.target;
  Replaceable found;
  const auto before = made.find(target);
  if (before != made.end()) {
    found.madeBefore = before->second->FMadeImage.lock();
    if (found.madeBefore == nullptr) {
      const auto awaited = std::make_shared<Files::HeldFile>();
      before->second->FMadeImage = awaited;
      found.madeBefore = awaited;
    }
  }
  made[target] = this;
  found.file = std::move(look.file);
  const bool replaces = found.madeBefore != nullptr || found.file.isHeld();
  if (replaceable != nullptr) *replaceable = std::move(found);
  return replaces;
}

void OperationBackupRestore::MountedReadWrite::addVariables(Translation::VariableSet& vars) const {
  // Folders as every text shows them (QivDevice): with their control
  // characters marked.
  vars.set("MountedReadWrite", Utils::markControls(Utils::join(here, ", ")));
  vars.set("ReadWriteElsewhere", Utils::join(elsewhere, ", "));
  if (!elsewhere.empty()) {
    vars.set("ReadWriteElsewhereProcess", elsewhereHolder.processID);
    vars.set("ReadWriteElsewhereName", elsewhereHolder.name);
  } else {
    vars.set("ReadWriteElsewhereProcess", std::string());
    vars.set("ReadWriteElsewhereName", std::string());
  }
}

OperationBackupRestore::MountedReadWrite OperationBackupRestore::findMountedReadWrite(
    QivDevice* device, Platform::DiskTool& tool, bool lookAgain) {
  MountedReadWrite found;
  if (device == nullptr) return found;
  std::vector<std::string> paths{device->getUniquePath()};
  const int partitionCount = device->getLogicalDeviceCount();
  for (int i = 0; i < partitionCount; ++i) {
    Devices::LogicalDevice* partition = device->getLogicalDevice(i);
    if (partition != nullptr && partition->getUniquePath() != nullptr) {
      paths.push_back(partition->getUniquePath());
    }
  }
  std::map<std::string, Platform::DeviceOpener> elsewhere;
  if (lookAgain) {
    elsewhere = tool.findMountedElsewhere(paths);
  } else {
    for (const std::string& path : paths) {
      Platform::DeviceOpener holder;
      holder.processID = device->getMountedElsewhere(path, holder.name);
      if (holder.processID != 0) elsewhere[path] = holder;
    }
  }
  for (const std::string& path : paths) {
    if (tool.isMountedReadWrite(path)) {
      std::vector<std::string> folders = device->getMountFolders(path);
      if (folders.empty()) folders.push_back(path);
      found.here.insert(found.here.end(), folders.begin(), folders.end());
      continue;
    }
    // Mounted here (read-only), it is mounted read-only elsewhere too: one
    // file system. Its folder there is that namespace's text: the raw path
    // names it.
    const auto holder = elsewhere.find(path);
    if (holder == elsewhere.end() || tool.isMounted(path) ||
        !tool.isMountedReadWriteElsewhere(path, holder->second)) {
      continue;
    }
    if (found.elsewhere.empty()) found.elsewhereHolder = holder->second;
    found.elsewhere.push_back(path);
  }
  return found;
}

void OperationBackupRestore::noteMountedReadWrite(OperationStatus& status) {
  if (FDiskTool == nullptr) return;
  if (FActingRun) FActingRun->giveBack();
  // The look reads every mount namespace's table, which takes as long as
  // the machine has namespaces and mounts: the row says what it waits for.
  status.checking = true;
  setStatus(status);
  const MountedReadWrite found = findMountedReadWrite(FDevice, *FDiskTool, true);
  status.checking = false;
  const auto note = [&](const std::vector<std::string>& places, std::vector<std::string>& noted,
                        std::string& list, const char* how) {
    for (const std::string& where : places) {
      if (std::find(noted.begin(), noted.end(), where) != noted.end()) continue;
      LOG_THIS(Log::llWarning) << where << " is mounted read-write" << how << " while it is backed up";
      noted.push_back(where);
      list += (list.empty() ? "" : ", ") + where;
    }
  };
  note(found.here, FMountedReadWrite, status.mountedReadWrite, "");
  if (!found.elsewhere.empty() && status.readWriteElsewhereProcess == 0) {
    status.readWriteElsewhereProcess = found.elsewhereHolder.processID;
    status.readWriteElsewhereName = found.elsewhereHolder.name;
  }
  note(found.elsewhere, FMountedReadWriteElsewhere, status.mountedReadWriteElsewhere,
       " in another mount namespace");
  setStatus(status);
}

EResultCode OperationBackupRestore::prepare(QivDevice* device) {
  FDevice = device;
  FPosition = 0;
  FMountedReadWrite.clear();
  FMountedReadWriteElsewhere.clear();
  if (device == nullptr) return resInvalidParameter;
  const uint32_t blockSize = device->getBlockSize();
  setGeometry(device->getBlockCount(), blockSize);
  // A block size of 0 would copy nothing and report it as done.
  if (blockSize == 0 || uint64_t{blockSize} * kChunkBlocks > kMaxChunkBytes) {
    LOG_THIS(Log::llWarning) << "Unusable block size " << blockSize;
    return resInvalidParameter;
  }
  resizeBuffer(blockSize * kChunkBlocks);

  const bool restore = getType() == RepairRestore;
  // The image file could not serve: the failure is its own, not the
  // device's (an image whose size does not fit the device is the device's).
  const auto imageFailed = [this](EResultCode result) {
    OperationStatus status = getStatus();
    status.imageFileFailed = true;
    setStatus(status);
    return result;
  };
  // The image's folder is found once: the checks and the file made or read
  // concern that folder, whatever a name on the way to it is swapped for
  // meanwhile. Only what makes the file unsafe to touch is refused here: a
  // missing or unreadable file shows as the system's error when it is
  // opened.
  const Files::HeldFolder folder = Files::HeldFolder::folderOf(FFileName);
  // A path the user may not use is said as such: which part, and whose.
  const auto refused = [this, &imageFailed](const Files::PathRefusal& refusal) {
    OperationStatus status = getStatus();
    status.unsafeImagePath = refusal;
    setStatus(status);
    return imageFailed(resInvalidParameter);
  };
  Files::PathRefusal refusal;
  const EImageCheck check = checkImageIn(folder, restore, ImageDevice(device), refusal);
  if (check == icUnsafePath) return refused(refusal);
  if (check == icOnDevice || check == icNotRegularFile) return imageFailed(resInvalidParameter);
  // Nothing would be made there; said as the system says it.
  if (check == icReadOnly) return imageFailed(resReadOnly);
  if (!restore) {
    // The old image stays until the new one is complete. A missing folder
    // fails here (resNotFound), before anything is read: none is made.
    // A raw copy of a disk: for its owner's eyes only, unless a file of
    // that user stood under its name and lends its access bits. Made by the
    // user who chose it, so theirs.
    FNewImage.reset(new Files::ReplacementFile(folder, folder.getName(), 0600));
    if (!FNewImage->open()) {
      const int error = FNewImage->getLastError();
      const Files::PathRefusal why = FNewImage->getRefusal();
      LOG_THIS(Log::llWarning) << "Could not create the image file " << FFileName << ": "
                               << (why.kind != Files::PathRefusal::rkNone ? why.describe() : strerror(error));
      FNewImage.reset();
      if (why.kind != Files::PathRefusal::rkNone) return refused(why);
      return imageFailed(resultFromErrno(error));
    }
    // Each chunk goes to the image in one write; buffered, only slower.
    if (!FNewImage->getFile().setUnbuffered()) {
      LOG_THIS(Log::llWarning) << "The image file " << FFileName << " stays buffered";
    }
    return resOK;
  }
  FImageFile.reset(new Files::File(FFileName));
  if (!FImageFile->openIn(folder, folder.getName()) || !FImageFile->isRegularFile()) {
    const int error = FImageFile->getLastError();
    FImageFile.reset();
    const Files::PathRefusal why = folder.refuseRead(error, folder.getName());
    if (why.kind != Files::PathRefusal::rkNone) return refused(why);
    // Replaced by a link or something else since the look above.
    if (error == 0 || error == ELOOP) return imageFailed(resInvalidParameter);
    return imageFailed(resultFromErrno(error));
  }
  {
    // A failed size query (-1) reads as larger than any device.
    const uint64_t imageBytes = static_cast<uint64_t>(FImageFile->getSize());
    const uint64_t deviceBytes = getBlockCount() * blockSize;
    if (imageBytes != deviceBytes) {
      LOG_THIS(Log::llWarning) << "The image file " << FFileName << " holds " << imageBytes
                               << " bytes, the device " << deviceBytes;
      FImageFile.reset();
      return imageBytes < deviceBytes ? resEndOfFile : resOutOfSpace;
    }
  }
  return resOK;
}

bool OperationBackupRestore::tick(int fd) {
  if (!FActingRun) FActingRun.reset(new Files::ActingRun);
  const bool more = moveChunk(fd);
  if (!more) stopActing();
  return more;
}

void OperationBackupRestore::endTransfers(int fd) {
  stopActing();
  // A cancelled restore's last writes are written out here.
  OperationIO::endTransfers(fd);
}

void OperationBackupRestore::stopActing() { FActingRun.reset(); }

void OperationBackupRestore::finalize() {
  stopActing();
  FImageFile.reset();
  FNewImage.reset();
  FReplaceable = Replaceable();
  FDevice = nullptr;
  OperationIO::finalize();
}

void OperationBackupRestore::runEnded() { FReplaceable = Replaceable(); }

uint32_t OperationBackupRestore::nextChunkBlocks() const {
  const uint64_t left = getBlockCount() - FPosition;
  return left < kChunkBlocks ? static_cast<uint32_t>(left) : kChunkBlocks;
}

void OperationBackupRestore::storeProgress(OperationStatus& status, EResultCode result) {
  status.progress = getBlockProgress(FPosition);
  status.elapsedUS = getElapsedUS();
  status.currentSector = FPosition;
  status.ioByteCount = FPosition * getBlockSize();
  status.result = result;
  if (result != resOK) describeFailedBlocks(status);
  setStatus(status);
}

void OperationBackupRestore::storeImageFailure(OperationStatus& status, EResultCode result) {
  status.result = result;
  status.imageFileFailed = true;
  setStatus(status);
}

OperationBackup::OperationBackup(const std::string& deviceIdentifier)
    : OperationBackupRestore(RepairBackup, deviceIdentifier) {}

bool OperationBackup::moveChunk(int fd) {
  OperationStatus status = getStatus();
  // A file system mounted read-write may change under the copy: looked for
  // before the first chunk and after the last, whatever the list showed.
  if (FPosition == 0) noteMountedReadWrite(status);
  const uint32_t blocks = nextChunkBlocks();
  const EResultCode result = doRead(fd, FPosition, static_cast<int>(blocks));
  // A chunk that could not be read is not copied.
  if (result == resOK) FPosition += blocks;
  storeProgress(status, result);
  if (result != resOK) return false;

  const uint32_t bytes = blocks * getBlockSize();
  Files::File& image = FNewImage->getFile();
  if (image.write(getBuffer(), bytes) < bytes) {
    const int error = image.getLastError();
    LOG_THIS(Log::llWarning) << "Write to the image file " << getFileName() << ": " << error;
    storeImageFailure(status, resultFromErrno(error));
    return false;
  }
  if (FPosition != getBlockCount()) return true;
  noteMountedReadWrite(status);

  // The last chunk may still sit in buffers: a full or failing disk shows
  // only when it is written out, and a truncated image must not pass. The
  // new image takes the name only from a file the user agreed to replace,
  // or where nothing holds it.
  const auto mayReplace = [this](const FileIdentity& entry) {
    return FReplaceable.file.is(entry) ||
           (FReplaceable.madeBefore != nullptr && FReplaceable.madeBefore->is(entry));
  };
  if (!FNewImage->commitUnlessTaken(mayReplace)) {
    const int error = FNewImage->getLastError();
    LOG_THIS(Log::llWarning) << "Writing out the image file " << getFileName() << ": " << error
                             << (error == EEXIST ? ", held by a file nobody agreed to replace" : "");
    status.imageFolderFoldsCase = error == EEXIST && Platform::foldsCase(FNewImage->getFolder());
    storeImageFailure(status, resultFromErrno(error));
    return false;
  }
  // Held files keep their volume busy: only the image a backup after this
  // one awaits stays held, until that one lets it go.
  Files::HeldFile made = FNewImage->takeHeld();
  if (const auto awaited = FMadeImage.lock()) *awaited = std::move(made);
  FReplaceable = Replaceable();
  return false;
}

OperationRestore::OperationRestore(const std::string& deviceIdentifier)
    : OperationBackupRestore(RepairRestore, deviceIdentifier) {}

bool OperationRestore::moveChunk(int fd) {
  OperationStatus status = getStatus();
  const uint32_t blocks = nextChunkBlocks();
  const uint32_t bytes = blocks * getBlockSize();
  if (FImageFile->read(getBuffer(), bytes) < bytes) {
    const int error = FImageFile->getLastError();
    LOG_THIS(Log::llWarning) << "Read from the image file " << getFileName() << ": " << error;
    // A read that comes short without an error: the file shrank since it
    // was checked.
    storeImageFailure(status, error == 0 ? resEndOfFile : resultFromErrno(error));
    return false;
  }
  EResultCode result = doWrite(fd, FPosition, static_cast<int>(blocks));
  // A refused chunk was not written; one whose flush failed was, in doubt.
  if (result == resOK || getFailedTransfer() == ftFlush) FPosition += blocks;
  // The image is on the device's storage before the restore counts as done.
  if (result == resOK && FPosition == getBlockCount()) result = flushWrites(fd);
  storeProgress(status, result);
  return result == resOK && FPosition != getBlockCount();
}
