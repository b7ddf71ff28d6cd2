#include "Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../FileTestSupport.h"
#include "../TimedChild.h"
#include "Log.h"
#include "ProcessUnix.h"

namespace {

std::unique_ptr<Utils::Process> shell(const std::string& script) {
  auto process = std::make_unique<Utils::Process>();
  process->setExecutable("/bin/sh");
  process->addArg("-c");
  process->addArg(script);
  return process;
}

std::vector<std::string> stdoutLines(Utils::Process& process) {
  std::vector<std::string> lines;
  std::string line;
  while (process.readStdoutLine(line)) lines.push_back(line);
  return lines;
}

// True when this test program has no child left, running or dead.
bool noChildren() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

class TempDir {
 public:
  TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/process-XXXXXX";
    FPath = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(FPath); }
  const std::string& path() const { return FPath; }

 private:
  std::string FPath;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(Process, SplitsOutputIntoLines) {
  struct Case {
    const char* printed;  // printf format
    Lines expected;
  };
  const Case cases[] = {
      {"a\\r\\nb\\n", {"a", "b"}},
      // What an ended child wrote after its last line end is its last line.
      {"a\\rb", {"a", "b"}},
      {"a\\n\\nb\\r\\r\\n", {"a", "", "b", ""}},
      {"x\\000y\\n", {std::string("x\0y", 3)}},
      {"no line end", {"no line end"}},
  };
  for (const Case& c : cases) {
    auto process = shell(std::string("printf '") + c.printed + "'");
    ASSERT_TRUE(process->start());
    ASSERT_TRUE(process->waitFor(60000));
    EXPECT_EQ(stdoutLines(*process), c.expected) << c.printed;
  }
}

// A carriage return that arrives last ends its line at once, and a scan that
// found no line end is not repeated over the same bytes.
TEST(Process, LineReaderOverArrivingPieces) {
  struct Case {
    Lines pieces;
    Lines expected;  // what each piece yields, joined by "|"
  };
  const Case cases[] = {
      {{"a\r", "\n"}, {"a", ""}},
      {{"ab", "c", "d\r\nef", "\n"}, {"", "", "abcd", "ef"}},
      {{"one\ntwo\nthr", "ee\n"}, {"one|two", "three"}},
  };
  for (const Case& c : cases) {
    Utils::ProcessImpl::Output output;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const std::string& piece = c.pieces[i];
      memcpy(output.FBuffer.appendSpace(piece.size()), piece.data(), piece.size());
      std::string yielded;
      std::string line = "unchanged";
      int count = 0;
      while (Utils::ProcessImpl::readLine(output, line)) yielded += (count++ ? "|" : "") + line;
      if (count == 0) {
        EXPECT_EQ(line, "unchanged");
      }
      EXPECT_EQ(yielded, c.expected[i]) << "piece " << i << " of a case starting " << c.pieces[0];
      // Everything left over has been looked at once and is not scanned again.
      EXPECT_EQ(output.FScanned, output.FBuffer.getSize());
    }
  }
}

TEST(Process, ExitCodes) {
  struct Case {
    std::string executable;
    std::string script;
    std::string workDir;
    int32_t exitCode;
  };
  const Case cases[] = {
      {"/bin/sh", "exit 3", "", 3},
      {"/bin/sh", "exit 0", "", 0},
      {"/bin/sh", "kill -HUP $$", "", SIGHUP},
      {"/bin/sh", "kill -KILL $$", "", SIGKILL},
      {"/nonexistent/program", "", "", 1},
      {"/", "", "", 1},
      {"/bin/sh", "exit 0", "/nonexistent/folder", ENOENT},
  };
  for (const Case& c : cases) {
    Utils::Process process;
    process.setExecutable(c.executable);
    process.setWorkDir(c.workDir);
    if (!c.script.empty()) {
      process.addArg("-c");
      process.addArg(c.script);
    }
    ASSERT_TRUE(process.start()) << c.executable;
    ASSERT_TRUE(process.waitFor(60000));
    EXPECT_EQ(process.getExitCode(), c.exitCode)
        << c.executable << " " << c.script << " " << c.workDir;
  }
  EXPECT_TRUE(noChildren());
}

TEST(Process, WorkDirAndStandardInput) {
  TempDir dir;
  auto process = shell("pwd; read answer; echo \"got $answer\"");
  process->setWorkDir(dir.path());
  EXPECT_FALSE(process->writeStdin("early\n")) << "no child yet";
  ASSERT_TRUE(process->start());
  EXPECT_TRUE(process->writeStdin("yes\n"));
  process->wait();
  EXPECT_EQ(stdoutLines(*process), (Lines{dir.path(), "got yes"}));
  EXPECT_EQ(process->getExitCode(), 0);
}

