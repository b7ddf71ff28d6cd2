#pragma once

#include <memory>
#include <string>

#include "OperationIO.h"

namespace Platform {
class DiskTool;
}
namespace Utils {
class Process;
}

// Erases a volume and makes a new, empty file system on it with the disk
// tool, which runs as a child process that the ticks poll. It does no block
// I/O of its own; the worker opens the volume for it all the same, so that
// a format passes the same checks as every other write.
class OperationFormat : public OperationIO {
 public:
  // The disk tool is not owned; the worker replaces it with its batch's own.
  explicit OperationFormat(const std::string& deviceIdentifier,
                           Platform::DiskTool* diskTool = nullptr);
  ~OperationFormat() override;

  void setFileSystem(EFileSystem fileSystem) { FFileSystem = fileSystem; }
  EFileSystem getFileSystem() const { return FFileSystem; }
  // Kept for the wizard; the command is the same either way.
  void setQuickFormat(bool quick) { FQuick = quick; }
  bool isQuickFormat() const { return FQuick; }

  // Only volumes are formatted: anything else, or a volume without a raw
  // path, is refused with resInvalidParameter; a file system the disk tool
  // cannot make is refused (resInternalError for one outside the enum,
  // resNotSupported for one this system has no tool for) before anything
  // is unmounted.
  EResultCode prepare(QivDevice* device) override;
  // The first tick starts the tool; every tick logs the lines it has written
  // and returns false once it has ended. A tool that ends with a failure
  // status or by a signal fails the operation, with the last line holding
  // words that it wrote to its error output as the status's tool message.
  bool tick(int descriptor) override;
  // Stops a tool that still runs (cancellation) and waits for it.
  void finalize() override;
  void useDiskTool(Platform::DiskTool* diskTool) override { FDiskTool = diskTool; }

 private:
  QivDevice* FDevice = nullptr;
  std::unique_ptr<Utils::Process> FProcess;
  std::string FRawPath;
  EFileSystem FFileSystem = FAT;
  bool FQuick = true;
  bool FStarted = false;
  std::string FLastErrorLine;
  // The disk tool's name of the format and of the new volume.
  std::string FFormat;
  std::string FVolumeName;
  Platform::DiskTool* FDiskTool;
};
