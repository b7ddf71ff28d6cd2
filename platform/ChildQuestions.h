#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

// The children of earlier looks that were given up on while they asked and
// may still wait in the kernel, each with the keys of the questions it had
// not answered: a question with such a key is not asked again while its
// asker waits, for it would only hold another process. Shared by every look
// that reports to it, so that it outlives each of them whoever holds them
// and in whatever order they go, the program's end included. Safe to use
// from several threads.
class WaitingAskers {
 public:
  WaitingAskers() = default;
  // Reaps those that have ended; the rest are left to the system.
  ~WaitingAskers();
  WaitingAskers(const WaitingAskers&) = delete;
  WaitingAskers& operator=(const WaitingAskers&) = delete;

  // A child killed while it still asked the questions with these keys.
  void add(pid_t process, std::vector<uint64_t> keys);
  // Reaps those that have ended, without waiting; true when one that is
  // left waits for key (never for key 0).
  bool stillWaitsFor(uint64_t key);
  // Reaps those that have ended, without waiting; how many are left.
  size_t reap();

 private:
  struct Asker {
    pid_t process;
    std::vector<uint64_t> keys;
  };
  // Called with FLock held.
  void reapLocked();

  std::mutex FLock;
  std::vector<Asker> FAskers;
};

// Questions that read a device (a volume's signature, what its node
// answers) asked by a child process, so that the thread that wants the
// answers never waits on the device: a disk that does not answer holds
// whoever reads it in the kernel, where not even SIGKILL reaches it, for as
// long as it stalls (a failing drive retrying, a network disk that is gone,
// several at once behind a failing hub). The asking thread waits only on a
// pipe, as long as it chooses (collect).
//
// The child asks every question at once, each on a thread of its own, so
// that the questions that do not answer cost one time together, however
// many they are, and hold up none of the others; a look makes one child
// however many devices stall. When the time runs out, the questions not
// answered are given up (Stalled), the child is killed (it ends once the
// devices let it go) and kept in the waiting askers with their keys. A
// child that ends without answering them all (a question that crashes it)
// leaves the one question it was given Failed, or has its questions asked
// again in two halves by two new children, each with the whole time, until
// the one that fails is alone.
class ChildQuestions {
 public:
  // The child's answer to question index, as bytes. It runs in a thread of
  // a forked child of a program with threads, beside the other questions'
  // threads: it may take no lock another thread of the program can have
  // held when the child was made (no log line), must not run the parent's
  // exit handlers, and must be safe to run beside itself.
  using Answer = std::function<std::string(size_t index)>;
  enum EState { Asking, Answered, Stalled, Failed };

  // Starts asking at once: one question for each key (a key names what a
  // question waits on; 0 for none), each within milliseconds. A question
  // whose key a waiting asker still waits for is Stalled without being
  // asked; the children given up on are added to waiting.
  ChildQuestions(const std::vector<uint64_t>& keys, Answer answer, int milliseconds,
                 std::shared_ptr<WaitingAskers> waiting);
  // A child still asking is killed and left in waiting; nothing here waits
  // for it.
  ~ChildQuestions();
  ChildQuestions(const ChildQuestions&) = delete;
  ChildQuestions& operator=(const ChildQuestions&) = delete;

  // Takes the answers that have come, waiting at most milliseconds for more
  // (0: none; negative: until done). True once no question is Asking.
  bool collect(int milliseconds);
  bool done() const;
  EState state(size_t index) const { return FStates[index]; }
  // The answer of an Answered question, else empty.
  const std::string& answer(size_t index) const { return FAnswers[index]; }
  // The process that was given up on for a Stalled question (0 when none
  // was made: an earlier asker still waits for its key).
  pid_t stalledAsker(size_t index) const { return FStalledBy[index]; }
  // How many children this look has made.
  size_t childrenMade() const { return FChildrenMade; }

 private:
  using Clock = std::chrono::steady_clock;
  // A child and the questions it was given.
  struct Asker {
    pid_t process = -1;
    int pipe = -1;
    std::string pending;
    std::vector<size_t> questions;
    Clock::time_point deadline;
  };
  // Starts a child for these questions; a child that cannot be made fails
  // them.
  void start(const std::vector<size_t>& questions);
  // Reads what the child sent; false once its end of the pipe is closed (or
  // it sent what is not an answer).
  bool takeAnswers(Asker& asker);
  // The child at index is gone (stalled false) or given up on (true): its
  // questions still asked are settled or asked again.
  void end(size_t index, bool stalled);
  // The child is killed unless it has ended, and then kept in the waiting
  // askers with the keys of the questions still asked.
  void letGo(Asker& asker, bool waitsOnKeys);

  std::vector<uint64_t> FKeys;
  Answer FAnswer;
  int FMilliseconds;
  std::shared_ptr<WaitingAskers> FWaiting;
  std::vector<EState> FStates;
  std::vector<std::string> FAnswers;
  std::vector<pid_t> FStalledBy;
  std::vector<Asker> FAskers;
  size_t FChildrenMade = 0;
};

}  // namespace Platform
