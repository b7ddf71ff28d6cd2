#include "ChildQuestions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "Log.h"

namespace Platform {

namespace {

// An answer's frame on the pipe: the question's index and the answer's
// length, then its bytes.
struct Frame {
  uint32_t index;
  uint32_t length;
};

// More than any answer the callers give: a frame that says more is not one
// of ours.
constexpr uint32_t kLongestAnswer = 1 << 20;

bool writeAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written == -1 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The child: keeps nothing of the parent's open but its end of the pipe
// (the display's connection, files and locks stay the parent's alone),
// answers the questions still asked from first on and ends without the
// parent's exit handlers.
[[noreturn]] void answerFrom(int out, const std::vector<ChildQuestions::EState>& states, size_t first,
                             const ChildQuestions::Answer& answer) {
  // No log line: another thread may have held the log's lock when the
  // child was made, and the log's file is the parent's. No signal but the
  // kill: a handler of the parent's has nothing to do here.
  Log::globalMinLevel = INT_MAX;
  sigset_t signals;
  sigfillset(&signals);
  sigprocmask(SIG_SETMASK, &signals, nullptr);
  constexpr int kOut = 3;
  if (out != kOut && (dup2(out, kOut) == -1)) _exit(1);
  // Not even the parent's terminal or output pipe: a child that a disk
  // holds would keep whoever reads that pipe waiting for its end.
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int standard = 0; standard < kOut; ++standard) {
    if (nothing == -1 || dup2(nothing, standard) == -1) ::close(standard);
  }
  closefrom(kOut + 1);
  for (size_t index = first; index < states.size(); ++index) {
    if (states[index] != ChildQuestions::Asking) continue;
    const std::string given = answer(index);
    const Frame frame{static_cast<uint32_t>(index),
                      static_cast<uint32_t>(std::min<size_t>(given.size(), kLongestAnswer))};
    if (!writeAll(kOut, reinterpret_cast<const char*>(&frame), sizeof(frame)) ||
        !writeAll(kOut, given.data(), frame.length)) {
      _exit(1);
    }
  }
  _exit(0);
}

}  // namespace

ChildQuestions::ChildQuestions(const std::vector<uint64_t>& keys, Answer answer, int milliseconds,
                               std::vector<WaitingAsker>& waiting)
    : FKeys(keys),
      FAnswer(std::move(answer)),
      FMilliseconds(milliseconds),
      FWaiting(waiting),
      FStates(keys.size(), Asking),
      FAnswers(keys.size()),
      FStalledBy(keys.size(), 0) {
  reap(FWaiting);
  for (size_t index = 0; index < FKeys.size(); ++index) {
    if (FKeys[index] == 0) continue;
    for (const WaitingAsker& asker : FWaiting) {
      if (asker.key != FKeys[index]) continue;
      FStates[index] = Stalled;
      break;
    }
  }
  startFrom(0);
}

ChildQuestions::~ChildQuestions() {
  if (FChild == -1) return;
  ::close(FPipe);
  const size_t at = firstAsking();
  if (waitpid(FChild, nullptr, WNOHANG) == 0) {
    kill(FChild, SIGKILL);
    FWaiting.push_back({FChild, at < FKeys.size() ? FKeys[at] : 0});
  }
}

void ChildQuestions::reap(std::vector<WaitingAsker>& waiting) {
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                               [](const WaitingAsker& asker) {
                                 // -1: reaped elsewhere (SIGCHLD ignored).
                                 return waitpid(asker.process, nullptr, WNOHANG) != 0;
                               }),
                waiting.end());
}

bool ChildQuestions::stillWaitsFor(std::vector<WaitingAsker>& waiting, uint64_t key) {
  reap(waiting);
  return key != 0 && std::any_of(waiting.begin(), waiting.end(),
                                 [key](const WaitingAsker& asker) { return asker.key == key; });
}

size_t ChildQuestions::firstAsking() const {
  return static_cast<size_t>(std::find(FStates.begin(), FStates.end(), Asking) - FStates.begin());
}

