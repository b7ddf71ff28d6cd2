#include "DeviceNode.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "BlockReader.h"
#include "Devices.h"
#include "Log.h"

namespace Devices {
namespace OSX {

Log::ObjectLogLine& operator<<(Log::ObjectLogLine& line, const NodeOpen& open) {
  if (open.probe) {
    line << "access(" << open.path << (open.flags == O_RDWR ? ", W_OK): " : ", R_OK): ");
  } else {
    line << "open(" << open.path << (open.flags == O_RDWR ? ", O_RDWR): " : ", O_RDONLY): ");
  }
  if (open.error == 0) return line << "ok";
  return line << open.error << " " << strerror(open.error);
}

NodeOpen probeNodeAccess(const std::string& path, int flags, bool& access) {
  NodeOpen open{path, flags, 0, true};
  // Never opened: closing a disk opened for writing makes the system probe
  // it again and re-read its partition table, so every rescan would set
  // off change events across the machine. The permission check answers
  // EACCES just as the open would.
  const int mode = flags == O_RDWR ? W_OK : R_OK;
  if (faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) open.error = errno;
  access = open.error != EACCES;
  return open;
}

EResultCode openBlockReader(const Device& device, bool& readAccess, Utils::BlockReader** reader,
                            NodeOpen& failure) {
  if (!readAccess) return resAccessDenied;
  if (!device.isReady()) return resNotReady;
  const int descriptor = ::open(device.getUniquePath(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    failure = NodeOpen{device.getUniquePath(), O_RDONLY, error};
    readAccess = error != EACCES;
    return resultFromErrno(error);
  }
  *reader = new Utils::HandleBlockReader(descriptor, device.getBlockSize(), device.getBlockCount(),
                                         device.getOptimalBlockCount());
  return resOK;
}

}  // namespace OSX
}  // namespace Devices
