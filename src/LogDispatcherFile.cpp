#include "LogDispatcherFile.h"

#include "Paths.h"

namespace Log {

LogDispatcherFile::LogDispatcherFile(const std::wstring& path) : FPath(path) {
  // A failure here (usually: no old file) is of no interest.
  Files::deleteFile(FPath);
  createFile();
}

LogDispatcherFile::~LogDispatcherFile() { FFile.reset(); }

void LogDispatcherFile::createFile() {
  // A folder that cannot be made shows as the failed creation below.
  Files::createDirectories(Files::getDirectory(FPath));
  FFile = std::make_shared<Files::File>(FPath);
  if (!FFile->create()) FFile.reset();
}

void LogDispatcherFile::setFileName(const std::wstring& path) {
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