bool ChildQuestions::done() const { return firstAsking() == FStates.size(); }

void ChildQuestions::startFrom(size_t first) {
  if (std::find(FStates.begin() + static_cast<std::ptrdiff_t>(std::min(first, FStates.size())),
                FStates.end(), Asking) == FStates.end()) {
    return;
  }
  const auto failAll = [this](const char* what, int error) {
    LOG_GLOBAL(Log::llError) << "Cannot ask the devices off this thread: " << what << ": " << error;
    for (EState& state : FStates) {
      if (state == Asking) state = Failed;
    }
  };
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return failAll("pipe", errno);
  // Only the reading end: the child's writes wait for room in the pipe.
  if (fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return failAll("fcntl", error);
  }
  const pid_t child = fork();
  if (child == 0) answerFrom(ends[1], FStates, first, FAnswer);
  const int error = errno;
  ::close(ends[1]);
  if (child == -1) {
    ::close(ends[0]);
    return failAll("fork", error);
  }
  FChild = child;
  FPipe = ends[0];
  FPending.clear();
  FDeadline = Clock::now() + std::chrono::milliseconds(FMilliseconds);
}

bool ChildQuestions::takeAnswers() {
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(FPipe, buffer, sizeof(buffer));
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) return got == -1 && errno == EAGAIN;
    FPending.append(buffer, static_cast<size_t>(got));
    size_t used = 0;
    for (;;) {
      Frame frame;
      if (FPending.size() - used < sizeof(frame)) break;
      memcpy(&frame, FPending.data() + used, sizeof(frame));
      if (frame.index >= FStates.size() || frame.length > kLongestAnswer) {
        // Not of our child's making: nothing after it can be trusted.
        FPending.clear();
        return false;
      }
      if (FPending.size() - used - sizeof(frame) < frame.length) break;
      used += sizeof(frame);
      if (FStates[frame.index] == Asking) {
        FStates[frame.index] = Answered;
        FAnswers[frame.index] = FPending.substr(used, frame.length);
      }
      used += frame.length;
      // The next question has its whole time from this answer on.
      FDeadline = Clock::now() + std::chrono::milliseconds(FMilliseconds);
    }
    FPending.erase(0, used);
  }
}

void ChildQuestions::endChild(EState unanswered) {
  const size_t at = firstAsking();
  ::close(FPipe);
  FPipe = -1;
  // One that has not ended (given up on, or between its last answer and its
  // end) is killed and reaped later, never waited for.
  if (waitpid(FChild, nullptr, WNOHANG) == 0) {
    kill(FChild, SIGKILL);
    FWaiting.push_back({FChild, at < FKeys.size() ? FKeys[at] : 0});
  }
  if (at < FStates.size()) {
    FStates[at] = unanswered;
    if (unanswered == Stalled) FStalledBy[at] = FChild;
  }
  FChild = -1;
  if (at < FStates.size()) startFrom(at + 1);
}

bool ChildQuestions::collect(int milliseconds) {
  const Clock::time_point until =
      milliseconds < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (FChild != -1) {
      if (!takeAnswers()) {
        // Its end is closed: every question it had was answered, or it
        // ended at the first one still asked.
        endChild(Failed);
        continue;
      }
      if (Clock::now() >= FDeadline) {
        endChild(Stalled);
        continue;
      }
    }
    if (FChild == -1) return done();
    const Clock::time_point now = Clock::now();
    if (now >= until) return false;
    const Clock::time_point next = std::min(FDeadline, until);
    // Rounded up: the time is past when poll returns with nothing.
    const int64_t wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    pollfd watched = {FPipe, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(std::min<int64_t>(wait, INT_MAX))) == -1 && errno != EINTR) {
      const int error = errno;
      LOG_GLOBAL(Log::llError) << "Cannot wait for the devices' answers: poll: " << error;
      return false;
    }
  }
}

}  // namespace Platform
