#include "File.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "TextConversion.h"

namespace Files {

File::File(const std::string& fileName) : FFileName(fileName) {}

File::File(const std::wstring& fileName) {
  // Four bytes per character hold any multibyte form, plus the end.
  std::vector<char> buffer(fileName.size() * 4 + 1, '\0');
  const size_t length = wcstombs(buffer.data(), fileName.c_str(), buffer.size());
  if (length != static_cast<size_t>(-1))
    FFileName.assign(buffer.data(), length);
  else
    FFileName = Utils::wstringToUTF8(fileName);
}

File::~File() {
  if (FHandle != nullptr) close();
}

bool File::open(bool readWrite, bool followLinks) {
  const int flags = (readWrite ? O_RDWR : O_RDONLY) | (followLinks ? 0 : O_NOFOLLOW);
  if (FHandle != nullptr) {
    FLastError = EINVAL;
    return false;
  }
  return adopt(::open(FFileName.c_str(), flags | O_CLOEXEC), FileRights(riOwn), readWrite ? "r+b" : "rb",
               readWrite);
}

bool File::create() {
  if (FHandle != nullptr) {
    FLastError = EINVAL;
    return false;
  }
  return adopt(::open(FFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), FileRights(riOwn), "w+b",
               true);
}

bool File::openIn(const HeldFolder& folder, const std::string& name) {
  if (!folder.isHeld() || FHandle != nullptr) {
    FLastError = FHandle != nullptr ? EINVAL : folder.getLastError();
    return false;
  }
  return adopt(folder.openAt(name, O_RDONLY | O_NONBLOCK), folder.getRights(), "rb", false);
}

bool File::createNew(const HeldFolder& folder, const std::string& name, unsigned mode) {
  if (!folder.isHeld() || FHandle != nullptr) {
    FLastError = FHandle != nullptr ? EINVAL : folder.getLastError();
    return false;
  }
  return adopt(folder.openAt(name, O_RDWR | O_CREAT | O_EXCL, static_cast<mode_t>(mode)), folder.getRights(),
               "w+b", true);
}

bool File::adopt(int descriptor, const FileRights& rights, const char* streamMode, bool writable) {
  if (descriptor == -1) {
    FLastError = errno;
    return false;
  }
  if (FHandle != nullptr) {
    ::close(descriptor);
    FLastError = EINVAL;
    return false;
  }
  FHandle = fdopen(descriptor, streamMode);
  if (FHandle == nullptr) {
    FLastError = errno;
    ::close(descriptor);
    return false;
  }
  FLastError = 0;
  FWritable = writable;
  FRights = rights;
  return true;
}

bool File::actingFor(const ActingWith& rights) {
  if (rights.isActing()) return true;
  FLastError = EPERM;
  return false;
}

bool File::setUnbuffered() {
  if (FHandle == nullptr || setvbuf(FHandle, nullptr, _IONBF, 0) != 0) {
    FLastError = EINVAL;
    return false;
  }
  FLastError = 0;
  return true;
}

bool File::isRegularFile() {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return false;
  }
  struct stat status;
  if (fstat(fileno(FHandle), &status) != 0) {
    FLastError = errno;
    return false;
  }
  return S_ISREG(status.st_mode);
}

bool File::getOwner(uint32_t& owner) {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return false;
  }
  struct stat status;
  if (fstat(fileno(FHandle), &status) != 0) {
    FLastError = errno;
    return false;
  }
  owner = status.st_uid;
  return true;
}

bool File::close() {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return false;
  }
  // Closed in any case; buffered bytes go out only with the file's rights.
  const ActingWith as(FRights);
  if (!as.isActing()) __fpurge(FHandle);
  const int result = fclose(FHandle);
  FHandle = nullptr;
  FLastError = !as.isActing() ? EPERM : result == 0 ? 0 : errno;
  return as.isActing() && result == 0;
}

void File::flush() {
  if (FHandle == nullptr) return;
  const ActingWith as(FRights);
  if (as.isActing()) fflush(FHandle);
}

