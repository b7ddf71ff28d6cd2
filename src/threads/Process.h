#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

class ProcessImpl;

// An external program run as a child with its standard streams on pipes. The
// child's output is collected only while one of the operations runs.
class Process {
 public:
  Process();
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void setExecutable(const std::string& executable);
  void setWorkDir(const std::string& workDir);
  void addArg(const std::string& arg);

  bool start();
  bool isRunning();
  // The next complete line without its line end; false (line unchanged) when
  // no complete line has arrived. Once the process has ended and all it
  // wrote is read, text after its last line end is its last line.
  bool readStdoutLine(std::string& line);
  bool readStderrLine(std::string& line);
  uint32_t read(void* buffer, uint32_t size);
  bool writeStdin(const std::string& text);
  void kill(int32_t signal);
  // True once the child has ended or when none runs.
  bool waitFor(int32_t timeoutMS);
  void wait();
  int32_t getExitCode() const;

 private:
  ProcessImpl* FImpl;
};

// How a program run in the foreground ended.
struct ForegroundOutcome {
  // The exit status, 128 + the signal that ended the program, or -1 when it
  // could not be started or its end could not be learnt (error then holds
  // the reason, an errno value).
  int status = -1;
  int error = 0;
  // The first line the program wrote to standard error, without its line
  // end and cut after 1000 bytes.
  std::string firstErrorLine;
};

// Runs a program as a child in the foreground and waits for it: it shares
// this process's standard input and output (a terminal it may ask on), gets
// none of the other descriptors this process holds, and what it writes to
// standard error passes on to this process's standard error as it comes.
// arguments[0] is the program's path and its argument 0. Returns once the
// program has ended, also while programs it left behind still hold its
// standard error.
ForegroundOutcome runForeground(const std::vector<std::string>& arguments);

// Opens a document or URL with the desktop's handler; the platform layer
// installs the handler at start-up.
class DocumentOpener {
 public:
  virtual ~DocumentOpener() = default;
  // An empty directory keeps the current one.
  virtual bool open(const std::string& file, const std::string& directory) = 0;
  // The files whose opening has failed since the last call (an opener that
  // runs on by itself learns it late). Never waits.
  virtual std::vector<std::string> takeFailures() { return {}; }
};

// Not owned; null removes it, and openDocument then opens nothing.
void setDocumentOpener(DocumentOpener* opener);
bool openDocument(const std::string& file, const std::string& directory);
bool openDocument(const std::wstring& file, const std::wstring& directory);
// The installed opener's failures since the last call; none without one.
std::vector<std::string> takeFailedDocuments();

}  // namespace Utils
