#include "ChildQuestions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string_view>

#include "AskingProgram.h"
#include "Log.h"

namespace Platform {

namespace {

void appendNumber(std::string& bytes, uint32_t number) {
  bytes.append(reinterpret_cast<const char*>(&number), sizeof(number));
}

// The questions as the asking program reads them (AskingProgram.h).
std::string encodeQuestions(const std::vector<AskedQuestion>& questions, const std::vector<size_t>& asked) {
  std::string bytes;
  appendNumber(bytes, static_cast<uint32_t>(asked.size()));
  for (const size_t index : asked) {
    const std::vector<std::string>& words = questions[index].words;
    appendNumber(bytes, static_cast<uint32_t>(words.size()));
    for (const std::string& word : words) {
      appendNumber(bytes, static_cast<uint32_t>(word.size()));
      bytes += word;
    }
  }
  return bytes;
}

// Whether the questions are within what the asking program takes.
bool fitsTheProgram(const std::vector<AskedQuestion>& questions, const std::vector<size_t>& asked) {
  if (asked.size() > Asking::kMostQuestions) return false;
  return std::all_of(asked.begin(), asked.end(), [&](size_t index) {
    const std::vector<std::string>& words = questions[index].words;
    return !words.empty() && words.size() <= Asking::kMostWords &&
           std::all_of(words.begin(), words.end(),
                       [](const std::string& word) { return word.size() <= Asking::kLongestWord; });
  });
}

bool sendAll(int socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // No SIGPIPE for a child that ended before it read them: its questions
    // are then settled as those of any child that ended.
    const ssize_t done = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (done == -1 && errno == EINTR) continue;
    if (done <= 0) return false;
    sent += static_cast<size_t>(done);
  }
  return true;
}

// Takes what an asker has sent on its socket, without waiting, after what
// had come before (pending), and hands each whole answer to take: the index
// the asker numbered its question with (below count), whether it answered,
// and the answer's bytes. False once the asker's end is closed, or once it
// sent what is not an answer: nothing after that can be trusted.
bool readAnswers(int socket, std::string& pending, size_t count,
                 const std::function<void(size_t index, bool answered, std::string_view bytes)>& take) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = recv(socket, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) return got == -1 && errno == EAGAIN;
    pending.append(buffer, static_cast<size_t>(got));
    size_t used = 0;
    for (;;) {
      Asking::Frame frame;
      if (pending.size() - used < sizeof(frame)) break;
      memcpy(&frame, pending.data() + used, sizeof(frame));
      const bool noAnswer = frame.length == Asking::kNoAnswer;
      if (frame.index >= count || (!noAnswer && frame.length > Asking::kLongestAnswer)) {
        // Not of our child's making.
        pending.clear();
        return false;
      }
      const size_t length = noAnswer ? 0 : frame.length;
      if (pending.size() - used - sizeof(frame) < length) break;
      used += sizeof(frame);
      take(frame.index, !noAnswer, std::string_view(pending.data() + used, length));
      used += length;
    }
    pending.erase(0, used);
  }
}

