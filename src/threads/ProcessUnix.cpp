#include "ProcessUnix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "Log.h"
#include "Process.h"
#include "TextConversion.h"
#include "Threads.h"
#include "Time.h"

namespace Utils {

namespace {

// A close-on-exec pipe whose ends lie above the standard descriptors, so
// that the child's dup2 onto 0, 1 and 2 never overwrites another pipe end
// (a parent started with a standard descriptor closed gets such numbers
// from pipe).
bool createPipe(int& readEnd, int& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int& end : ends) {
    if (end > 2) continue;
    const int moved = fcntl(end, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    close(end);
    if (moved == -1) {
      close(ends[0] == end ? ends[1] : ends[0]);
      errno = error;
      return false;
    }
    end = moved;
  }
  readEnd = ends[0];
  writeEnd = ends[1];
  return true;
}

void closeDescriptor(int& descriptor) {
  if (descriptor == -1) return;
  close(descriptor);
  descriptor = -1;
}

// Writes the whole buffer; gives up at the first failure.
void writeAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written == -1 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= size_t(written);
  }
}

// A descriptor that becomes readable when the process ends, whoever reaps
// it; -1 where the kernel offers none.
int openProcessDescriptor(pid_t process) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, process, 0));
#else
  (void)process;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

ForegroundOutcome runForeground(const std::vector<std::string>& arguments) {
  ForegroundOutcome outcome;
  if (arguments.empty()) {
    outcome.error = EINVAL;
    return outcome;
  }
  int errorRead = -1, errorWrite = -1, statusRead = -1, statusWrite = -1;
  if (!createPipe(errorRead, errorWrite) || !createPipe(statusRead, statusWrite)) {
    outcome.error = errno;
    closeDescriptor(errorRead);
    closeDescriptor(errorWrite);
    return outcome;
  }
  // Prepared before forking: after fork in a program with several threads
  // the child may only make async-signal-safe calls.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const long openMax = sysconf(_SC_OPEN_MAX);
  const int lastDescriptor = openMax > 0 && openMax < INT_MAX ? static_cast<int>(openMax) : 1024;
  fflush(nullptr);

  const pid_t child = fork();
  if (child == -1) {
    outcome.error = errno;
    for (int* descriptor : {&errorRead, &errorWrite, &statusRead, &statusWrite})
      closeDescriptor(*descriptor);
    return outcome;
  }
  if (child == 0) {
    // Every descriptor above the standard three closes at execv, the status
    // pipe among them: the parent reads its end only when execv failed.
    if (dup2(errorWrite, 2) != -1) {
      if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int descriptor = 3; descriptor < lastDescriptor; ++descriptor)
          fcntl(descriptor, F_SETFD, FD_CLOEXEC);
      }
      execv(argv[0], argv.data());
    }
    const int error = errno;
    writeAll(statusWrite, reinterpret_cast<const char*>(&error), sizeof(error));
    _exit(127);
  }
  closeDescriptor(errorWrite);
  closeDescriptor(statusWrite);
  int error = 0;
  ssize_t got;
  do {
    got = ::read(statusRead, &error, sizeof(error));
  } while (got == -1 && errno == EINTR);
  closeDescriptor(statusRead);

  bool firstLineDone = false;
  const auto pass = [&](const char* data, size_t size) {
    writeAll(2, data, size);
    for (size_t i = 0; i < size && !firstLineDone; ++i) {
      if (data[i] == '\n') {
        firstLineDone = true;
      } else if (outcome.firstErrorLine.size() < 1000) {
        outcome.firstErrorLine += data[i];
      }
    }
  };
  if (got != static_cast<ssize_t>(sizeof(error))) {
    int ended = openProcessDescriptor(child);
    char buffer[4096];
    bool open = true;
    bool running = true;
    while (open && running) {
      pollfd watched[2] = {{errorRead, POLLIN, 0}, {ended, POLLIN, 0}};
      if (poll(watched, ended >= 0 ? 2 : 1, -1) == -1) {
        if (errno == EINTR) continue;
        break;
      }
      if (ended >= 0 && watched[1].revents != 0) running = false;
      if (watched[0].revents == 0) continue;
      const ssize_t count = ::read(errorRead, buffer, sizeof(buffer));
      if (count > 0)
        pass(buffer, size_t(count));
      else if (count == 0 || errno != EINTR)
        open = false;
    }
    // What the program wrote before it ended is in the pipe now; programs it
    // left behind with its standard error are not waited for.
    int available = 0;
    if (open && ioctl(errorRead, FIONREAD, &available) == 0) {
      while (available > 0) {
        const ssize_t count =
            ::read(errorRead, buffer, std::min(sizeof(buffer), static_cast<size_t>(available)));
        if (count == -1 && errno == EINTR) continue;
        if (count <= 0) break;
        pass(buffer, size_t(count));
        available -= static_cast<int>(count);
      }
    }
    closeDescriptor(ended);
  }
  closeDescriptor(errorRead);
  if (!outcome.firstErrorLine.empty() && outcome.firstErrorLine.back() == '\r')
    outcome.firstErrorLine.pop_back();

  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(child, &status, 0);
  } while (reaped == -1 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof(error))) {
    outcome.error = error;
  } else if (reaped != child) {
    outcome.error = errno;
  } else {
    outcome.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  return outcome;
}

