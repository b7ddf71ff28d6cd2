#include "LogDispatcherFile.h"

#include <unistd.h>

namespace Log {

LogDispatcherFile::LogDispatcherFile(const std::string& path) : FPath(path) { createFile(); }

LogDispatcherFile::~LogDispatcherFile() { FFile.reset(); }

void LogDispatcherFile::createFile() {
  FFile.reset();
  // The program may run as root in a folder others can write to: whatever
  // stands at the path (a link included) goes, and the new file is made
  // only where nothing is, so that no planted link can steer the log.
  if (FPath.empty() || Files::checkReplaceable(FPath) != 0) return;
  // A failure here (usually: no old file) shows as the failed creation below.
  unlink(FPath.c_str());
  auto file = std::make_shared<Files::File>(FPath);
  if (file->createNew(0666)) FFile = file;
}

void LogDispatcherFile::setFileName(const std::string& path) {
  if (path == FPath && FFile) return;
  if (FFile) FFile->close();
  FPath = path;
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
