#pragma once

#include <string>

namespace Application {

// What the controller needs to learn from the system it runs on. The
// platform layer installs its implementation before the controller is
// created; tests install their own.
class SystemServices {
 public:
  virtual ~SystemServices() = default;

  // The absolute path of the running executable; empty when it cannot be
  // found. programPath is element 0 of the argument vector.
  virtual std::string getExecutablePath(const std::string& programPath,
                                        const std::string& startupPath) const = 0;
  // The resource folder of an installed layout around the executable's
  // folder; empty when the executable does not lie in one.
  virtual std::string getInstalledResourcePath(const std::string& executableDirectory) const = 0;
  // The program's icon (SVG) in the same installed layout; empty when the
  // executable does not lie in one or the icon is not there.
  virtual std::string getInstalledIconPath(const std::string& executableDirectory) const = 0;
  // The version as three dot-separated parts, the middle one two digits
  // (see convertVersion); empty when there is none.
  virtual std::string getVersionText() const = 0;
  // The reverse-domain identifier of the application; empty when unknown.
  virtual std::string getIdentifier() const = 0;
  // The folder under which applications keep their per-user data.
  virtual std::string getUserDataPath(const std::string& homePath) const = 0;
  // Whether the process already runs with administrator rights.
  virtual bool isPrivileged() const = 0;
  // The folder for the single-instance lock: one that only this process's
  // user may write to (it may still have to be made, as its last step).
  // Empty when the system offers no such place.
  virtual std::string getLockFolder() const = 0;
};

// Not owned; null removes them, and the controller then cannot start.
void setSystemServices(SystemServices* services);
SystemServices* getSystemServices();

// Turns the version text "A.BC.D" into the four-part long version "A.B.C.D"
// and the short version, its first three characters. A middle part of other
// than two characters stands as "0.BC". False (and both empty) unless the
// text has exactly three dot-separated parts.
bool convertVersion(const std::string& text, std::string& longVersion, std::string& shortVersion);

}  // namespace Application
