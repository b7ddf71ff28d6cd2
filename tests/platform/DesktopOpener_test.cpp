#include "DesktopOpener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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

// True when no child is left, ended or not; reaps none.
bool noChildren() {
  siginfo_t info;
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// Takes the failures until the opener has reaped every child it started
// (ten seconds at most).
std::vector<std::string> finish(Utils::DocumentOpener& opener) {
  std::vector<std::string> failures;
  for (int i = 0; i < 10000; ++i) {
    for (const std::string& failure : opener.takeFailures()) failures.push_back(failure);
    if (noChildren()) break;
    usleep(1000);
  }
  return failures;
}

// The program was not raised to root by anybody: the opener runs as the
// test does, also when the tests run under sudo.
class DesktopOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID"}) {
      if (const char* value = getenv(name)) FSaved.emplace_back(name, value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& saved : FSaved) setenv(saved.first.c_str(), saved.second.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> FSaved;
};

}  // namespace

// The opener gets one argument, never a shell's reading of it; a name
// relative to the folder goes over as a file URL (xdg-open takes
// "index.html#problems" for a missing file), anything else as it stands.
TEST_F(DesktopOpenerTest, PassesTheTargetAsOneLiteralArgument) {
  TempDir dir;
  const std::string blankFolder = dir.path() + "/with blank";
  ASSERT_TRUE(std::filesystem::create_directory(blankFolder));
  const std::string planted = dir.path() + "/planted";
  const std::string here = std::filesystem::current_path().string();
  const std::string hostile =
      "a\"$(touch " + planted + ")\"; touch " + planted + " `touch " + planted + "` $HOME";
  struct Case {
    std::string target;
    std::string directory;
    std::string expectedDirectory;
    std::string expectedTarget;
  };
  const Case cases[] = {
      {"/" + hostile, blankFolder, blankFolder, "/" + hostile},
      {hostile, blankFolder, blankFolder,
       "file://" + dir.path() +
           "/with%20blank/a%22%24%28touch%20" + planted + "%29%22%3B%20touch%20" + planted +
           "%20%60touch%20" + planted + "%60%20%24HOME"},
      {"help/en/index.html#problems", blankFolder, blankFolder,
       "file://" + dir.path() + "/with%20blank/help/en/index.html#problems"},
      {"https://example.org/help?x=1&y=2", "", here, "https://example.org/help?x=1&y=2"},
      {"mailto:help@example.org", blankFolder, blankFolder, "mailto:help@example.org"},
      {"manual.pdf", "", here, "manual.pdf"},
  };
  for (const Case& c : cases) {
    Platform::DesktopOpener opener;
    opener.setProgram(writeRecorder(dir.path()));
    ASSERT_TRUE(opener.open(c.target, c.directory));
    EXPECT_TRUE(finish(opener).empty());
    EXPECT_TRUE(noChildren()) << "a child is left to reap";
    EXPECT_EQ(waitForRecord(opener.getProgram()),
              (std::vector<std::string>{"1", c.expectedDirectory, c.expectedTarget}));
    EXPECT_FALSE(std::filesystem::exists(planted)) << "the target reached a shell";
    std::filesystem::remove(opener.getProgram() + ".record");
  }
}

// What the opener prints on its way (each browser xdg-open looks for and
// does not find) stays off the terminal the program was started from, and
// it reads nothing typed there.
TEST_F(DesktopOpenerTest, TheOpenersStandardStreamsLeadNowhere) {
  TempDir dir;
  const std::string program = dir.path() + "/opener";
  std::ofstream(program) << "#!/bin/sh\n"
                            "in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) err=$(readlink /proc/$$/fd/2)\n"
                            "printf '%s\\n' \"$in\" \"$out\" \"$err\" > \"$0.tmp\"\n"
                            "mv \"$0.tmp\" \"$0.record\"\n";
  chmod(program.c_str(), 0700);
  Platform::DesktopOpener opener(program);
  ASSERT_TRUE(opener.open("manual.pdf", dir.path()));
  EXPECT_EQ(waitForRecord(program), (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_TRUE(finish(opener).empty());
}

TEST_F(DesktopOpenerTest, ReachedThroughOpenDocument) {
  TempDir dir;
  Platform::DesktopOpener opener(writeRecorder(dir.path()));
  Utils::setDocumentOpener(nullptr);
  EXPECT_FALSE(Utils::openDocument("manual.pdf", dir.path())) << "nothing installed";

  Utils::setDocumentOpener(&opener);
  EXPECT_TRUE(Utils::openDocument("manual.pdf", dir.path()));
  EXPECT_EQ(waitForRecord(opener.getProgram()),
            (std::vector<std::string>{"1", dir.path(), "file://" + dir.path() + "/manual.pdf"}));
  std::filesystem::remove(opener.getProgram() + ".record");

  const std::wstring wideFolder(dir.path().begin(), dir.path().end());
  EXPECT_TRUE(Utils::openDocument(L"Handbuch f\u00FCr \u00DC.pdf", wideFolder));
  Utils::setDocumentOpener(nullptr);
  EXPECT_EQ(waitForRecord(opener.getProgram()),
            (std::vector<std::string>{"1", dir.path(),
                                      "file://" + dir.path() + "/Handbuch%20f%C3%BCr%20%C3%9C.pdf"}));
  EXPECT_TRUE(finish(opener).empty());
  EXPECT_TRUE(noChildren());
}

// The opener runs on by itself; how it ended reaches the program later, once
// for each failed target, and only while the opener is installed.
TEST_F(DesktopOpenerTest, AFailedOpenerIsReportedOnceItHasEnded) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* script;  // the opener program; null for none at all
    bool fails;
  };
  const Case cases[] = {
      {"no opener", nullptr, true},
      {"ends with 3", "#!/bin/sh\nexit 3\n", true},
      {"killed", "#!/bin/sh\nkill -9 $$\n", true},
      {"not executable", "", true},
      {"ends with 0", "#!/bin/sh\nexit 0\n", false},
  };
  for (const Case& c : cases) {
    const std::string program = dir.path() + "/opener";
    std::filesystem::remove(program);
    if (c.script != nullptr) {
      std::ofstream(program) << c.script;
      chmod(program.c_str(), c.script[0] != '\0' ? 0700 : 0600);
    }
    Platform::DesktopOpener opener(program);
    Utils::setDocumentOpener(&opener);
    EXPECT_TRUE(Utils::openDocument("help/en/index.html#problems", dir.path())) << c.name;
    std::vector<std::string> failures;
    for (int i = 0; i < 10000 && !noChildren(); ++i) {
      for (const std::string& failure : Utils::takeFailedDocuments()) failures.push_back(failure);
      usleep(1000);
    }
    for (const std::string& failure : Utils::takeFailedDocuments()) failures.push_back(failure);
    // Named by its whole path, which the user can open another way.
    EXPECT_EQ(failures, c.fails ? std::vector<std::string>{dir.path() + "/help/en/index.html"}
                                : std::vector<std::string>())
        << c.name;
    EXPECT_TRUE(noChildren()) << c.name;
    Utils::setDocumentOpener(nullptr);
    EXPECT_TRUE(Utils::takeFailedDocuments().empty()) << "nothing installed";
  }
}