// Opens the file or folder at relative below the folder at (whose path is
// root), a step at a time, following no link, each step through the folder
// found by the one before; check, when given, is asked about each folder
// on the way (at included) and may stop the walk. -1, with failed naming
// the step that failed and errno set, when a step cannot be taken.
int openBeneath(int at, const std::string& root, const std::string& relative, std::string& failed,
                const std::function<bool(int folder)>& check = nullptr) {
  int folder = fcntl(at, F_DUPFD_CLOEXEC, 0);
  std::string path = root == "/" ? std::string() : root;
  size_t begin = 0;
  while (folder != -1) {
    if (check && !check(folder)) {
      const int error = errno;
      ::close(folder);
      failed = path.empty() ? "/" : path;
      errno = error;
      return -1;
    }
    const size_t slash = relative.find('/', begin);
    const bool last = slash == std::string::npos;
    const std::string step = relative.substr(begin, last ? std::string::npos : slash - begin);
    path += "/" + step;
    if (step.empty() || step == "." || step == "..") {
      ::close(folder);
      failed = path;
      errno = EINVAL;
      return -1;
    }
    const int next = openat(folder, step.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
    const int error = errno;
    ::close(folder);
    if (next == -1) {
      failed = path;
      errno = error;
      return -1;
    }
    if (last) return next;
    folder = next;
    begin = slash + 1;
  }
  failed = root;
  return -1;
}

// Opens the folder at an absolute path from "/", following no link.
int openFolder(const std::string& path, std::string& failed) {
  const int top = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (top == -1) {
    failed = "/";
    return -1;
  }
  const size_t first = path.find_first_not_of('/');
  if (first == std::string::npos) return top;
  const int folder = openBeneath(top, "/", path.substr(first), failed);
  const int error = errno;
  ::close(top);
  if (folder == -1) {
    errno = error;
    return -1;
  }
  struct stat status;
  if (fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
    ::close(folder);
    failed = path;
    errno = ENOTDIR;
    return -1;
  }
  return folder;
}

// Whether a user other than root and owner may change what has this
// status: another owner, or write access for its group or everyone (an
// access list that lets anyone else write shows as the group's).
EAskerRefusal mayChange(const struct stat& status, uid_t owner) {
  if (status.st_uid != 0 && status.st_uid != owner) return arOwner;
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? arWritable : arNone;
}

// The asking children started and not reaped yet, by process number. A
// child is added as it is started and taken out where it is reaped, under
// one lock: a number is never taken for a child's once another process may
// have it.
class StartedAskers {
 public:
  void add(pid_t process) {
    std::lock_guard<std::mutex> lock(FLock);
    FProcesses.insert(process);
  }
  // Reaps the child if it has ended, without waiting; true when it has
  // (or is no child of this program's any more: reaped elsewhere).
  bool reap(pid_t process) {
    std::lock_guard<std::mutex> lock(FLock);
    if (waitpid(process, nullptr, WNOHANG) == 0) return false;
    FProcesses.erase(process);
    return true;
  }
  bool has(pid_t process) {
    std::lock_guard<std::mutex> lock(FLock);
    return FProcesses.count(process) != 0;
  }

 private:
  std::mutex FLock;
  std::set<pid_t> FProcesses;
};

// Never destroyed: a list of waiting askers may reap its children as the
// program ends, after any static object made later is gone.
StartedAskers& startedAskers() {
  static StartedAskers* const askers = new StartedAskers();
  return *askers;
}

}  // namespace

bool isOwnAsker(pid_t process) { return process > 0 && startedAskers().has(process); }

const char* getAskerRefusalName(EAskerRefusal refusal) {
  switch (refusal) {
    case arNone: return "arNone";
    case arElsewhere: return "arElsewhere";
    case arMissing: return "arMissing";
    case arNotRegular: return "arNotRegular";
    case arOwner: return "arOwner";
    case arWritable: return "arWritable";
    case arNotExecutable: return "arNotExecutable";
    case arUnreadable: return "arUnreadable";
  }
  return "arUnreadable";
}

AskingProgramFile::~AskingProgramFile() {
  if (FDescriptor != -1) ::close(FDescriptor);
}

std::shared_ptr<const AskingProgramFile> AskingProgramFile::refuse(const std::string& path, EAskerRefusal refusal,
                                                                   const std::string& about, int error) {
  std::shared_ptr<AskingProgramFile> file(new AskingProgramFile());
  file->FPath = path;
  file->FRefusal = refusal;
  file->FRefusedPath = about;
  file->FError = error;
  return file;
}

