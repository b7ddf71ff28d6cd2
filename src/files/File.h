#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "HeldFolder.h"
#include "Stream.h"

namespace Files {

// A file on disk over the C library's buffered I/O. Closed after
// construction; open() or create() open it, close() or the destructor close
// it, and it can be opened again under the same name. Nothing is thrown or
// logged: failures come back as the result and the last error (0 after
// success, 22 for a call the object's state forbids, errno otherwise).
class File : public Utils::RandomAccessStream {
 public:
  explicit File(const std::string& fileName);
  // The name goes through the current locale's conversion; a name that
  // locale cannot express (any non-ASCII name in the C locale) is kept as
  // UTF-8 instead.
  explicit File(const std::wstring& fileName);
  ~File() override;

  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens the existing file read-only, or for reading and writing without
  // truncating it. Without followLinks a symbolic link in the last place of
  // the name is refused (ELOOP). Every file opens close-on-exec.
  bool open(bool readWrite, bool followLinks = true);
  // Creates the file, or empties an existing one, for reading and writing.
  bool create();
  // Opens the entry name of the held folder for reading: never a symbolic
  // link (ELOOP), and without waiting for the writer of a pipe. The name the
  // object was made with names the file in messages only. The file is then
  // read with the folder's rights, whichever thread reads it.
  bool openIn(const HeldFolder& folder, const std::string& name);
  // Creates the entry name in the held folder, which must not exist yet
  // (EEXIST otherwise, a symbolic link included), for reading and writing,
  // with the permission bits of mode. The name the object was made with
  // names the file in messages only. The file is then read and written with
  // the folder's rights, whichever thread does it: the kernel judges a
  // write by the writing thread, so a file made for a user fills only their
  // space and quota, never the blocks a file system keeps for root.
  bool createNew(const HeldFolder& folder, const std::string& name, unsigned mode);
  // Has reads and writes go to the system as asked for, bypassing the
  // stream's buffer, which would split a large write into a piece that
  // fills it and the rest. Only before the first read or write.
  bool setUnbuffered();
  // Whether the open file is a regular file, not a device, pipe or folder.
  bool isRegularFile();
  // The user id of the open file's owner.
  bool getOwner(uint32_t& owner);
  bool isOpen() const { return FHandle != nullptr; }
  const std::string& getFileName() const { return FFileName; }
  // Closed afterwards in any case; false when buffered bytes could not be
  // written out or the system reported an error on closing.
  bool close();
  // Leaves the last error as it is.
  void flush();
  // Writes out the buffered bytes and waits until the system has them on
  // the storage; a file kind that cannot be synchronised (a pipe, a
  // character device) counts as done once written out.
  bool sync();
  // Deletes the file; allowed only while closed. Success leaves the last
  // error as it is.
  bool remove();

  uint32_t read(void* buffer, uint32_t size) override;
  uint32_t write(const void* buffer, uint32_t size) override;
  bool isWritable() override { return FWritable; }
  int64_t getPosition() override;
  // Leaves the position where it was, unless a step after the seek to the
  // end fails.
  int64_t getSize() override;
  int64_t seek(int64_t offset, Utils::ESeekOrigin origin) override;
  // Writes out the buffered bytes first, so that they cannot extend the
  // file again when it is closed.
  bool truncate(uint64_t length) override;
  int getLastError() override { return FLastError; }

 private:
  friend class ReplacementFile;
  // Takes over an open descriptor (-1: the failed open's errno is the last
  // error), which the object then closes, and reads and writes with rights.
  // Nothing this program opens may stay open in the programs it starts:
  // every descriptor is close-on-exec.
  bool adopt(int descriptor, const FileRights& rights, const char* streamMode = "r+b", bool writable = true);
  // False, with EPERM the last error, when the calling thread could not
  // take on the file's rights: then it must not touch the file.
  bool actingFor(const ActingWith& rights);

