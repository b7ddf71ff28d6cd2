#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

// A child of an earlier look that was given up on while it asked, and may
// still wait: its process and the key of the question it was asking.
struct WaitingAsker {
  pid_t process;
  uint64_t key;
};

// Questions that read a device (a volume's signature, what its node
// answers) asked by a child process, one after another, so that the thread
// that wants the answers never waits on the device: a disk that does not
// answer holds whoever reads it in the kernel, where not even SIGKILL
// reaches it, for as long as it stalls (a failing drive retrying, a network
// disk that is gone). The asking thread waits only on a pipe, as long as it
// chooses (collect).
//
// Each question has its time, counted from the answer before it (or the
// start): when it runs out, the question being asked is given up (Stalled),
// the child is killed (it ends once the device lets it go) and kept in the
// caller's list of waiting askers with the question's key, and a new child
// asks the questions after it. A question whose key (a device number) a
// waiting asker still waits for is not asked again while it waits: it
// would only hold another process. A child that ends without answering
// leaves the question it was at Failed, and the rest are asked anew.
class ChildQuestions {
 public:
  // The child's answer to question index, as bytes. It runs in a forked
  // child of a program with threads: it may take no lock another thread can
  // have held when the child was made (no log line), and must not run the
  // parent's exit handlers.
  using Answer = std::function<std::string(size_t index)>;
  enum EState { Asking, Answered, Stalled, Failed };

  // Starts asking at once: one question for each key (a key names what a
  // question waits on; 0 for none). waiting is the caller's list of earlier
  // askers, reaped here as they end; it must outlive this object.
  ChildQuestions(const std::vector<uint64_t>& keys, Answer answer, int milliseconds,
                 std::vector<WaitingAsker>& waiting);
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

  // Reaps the waiting askers that have ended, without waiting; true when
  // one that is left waits for the key.
  static bool stillWaitsFor(std::vector<WaitingAsker>& waiting, uint64_t key);
  static void reap(std::vector<WaitingAsker>& waiting);

 private:
  using Clock = std::chrono::steady_clock;
  // Starts a child for the questions still Asking from first on; none when
  // there are none. A child that cannot be made fails them all.
  void startFrom(size_t first);
  // Reads what the child sent; false once its end of the pipe is closed.
  bool takeAnswers();
  // The child is gone or given up on: its question is settled as state
  // says, and the questions after it go to a new child.
  void endChild(EState unanswered);
  size_t firstAsking() const;

  std::vector<uint64_t> FKeys;
  Answer FAnswer;
  int FMilliseconds;
  std::vector<WaitingAsker>& FWaiting;
  std::vector<EState> FStates;
  std::vector<std::string> FAnswers;
  std::vector<pid_t> FStalledBy;
  pid_t FChild = -1;
  int FPipe = -1;
  std::string FPending;
  Clock::time_point FDeadline;
};

}  // namespace Platform