bool File::sync() {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return false;
  }
  const ActingWith as(FRights);
  if (!actingFor(as)) return false;
  if (fflush(FHandle) != 0) {
    FLastError = errno;
    return false;
  }
  if (fsync(fileno(FHandle)) != 0 && errno != EINVAL && errno != EROFS) {
    FLastError = errno;
    return false;
  }
  FLastError = 0;
  return true;
}

bool File::remove() {
  if (FHandle != nullptr) {
    FLastError = EINVAL;
    return false;
  }
  if (unlink(FFileName.c_str()) != 0) {
    FLastError = errno;
    return false;
  }
  return true;
}

uint32_t File::read(void* buffer, uint32_t size) {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return 0;
  }
  const ActingWith as(FRights);
  if (!actingFor(as)) return 0;
  // The end of the file sets no errno; clear it so a stale value from an
  // earlier call does not pass for the reason.
  errno = 0;
  const size_t done = fread(buffer, 1, size, FHandle);
  // A short count is the end of the file unless the stream says otherwise;
  // an error after some bytes still counts.
  FLastError = done == size || !ferror(FHandle) ? 0 : (errno != 0 ? errno : EIO);
  clearerr(FHandle);
  return static_cast<uint32_t>(done);
}

uint32_t File::write(const void* buffer, uint32_t size) {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return 0;
  }
  const ActingWith as(FRights);
  if (!actingFor(as)) return 0;
  errno = 0;
  const size_t done = fwrite(buffer, 1, size, FHandle);
  // Whatever stopped a write short is kept, even after some bytes went out.
  FLastError = done == size ? 0 : (errno != 0 ? errno : EIO);
  clearerr(FHandle);
  return static_cast<uint32_t>(done);
}

int64_t File::getPosition() {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return -1;
  }
  const off_t position = ftello(FHandle);
  if (position < 0) {
    FLastError = errno;
    return -1;
  }
  FLastError = 0;
  return position;
}

int64_t File::getSize() {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return -1;
  }
  // A seek writes out what is buffered.
  const ActingWith as(FRights);
  if (!actingFor(as)) return -1;
  const off_t position = ftello(FHandle);
  off_t size = -1;
  if (position < 0 || fseeko(FHandle, 0, SEEK_END) != 0 || (size = ftello(FHandle)) < 0 ||
      fseeko(FHandle, position, SEEK_SET) != 0) {
    FLastError = errno;
    return -1;
  }
  FLastError = 0;
  return size;
}

int64_t File::seek(int64_t offset, Utils::ESeekOrigin origin) {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return -1;
  }
  int whence;
  switch (origin) {
    case Utils::soBegin: whence = SEEK_SET; break;
    case Utils::soCurrent: whence = SEEK_CUR; break;
    case Utils::soEnd: whence = SEEK_END; break;
    default:
      FLastError = EINVAL;
      return -1;
  }
  const ActingWith as(FRights);
  if (!actingFor(as)) return -1;
  if (fseeko(FHandle, offset, whence) != 0) {
    FLastError = errno;
    return -1;
  }
  return getPosition();
}

bool File::truncate(uint64_t length) {
  if (FHandle == nullptr) {
    FLastError = EINVAL;
    return false;
  }
  const ActingWith as(FRights);
  if (!actingFor(as)) return false;
  if (fflush(FHandle) != 0 || ftruncate(fileno(FHandle), static_cast<off_t>(length)) != 0) {
    FLastError = errno;
    return false;
  }
  FLastError = 0;
  return true;
}

// ---------------------------------------------------------------- ReplacementFile

int checkReplaceable(const HeldFolder& folder, const std::string& name) {
  struct stat entry;
  // Not followed: a link is an entry of its own, and the usual protection of
  // links in sticky folders makes stat of another user's link fail even for
  // root.
  if (folder.statAt(name, entry) != 0 || entry.st_uid == folder.getRights().getUser()) return 0;
  struct stat status;
  if (fstat(folder.getDescriptor(), &status) != 0) return 0;
  const bool shared = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return shared ? EPERM : 0;
}

