#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChunkedBuffer.h"

namespace Log {
class ValueWriter;
}

namespace Utils {

class ProcessImpl {
 public:
  // Collected output of one pipe, with how far the line scan has already
  // looked, so output without a line end is scanned only once.
  struct Output {
    Output() : FBuffer(4096) {}
    ChunkedBuffer FBuffer;
    uint64_t FScanned = 0;
  };

  ProcessImpl();
  ~ProcessImpl();
  ProcessImpl(const ProcessImpl&) = delete;
  ProcessImpl& operator=(const ProcessImpl&) = delete;

  void setExecutable(const std::string& executable) { FExecutable = executable; }
  void setWorkDir(const std::string& workDir) { FWorkDir = workDir; }
  void addArg(const std::string& arg) { FArgs.push_back(arg); }

  bool start();
  bool isRunning();
  bool readStdoutLine(std::string& line);
  bool readStderrLine(std::string& line);
  uint32_t read(void* buffer, uint32_t size);
  bool writeStdin(const std::string& text);
  void kill(int32_t signal);
  bool waitFor(int32_t timeoutMS);
  void wait();
  int32_t getExitCode() const { return FExitCode; }

  bool createPipes();
  void closePipes();
  static void readAvailable(int descriptor, Output& output);
  void pumpOutput();
  // ended: nothing more will come, so text without a line end is the last
  // line.
  static bool readLine(Output& output, std::string& line, bool ended = false);
  void writeToLog(Log::ValueWriter& writer) const;

 private:
  // The pump keeps the pipes open when it sees the end, to read them once
  // more after a pause.
  bool waitFor(int32_t timeoutMS, bool closeAtEnd);
  void readBothPipes();

  std::string FExecutable;
  std::string FWorkDir;
  std::string FUser;
  std::vector<std::string> FArgs;
  Output FStdout;
  Output FStderr;
  int32_t FExitCode = 0;
  int32_t FProcessID = 0;
  int FStdinRead = -1;
  int FStdinWrite = -1;
  int FStdoutRead = -1;
  int FStdoutWrite = -1;
  int FStderrRead = -1;
  int FStderrWrite = -1;
};

}  // namespace Utils