std::shared_ptr<const AskingProgramFile> AskingProgramFile::check(const std::string& root, const std::string& relative,
                                                                  const std::string& runningRelative,
                                                                  const struct stat& running) {
  const std::string path = (root == "/" ? std::string() : root) + "/" + relative;
  std::string failed;
  const int top = openFolder(root, failed);
  if (top == -1) {
    const int error = errno;
    if (error == ENOENT) return refuse(path, arMissing, failed);
    // The prefix, or a folder above it, is a link (or no folder): O_NOFOLLOW
    // ends there with ELOOP, or ENOTDIR for a link to a folder.
    if (error == ELOOP || error == ENOTDIR) return refuse(path, arNotRegular, failed);
    return refuse(path, arUnreadable, failed, error);
  }
  // The folder holds the running program itself: the asker comes from
  // where this program does, not from a folder that took that path since.
  const int self = openBeneath(top, root, runningRelative, failed);
  struct stat status;
  const bool holdsIt = self != -1 && fstat(self, &status) == 0 && status.st_dev == running.st_dev &&
                       status.st_ino == running.st_ino;
  if (self != -1) ::close(self);
  if (!holdsIt) {
    ::close(top);
    return refuse(path, arElsewhere, (root == "/" ? std::string() : root) + "/" + runningRelative);
  }
  const uid_t owner = running.st_uid;
  EAskerRefusal refusal = arNone;
  const int program = openBeneath(top, root, relative, failed, [&](int folder) {
    struct stat figures;
    if (fstat(folder, &figures) != 0) {
      refusal = arUnreadable;
      return false;
    }
    refusal = mayChange(figures, owner);
    return refusal == arNone;
  });
  const int error = errno;
  ::close(top);
  if (program == -1) {
    if (refusal != arNone) return refuse(path, refusal, failed, refusal == arUnreadable ? error : 0);
    // A link on the way, or the program itself a link: O_NOFOLLOW ends
    // there (ELOOP, or ENOTDIR for a link to a folder).
    if (error == ENOENT) return refuse(path, arMissing, failed);
    if (error == ELOOP || error == ENOTDIR) return refuse(path, arNotRegular, failed);
    return refuse(path, arUnreadable, failed, error);
  }
  if (fstat(program, &status) != 0) {
    const int statError = errno;
    ::close(program);
    return refuse(path, arUnreadable, path, statError);
  }
  refusal = !S_ISREG(status.st_mode) ? arNotRegular : mayChange(status, owner);
  if (refusal == arNone && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) refusal = arNotExecutable;
  if (refusal != arNone) {
    ::close(program);
    return refuse(path, refusal, path);
  }
  std::shared_ptr<AskingProgramFile> file(new AskingProgramFile());
  file->FPath = path;
  file->FDescriptor = program;
  return file;
}

std::string AskingProgramFile::describeRefusal() const {
  static const char* const kWhy[] = {"",
                                     "the running program lies neither in an install's bin folder nor in its build",
                                     "it is not there",
                                     "it is no regular file, or a link leads to it",
                                     "it belongs to another user",
                                     "a user other than its owner may change it",
                                     "it may not be run",
                                     "it cannot be looked at"};
  std::string text = (FPath.empty() ? std::string("none") : FPath) + " may not run: " + kWhy[FRefusal] + " (" +
                     FRefusedPath;
  if (FError != 0) text += std::string(": ") + strerror(FError);
  return text + ")";
}

std::shared_ptr<const AskingProgramFile> askingProgramFor(const std::string& executable, const struct stat& running) {
  static const std::string kBuild = QIV_BUILD_ROOT;
  if (executable.compare(0, kBuild.size() + 1, kBuild + "/") == 0) {
    return AskingProgramFile::check(kBuild, QIV_BUILT_ASKER, executable.substr(kBuild.size() + 1), running);
  }
  const size_t slash = executable.rfind('/');
  static const std::string kBin = "/bin";
  if (slash != std::string::npos && slash >= kBin.size() &&
      executable.compare(slash - kBin.size(), kBin.size(), kBin) == 0) {
    const std::string prefix = executable.substr(0, slash - kBin.size());
    return AskingProgramFile::check(prefix.empty() ? "/" : prefix, QIV_INSTALLED_ASKER,
                                    executable.substr(prefix.size() + 1), running);
  }
  return AskingProgramFile::refuse(std::string(), arElsewhere, executable);
}

namespace {

// The running program's real path and its file's status; false when they
// cannot be read (a program deleted since it started has no path).
bool readRunningProgram(std::string& path, struct stat& running) {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer) || stat("/proc/self/exe", &running) != 0) {
    return false;
  }
  path.assign(buffer, static_cast<size_t>(length));
  return true;
}

}  // namespace

std::shared_ptr<const AskingProgramFile> buildsOwnProgram(const std::string& relative) {
  static const std::string kBuild = QIV_BUILD_ROOT;
  std::string executable;
  struct stat running;
  if (!readRunningProgram(executable, running)) {
    return AskingProgramFile::refuse(kBuild + "/" + relative, arUnreadable, "/proc/self/exe", errno);
  }
  if (executable.compare(0, kBuild.size() + 1, kBuild + "/") != 0) {
    return AskingProgramFile::refuse(kBuild + "/" + relative, arElsewhere, executable);
  }
  return AskingProgramFile::check(kBuild, relative, executable.substr(kBuild.size() + 1), running);
}