ProcessImpl::ProcessImpl() = default;

ProcessImpl::~ProcessImpl() {
  if (FProcessID != 0) {
    // Reap the child before its pipes go, or it would stay a zombie.
    ::kill(FProcessID, SIGKILL);
    waitFor(INT32_MAX);
  }
  closePipes();
}

bool ProcessImpl::createPipes() {
  return createPipe(FStdinRead, FStdinWrite) && createPipe(FStdoutRead, FStdoutWrite) &&
         createPipe(FStderrRead, FStderrWrite);
}

void ProcessImpl::closePipes() {
  closeDescriptor(FStdinRead);
  closeDescriptor(FStdinWrite);
  closeDescriptor(FStdoutRead);
  closeDescriptor(FStdoutWrite);
  closeDescriptor(FStderrRead);
  closeDescriptor(FStderrWrite);
}

bool ProcessImpl::start() {
  if (isRunning()) {
    LOG_THIS(Log::llError) << "Process already running";
    return false;
  }
  FStdout.FBuffer.clear();
  FStdout.FScanned = 0;
  FStderr.FBuffer.clear();
  FStderr.FScanned = 0;
  if (!createPipes()) {
    FExitCode = errno;
    LOG_THIS(Log::llError) << "Could not create pipes";
    closePipes();
    return false;
  }

  // Everything the child needs is prepared here: after fork in a program
  // with several threads the child may only make async-signal-safe calls,
  // so it neither allocates nor runs exit handlers.
  std::vector<char*> argv;
  argv.reserve(FArgs.size() + 2);
  argv.push_back(const_cast<char*>(FExecutable.c_str()));
  for (const std::string& arg : FArgs) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const char* path = FExecutable.c_str();
  const char* workDir = FWorkDir.empty() ? nullptr : FWorkDir.c_str();
  const int stdinRead = FStdinRead;
  const int stdoutWrite = FStdoutWrite;
  const int stderrWrite = FStderrWrite;

  const pid_t child = fork();
  if (child == -1) {
    FExitCode = errno;
    LOG_THIS(Log::llError) << "Could not fork: " << FExitCode;
    closePipes();
    return false;
  }
  if (child == 0) {
    // dup2 clears close-on-exec on 0, 1 and 2; every other pipe end closes
    // at execv.
    if (dup2(stdinRead, 0) == -1 || dup2(stdoutWrite, 1) == -1 || dup2(stderrWrite, 2) == -1) {
      _exit(errno);
    }
    if (workDir != nullptr && chdir(workDir) != 0) _exit(errno);
    execv(path, argv.data());
    _exit(1);
  }

  FProcessID = child;
  closeDescriptor(FStdinRead);
  closeDescriptor(FStdoutWrite);
  closeDescriptor(FStderrWrite);
  LOG_THIS(Log::llDebug) << "Child process " << FProcessID << " spawned";
  return true;
}

void ProcessImpl::readBothPipes() {
  readAvailable(FStdoutRead, FStdout);
  readAvailable(FStderrRead, FStderr);
}

void ProcessImpl::readAvailable(int descriptor, Output& output) {
  int available = 0;
  if (ioctl(descriptor, FIONREAD, &available) != 0 || available <= 0) return;
  ChunkedBuffer& buffer = output.FBuffer;
  const uint64_t before = buffer.getSize();
  const uint64_t asked = static_cast<uint64_t>(available);
  char* space = buffer.appendSpace(asked);
  const ssize_t count = ::read(descriptor, space, asked);
  if (count < 0) {
    buffer.truncate(before);
  } else if (static_cast<uint64_t>(count) < asked) {
    buffer.truncate(before + static_cast<uint64_t>(count));
  }
}

void ProcessImpl::pumpOutput() {
  if (FProcessID == 0) return;
  if (waitFor(0, false)) {
    Utils::sleep(100);
    readBothPipes();
    closePipes();
  }
}

bool ProcessImpl::waitFor(int32_t timeoutMS) { return waitFor(timeoutMS, true); }

bool ProcessImpl::waitFor(int32_t timeoutMS, bool closeAtEnd) {
  if (FProcessID == 0) return true;
  const Time started(true);
  const uint64_t timeout = static_cast<uint64_t>(static_cast<int64_t>(timeoutMS));
  for (;;) {
    bool ended = false;
    int status = 0;
    const pid_t result = waitpid(FProcessID, &status, WNOHANG);
    if (result == FProcessID) {
      LOG_THIS(Log::llDebug) << "Process " << FProcessID << " exited";
      FExitCode = (status & 0x7f) != 0 ? (status & 0x7f) : ((status >> 8) & 0xff);
      ended = true;
    } else if (result != 0) {
      const int error = errno;
      LOG_THIS(Log::llDebug) << "waitpid: " << error << " for process " << FProcessID;
      // Without a child to wait for (reaped elsewhere, or SIGCHLD ignored)
      // no later call can succeed, so the wait ends with an unknown code.
      if (error == ECHILD) {
        FExitCode = -1;
        ended = true;
      }
    }
    // A child whose output fills a pipe blocks until it is read, so the
    // pipes are emptied on every round; the round that sees the end reads
    // after it, when everything the child wrote is in the pipes, so that its
    // last lines are kept.
    readBothPipes();
    if (ended) {
      FProcessID = 0;
      if (closeAtEnd) closePipes();
      return true;
    }
    usleep(10000);
    if (Time(true).getMilliseconds() - started.getMilliseconds() >= timeout) return false;
  }
}

