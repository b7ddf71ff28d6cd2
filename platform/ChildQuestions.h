#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

// Whether the process is an asking program this program started
// (ChildQuestions) and has not reaped yet: until it is reaped, its number
// is that child's and no other process's, whatever name a process gives
// itself. Such a child may still hold a device, or a file on a file system
// of one, that it asks and that has not answered. Safe to use from several
// threads.
bool isOwnAsker(pid_t process);

// The children of earlier looks that were given up on while they still
// asked, and may wait in the kernel, each with the keys of the questions it
// has not answered: a question with such a key is not asked again while its
// asker waits, for it would only hold another process. A child given up on
// is left to finish its questions, and its answers are read here as they
// come, whenever the list is consulted: each answer frees its key, while
// its other questions may still hold the child. Shared by every look that
// reports to it, so that it outlives each of them whoever holds them and in
// whatever order they go, the program's end included. Safe to use from
// several threads.
class WaitingAskers {
 public:
  WaitingAskers() = default;
  // Reaps those that have ended; the rest are killed and left to the
  // system.
  ~WaitingAskers();
  WaitingAskers(const WaitingAskers&) = delete;
  WaitingAskers& operator=(const WaitingAskers&) = delete;

  // A child that still asks: keys holds, for each question as the child
  // numbers them, the key of one it has not answered (0 for one answered,
  // or that nothing waits on). Its answers are read from socket, its
  // parent's end, which this takes over with pending, what had come of an
  // answer not yet whole. Without a socket (-1) its keys are kept until it
  // has ended.
  void add(pid_t process, std::vector<uint64_t> keys, int socket = -1, std::string pending = std::string());
  // Takes the answers that have come and reaps those that have ended,
  // without waiting; true when one that is left waits for key (never for
  // key 0).
  bool stillWaitsFor(uint64_t key);
  // Takes the answers that have come and reaps those that have ended,
  // without waiting; how many are left.
  size_t reap();
  // Takes the answers that have come; the keys of every asker kept, in the
  // order they were added, reaping none: which questions the looks let go
  // of are still unanswered.
  std::vector<uint64_t> keys();

 private:
  struct Asker {
    pid_t process;
    std::vector<uint64_t> keys;
    int socket;
    std::string pending;
  };
  // Called with FLock held.
  void takeAnswersLocked();
  void reapLocked();

  std::mutex FLock;
  std::vector<Asker> FAskers;
};

// A question for an asking program: its words, any bytes each, the first
// naming its kind ("volume", then a node and a device number), and the key
// of what it waits on (0 for none).
struct AskedQuestion {
  uint64_t key = 0;
  std::vector<std::string> words;
};

// Why an asking program may not run.
enum EAskerRefusal : int32_t {
  arNone = 0,
  // This program lies neither in the bin folder of an install nor in the
  // build that made it: there is nowhere an asker of its own could be.
  arElsewhere = 1,
  arMissing = 2,        // the file is not there
  arNotRegular = 3,     // a link, a folder, a device: no regular file
  arOwner = 4,          // it belongs to a user other than root and this program's owner
  arWritable = 5,       // a user other than its owner may change it
  arNotExecutable = 6,  // nobody may run it
  arUnreadable = 7,     // it could not be looked at
};
// "arWritable", for the log and the texts.
const char* getAskerRefusalName(EAskerRefusal refusal);

// The program this one runs to ask the devices, checked before it ever
// runs, and held open from then on, so that what runs is the file that was
// checked, whatever its path names later. It runs as root: only a regular
// file that belongs to root or to the owner of this program's own file, and
// that nobody else may change, nor any folder from the folder this program
// comes from (its install's prefix or its build) down to it.
class AskingProgramFile {
 public:
  ~AskingProgramFile();
  AskingProgramFile(const AskingProgramFile&) = delete;
  AskingProgramFile& operator=(const AskingProgramFile&) = delete;

  // The program at relative (a path below root, without "..") in the
  // folder root, which must hold the running program, running (its status
  // as fstat gives it), at runningRelative. The program belongs to root or
  // to running's owner, and so does every folder from root down to it,
  // which no one else may write to.
  static std::shared_ptr<const AskingProgramFile> check(const std::string& root, const std::string& relative,
                                                        const std::string& runningRelative,
                                                        const struct stat& running);
  // One that may not run, for that reason, which the file or folder at
  // about gave.
  static std::shared_ptr<const AskingProgramFile> refuse(const std::string& path, EAskerRefusal refusal,
                                                         const std::string& about, int error = 0);

