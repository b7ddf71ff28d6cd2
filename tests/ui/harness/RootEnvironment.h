#pragma once

// The environment of the process as a root process makes it, for tests of
// what a root start does with its toolkit and the files it keeps.

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "RootProcess.h"

extern char** environ;

namespace GuiTest {

// The environment of the process as a root process makes it, while it
// lives; the one before comes back afterwards. The home is the one the
// test gives, else the one it was given: a root process takes its home
// from the password database, which for any other user running the tests
// is their own real home, and for root is root's real home, where the
// toolkit would keep its files (its list of recently used files, its
// settings folder). The toolkit's folders (XDG_*_HOME) are their places in
// that home, as a root start sets them. A fresh copy of the test program
// (runChild) started while it lives keeps its toolkit's files in that home
// as root's, also where the test then gives the program another HOME.
class RootEnvironment {
 public:
  explicit RootEnvironment(const std::string& home = std::string()) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) FSaved.push_back(*entry);
    const char* given = getenv("HOME");
    const std::string kept = !home.empty() ? home : given != nullptr ? given : "";
    FMade = Platform::resetRootEnvironment();
    const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "/.config"},
                                                           {"XDG_DATA_HOME", "/.local/share"},
                                                           {"XDG_CACHE_HOME", "/.cache"},
                                                           {"XDG_STATE_HOME", "/.local/state"}};
    if (kept.empty())
      unsetenv("HOME");
    else
      setenv("HOME", kept.c_str(), 1);
    for (const auto& folder : folders) {
      if (kept.empty())
        unsetenv(folder.first);
      else
        setenv(folder.first, (kept + folder.second).c_str(), 1);
    }
  }
  ~RootEnvironment() {
    clearenv();
    for (const std::string& entry : FSaved) {
      const size_t equals = entry.find('=');
      if (equals != std::string::npos && equals > 0)
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 0);
    }
  }
  RootEnvironment(const RootEnvironment&) = delete;
  RootEnvironment& operator=(const RootEnvironment&) = delete;

  // False when the effective user has no entry in the password database.
  bool made() const { return FMade; }

 private:
  std::vector<std::string> FSaved;
  bool FMade = false;
};

}  // namespace GuiTest