ReplacementFile::ReplacementFile(const std::string& target, unsigned mode, ERights rights)
    : FFolder(HeldFolder::folderOf(target, rights)), FName(FFolder.getName()), FMode(mode & 0777) {}

ReplacementFile::ReplacementFile(const HeldFolder& folder, const std::string& name, unsigned mode)
    : FFolder(folder), FName(name), FMode(mode & 0777) {}

ReplacementFile::~ReplacementFile() {
  if (!FTemporaryName.empty()) {
    FFile.reset();
    FFolder.removeAt(FTemporaryName);
  }
}

PathRefusal ReplacementFile::getRefusal() const {
  if (FFolder.getRefusal().kind != PathRefusal::rkNone) return FFolder.getRefusal();
  return FFolder.refuseWrite(FLastError);
}

namespace {

// Makes a new entry named name, a dot and six random letters, with make
// (an *at call that fails with EEXIST for a name that is taken, never
// following a link there), until one is made; answers what make answered
// for it, or -1 with errno set.
template <typename Make>
int makeUnique(const std::string& name, std::string& made, Make make) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) return -1;
    std::string candidate = name + ".";
    for (const unsigned char byte : random) candidate += kLetters[byte % (sizeof(kLetters) - 1)];
    const int result = make(candidate);
    if (result != -1) {
      made = candidate;
      return result;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// A new file beside name in the folder, under name and six random letters.
// mkostemp would do, but makes its files 0600 whatever is asked; this one
// gives mode less the umask, as any new file gets. Like mkostemp it never
// follows a link or takes an existing entry. The descriptor, or -1 with
// errno set.
int createTemporary(const HeldFolder& folder, const std::string& name, unsigned mode, std::string& made) {
  return makeUnique(name, made, [&](const std::string& candidate) {
    return folder.openAt(candidate, O_RDWR | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
  });
}

}  // namespace

PrivateFolder::PrivateFolder(const HeldFolder& folder, const std::string& prefix) : FParent(folder) {
  if (!FParent.isHeld()) {
    FLastError = FParent.getLastError();
    return;
  }
  if (makeUnique(prefix, FName, [&](const std::string& candidate) {
        return FParent.makeFolderAt(candidate, 0700);
      }) == -1) {
    FLastError = errno;
    FName.clear();
    return;
  }
  HeldFolder made = HeldFolder::inside(FParent, FName);
  // A umask may have taken some of the owner's bits; nobody else's are ever
  // given.
  struct stat status;
  if (!made.isHeld())
    FLastError = made.getLastError();
  else if (fstat(made.getDescriptor(), &status) != 0)
    FLastError = errno;
  else if (status.st_uid != FParent.getRights().getUser() || (status.st_mode & 0777) != 0700)
    FLastError = EACCES;
  if (FLastError == 0) {
    FFolder = std::move(made);
    return;
  }
  FParent.removeAt(FName, AT_REMOVEDIR);
  FName.clear();
}

PrivateFolder::~PrivateFolder() {
  if (FName.empty()) return;
  if (FFolder.isHeld()) {
    std::vector<std::string> names;
    FFolder.listAt(names);
    for (const std::string& name : names) FFolder.removeAt(name);
  }
  FParent.removeAt(FName, AT_REMOVEDIR);
}

bool ReplacementFile::open() {
  if (FFile) {
    FLastError = EINVAL;
    return false;
  }
  if (!FFolder.isHeld()) {
    FLastError = FFolder.getLastError();
    return false;
  }
  FLastError = checkReplaceable(FFolder, FName);
  if (FLastError != 0) return false;
  if (FName.empty() || FName == "." || FName == "..") {
    FLastError = EISDIR;
    return false;
  }
  // Beside the target, so that the rename stays within one file system.
  // The file is used through this descriptor only, so nothing planted under
  // its name later gets the content.
  const int descriptor = createTemporary(FFolder, FName, FMode, FTemporaryName);
  if (descriptor == -1) {
    FLastError = errno;
    return false;
  }
  // Held apart from the descriptor written through, which goes before the
  // rename, so that the new file keeps its number until whoever takes it
  // lets it go. Opened by name, it is the file made only with that
  // descriptor's device and inode, a number no other file has meanwhile.
  FHeld = FFolder.holdAt(FTemporaryName);
  struct stat made;
  if (!FHeld.isHeld() || fstat(descriptor, &made) != 0) {
    FLastError = errno;
    ::close(descriptor);
    return false;
  }
  // Only the user could have put another file under the new name already.
  if (made.st_dev != FHeld.getIdentity().device || made.st_ino != FHeld.getIdentity().inode) {
    FLastError = EEXIST;
    ::close(descriptor);
    return false;
  }
  FFile.reset(new File(FFolder.pathOf(FTemporaryName)));
  if (!FFile->adopt(descriptor, FFolder.getRights())) {
    FLastError = FFile->getLastError();
    return false;
  }
  // Only a file of this process's own user lends its bits: a raw copy of a
  // disk that a raised program makes for its user stays for their eyes only
  // whatever they once made a file of that name readable for. A file system
  // that keeps no access bits needs none.
  struct stat old;
  if (FFolder.statAt(FName, old) == 0 && S_ISREG(old.st_mode) && old.st_uid == geteuid() &&
      fchmod(descriptor, old.st_mode & 0777) != 0 && errno != ENOSYS && errno != EOPNOTSUPP) {
    FLastError = errno;
    return false;
  }
  FLastError = 0;
  return true;
}

bool ReplacementFile::commit() {
  return commitWith([this] { return FFolder.renameAt(FTemporaryName, FName); });
}

bool ReplacementFile::commitUnlessTaken(const std::function<bool(const FileIdentity& entry)>& mayReplace) {
  return commitWith([&] { return putUnlessTaken(mayReplace); });
}

HeldFile ReplacementFile::takeHeld() { return std::exchange(FHeld, HeldFile()); }

int ReplacementFile::putUnlessTaken(const std::function<bool(const FileIdentity& entry)>& mayReplace) {
  // Between a look and the rename after it only those who may change the
  // folder could put another file there: the user it was checked for, and
  // in a shared folder whose sticky bit keeps entries their owners', the
  // owner of the entry looked at.
  FileIdentity entry;
  if (FFolder.identifyAt(FName, entry) == 0 && entry.regular && mayReplace(entry)) {
    return FFolder.renameAt(FTemporaryName, FName);
  }
  if (FFolder.renameAt(FTemporaryName, FName, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL: the file system cannot rename without replacing (NFS, FUSE
  // ones that take no flags). A link too is made only where no entry is.
  if (errno != EINVAL) return -1;
  if (FFolder.linkAt(FTemporaryName, FName) == 0) {
    FFolder.removeAt(FTemporaryName);
    return 0;
  }
  // The file was just made with the folder's rights: no immutable bit and
  // no other owner's file keeps a link to it from being made, so these
  // answers say that the file system makes no links (FAT: EPERM). Then the
  // name is looked at right before a plain rename.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
  struct stat taken;
  if (FFolder.statAt(FName, taken) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return FFolder.renameAt(FTemporaryName, FName);
}

bool ReplacementFile::commitWith(const std::function<int()>& put) {
  if (!FFile || !FFile->isOpen()) {
    FLastError = EINVAL;
    return false;
  }
  if (!FFile->sync() || !FFile->close()) {
    FLastError = FFile->getLastError();
    return false;
  }
  if (put() != 0) {
    FLastError = errno;
    return false;
  }
  FTemporaryName.clear();
  FLastError = 0;
  // Without this the rename may not survive a power loss: the old content
  // would come back, or nothing.
  const int folder = FFolder.openAt(".", O_RDONLY | O_DIRECTORY);
  if (folder != -1) {
    if (fsync(folder) != 0 && errno != EINVAL) FLastError = errno;
    ::close(folder);
  }
  return true;
}

}  // namespace Files
