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
// I/O of its own and gets no device descriptor.
class OperationFormat : public OperationIO {
 public:
  // The disk tool is not owned; null means the system's own.
  explicit OperationFormat(const std::string& deviceIdentifier,
                           Platform::DiskTool* diskTool = nullptr);
  ~OperationFormat() override;

  void setFileSystem(EFileSystem fileSystem) { FFileSystem = fileSystem; }
  EFileSystem getFileSystem() const { return FFileSystem; }
  // Kept for the wizard; the command is the same either way.
  void setQuickFormat(bool quick) { FQuick = quick; }
  bool isQuickFormat() const { return FQuick; }

  // Only volumes are formatted: anything else, or a volume without a raw
  // path, is refused with resInvalidParameter.
  EResultCode prepare(QivDevice* device) override;
  // The first tick starts the tool; every tick logs the lines it has written
  // and returns false once it has ended. A tool that ends with a failure
  // status or by a signal fails the operation.
  bool tick(int descriptor) override;
  // Stops a tool that still runs (cancellation) and waits for it.
  void finalize() override;

 private:
  QivDevice* FDevice = nullptr;
  std::unique_ptr<Utils::Process> FProcess;
  std::string FRawPath;
  EFileSystem FFileSystem = FAT;
  bool FQuick = true;
  bool FStarted = false;
  std::string FLastErrorLine;
  Platform::DiskTool* FDiskTool;
  std::unique_ptr<Platform::DiskTool> FOwnDiskTool;
};
