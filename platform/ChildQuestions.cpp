#include "ChildQuestions.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

// One question of the child's, asked on a thread of its own.
struct Question {
  size_t index;
  const ChildQuestions::Answer* answer;
  std::mutex* writing;
  pthread_t thread;
};

constexpr int kOut = 3;

void* ask(void* given) {
  const Question& asking = *static_cast<const Question*>(given);
  const std::string told = (*asking.answer)(asking.index);
  const Frame frame{static_cast<uint32_t>(asking.index),
                    static_cast<uint32_t>(std::min<size_t>(told.size(), kLongestAnswer))};
  // One frame at a time: the pipe takes at most a few kilobytes whole.
  std::lock_guard<std::mutex> lock(*asking.writing);
  if (!writeAll(kOut, reinterpret_cast<const char*>(&frame), sizeof(frame)) ||
      !writeAll(kOut, told.data(), frame.length)) {
    _exit(1);
  }
  return nullptr;
}

// The child: keeps nothing of the parent's open but its end of the pipe
// (the display's connection, files and locks stay the parent's alone),
// asks its questions, each on a thread of its own, and ends without the
// parent's exit handlers once each has answered.
[[noreturn]] void answerInChild(int out, const std::vector<size_t>& questions,
                                const ChildQuestions::Answer& answer) {
  // No log line: another thread may have held the log's lock when the
  // child was made, and the log's file is the parent's. No signal but the
  // kill: a handler of the parent's has nothing to do here.
  Log::globalMinLevel = INT_MAX;
  sigset_t signals;
  sigfillset(&signals);
  sigprocmask(SIG_SETMASK, &signals, nullptr);
  if (out != kOut && (dup2(out, kOut) == -1)) _exit(1);
  // Not even the parent's terminal or output pipe: a child that a disk
  // holds would keep whoever reads that pipe waiting for its end.
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int standard = 0; standard < kOut; ++standard) {
    if (nothing == -1 || dup2(nothing, standard) == -1) ::close(standard);
  }
  closefrom(kOut + 1);
  std::mutex writing;
  std::vector<Question> asked(questions.size());
  pthread_attr_t attributes;
  const bool sized = pthread_attr_init(&attributes) == 0;
  // A question reads a signature or a node's size: a small stack does, and
  // many questions' threads take little room.
  if (sized) pthread_attr_setstacksize(&attributes, 1 << 20);
  std::vector<bool> threaded(questions.size(), false);
  for (size_t k = 0; k < questions.size(); ++k) {
    asked[k] = Question{questions[k], &answer, &writing, pthread_t()};
    threaded[k] = pthread_create(&asked[k].thread, sized ? &attributes : nullptr, ask, &asked[k]) == 0;
  }
  // Where no thread could be made, the questions are asked one after
  // another here: late, but answered.
  for (size_t k = 0; k < questions.size(); ++k) {
    if (!threaded[k]) ask(&asked[k]);
  }
  for (size_t k = 0; k < questions.size(); ++k) {
    if (threaded[k]) pthread_join(asked[k].thread, nullptr);
  }
  _exit(0);
}

}  // namespace

WaitingAskers::~WaitingAskers() { reap(); }

void WaitingAskers::add(pid_t process, std::vector<uint64_t> keys) {
  std::lock_guard<std::mutex> lock(FLock);
  FAskers.push_back({process, std::move(keys)});
}

