/*
 * Formats a volume by starting the disk tool's erase as a child process and polling it from tick
 * until it ends. prepare checks the device and stores its raw path, the first tick picks the
 * tool's format and volume name from FFileSystem and starts the process, and later ticks drain its
 * output and notice its end. finalize stops a tool still running.
 */
#include "OperationFormat.h"

#include "DiskTool.h"
#include "Log.h"
#include "Process.h"
#include "QivDevice.h"

OperationFormat::OperationFormat(const std::string& deviceIdentifier,
                                 Platform::DiskTool* diskTool)
    : OperationIO(RepairFormat, deviceIdentifier), FDiskTool(diskTool) {
  // Without an injected tool the operation makes and owns its own, so FDiskTool is never null.
  if (FDiskTool == nullptr) {
    FOwnDiskTool.reset(new Platform::LinuxDiskTool());
    FDiskTool = FOwnDiskTool.get();
  }
}

OperationFormat::~OperationFormat() = default;

EResultCode OperationFormat::prepare(QivDevice* device) {
  FDevice = device;
  // FDevice is stored even when the device is refused; finalize clears it.
  if (device == nullptr || device->getDeviceClass() != Devices::dcLogical) {
    return resInvalidParameter;
  }
  FRawPath = device->getUniquePath();
  return FRawPath.empty() ? resInvalidParameter : resOK;
}

bool OperationFormat::tick(int) {
  OperationStatus status = getStatus();
  if (!FStarted) {
    FStarted = true;
    LOG_THIS(Log::llDebug) << "Format " << FRawPath;
    const char* format = nullptr;
    const char* name = nullptr;
    switch (FFileSystem) {
      case FAT:
        format = "MS-DOS";
        // FAT volumes get an empty name; HFS+ volumes get "NONAME".
        name = "";
        break;
      case HFSPlus:
        format = "HFS+";
        name = "NONAME";
        break;
      default:
        LOG_THIS(Log::llError) << "Unsupported filesystem for format of " << FRawPath << ": "
                               << static_cast<int32_t>(FFileSystem);
        status.result = resInternalError;
        setStatus(status);
        return false;
    }
    // On success eraseVolume leaves the running process in FProcess, which later ticks poll.
    const EResultCode result = FDiskTool->eraseVolume(format, name, FRawPath, FProcess);
    if (result != resOK) {
      status.result = result;
      setStatus(status);
      return false;
    }
    status.state = Running;
    setStatus(status);
    startTimer();
  }

  // A zero timeout polls without blocking, so one tick never holds up the runner's cancel check.
  const bool ended = FProcess->waitFor(0);
  if (ended) {
    LOG_THIS(Log::llDebug) << "Done";
    stopTimer();
  }
  // Output is read after the end check, so lines written just before the exit are still logged on
  // the final tick.
  std::string line;
  while (FProcess->readStdoutLine(line)) LOG_THIS(Log::llDebug) << "stdout: " << line;
  status.elapsedUS = getElapsedUS();
  while (FProcess->readStderrLine(line)) {
    LOG_THIS(Log::llDebug) << "stderr: " << line;
    FLastErrorLine = line;
  }
  // The exit code is read only once the tool has ended; the runner then turns a non-OK result into
  // Failed.
  if (ended && FProcess->getExitCode() != 0) {
    // The volume may be half erased: this must never pass for a format.
    LOG_THIS(Log::llError) << "Format of " << FRawPath << " failed: the tool ended with "
                           << FProcess->getExitCode()
                           << (FLastErrorLine.empty() ? "" : ": ") << FLastErrorLine;
    status.result = resUnhandledOSError;
  }
  setStatus(status);
  // Returns true while the tool runs, so the runner keeps ticking.
  return !ended;
}

void OperationFormat::finalize() {
  // FProcess is null when no tick started the tool, for example after an unsupported file system.
  if (FProcess) {
    FProcess->kill(1);
    FProcess->wait();
    FProcess.reset();
  }
  FDevice = nullptr;
}
