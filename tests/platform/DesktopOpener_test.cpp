#include "DesktopOpener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"

namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/opener-XXXXXX";
    FPath = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(FPath); }
  const std::string& path() const { return FPath; }

 private:
  std::string FPath;
};

// An opener program that writes its argument count, its working directory
// and its arguments, one a line, to a record file beside itself.
std::string writeRecorder(const std::string& folder) {
  const std::string path = folder + "/recorder";
  std::ofstream(path) << "#!/bin/sh\n"
                         "{ printf '%s\\n' \"$#\" \"$PWD\"; printf '%s\\n' \"$@\"; } > \"$0.tmp\"\n"
                         "mv \"$0.tmp\" \"$0.record\"\n";
  chmod(path.c_str(), 0700);
  return path;
}

// Polls for the record for at most ten seconds.
std::vector<std::string> waitForRecord(const std::string& recorder) {
  std::vector<std::string> lines;
  for (int i = 0; i < 10000 && !std::filesystem::exists(recorder + ".record"); ++i) usleep(1000);
  std::ifstream record(recorder + ".record");
  for (std::string line; std::getline(record, line);) lines.push_back(line);
  return lines;
}

bool noChildren() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

}  // namespace

TEST(DesktopOpener, PassesTheTargetAsOneLiteralArgument) {
  TempDir dir;
  const std::string blankFolder = dir.path() + "/with blank";
  ASSERT_TRUE(std::filesystem::create_directory(blankFolder));
  const std::string planted = dir.path() + "/planted";
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    std::string target;
    std::string directory;
    std::string expectedDirectory;
  };
  const Case cases[] = {
      {"a\"$(touch " + planted + ")\"; touch " + planted + " `touch " + planted + "` $HOME",
       blankFolder, blankFolder},
      {"https://example.org/help?x=1&y=2", "", here},
  };
  for (const Case& c : cases) {
    Platform::DesktopOpener opener;
    opener.setProgram(writeRecorder(dir.path()));
    ASSERT_TRUE(opener.open(c.target, c.directory));
    EXPECT_TRUE(noChildren()) << "a child is left to reap";
    EXPECT_EQ(waitForRecord(opener.getProgram()),
              (std::vector<std::string>{"1", c.expectedDirectory, c.target}));
    EXPECT_FALSE(std::filesystem::exists(planted)) << "the target reached a shell";
    std::filesystem::remove(opener.getProgram() + ".record");
  }
}

TEST(DesktopOpener, ReachedThroughOpenDocument) {
  TempDir dir;
  Platform::DesktopOpener opener(writeRecorder(dir.path()));
  Utils::setDocumentOpener(nullptr);
  EXPECT_FALSE(Utils::openDocument("manual.pdf", dir.path())) << "nothing installed";

  Utils::setDocumentOpener(&opener);
  EXPECT_TRUE(Utils::openDocument("manual.pdf", dir.path()));
  EXPECT_EQ(waitForRecord(opener.getProgram()),
            (std::vector<std::string>{"1", dir.path(), "manual.pdf"}));
  std::filesystem::remove(opener.getProgram() + ".record");

  const std::wstring wideFolder(dir.path().begin(), dir.path().end());
  EXPECT_TRUE(Utils::openDocument(L"Handbuch f\u00FCr \u00DC.pdf", wideFolder));
  Utils::setDocumentOpener(nullptr);
  EXPECT_EQ(waitForRecord(opener.getProgram()),
            (std::vector<std::string>{"1", dir.path(), "Handbuch f\xC3\xBCr \xC3\x9C.pdf"}));
  EXPECT_TRUE(noChildren());
}
