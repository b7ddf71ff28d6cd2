#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "Process.h"

namespace Platform {

// Opens a document or URL with the desktop's opener program. The program is
// run directly with the target as its one argument, never through a shell,
// since targets come from translation texts and settings. A name relative to
// the folder given goes over as a file URL, so that its fragment survives.
//
// A program raised to root by sudo or pkexec (Files::findRaisingUser) opens as the
// user who raised it: the browser or file manager the opener starts must
// not run as root. The child takes that user's groups, group and user id, in
// that order, and runs nothing when one of them fails; it gets that user's
// home (from the password database), XDG_RUNTIME_DIR and the display
// variables as they reached the program, and no descriptor beyond the
// standard three.
//
// The opener runs on while the program goes on: open returns at once, and
// takeFailures (called on the GUI thread's timer) reaps the openers that
// have ended.
class DesktopOpener : public Utils::DocumentOpener {
 public:
  explicit DesktopOpener(const std::string& program = "/usr/bin/xdg-open") : FProgram(program) {}

  void setProgram(const std::string& program) { FProgram = program; }
  const std::string& getProgram() const { return FProgram; }

  // False when the opener could not be started (the target is then among
  // the failures as well); what the program makes of the target is learnt
  // later, from takeFailures.
  bool open(const std::string& file, const std::string& directory) override;
  // The documents whose opener could not start or ended with a status
  // other than 0 since the last call, a name relative to the folder given
  // as the file's whole path. Never waits.
  std::vector<std::string> takeFailures() override;

 private:
  struct Running {
    pid_t pid;
    std::string document;
  };

  std::string FProgram;
  std::vector<Running> FRunning;
  std::vector<std::string> FFailures;
};

}  // namespace Platform
