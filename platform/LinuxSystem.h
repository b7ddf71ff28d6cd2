#pragma once

#include <string>

#include "SystemServices.h"

namespace Platform {

// What the controller learns from Linux: the executable through /proc, the
// installed layout <prefix>/bin/<name> beside <prefix>/share/<name>, the
// version and identifier fixed at build time, the XDG data folder and the
// runtime folder.
class LinuxSystemServices : public Application::SystemServices {
 public:
  std::string getExecutablePath(const std::string& programPath,
                                const std::string& startupPath) const override;
  std::string getInstalledResourcePath(const std::string& executableDirectory) const override;
  // <prefix>/share/icons/hicolor/scalable/apps/<name>.svg, where the
  // desktop's menu finds it too.
  std::string getInstalledIconPath(const std::string& executableDirectory) const override;
  std::string getVersionText() const override;
  std::string getIdentifier() const override;
  std::string getUserDataPath(const std::string& homePath) const override;
  bool isPrivileged() const override;
  // Root: /run/<name>. Another user: <name> in $XDG_RUNTIME_DIR, when that
  // is an absolute path to a folder of the user's own that nobody else may
  // write to; empty otherwise (a shared folder such as /tmp would let any
  // user take the lock's name first).
  std::string getLockFolder() const override;
};

// Where a program started under the name would be found without /proc: a
// name with a '/' relative to the start-up folder, a bare name through the
// folders of the search path (as the shell found it). Empty when nothing
// executable is there.
std::string locateProgram(const std::string& programPath, const std::string& startupPath,
                          const char* searchPath);

}  // namespace Platform
