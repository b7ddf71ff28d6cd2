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
  // no complete line has arrived.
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