  bool mayRun() const { return FDescriptor != -1; }
  // The program's path, as checked.
  const std::string& getPath() const { return FPath; }
  // A descriptor of the file checked (O_PATH), -1 for one that may not run.
  int getDescriptor() const { return FDescriptor; }
  EAskerRefusal getRefusal() const { return FRefusal; }
  // The file or folder that made it refused (the program itself, a folder
  // on its way); "" for one that may run.
  const std::string& getRefusedPath() const { return FRefusedPath; }
  // The errno of a look that failed (arUnreadable), else 0.
  int getError() const { return FError; }
  // "<path> may not run: <refusal> (<refused path>)", for the log.
  std::string describeRefusal() const;

 private:
  AskingProgramFile() = default;
  std::string FPath;
  int FDescriptor = -1;
  EAskerRefusal FRefusal = arNone;
  std::string FRefusedPath;
  int FError = 0;
};

// Keeps the asking program that find gives once it may run, and runs that
// one from then on, from the descriptor held since its check, whatever its
// path names later. While find gives one that may not run, each get asks
// find again (an install's asker put back, its folder mended), and the log
// names a refusal once, until it changes. Safe to use from several threads.
class AskingProgramKeeper {
 public:
  explicit AskingProgramKeeper(std::function<std::shared_ptr<const AskingProgramFile>()> find);
  std::shared_ptr<const AskingProgramFile> get();

 private:
  std::function<std::shared_ptr<const AskingProgramFile>()> FFind;
  std::mutex FLock;
  std::shared_ptr<const AskingProgramFile> FKept;
  // The refusal the log named last; "" while the kept one may run.
  std::string FToldRefusal;
};

// The program that asks the devices for this one (deviceAnswerKinds), from
// where this program itself comes from: for a program of the build that
// made it (its tests, its benchmarks, the program in the build), the
// asking program of that build; for one in <prefix>/bin, the one installed
// in <prefix>/libexec/qiv, and no other; for any other, none. Never one that
// a user or the environment names: it runs as root. Kept once it passed
// its check (AskingProgramKeeper); checked again at each call while it may
// not run, and named in the log once for each reason it may not.
std::shared_ptr<const AskingProgramFile> deviceAskingProgram();
// The asking program for the program at the path executable (its real
// path), whose file has the status running.
std::shared_ptr<const AskingProgramFile> askingProgramFor(const std::string& executable,
                                                          const struct stat& running);
// The program at relative in the build that made this one, checked as
// deviceAskingProgram checks its own, for a program of that build: the
// tests' own asking program.
std::shared_ptr<const AskingProgramFile> buildsOwnProgram(const std::string& relative);

// Questions that read a device (a volume's signature, what its node
// answers) asked by a child process, so that the thread that wants the
// answers never waits on the device: a disk that does not answer holds
// whoever reads it in the kernel, where not even SIGKILL reaches it, for as
// long as it stalls (a failing drive retrying, a network disk that is gone,
// several at once behind a failing hub). The asking thread waits only on a
// socket, as long as it chooses (collect).
//
// The child is a program of its own (answerQuestions), started afresh with
// posix_spawn: a copy of this program would hold every lock another of its
// threads held at the copy (the allocator's, a library's), with no thread
// to let it go, and could wait on one for ever. It keeps nothing of this
// program's open but its end of the socket, gets no environment, and ends
// once this program has gone (its end of the socket closes), however this
// program ended, unless a disk still holds it in the kernel.
//
// The child asks every question at once, each on a thread of its own, so
// that the questions that do not answer cost one time together, however
// many they are, and hold up none of the others; a look makes one child
// however many devices stall. When the time runs out, the questions not
// answered are given up (Stalled), and the child is handed to the waiting
// askers with their keys and its socket. It is not killed: a question
// still asked may answer later (a disk that answers after a while), and
// only its answer tells that its device no longer holds anybody, while the
// child goes on waiting on the devices that still do; a killed thread
// that the kernel lets go ends without a word. It ends once it has
// answered them all, or once the waiting askers close its socket. A
// child that ends without answering them all (a question that crashes it)
// has its questions asked again in two halves by two new children, each
// with the whole time, until the one that fails is alone (Failed); a
// question the program cannot answer (a kind it does not know) is Failed.
class ChildQuestions {
 public:
  enum EState { Asking, Answered, Stalled, Failed };
  // Why a question Failed.
  enum EFailure {
    NoFailure,
    // No asker could ask it: the asking program may not run, or could not
    // be started.
    NotAsked,
    // Its asker ended before it answered (the question crashed it).
    AskerEnded,
    // Its asker had no answer for it (a kind it does not know).
    NoAnswer,
  };