void ProcessImpl::wait() {
  if (isRunning()) waitFor(INT32_MAX);
}

bool ProcessImpl::isRunning() {
  pumpOutput();
  return FProcessID != 0;
}

void ProcessImpl::kill(int32_t signal) {
  if (isRunning()) ::kill(FProcessID, signal);
}

bool ProcessImpl::readLine(Output& output, std::string& line, bool ended) {
  ChunkedBuffer& buffer = output.FBuffer;
  const uint64_t size = buffer.getSize();
  if (size == 0 || (output.FScanned >= size && !ended)) return false;
  const char* data = buffer.getContiguous(0, size);
  for (uint64_t i = output.FScanned; i < size; ++i) {
    uint64_t endLength = 0;
    if (data[i] == '\r') {
      endLength = (i + 1 < size && data[i + 1] == '\n') ? 2 : 1;
    } else if (data[i] == '\n') {
      endLength = 1;
    } else {
      continue;
    }
    line.assign(data, i);
    buffer.consume(i + endLength);
    output.FScanned = 0;
    return true;
  }
  if (ended) {
    line.assign(data, size);
    buffer.consume(size);
    output.FScanned = 0;
    return true;
  }
  output.FScanned = size;
  return false;
}

bool ProcessImpl::readStdoutLine(std::string& line) {
  pumpOutput();
  return readLine(FStdout, line, FProcessID == 0 && FStdoutRead == -1);
}

bool ProcessImpl::readStderrLine(std::string& line) {
  pumpOutput();
  // A tool's last words often lack a line end: once it has ended and its
  // pipe is read to the end, they are its last line.
  return readLine(FStderr, line, FProcessID == 0 && FStderrRead == -1);
}

uint32_t ProcessImpl::read(void* buffer, uint32_t size) {
  pumpOutput();
  const uint64_t count = std::min<uint64_t>(size, FStdout.FBuffer.getSize());
  if (count == 0) return 0;
  memcpy(buffer, FStdout.FBuffer.getContiguous(0, count), count);
  FStdout.FBuffer.consume(count);
  FStdout.FScanned = FStdout.FScanned > count ? FStdout.FScanned - count : 0;
  return static_cast<uint32_t>(count);
}

bool ProcessImpl::writeStdin(const std::string& text) {
  return ::write(FStdinWrite, text.data(), text.size()) >= 0;
}

void ProcessImpl::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FExecutable", FExecutable);
  Log::writeField(writer, "FWorkDir", FWorkDir);
  Log::writeField(writer, "FUser", FUser);
  Log::writeField(writer, "FArgs", FArgs);
  Log::writeField(writer, "FExitCode", FExitCode);
  Log::writeField(writer, "FProcessID", FProcessID);
}

Process::Process() : FImpl(new ProcessImpl) {}

Process::~Process() { delete FImpl; }

void Process::setExecutable(const std::string& executable) { FImpl->setExecutable(executable); }

void Process::setWorkDir(const std::string& workDir) { FImpl->setWorkDir(workDir); }

void Process::addArg(const std::string& arg) { FImpl->addArg(arg); }

bool Process::start() { return FImpl->start(); }

bool Process::isRunning() { return FImpl->isRunning(); }

bool Process::readStdoutLine(std::string& line) { return FImpl->readStdoutLine(line); }

bool Process::readStderrLine(std::string& line) { return FImpl->readStderrLine(line); }

uint32_t Process::read(void* buffer, uint32_t size) { return FImpl->read(buffer, size); }

bool Process::writeStdin(const std::string& text) { return FImpl->writeStdin(text); }

void Process::kill(int32_t signal) { FImpl->kill(signal); }

bool Process::waitFor(int32_t timeoutMS) { return FImpl->waitFor(timeoutMS); }

void Process::wait() { FImpl->wait(); }

int32_t Process::getExitCode() const { return FImpl->getExitCode(); }

namespace {

DocumentOpener*& installedOpener() {
  static DocumentOpener* opener = nullptr;
  return opener;
}

}  // namespace

void setDocumentOpener(DocumentOpener* opener) { installedOpener() = opener; }

bool openDocument(const std::string& file, const std::string& directory) {
  DocumentOpener* opener = installedOpener();
  return opener != nullptr && opener->open(file, directory);
}

bool openDocument(const std::wstring& file, const std::wstring& directory) {
  return openDocument(toUTF8(file), toUTF8(directory));
}

std::vector<std::string> takeFailedDocuments() {
  DocumentOpener* opener = installedOpener();
  return opener != nullptr ? opener->takeFailures() : std::vector<std::string>();
}

}  // namespace Utils