AskingProgramKeeper::AskingProgramKeeper(std::function<std::shared_ptr<const AskingProgramFile>()> find)
    : FFind(std::move(find)) {}

std::shared_ptr<const AskingProgramFile> AskingProgramKeeper::get() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FKept && FKept->mayRun()) return FKept;
  FKept = FFind();
  if (FKept->mayRun()) {
    if (!FToldRefusal.empty()) {
      LOG_GLOBAL(Log::llInfo) << "The devices are asked what they hold again: the asking program "
                              << FKept->getPath() << " may run now";
    }
    FToldRefusal.clear();
    return FKept;
  }
  const std::string refusal = FKept->describeRefusal();
  if (refusal != FToldRefusal) {
    LOG_GLOBAL(Log::llError) << "The devices are not asked what they hold: the asking program " << refusal;
    FToldRefusal = refusal;
  }
  return FKept;
}

std::shared_ptr<const AskingProgramFile> deviceAskingProgram() {
  static AskingProgramKeeper keeper([] {
    std::string executable;
    struct stat running;
    return readRunningProgram(executable, running)
               ? askingProgramFor(executable, running)
               : AskingProgramFile::refuse(std::string(), arUnreadable, "/proc/self/exe", errno);
  });
  return keeper.get();
}

WaitingAskers::~WaitingAskers() {
  std::lock_guard<std::mutex> lock(FLock);
  reapLocked();
  for (const Asker& asker : FAskers) {
    // Not reaped yet: the number is still the child's.
    kill(asker.process, SIGKILL);
    if (asker.socket != -1) ::close(asker.socket);
  }
}

void WaitingAskers::add(pid_t process, std::vector<uint64_t> keys, int socket, std::string pending) {
  std::lock_guard<std::mutex> lock(FLock);
  FAskers.push_back({process, std::move(keys), socket, std::move(pending)});
}

void WaitingAskers::takeAnswersLocked() {
  for (Asker& asker : FAskers) {
    if (asker.socket == -1) continue;
    std::vector<uint64_t>& keys = asker.keys;
    const bool open = readAnswers(asker.socket, asker.pending, keys.size(),
                                  [&keys](size_t index, bool, std::string_view) { keys[index] = 0; });
    if (open) continue;
    // It has ended, or it sends what is not an answer: the keys it has not
    // freed stay until it is reaped.
    kill(asker.process, SIGKILL);
    ::close(asker.socket);
    asker.socket = -1;
  }
}

void WaitingAskers::reapLocked() {
  // An answer sent before the child ended frees its key all the same.
  takeAnswersLocked();
  FAskers.erase(std::remove_if(FAskers.begin(), FAskers.end(),
                               [](const Asker& asker) {
                                 // Also when reaped elsewhere (SIGCHLD ignored).
                                 if (!startedAskers().reap(asker.process)) return false;
                                 if (asker.socket != -1) ::close(asker.socket);
                                 return true;
                               }),
                FAskers.end());
}

bool WaitingAskers::stillWaitsFor(uint64_t key) {
  std::lock_guard<std::mutex> lock(FLock);
  reapLocked();
  return key != 0 && std::any_of(FAskers.begin(), FAskers.end(), [key](const Asker& asker) {
           return std::find(asker.keys.begin(), asker.keys.end(), key) != asker.keys.end();
         });
}

size_t WaitingAskers::reap() {
  std::lock_guard<std::mutex> lock(FLock);
  reapLocked();
  return FAskers.size();
}

std::vector<uint64_t> WaitingAskers::keys() {
  std::lock_guard<std::mutex> lock(FLock);
  takeAnswersLocked();
  std::vector<uint64_t> all;
  for (const Asker& asker : FAskers) {
    for (const uint64_t key : asker.keys) {
      if (key != 0) all.push_back(key);
    }
  }
  return all;
}