TEST(Process, WaitForWithoutTimeLeft) {
  Utils::Process idle;
  EXPECT_TRUE(idle.waitFor(0)) << "no child at all";

  auto process = shell("read line; exit 6");
  ASSERT_TRUE(process->start());
  EXPECT_FALSE(process->waitFor(0));
  EXPECT_TRUE(process->isRunning());
  EXPECT_FALSE(process->start()) << "Process already running";
  EXPECT_TRUE(process->isRunning());
  ASSERT_TRUE(process->writeStdin("\n"));
  ASSERT_TRUE(process->waitFor(60000));
  EXPECT_EQ(process->getExitCode(), 6);
  EXPECT_FALSE(process->isRunning());
  EXPECT_TRUE(process->waitFor(0));
}

TEST(Process, SignalledChild) {
  auto process = shell("read line");
  ASSERT_TRUE(process->start());
  process->kill(SIGHUP);
  process->wait();
  EXPECT_EQ(process->getExitCode(), SIGHUP);
  EXPECT_TRUE(noChildren());
}

// More than a pipe holds: the child can only finish if the waiting side
// keeps reading, and the error line written last must not be lost.
TEST(Process, WaitCollectsOutputLargerThanAPipe) {
  const uint32_t size = 1 << 20;
  auto process = shell("head -c 1048576 /dev/zero | tr '\\0' x; echo 'last words' >&2; exit 4");
  ASSERT_TRUE(process->start());
  ASSERT_TRUE(process->waitFor(120000)) << "the child stays blocked on a full pipe";
  EXPECT_EQ(process->getExitCode(), 4);
  std::string received(size + 10, '\0');
  ASSERT_EQ(process->read(received.data(), size + 10), size);
  received.resize(size);
  EXPECT_EQ(received, std::string(size, 'x'));
  EXPECT_EQ(process->read(received.data(), 1), 0u);
  std::string line;
  ASSERT_TRUE(process->readStderrLine(line));
  EXPECT_EQ(line, "last words");
  EXPECT_TRUE(noChildren());
}

// A child's last words without a line end are a line once it has ended (a
// tool that fails often ends so), and not before: while it runs, more of
// the line may come.
TEST(Process, TheLastWordsOfAnEndedChildAreALineWithoutALineEnd) {
  auto process =
      shell("echo first >&2; printf 'last words' >&2; echo ready; read answer; printf 'partial'; printf ' line'");
  ASSERT_TRUE(process->start());
  std::string line;
  // Its error output was written before "ready".
  while (!process->readStdoutLine(line)) {
    ASSERT_TRUE(process->isRunning()) << "the child ended before it said it was ready";
    usleep(1000);
  }
  EXPECT_EQ(line, "ready");
  ASSERT_TRUE(process->readStderrLine(line));
  EXPECT_EQ(line, "first");
  EXPECT_FALSE(process->readStderrLine(line)) << "the child still runs: more of the line may come";
  ASSERT_TRUE(process->writeStdin("go\n"));
  process->wait();
  ASSERT_TRUE(process->readStderrLine(line));
  EXPECT_EQ(line, "last words");
  EXPECT_FALSE(process->readStderrLine(line));
  ASSERT_TRUE(process->readStdoutLine(line));
  EXPECT_EQ(line, "partial line");
  EXPECT_FALSE(process->readStdoutLine(line));
  EXPECT_TRUE(noChildren());
}

TEST(Process, ReadTakesWhatIsBuffered) {
  auto process = shell("printf abc");
  ASSERT_TRUE(process->start());
  process->wait();
  char bytes[100];
  ASSERT_EQ(process->read(bytes, 2), 2u);
  EXPECT_EQ(std::string(bytes, 2), "ab");
  ASSERT_EQ(process->read(bytes, sizeof bytes), 1u);
  EXPECT_EQ(bytes[0], 'c');
  EXPECT_EQ(process->read(bytes, sizeof bytes), 0u);
}

TEST(Process, DestroyingARunningProcessReapsIt) {
  auto process = shell("read line");
  ASSERT_TRUE(process->start());
  EXPECT_TRUE(process->isRunning());
  process.reset();
  EXPECT_TRUE(noChildren());
}

