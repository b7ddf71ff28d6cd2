#pragma once

#include <string>

#include "ResultCode.h"

namespace Log {
class ObjectLogLine;
}

namespace Utils {
class BlockReader;
}

namespace Devices {

class Device;

namespace OSX {

// What an open or an access probe of a device node answered. Disks and
// volumes probe and open their nodes alike, and tell it in the same debug line.
struct NodeOpen {
  std::string path;
  int flags = 0;  // O_RDONLY or O_RDWR
  int error = 0;  // errno of a failed open or probe, 0 when it succeeded
  bool probe = false;  // a permission check, nothing opened
};

// "open(<path>, O_RDONLY): ok" or, for a probe, "access(<path>, W_OK): ok";
// after a failure the colon is followed by the errno number and its text.
Log::ObjectLogLine& operator<<(Log::ObjectLogLine& line, const NodeOpen& open);

// Checks, without opening the node, whether this program may open it with
// flags. access becomes false only when the system denies it (EACCES): a
// node missing for the moment, or a drive without its medium, still counts
// as accessible.
NodeOpen probeNodeAccess(const std::string& path, int flags, bool& access);

// A reader of the device's blocks over its node, sized by the device:
// resAccessDenied without read access, resNotReady when the device is not
// ready. When the open fails, readAccess is set as a probe would set it and
// failure tells what open answered; otherwise failure.error stays 0.
EResultCode openBlockReader(const Device& device, bool& readAccess, Utils::BlockReader** reader,
                            NodeOpen& failure);

}  // namespace OSX
}  // namespace Devices