void WaitingAskers::reapLocked() {
  FAskers.erase(std::remove_if(FAskers.begin(), FAskers.end(),
                               [](const Asker& asker) {
                                 // -1: reaped elsewhere (SIGCHLD ignored).
                                 return waitpid(asker.process, nullptr, WNOHANG) != 0;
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

ChildQuestions::ChildQuestions(const std::vector<uint64_t>& keys, Answer answer, int milliseconds,
                               std::shared_ptr<WaitingAskers> waiting)
    : FKeys(keys),
      FAnswer(std::move(answer)),
      FMilliseconds(milliseconds),
      FWaiting(std::move(waiting)),
      FStates(keys.size(), Asking),
      FAnswers(keys.size()),
      FStalledBy(keys.size(), 0) {
  std::vector<size_t> asked;
  for (size_t index = 0; index < FKeys.size(); ++index) {
    if (FWaiting->stillWaitsFor(FKeys[index])) {
      FStates[index] = Stalled;
    } else {
      asked.push_back(index);
    }
  }
  start(asked);
}

ChildQuestions::~ChildQuestions() {
  for (Asker& asker : FAskers) letGo(asker, true);
}

bool ChildQuestions::done() const { return std::find(FStates.begin(), FStates.end(), Asking) == FStates.end(); }

void ChildQuestions::start(const std::vector<size_t>& questions) {
  if (questions.empty()) return;
  const auto fail = [&](const char* what, int error) {
    LOG_GLOBAL(Log::llError) << "Cannot ask the devices off this thread: " << what << ": " << error;
    for (const size_t index : questions) FStates[index] = Failed;
  };
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return fail("pipe", errno);
  // Only the reading end: the child's writes wait for room in the pipe.
  if (fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return fail("fcntl", error);
  }
  const pid_t child = fork();
  if (child == 0) answerInChild(ends[1], questions, FAnswer);
  const int error = errno;
  ::close(ends[1]);
  if (child == -1) {
    ::close(ends[0]);
    return fail("fork", error);
  }
  ++FChildrenMade;
  Asker asker;
  asker.process = child;
  asker.pipe = ends[0];
  asker.questions = questions;
  asker.deadline = Clock::now() + std::chrono::milliseconds(FMilliseconds);
  FAskers.push_back(std::move(asker));
}

bool ChildQuestions::takeAnswers(Asker& asker) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(asker.pipe, buffer, sizeof(buffer));
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) return got == -1 && errno == EAGAIN;
    asker.pending.append(buffer, static_cast<size_t>(got));
    size_t used = 0;
    for (;;) {
      Frame frame;
      if (asker.pending.size() - used < sizeof(frame)) break;
      memcpy(&frame, asker.pending.data() + used, sizeof(frame));
      if (std::find(asker.questions.begin(), asker.questions.end(), frame.index) == asker.questions.end() ||
          frame.length > kLongestAnswer) {
        // Not of our child's making: nothing after it can be trusted.
        asker.pending.clear();
        return false;
      }
      if (asker.pending.size() - used - sizeof(frame) < frame.length) break;
      used += sizeof(frame);
      if (FStates[frame.index] == Asking) {
        FStates[frame.index] = Answered;
        FAnswers[frame.index] = asker.pending.substr(used, frame.length);
      }
      used += frame.length;
    }
    asker.pending.erase(0, used);
  }
}

void ChildQuestions::letGo(Asker& asker, bool waitsOnKeys) {
  ::close(asker.pipe);
  asker.pipe = -1;
  // One that has not ended (given up on, or between its last answer and its
  // end) is killed and reaped later, never waited for.
  if (waitpid(asker.process, nullptr, WNOHANG) != 0) return;
  kill(asker.process, SIGKILL);
  std::vector<uint64_t> keys;
  for (const size_t index : asker.questions) {
    if (waitsOnKeys && FStates[index] == Asking && FKeys[index] != 0) keys.push_back(FKeys[index]);
  }
  FWaiting->add(asker.process, std::move(keys));
}

void ChildQuestions::end(size_t at, bool stalled) {
  Asker asker = std::move(FAskers[at]);
  FAskers.erase(FAskers.begin() + static_cast<std::ptrdiff_t>(at));
  // A child whose end of the pipe closed waits on nothing: a thread that
  // waits on a device keeps the pipe open.
  letGo(asker, stalled);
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
    FStates[unanswered.front()] = Failed;
  } else if (!unanswered.empty()) {
    // Which one ended it is not known: each half is asked again apart.
    const auto half = unanswered.begin() + static_cast<std::ptrdiff_t>(unanswered.size() / 2);
    start(std::vector<size_t>(unanswered.begin(), half));
    start(std::vector<size_t>(half, unanswered.end()));
  }
}

bool ChildQuestions::collect(int milliseconds) {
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
    const Clock::time_point now = Clock::now();
    if (now >= until) return false;
    Clock::time_point next = until;
    std::vector<pollfd> watched;
    for (const Asker& asker : FAskers) {
      next = std::min(next, asker.deadline);
      watched.push_back({asker.pipe, POLLIN, 0});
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
