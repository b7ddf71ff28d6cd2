#include "OperationFormat.h"

#include "DiskTool.h"
#include "Log.h"
#include "Process.h"
#include "QivDevice.h"
#include "TextConversion.h"

namespace {

// A tool's line as the rows and the log show it: a byte that is not UTF-8,
// a direction mark or a control character (an escape sequence, a NUL)
// would reach the log file as it is, and a terminal that shows it.
std::string shown(const std::string& line) { return Utils::markControls(line); }

}  // namespace

OperationFormat::OperationFormat(const std::string& deviceIdentifier,
                                 Platform::DiskTool* diskTool)
    : OperationIO(RepairFormat, deviceIdentifier), FDiskTool(diskTool) {}

OperationFormat::~OperationFormat() = default;

EResultCode OperationFormat::prepare(QivDevice* device) {
  FDevice = device;
  if (device == nullptr || device->getDeviceClass() != Devices::dcLogical) {
    return resInvalidParameter;
  }
  FRawPath = device->getUniquePath();
  if (FRawPath.empty()) return resInvalidParameter;
  switch (FFileSystem) {
    case FAT:
      FFormat = "MS-DOS";
      FVolumeName = "";
      break;
    case HFSPlus:
      FFormat = "HFS+";
      FVolumeName = "NONAME";
      break;
    default:
      LOG_THIS(Log::llError) << "Unsupported filesystem for format of " << FRawPath << ": "
                             << static_cast<int32_t>(FFileSystem);
      return resInternalError;
  }
  if (FDiskTool == nullptr) return resInternalError;
  if (!FDiskTool->canErase(FFormat)) {
    LOG_THIS(Log::llError) << "Cannot format " << FRawPath << " as " << FFormat
                           << ": this system has no tool that makes such a file system";
    return resNotSupported;
  }
  return resOK;
}

bool OperationFormat::tick(int) {
  OperationStatus status = getStatus();
  if (!FStarted) {
    FStarted = true;
    LOG_THIS(Log::llDebug) << "Format " << FRawPath;
    const EResultCode result = FDiskTool->eraseVolume(FFormat, FVolumeName, FRawPath, FProcess);
    if (result != resOK) {
      status.result = result;
      setStatus(status);
      return false;
    }
    status.state = Running;
    setStatus(status);
  }

  const bool ended = FProcess->waitFor(0);
  if (ended) LOG_THIS(Log::llDebug) << "Done";
  std::string line;
  while (FProcess->readStdoutLine(line)) LOG_THIS(Log::llDebug) << "stdout: " << shown(line);
  status.elapsedUS = getElapsedUS();
  while (FProcess->readStderrLine(line)) {
    const std::string marked = shown(line);
    LOG_THIS(Log::llDebug) << "stderr: " << marked;
    // A format tool says what it is before its verdict, which is the last
    // line that says something: after it may come a line of only marks,
    // or the empty one a line feed after its carriage return gives.
    if (Utils::holdsWords(line)) FLastErrorLine = marked;
  }
  if (ended && FProcess->getExitCode() != 0) {
    // The volume may be half erased: this must never pass for a format.
    LOG_THIS(Log::llError) << "Format of " << FRawPath << " failed: the tool ended with "
                           << FProcess->getExitCode()
                           << (FLastErrorLine.empty() ? "" : ": ") << FLastErrorLine;
    status.result = resUnhandledOSError;
    status.toolMessage = FLastErrorLine;
  }
  setStatus(status);
  return !ended;
}

void OperationFormat::finalize() {
  if (FProcess) {
    FProcess->kill(1);
    FProcess->wait();
    FProcess.reset();
  }
  FDevice = nullptr;
  OperationIO::finalize();
}
