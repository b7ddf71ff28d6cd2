#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "MountTable.h"
#include "Time.h"

// Path text and file-system helpers. Paths use '/' as the separator; only
// normalizePath accepts a backslash. Narrow paths are UTF-8 or whatever
// bytes the file system holds, and are used as they are; wide paths go
// through UTF-8. Nothing here
// throws or logs: tests answer false or 0, changes false, and lookups an
// empty text on any failure.
namespace Files {

// Turns every backslash into '/' and every run of separators into one '/'.
// Nothing else changes: '.', '..', a trailing separator and relative paths stay.
void normalizePath(std::string& path);
void normalizePath(std::wstring& path);

// The text before the last '/'; empty when there is none or it is the first
// character.
std::string getDirectory(const std::string& path);
std::wstring getDirectory(const std::wstring& path);
// The text after the last '/'; the whole path when there is none.
std::string getFileName(const std::string& path);
std::wstring getFileName(const std::wstring& path);
// The file name without its last '.' and what follows.
std::string getBaseName(const std::string& path);
std::wstring getBaseName(const std::wstring& path);
// The text after the last '.' of the file name; empty when it has none.
std::string getExtension(const std::string& path);
std::wstring getExtension(const std::wstring& path);

// A regular file or directory, following symbolic links.
bool isFile(const std::string& path);
bool isFile(const std::wstring& path);
bool isDirectory(const std::string& path);
bool isDirectory(const std::wstring& path);
// 0 when the path cannot be examined.
int64_t getFileSize(const std::string& path);
int64_t getFileSize(const std::wstring& path);
// One directory, no parents; the process's creation mask applies.
bool createDirectory(const std::string& path);
bool createDirectory(const std::wstring& path);
// Every missing directory along the path; true when all exist afterwards.
bool createDirectories(const std::string& path);
bool createDirectories(const std::wstring& path);
bool deleteFile(const std::string& path);
bool deleteFile(const std::wstring& path);
bool removeFile(const std::string& path);
bool removeFile(const std::wstring& path);
// A path in "/tmp" made from the pattern with its first '%' replaced by
// random digits, which no entry of the file system has yet; empty when the
// pattern has no '%'. Nothing is created, so another process may still take
// the name before it is used.
std::string getTempFileName(const std::string& pattern);
std::wstring getTempFileName(const std::wstring& pattern);
// Not empty, no leading '.', shorter than 1024 UTF-8 bytes, and no NUL, '/'
// or ':'.
bool isValidFileName(const std::string& name);
bool isValidFileName(const std::wstring& name);
// The mount path of the table's file system that holds the path: the
// longest one that the path equals or lies below, whole components only.
// Empty when none does or the table cannot be read.
std::string getMountPoint(const std::string& path, const MountTable& table);
std::wstring getMountPoint(const std::wstring& path, const MountTable& table);
// Appends every entry below root that is not a directory, relative to root,
// breadth first; symbolic links are listed and not followed.
void findFiles(const std::string& root, std::list<std::string>& files);

class DirectoryIteratorImpl;

// Lists one directory entry by entry, in the system's order, "." and ".."
// included. A directory that cannot be opened lists as empty; an entry whose
// status cannot be read is skipped.
//
//   for (Files::DirectoryIterator it(dir); !it.atEnd(); it.next()) ...
class DirectoryIterator {
 public:
  explicit DirectoryIterator(const std::wstring& directory);
  explicit DirectoryIterator(const std::string& directory);
  ~DirectoryIterator();

  DirectoryIterator(const DirectoryIterator&) = delete;
  DirectoryIterator& operator=(const DirectoryIterator&) = delete;

  bool atEnd() const { return FName.empty(); }
  void next();

  // A regular file or a symbolic link (not followed).
  bool isFile() const { return FIsFile; }
  bool isDirectory() const { return FIsDirectory; }
  // The entry's name as the system gives it, byte for byte; the wide form
  // shows a name that is not UTF-8 with U+FFFD.
  const std::string& getName() const { return FName; }
  std::wstring getWideName() const;
  // The directory given, with '/' appended when it was not empty and did
  // not end in '/'.
  const std::string& getDirectory() const { return FDirectory; }
  std::wstring getWideDirectory() const;
  std::string getPath() const;

 private:
  void open();
  void copyEntry();

  std::unique_ptr<DirectoryIteratorImpl> FImpl;
  std::string FDirectory;
  std::string FName;
  // The current entry's status; times in whole seconds.
  int64_t FSize = 0;
  Utils::Time FModificationTime;
  Utils::Time FStatusChangeTime;
  Utils::Time FAccessTime;
  bool FIsDirectory = false;
  bool FIsFile = false;
};

}  // namespace Files
