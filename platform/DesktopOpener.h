#pragma once

#include <string>

#include "Process.h"

namespace Platform {

// Opens a document or URL with the desktop's opener program. The program is
// run directly with the target as its one argument, never through a shell,
// since targets come from translation texts and settings. It runs detached:
// an intermediate child starts it and ends at once, so nothing is left to
// reap.
class DesktopOpener : public Utils::DocumentOpener {
 public:
  explicit DesktopOpener(const std::string& program = "/usr/bin/xdg-open") : FProgram(program) {}

  void setProgram(const std::string& program) { FProgram = program; }
  const std::string& getProgram() const { return FProgram; }

  // False when the opener could not be started; what the program itself
  // makes of the target is not awaited.
  bool open(const std::string& file, const std::string& directory) override;

 private:
  std::string FProgram;
};

}  // namespace Platform
