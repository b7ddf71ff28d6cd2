/*
 * Records, logs and carries out opens of raw device nodes: probeNodeAccess tests a path and closes
 * it at once, while openBlockReader opens a device read-only for a block reader. Both report an
 * EACCES failure through a bool that callers keep as the node's access flag.
 */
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
  // Any flags other than O_RDWR are printed as O_RDONLY.
  line << "open(" << open.path << (open.flags == O_RDWR ? ", O_RDWR): " : ", O_RDONLY): ");
  if (open.error == 0) return line << "ok";
  return line << open.error << " " << strerror(open.error);
}

NodeOpen probeNodeAccess(const std::string& path, int flags, bool& access) {
  NodeOpen open{path, flags, 0};
  const int descriptor = ::open(path.c_str(), flags);
  if (descriptor < 0) {
    open.error = errno;
  } else {
    close(descriptor);
  }
  // Only EACCES clears access; a missing node (ENOENT) or a busy one leaves it true.
  access = open.error != EACCES;
  return open;
}

EResultCode openBlockReader(const Device& device, bool& readAccess, Utils::BlockReader** reader,
                            NodeOpen& failure) {
  if (!readAccess) return resAccessDenied;
  if (!device.isReady()) return resNotReady;
  const int descriptor = ::open(device.getUniquePath(), O_RDONLY);
  if (descriptor < 0) {
    const int error = errno;
    failure = NodeOpen{device.getUniquePath(), O_RDONLY, error};
    // After one EACCES, readAccess stays false, so later calls return resAccessDenied without
    // trying to open.
    readAccess = error != EACCES;
    return resultFromErrno(error);
  }
  *reader = new Utils::HandleBlockReader(descriptor, device.getBlockSize(), device.getBlockCount(),
                                         device.getOptimalBlockCount());
  // The descriptor now belongs to the reader, which the caller receives through *reader.
  return resOK;
}

}  // namespace OSX
}  // namespace Devices
