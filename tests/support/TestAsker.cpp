// The asking program of the tests: the device layer's kinds of question,
// and those the tests' doubles and the tests of the asking itself put.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "AskingProgram.h"
#include "RawDevices.h"

namespace {

using Words = std::vector<std::string>;

void expect(const Words& words, size_t count) {
  if (words.size() != count) throw std::invalid_argument(words.front() + ": wrong count of words");
}

// Waits for as long as the file exists, as a read of a disk that does not
// answer does.
void waitWhile(const std::string& flag) {
  while (!flag.empty() && access(flag.c_str(), F_OK) == 0) usleep(10000);
}

// Writes the asking program's process number into the file at mark, whole
// once it is there.
void markWithOwnNumber(const std::string& mark) {
  const std::string written = mark + ".part";
  const std::string number = std::to_string(getpid());
  const int file = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file == -1 || write(file, number.data(), number.size()) != static_cast<ssize_t>(number.size())) {
    throw std::runtime_error("mark");
  }
  close(file);
  rename(written.c_str(), mark.c_str());
}

// "answer", text: the text.
std::string answer(const Words& words) {
  expect(words, 2);
  return words[1];
}

// "hold-while", flag, text: the text, once the flag file is gone.
std::string holdWhile(const Words& words) {
  expect(words, 3);
  waitWhile(words[1]);
  return words[2];
}

// "end": ends the asking program without an answer, as a question that
// crashes it.
std::string end(const Words&) { _exit(3); }

// "hold-after-answers", count, mark, flag: once the program has sent count
// answers, makes the mark file and holds while the flag file exists.
std::string holdAfterAnswers(const Words& words) {
  expect(words, 4);
  while (Platform::answersSent() < Platform::Asking::readNumber(words[1])) usleep(1000);
  const int mark = open(words[2].c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (mark != -1) close(mark);
  waitWhile(words[3]);
  return "";
}

// "send-garbage", mark, flag: sends the asking program's parent a frame
// that is no answer (a question's index it was never given), then writes
// its process number into the mark file and holds while the flag file
// exists.
std::string sendGarbage(const Words& words) {
  expect(words, 3);
  const Platform::Asking::Frame frame{0xFFFF, 0};
  if (send(0, &frame, sizeof(frame), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(frame))) {
    throw std::runtime_error("send");
  }
  markWithOwnNumber(words[1]);
  waitWhile(words[2]);
  return "";
}

// "hold-open", path, mark, flag: opens the file at path, as a question
// about a device or a file system holds what it asks while it waits for the
// answer, writes its process number into the mark file, and holds it open
// while the flag file exists.
std::string holdOpen(const Words& words) {
  expect(words, 4);
  const int held = open(words[1].c_str(), O_RDONLY | O_CLOEXEC);
  if (held == -1) throw std::runtime_error("open");
  markWithOwnNumber(words[2]);
  waitWhile(words[3]);
  close(held);
  return "";
}

// "read-direct", node: "read", once a block of the node has been read past
// the kernel's cache, as a read of a disk that does not answer waits in
// the kernel, where not even SIGKILL reaches it.
std::string readDirect(const Words& words) {
  expect(words, 2);
  const int node = open(words[1].c_str(), O_RDONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC);
  if (node == -1) throw std::runtime_error("open");
  void* block = nullptr;
  const bool read = posix_memalign(&block, 4096, 4096) == 0 && pread(node, block, 4096, 0) == 4096;
  free(block);
  close(node);
  if (!read) throw std::runtime_error("read");
  return "read";
}

// "descriptors": the descriptors open in the asking program, by number.
std::string descriptors(const Words& words) {
  expect(words, 1);
  std::string numbers;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "?";
  const int own = dirfd(folder);
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    numbers += std::string(numbers.empty() ? "" : " ") + entry->d_name;
  }
  closedir(folder);
  return numbers;
}

// "name": what the system calls the asking program.
std::string name(const Words& words) {
  expect(words, 1);
  char comm[32] = {};
  const int file = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  const ssize_t got = file == -1 ? -1 : read(file, comm, sizeof(comm) - 1);
  if (file != -1) close(file);
  std::string text(comm, got > 0 ? static_cast<size_t>(got) : 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// "fixture-medium", path, open error, wait flag, disk sequence, start, not
// the device: what the tests' raw devices answer for a regular file
// standing in for a node (RecordingRawDevices).
std::string fixtureMedium(const Words& words) {
  expect(words, 7);
  waitWhile(words[3]);
  Platform::MediumAnswer told;
  told.notTheDevice = Platform::Asking::readNumber(words[6]) != 0;
  told.openError = told.notTheDevice ? 0 : static_cast<int32_t>(Platform::Asking::readNumber(words[2]));
  if (told.openError == 0 && !told.notTheDevice) {
    struct stat status;
    if (stat(words[1].c_str(), &status) != 0) {
      told.openError = errno;
    } else {
      told.bytes = static_cast<uint64_t>(status.st_size);
      told.diskSequence = Platform::Asking::readNumber(words[4]);
      told.start = Platform::Asking::readNumber(words[5]);
    }
  }
  return told.encode();
}

}  // namespace

int main() {
  Platform::AnswerKinds kinds = Platform::deviceAnswerKinds();
  kinds["answer"] = answer;
  kinds["hold-while"] = holdWhile;
  kinds["end"] = end;
  kinds["hold-after-answers"] = holdAfterAnswers;
  kinds["hold-open"] = holdOpen;
  kinds["read-direct"] = readDirect;
  kinds["send-garbage"] = sendGarbage;
  kinds["descriptors"] = descriptors;
  kinds["fixture-medium"] = fixtureMedium;
  kinds["name"] = name;
  Platform::answerQuestions(kinds, "qiv-test-ask");
}
