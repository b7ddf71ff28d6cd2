#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Platform {

// The kernel's small files about processes and devices, as the platform's
// readers of /proc and /sys take them.

// Text a process or the kernel chose, with anything but printable ASCII
// replaced by '?'.
std::string printable(const char* bytes, size_t size);

// What a small file (a process's name, a sysfs value) holds, without the
// newline that ends it; "" when it cannot be read.
std::string readValue(const std::string& path);

// The command name of the process whose folder under the process list
// this is, which it may have set to any bytes.
std::string commandName(const std::string& processFolder);

// The mount namespace of the process whose folder this is, as the kernel
// names it by its inode ("mnt:[4026531841]"); "" when it cannot be read.
std::string mountNamespaceOf(const std::string& processFolder);

// The names in a folder, without . and ..; none when it cannot be read.
std::vector<std::string> folderNames(const std::string& path);

}  // namespace Platform