  // Starts asking at once, through program: each question within
  // milliseconds. With a program that may not run, nothing runs and every
  // question Failed, NotAsked. A question whose key a waiting asker still
  // waits for is Stalled without being asked; the children given up on are
  // added to waiting.
  ChildQuestions(std::shared_ptr<const AskingProgramFile> program, std::vector<AskedQuestion> questions,
                 int milliseconds, std::shared_ptr<WaitingAskers> waiting);
  // Takes the answers that have come; a child still asking is handed to
  // waiting with the keys of the questions it did not answer, as one given
  // up on. Nothing here waits for it.
  ~ChildQuestions();
  ChildQuestions(const ChildQuestions&) = delete;
  ChildQuestions& operator=(const ChildQuestions&) = delete;

  // Takes the answers that have come, waiting at most milliseconds for more
  // (0: none; negative: until done), and no longer once stopped (when
  // given) says so, asked at least every kStopSlice while it waits: the
  // questions still asked then stay Asking, and the destructor lets their
  // children go as it lets go those of any look cut short. True once no
  // question is Asking.
  bool collect(int milliseconds, const std::function<bool()>& stopped = nullptr);
  bool done() const;
  EState state(size_t index) const { return FStates[index]; }
  // Why a Failed question failed; NoFailure for any other.
  EFailure failure(size_t index) const { return FFailures[index]; }
  // The program asked through.
  const std::shared_ptr<const AskingProgramFile>& program() const { return FProgram; }
  // The answer of an Answered question, else empty.
  const std::string& answer(size_t index) const { return FAnswers[index]; }
  // The process that was given up on for a Stalled question (0 when none
  // was made: an earlier asker still waits for its key).
  pid_t stalledAsker(size_t index) const { return FStalledBy[index]; }
  // How many children this look has made.
  size_t childrenMade() const { return FChildrenMade; }

 private:
  using Clock = std::chrono::steady_clock;
  // How long collect waits at most before it asks stopped again.
  static constexpr std::chrono::milliseconds kStopSlice{10};
  // A child and the questions it was given.
  struct Asker {
    pid_t process = -1;
    int socket = -1;
    std::string pending;
    std::vector<size_t> questions;
    Clock::time_point deadline;
  };
  // Starts a child for these questions; a child that cannot be made fails
  // them.
  void start(const std::vector<size_t>& questions);
  void fail(size_t index, EFailure why);
  // Reads what the child sent; false once its end of the socket is closed
  // (or it sent what is not an answer).
  bool takeAnswers(Asker& asker);
  // The child at index is gone (stalled false) or given up on (true): its
  // questions still asked are settled or asked again.
  void end(size_t index, bool stalled);
  // How a child that has not ended is handed to the waiting askers.
  enum EHandOver {
    // Given up on: left to finish, with its socket and the keys of the
    // questions it still asks, each freed as its answer comes.
    hoLeftToFinish,
    // Its end of the socket closed: killed; its questions are asked again
    // by others.
    hoEnded,
    // It sent what is not an answer: killed, keeping the keys of the
    // questions it had not answered until it is reaped.
    hoUntrusted,
  };
  // The child is handed to the waiting askers unless it has ended.
  void letGo(Asker& asker, EHandOver how);

  std::shared_ptr<const AskingProgramFile> FProgram;
  std::vector<AskedQuestion> FQuestions;
  int FMilliseconds;
  std::shared_ptr<WaitingAskers> FWaiting;
  std::vector<EState> FStates;
  std::vector<EFailure> FFailures;
  std::vector<std::string> FAnswers;
  std::vector<pid_t> FStalledBy;
  std::vector<Asker> FAskers;
  size_t FChildrenMade = 0;
};

}  // namespace Platform