ChildQuestions::ChildQuestions(std::shared_ptr<const AskingProgramFile> program, std::vector<AskedQuestion> questions,
                               int milliseconds, std::shared_ptr<WaitingAskers> waiting)
    : FProgram(std::move(program)),
      FQuestions(std::move(questions)),
      FMilliseconds(milliseconds),
      FWaiting(std::move(waiting)),
      FStates(FQuestions.size(), Asking),
      FFailures(FQuestions.size(), NoFailure),
      FAnswers(FQuestions.size()),
      FStalledBy(FQuestions.size(), 0) {
  std::vector<size_t> asked;
  for (size_t index = 0; index < FQuestions.size(); ++index) {
    if (FWaiting->stillWaitsFor(FQuestions[index].key)) {
      FStates[index] = Stalled;
    } else {
      asked.push_back(index);
    }
  }
  start(asked);
}

ChildQuestions::~ChildQuestions() {
  for (Asker& asker : FAskers) {
    // An answer that came is no question still asked: only the devices
    // that did not answer keep a later look from asking them. One that sent
    // what is not an answer is ended, as collect ends it: nothing it sends
    // from then on is trusted, and it frees no key by what it sends.
    letGo(asker, takeAnswers(asker) ? hoLeftToFinish : hoUntrusted);
  }
}

bool ChildQuestions::done() const { return std::find(FStates.begin(), FStates.end(), Asking) == FStates.end(); }

void ChildQuestions::fail(size_t index, EFailure why) {
  FStates[index] = Failed;
  FFailures[index] = why;
}

