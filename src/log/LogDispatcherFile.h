#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "File.h"
#include "LogDispatcher.h"

namespace Log {

// Writes each record as one line, with its prefix, into the debug log file.
// The dispatcher is writing while it holds a file it created, and silent
// otherwise: then every record is dropped without a word, so a caller that
// would hand it records it cannot get back asks isWriting() first.
class LogDispatcherFile : public LogDispatcher {
 public:
  // Deletes whatever the path names (a link, not where it points) and starts
  // a new, empty file there, both in the folder the path leads to as found
  // once (Files::HeldFolder). No folder is made; an entry another user owns
  // in a shared sticky folder is left alone, as is everything behind a part
  // of the path the walk refuses, and the dispatcher stays silent. The path
  // is used byte for byte, UTF-8 or not, with rights: the raising user's for
  // a path a user set, so that nothing is deleted or made where they could
  // not; the program's own only for a place it chose itself.
  explicit LogDispatcherFile(const std::string& path, Files::ERights rights = Files::riUser);
  ~LogDispatcherFile() override;

  const std::string& getFileName() const { return FPath; }
  // Closes the current file and starts a new one at the new path, as the
  // constructor does (the same path retries when no file is held). Takes no
  // lock: only while no other thread logs.
  void setFileName(const std::string& path, Files::ERights rights = Files::riUser);
  // Switching it on flushes the file. Takes no lock, like setFileName.
  void setAutoFlush(bool autoFlush);
  bool isWriting() const;
  // Why the last file could not be started: the system's error number, or
  // EPERM with the part of the path the walk refused (getRefusal), or EPERM
  // for an entry left alone, or EACCES with the folder the user may not
  // enter or write to (getRefusal); 0 while writing.
  int getLastError() const { return FLastError; }
  const Files::PathRefusal& getRefusal() const { return FRefusal; }

  void dispatch(const Loggable& record) override;
  void flush() override;

 private:
  void createFile();

  mutable std::recursive_mutex FLock;
  std::string FPath;
  Files::ERights FRights;
  std::shared_ptr<Files::File> FFile;
  bool FAutoFlush = true;
  int FLastError = 0;
  Files::PathRefusal FRefusal;
};

}  // namespace Log
