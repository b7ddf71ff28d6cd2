#include "LogDispatcherFile.h"

#include <cerrno>

namespace Log {

LogDispatcherFile::LogDispatcherFile(const std::string& path, Files::ERights rights)
    : FPath(path), FRights(rights) {
  createFile();
}

LogDispatcherFile::~LogDispatcherFile() { FFile.reset(); }

void LogDispatcherFile::createFile() {
  FFile.reset();
  FRefusal = Files::PathRefusal();
  FLastError = ENOENT;
  if (FPath.empty()) return;
  // The program may run as root in a folder others can write to: whatever
  // stands at the path (a link included) goes, and the new file is made
  // only where nothing is, so that no planted link can steer the log. Both
  // in the one folder found now, whatever its path is swapped for meanwhile.
  const Files::HeldFolder folder = Files::HeldFolder::folderOf(FPath, FRights);
  FRefusal = folder.getRefusal();
  FLastError = folder.getLastError();
  if (FLastError == 0) FLastError = Files::checkReplaceable(folder, folder.getName());
  if (FLastError != 0) return;
  // A failure here (usually: no old file) shows as the failed creation below.
  folder.removeAt(folder.getName());
  auto file = std::make_shared<Files::File>(FPath);
  if (file->createNew(folder, folder.getName(), 0666))
    FFile = file;
  FLastError = file->getLastError();
  FRefusal = folder.refuseWrite(FLastError);
}

void LogDispatcherFile::setFileName(const std::string& path, Files::ERights rights) {
  if (path == FPath && rights == FRights && FFile) return;
  if (FFile) FFile->close();
  FPath = path;
  FRights = rights;
  createFile();
}

void LogDispatcherFile::setAutoFlush(bool autoFlush) {
  if (autoFlush == FAutoFlush) return;
  FAutoFlush = autoFlush;
  if (FAutoFlush && FFile && FFile->isOpen()) FFile->flush();
}

bool LogDispatcherFile::isWriting() const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return FFile && FFile->isOpen();
}

void LogDispatcherFile::dispatch(const Loggable& record) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  if (!FFile || !FFile->isOpen()) return;
  std::string line = record.formatLine(true);
  line += '\n';
  // A short or failed write is not retried; the next record goes on as usual.
  FFile->write(line.data(), static_cast<uint32_t>(line.size()));
  if (FAutoFlush) FFile->flush();
}

void LogDispatcherFile::flush() {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  if (FFile && FFile->isOpen()) FFile->flush();
}

}  // namespace Log