  int FLastError = 0;
  // Those of the folder the file was opened in; the calling thread's own
  // for a file opened by name.
  FileRights FRights{riOwn};
  bool FWritable = false;
  std::string FFileName;
  FILE* FHandle = nullptr;
};

// 0 when a new file made with the folder's rights may take the place of
// the entry name of the held folder, else EPERM: the program may run as
// root, and in a folder others may write to whose sticky bit keeps their
// entries theirs (like /tmp), an entry of another user (a file, or a link
// they planted) is never replaced. A missing entry may always be made.
int checkReplaceable(const HeldFolder& folder, const std::string& name);

// A folder of the program's own for files it writes and reads back itself:
// made new in a held folder, named prefix, a dot and six random letters,
// that only the user of the folder's rights may enter (0700), and held. It never takes
// an entry that was there, so nobody else can have planted it or anything
// in it. It goes, with the files in it, when the object goes.
class PrivateFolder {
 public:
  PrivateFolder(const HeldFolder& folder, const std::string& prefix);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Not held when it could not be made; then getLastError() tells why.
  const HeldFolder& getFolder() const { return FFolder; }
  // 0, or the system's error number of the step that failed.
  int getLastError() const { return FLastError; }

 private:
  HeldFolder FParent;
  std::string FName;
  HeldFolder FFolder;
  int FLastError = 0;
};

// Writes a file anew without ever leaving it half written: the content goes
// into a temporary file in the target's folder, which takes the target's
// place only once it is complete and on the storage. Until commit() the
// target stays as it was, also when the process dies; an uncommitted
// temporary file is removed when the object goes. A target that is a
// symbolic link is replaced itself: nothing is ever written where it points.
//
// Everything is done with the rights of the folder (HeldFolder): the new
// file is made by, and belongs to, the user they stand for. It gives the
// access of mode less the process's umask, as any new file does; replacing
// a regular file of this process's own user it keeps that file's access
// bits instead (never a set-user or set-group bit). A file of another user,
// the raising user included, lends it nothing: its owner could have made it
// readable and writable for anyone beforehand. On a file system that keeps
// no access bits (FAT through FUSE answers ENOSYS) the new file has what the
// file system gives every file.
class ReplacementFile {
 public:
  // The target's folder is found and held now (HeldFolder::folderOf) with
  // rights: the new file and the rename concern that folder, whatever a
  // name on the way to it is swapped for meanwhile.
  explicit ReplacementFile(const std::string& target, unsigned mode = 0600, ERights rights = riUser);
  // The entry name of a folder held already, so that several files of one
  // piece of work land in the one folder their caller checked.
  ReplacementFile(const HeldFolder& folder, const std::string& name, unsigned mode = 0600);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file; the target's folder must exist (ENOENT
  // otherwise: no folder is made). The folder's error when it could not be
  // held (EPERM when the walk refused a part of its path), EPERM when
  // checkReplaceable refuses the target, EACCES when the user may not write
  // to the folder.
  bool open();
  // The temporary file, to write the content into while open.
  File& getFile() { return *FFile; }
  // Writes out, synchronises and closes the temporary file, then renames it
  // over the target and synchronises the folder, so that the new name is on
  // the storage too. False, with the target unchanged, when any step before
  // the rename fails.
  bool commit();
  // As commit, but the new file takes the name only where no entry holds
  // it as the file system compares names (on FAT, and on ext4 with case
  // folding, names that differ only in case are one), or over a regular
  // file that mayReplace accepts; otherwise EEXIST, and the entry there
  // stays as it is. Where the file system has no rename that replaces
  // nothing, a link is made; where it has neither (FAT, a network share
  // without links), the name is looked at right before a plain rename.
  bool commitUnlessTaken(const std::function<bool(const FileIdentity& entry)>& mayReplace);
  // The new file, held since open, which holds the target's name once
  // committed; the caller holds it from then on. Nothing before open.
  HeldFile takeHeld();
  // The target's folder, held since construction.
  const HeldFolder& getFolder() const { return FFolder; }
  // The system's error number of the failed step.
  int getLastError() const { return FLastError; }
  // When the path could not be used: the part of it the walk refused, or
  // the folder the user may not write to; otherwise none.
  PathRefusal getRefusal() const;

 private:
  // The target's folder, and the names of the target and the temporary
  // file in it.
  HeldFolder FFolder;
  std::string FName;
  std::string FTemporaryName;
  unsigned FMode;
  std::unique_ptr<File> FFile;
  HeldFile FHeld;
  int FLastError = 0;

  // commit's steps, with put giving the new file the target's name (0, or
  // -1 with errno set).
  bool commitWith(const std::function<int()>& put);
  // Puts the new file in place without replacing an entry mayReplace does
  // not accept.
  int putUnlessTaken(const std::function<bool(const FileIdentity& entry)>& mayReplace);
};

}  // namespace Files