namespace {

// The pipe inodes of the descriptors of a process, by descriptor number.
std::set<std::string> pipesOf(const std::string& fdFolder, bool aboveStandard) {
  std::set<std::string> pipes;
  DIR* dir = opendir(fdFolder.c_str());
  if (dir == nullptr) return pipes;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (aboveStandard && atoi(entry->d_name) <= 2) continue;
    char target[256];
    const ssize_t length =
        readlink((fdFolder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, length).rfind("pipe:", 0) == 0) {
      pipes.insert(std::string(target, length));
    }
  }
  closedir(dir);
  return pipes;
}

}  // namespace

TEST(Process, ChildKeepsNoOtherPipeEnds) {
  // Pipes this program had before (from whoever started it) are not ours.
  const std::set<std::string> foreign = pipesOf("/proc/self/fd", false);
  auto other = shell("read line");
  ASSERT_TRUE(other->start());
  auto lister = shell("exec ls -l /proc/self/fd");
  ASSERT_TRUE(lister->start());
  lister->wait();
  other.reset();

  std::set<std::string> leaked;
  for (const std::string& line : stdoutLines(*lister)) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const size_t number = line.rfind(' ', arrow - 1) + 1;
    if (std::stoi(line.substr(number, arrow - number)) <= 2) continue;
    const std::string target = line.substr(arrow + 4);
    if (target.rfind("pipe:", 0) == 0 && foreign.count(target) == 0) leaked.insert(target);
  }
  EXPECT_TRUE(leaked.empty()) << "child holds " << leaked.size() << " pipe ends of this program";
}

// With the standard descriptors closed, the pipes get numbers 0 to 2
// themselves; the child must still find its pipes there.
TEST(Process, ParentWithClosedStandardDescriptors) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(0);
    close(1);
    close(2);
    int code = 0;
    {
      auto process = shell("read answer; echo \"got $answer\"; echo oops >&2");
      if (!process->start()) _exit(10);
      process->writeStdin("yes\n");
      process->wait();
      std::string line;
      if (process->getExitCode() != 0)
        code = 11;
      else if (!process->readStdoutLine(line) || line != "got yes")
        code = 12;
      else if (!process->readStderrLine(line) || line != "oops")
        code = 13;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

struct Logged {
  std::string function;
  std::string file;
  int level;
  std::string prefix;
  std::string message;
  bool operator==(const Logged& other) const {
    return function == other.function && file == other.file && level == other.level &&
           prefix == other.prefix && message == other.message;
  }
};

std::ostream& operator<<(std::ostream& stream, const Logged& logged) {
  return stream << logged.file << " [" << logged.function << "] " << logged.level << " "
                << logged.prefix << ": " << logged.message;
}

// Collects every log record while it is installed.
class LogCapture : public Log::LogDispatcher {
 public:
  static std::shared_ptr<LogCapture> install() {
    auto capture = std::make_shared<LogCapture>();
    capture->FPrevious = Log::globalDispatcher;
    Log::globalDispatcher = capture;
    return capture;
  }
  void uninstall() { Log::globalDispatcher = FPrevious; }

  void dispatch(const Log::Loggable& record) override {
    FRecords.push_back({record.getFunctionName(), record.getFileName(), record.getLevel(),
                        record.getPrefix(), record.getMessage()});
  }
  void flush() override {}

  std::vector<Logged> FRecords;

 private:
  std::shared_ptr<Log::LogDispatcher> FPrevious;
};

}  // namespace

TEST(Process, LogLines) {
  auto capture = LogCapture::install();
  auto process = shell("read line; exit 2");
  ASSERT_TRUE(process->start());
  process->start();
  process->writeStdin("\n");
  process->wait();
  capture->uninstall();

  ASSERT_EQ(capture->FRecords.size(), 3u);
  const std::string& spawned = capture->FRecords[0].message;  // "Child process N spawned"
  const std::string pid = spawned.substr(14, spawned.size() - 22);
  const std::string running =
      "this=[ProcessImpl: Executable=/bin/sh WorkDir= User= Args=[(list:2) -c 'read line; exit 2'] "
      "ExitCode=0 ProcessID=" +
      pid + "]";
  const std::vector<Logged> expected = {
      {"start", "src/threads/ProcessUnix", Log::llDebug, running, "Child process " + pid + " spawned"},
      {"start", "src/threads/ProcessUnix", Log::llError, running, "Process already running"},
      {"waitFor", "src/threads/ProcessUnix", Log::llDebug, running, "Process " + pid + " exited"},
  };
  EXPECT_EQ(capture->FRecords, expected);
}