void ChildQuestions::start(const std::vector<size_t>& questions) {
  if (questions.empty()) return;
  const auto notAsked = [&](const char* what, int error) {
    // Why a program may not run was said once, where it was checked.
    if (what != nullptr) {
      LOG_GLOBAL(Log::llError) << "Cannot ask the devices through " << FProgram->getPath() << ": " << what << ": "
                               << error;
    }
    for (const size_t index : questions) fail(index, NotAsked);
  };
  if (!FProgram->mayRun()) return notAsked(nullptr, 0);
  if (!fitsTheProgram(FQuestions, questions)) return notAsked("questions too large", E2BIG);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return notAsked("socketpair", errno);
  // The child's end becomes its descriptor 0; taken above the standard
  // ones first, so that no file action of the child's closes it.
  const int childEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
  const int dupError = errno;
  ::close(ends[1]);
  if (childEnd == -1) {
    ::close(ends[0]);
    return notAsked("fcntl", dupError);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, childEnd, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The program runs from the file that was checked, through the
  // descriptor held since, never by its path again: its descriptor 3 in
  // the child until the exec, which the program closes first thing.
  posix_spawn_file_actions_adddup2(&actions, FProgram->getDescriptor(), Asking::kProgramDescriptor);
  // Nothing else of this program's, whatever it left without O_CLOEXEC:
  // not even its terminal or output pipe, which a child held by a disk
  // would keep whoever reads it waiting on.
  posix_spawn_file_actions_addclosefrom_np(&actions, Asking::kProgramDescriptor + 1);
  // No signal blocked that this thread happens to block, and none ignored
  // that this program ignores.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  static const std::string kRunFrom = "/proc/self/fd/" + std::to_string(Asking::kProgramDescriptor);
  char* const arguments[] = {const_cast<char*>(FProgram->getPath().c_str()), nullptr};
  char* const environment[] = {nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, kRunFrom.c_str(), &actions, &attributes, arguments, environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(childEnd);
  if (spawned != 0) {
    ::close(ends[0]);
    return notAsked("posix_spawn", spawned);
  }
  startedAskers().add(child);
  ++FChildrenMade;
  Asker asker;
  asker.process = child;
  asker.socket = ends[0];
  asker.questions = questions;
  asker.deadline = Clock::now() + std::chrono::milliseconds(FMilliseconds);
  // A child that cannot take them ends, and is settled as one that ended.
  if (sendAll(asker.socket, encodeQuestions(FQuestions, questions))) {
    fcntl(asker.socket, F_SETFL, O_NONBLOCK);
  } else {
    shutdown(asker.socket, SHUT_RDWR);
  }
  FAskers.push_back(std::move(asker));
}

bool ChildQuestions::takeAnswers(Asker& asker) {
  return readAnswers(asker.socket, asker.pending, asker.questions.size(),
                     [&](size_t at, bool answered, std::string_view bytes) {
                       // The child numbers its questions as they were sent to it.
                       const size_t index = asker.questions[at];
                       if (FStates[index] != Asking) return;
                       FStates[index] = answered ? Answered : Failed;
                       if (!answered) FFailures[index] = NoAnswer;
                       FAnswers[index] = std::string(bytes);
                     });
}

void ChildQuestions::letGo(Asker& asker, EHandOver how) {
  // One that has not ended (given up on, or between its last answer and its
  // end) is reaped later, never waited for: looked at before its end of the
  // socket closes, which would end one that is not held at once.
  const bool ended = startedAskers().reap(asker.process);
  std::vector<uint64_t> keys;
  for (const size_t index : asker.questions) keys.push_back(FStates[index] == Asking ? FQuestions[index].key : 0);
  if (ended || how != hoLeftToFinish) {
    ::close(asker.socket);
    asker.socket = -1;
    if (ended) return;
    // Its end of the socket closed (it is about to end), or it sent what is
    // not an answer: nothing it does now is of use. A device may still hold
    // it in the kernel: one whose questions are not asked again keeps their
    // keys until it is reaped.
    kill(asker.process, SIGKILL);
    FWaiting->add(asker.process, how == hoUntrusted ? std::move(keys) : std::vector<uint64_t>());
    return;
  }
  // Left to finish: a question it answers from now on frees its key, while
  // those that still hold it keep theirs.
  FWaiting->add(asker.process, std::move(keys), asker.socket, std::move(asker.pending));
  asker.socket = -1;
}

void ChildQuestions::end(size_t at, bool stalled) {
  Asker asker = std::move(FAskers[at]);
  FAskers.erase(FAskers.begin() + static_cast<std::ptrdiff_t>(at));
  // A child whose end of the socket closed waits on nothing: a thread that
  // waits on a device keeps the child, and so its end, open. Handed over
  // before its questions are settled: it is kept with those still asked.
  // One that ended is asked its questions again by others, which keep
  // their keys.
  letGo(asker, stalled ? hoLeftToFinish : hoEnded);
  std::vector<size_t> unanswered;
  for (const size_t index : asker.questions) {
    if (FStates[index] == Asking) unanswered.push_back(index);
  }
  if (stalled) {
    for (const size_t index : unanswered) {
      FStates[index] = Stalled;
      FStalledBy[index] = asker.process;
    }
  } else if (unanswered.size() == 1) {
    fail(unanswered.front(), AskerEnded);
  } else if (!unanswered.empty()) {
    // Which one ended it is not known: each half is asked again apart.
    const auto half = unanswered.begin() + static_cast<std::ptrdiff_t>(unanswered.size() / 2);
    start(std::vector<size_t>(unanswered.begin(), half));
    start(std::vector<size_t>(half, unanswered.end()));
  }
}

bool ChildQuestions::collect(int milliseconds, const std::function<bool()>& stopped) {
  const Clock::time_point until =
      milliseconds < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    for (size_t at = 0; at < FAskers.size();) {
      if (!takeAnswers(FAskers[at])) {
        // Its end is closed: every question it had was answered, or it
        // ended before.
        end(at, false);
      } else if (Clock::now() >= FAskers[at].deadline) {
        end(at, true);
      } else {
        ++at;
      }
    }
    if (FAskers.empty()) return done();
    if (stopped && stopped()) return false;
    const Clock::time_point now = Clock::now();
    if (now >= until) return false;
    Clock::time_point next = stopped ? std::min(until, now + kStopSlice) : until;
    std::vector<pollfd> watched;
    for (const Asker& asker : FAskers) {
      next = std::min(next, asker.deadline);
      watched.push_back({asker.socket, POLLIN, 0});
    }
    // Rounded up: the time is past when poll returns with nothing.
    const int64_t wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (poll(watched.data(), watched.size(), static_cast<int>(std::min<int64_t>(wait, INT_MAX))) == -1 &&
        errno != EINTR) {
      const int error = errno;
      LOG_GLOBAL(Log::llError) << "Cannot wait for the devices' answers: poll: " << error;
      return false;
    }
  }
}

}  // namespace Platform
