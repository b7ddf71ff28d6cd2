#include "AskingProgram.h"

#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "FileSystems.h"
#include "Log.h"
#include "RawDevices.h"
#include "VolumeProbe.h"

namespace Platform {

namespace {

constexpr int kParent = 0;

std::atomic<size_t> sent{0};

// Reads exactly size bytes from the parent; false at its end or a failure.
bool readAll(void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(kParent, at, size);
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool readCount(uint32_t& number, uint32_t most) { return readAll(&number, sizeof(number)) && number <= most; }

bool readQuestions(std::vector<std::vector<std::string>>& questions) {
  uint32_t count = 0;
  if (!readCount(count, Asking::kMostQuestions)) return false;
  questions.resize(count);
  for (std::vector<std::string>& words : questions) {
    uint32_t wordCount = 0;
    if (!readCount(wordCount, Asking::kMostWords) || wordCount == 0) return false;
    words.resize(wordCount);
    for (std::string& word : words) {
      uint32_t length = 0;
      if (!readCount(length, Asking::kLongestWord)) return false;
      word.resize(length);
      if (length > 0 && !readAll(&word[0], length)) return false;
    }
  }
  return true;
}

bool sendAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = send(kParent, data, size, MSG_NOSIGNAL);
    if (done == -1 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// What the threads share.
struct Asked {
  const AnswerKinds* kinds;
  std::mutex sending;
  // Counts the questions done (an eventfd: its count never fills).
  int done;
};

struct Question {
  size_t index;
  const std::vector<std::string>* words;
  Asked* asked;
  pthread_t thread;
};

void* ask(void* given) {
  const Question& question = *static_cast<const Question*>(given);
  const std::vector<std::string>& words = *question.words;
  std::string told;
  bool answered = false;
  const auto kind = question.asked->kinds->find(words.front());
  if (kind != question.asked->kinds->end()) {
    try {
      told = kind->second(words);
      answered = told.size() <= Asking::kLongestAnswer;
    } catch (const std::exception&) {
    }
  }
  const Asking::Frame frame{static_cast<uint32_t>(question.index),
                            answered ? static_cast<uint32_t>(told.size()) : Asking::kNoAnswer};
  {
    // One frame at a time: the socket need not take a frame whole.
    std::lock_guard<std::mutex> lock(question.asked->sending);
    if (!sendAll(reinterpret_cast<const char*>(&frame), sizeof(frame)) ||
        (answered && !sendAll(told.data(), told.size()))) {
      // Nobody is left to hear the rest.
      _exit(1);
    }
    ++sent;
  }
  const uint64_t one = 1;
  while (write(question.asked->done, &one, sizeof(one)) == -1 && errno == EINTR) {
  }
  return nullptr;
}

}  // namespace

size_t answersSent() { return sent; }

AnswerKinds deviceAnswerKinds() {
  return {{"volume", &LinuxVolumeProbe::answer},
          {"figures", &answerFigures},
          {"loop", &LinuxRawDevices::answerLoop},
          {"medium", &LinuxRawDevices::answerMedium}};
}

void answerQuestions(const AnswerKinds& kinds, const char* name) {
  // The file it was started through, and anything else but the socket and
  // the output that goes nowhere.
  closefrom(Asking::kProgramDescriptor);
  prctl(PR_SET_NAME, name);
  // Its output goes nowhere: nothing logs.
  Log::globalMinLevel = INT_MAX;
  // One heap for all the questions' threads: each would otherwise get one
  // of its own, and a look at a hundred volumes would take many times the
  // memory the reads need.
  mallopt(M_ARENA_MAX, 1);
  std::vector<std::vector<std::string>> questions;
  if (!readQuestions(questions)) _exit(1);
  Asked asked;
  asked.kinds = &kinds;
  asked.done = eventfd(0, 0);
  if (asked.done == -1) _exit(1);
  std::vector<Question> threads(questions.size());
  pthread_attr_t attributes;
  const bool sized = pthread_attr_init(&attributes) == 0;
  // A question reads a signature or a node's size: a small stack does, and
  // many questions' threads take little room.
  if (sized) pthread_attr_setstacksize(&attributes, 1 << 20);
  std::vector<size_t> inTurn;
  for (size_t index = 0; index < questions.size(); ++index) {
    threads[index] = Question{index, &questions[index], &asked, pthread_t()};
    if (pthread_create(&threads[index].thread, sized ? &attributes : nullptr, ask, &threads[index]) != 0) {
      inTurn.push_back(index);
    }
  }
  // Where no thread could be made, the questions are asked one after
  // another here: late, but answered.
  for (const size_t index : inTurn) ask(&threads[index]);
  // Done once each question has answered; at once when the parent's end
  // closes (its look is over, or it has gone however it ended): a question
  // still waiting on a device keeps the process only while the kernel
  // holds that thread.
  size_t answered = 0;
  while (answered < questions.size()) {
    pollfd watched[] = {{kParent, POLLIN | POLLRDHUP, 0}, {asked.done, POLLIN, 0}};
    if (poll(watched, 2, -1) == -1) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    if (watched[0].revents != 0) _exit(0);
    uint64_t count = 0;
    if (read(asked.done, &count, sizeof(count)) == sizeof(count)) answered += count;
  }
  _exit(0);
}

namespace Asking {

std::string numberWord(uint64_t number) { return std::string(reinterpret_cast<const char*>(&number), sizeof(number)); }

uint64_t readNumber(const std::string& word) {
  uint64_t number = 0;
  if (word.size() != sizeof(number)) throw std::invalid_argument("not a number");
  memcpy(&number, word.data(), sizeof(number));
  return number;
}

}  // namespace Asking

}  // namespace Platform