TEST(Process, ChildReapedElsewhereEndsTheWait) {
  auto process = shell("exit 5");
  ASSERT_TRUE(process->start());
  int status = 0;
  const pid_t pid = waitpid(-1, &status, 0);  // the only child of this program
  ASSERT_GT(pid, 0);
  auto capture = LogCapture::install();
  const bool ended = process->waitFor(60000);
  capture->uninstall();
  EXPECT_TRUE(ended) << "a wait that can never succeed must end";
  EXPECT_EQ(process->getExitCode(), -1);
  EXPECT_FALSE(process->isRunning());
  ASSERT_EQ(capture->FRecords.size(), 1u);
  EXPECT_EQ(capture->FRecords[0].message, "waitpid: 10 for process " + std::to_string(pid));
}

// ---------------------------------------------------------------- runForeground

namespace {

// What runForeground answered and what reached standard error, which the
// child running it has on a file: "status error [first line]" and the
// passed text after a line break. Standard input and output are files too.
std::string foreground(const std::vector<std::string>& arguments, const std::string& folder,
                       const std::function<void()>& after = nullptr) {
  const TimedChild::Outcome outcome = TimedChild::run(120, [&] {
    const std::string passed = folder + "/passed";
    const int input = open((folder + "/input").c_str(), O_RDONLY | O_CREAT, 0600);
    const int output = open((folder + "/output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = open(passed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input == -1 || output == -1 || error == -1 || dup2(input, 0) != 0 || dup2(output, 1) != 1 ||
        dup2(error, 2) != 2)
      return std::string("no standard files");
    const Utils::ForegroundOutcome result = Utils::runForeground(arguments);
    if (after) after();
    return std::to_string(result.status) + " " + std::to_string(result.error) + " [" +
           result.firstErrorLine + "]\n" + readWholeFile(passed);
  });
  return outcome.status == 0 ? outcome.text
                             : "ended with " + std::to_string(outcome.status) + ": " + outcome.text;
}

}  // namespace

// The privilege helper's messages (pkexec's reason for failing among them)
// reach the user's standard error as they come, and its first line and how
// it ended come back.
TEST(RunForeground, PassesStandardErrorOnAndKeepsTheFirstLine) {
  TempDir folder;
  writeWholeFile(folder.path() + "/text", "just text\n");
  chmod((folder.path() + "/text").c_str(), 0755);
  const std::string longLine(1500, 'x');
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {"two lines", {"/bin/sh", "-c", "printf 'first line\\r\\nsecond\\n' >&2; exit 3"},
       "3 0 [first line]\nfirst line\r\nsecond\n"},
      {"no line end", {"/bin/sh", "-c", "printf 'unended' >&2"}, "0 0 [unended]\nunended"},
      {"silent", {"/bin/sh", "-c", "exit 127"}, "127 0 []\n"},
      {"long first line", {"/bin/sh", "-c", "printf '" + longLine + "\\nnext\\n' >&2; exit 126"},
       "126 0 [" + longLine.substr(0, 1000) + "]\n" + longLine + "\nnext\n"},
      {"killed", {"/bin/sh", "-c", "echo going >&2; kill -9 $$"}, "137 0 [going]\ngoing\n"},
      {"missing", {folder.path() + "/absent"}, "-1 " + std::to_string(ENOENT) + " []\n"},
      {"no program", {folder.path() + "/text"}, "-1 " + std::to_string(ENOEXEC) + " []\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(foreground(c.arguments, folder.path()), c.expected) << c.name;
}

// A password may be asked for on the terminal: input and output are this
// process's. Nothing else this process holds open (a disk, the display's
// connection) reaches the program.
TEST(RunForeground, SharesInputAndOutputAndNothingElse) {
  TempDir folder;
  writeWholeFile(folder.path() + "/input", "the password\n");
  const std::string result = foreground(
      {"/bin/sh", "-c", "read line; echo \"read $line\"; ls /proc/$$/fd"}, folder.path());
  EXPECT_EQ(result, "0 0 []\n");
  // The child's own files lie above the standard three, without close-on-exec.
  EXPECT_EQ(readWholeFile(folder.path() + "/output"), "read the password\n0\n1\n2\n");
}

// The program started in the helper's place may leave programs behind that
// keep its standard error (a browser the desktop opener started): the wait
// ends with the program, not with them.
TEST(RunForeground, EndsWithTheProgramNotWithWhatItLeftBehind) {
  TempDir folder;
  const std::string fifo = folder.path() + "/release";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string result = foreground(
      {"/bin/sh", "-c", "echo leaving >&2; (cat '" + fifo + "' >/dev/null) & exit 5"}, folder.path(),
      [&] {
        // Lets what was left behind end once the wait is over.
        const int release = open(fifo.c_str(), O_WRONLY);
        if (release != -1) close(release);
      });
  EXPECT_EQ(result, "5 0 [leaving]\nleaving\n");
}
