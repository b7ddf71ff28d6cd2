#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The program that asks the devices for this one (ChildQuestions), and what
// the two say to each other over the socket between them.

namespace Platform {

// How an asking program answers a question of one kind: from its words (the
// first names the kind), the answer's bytes. It runs on a thread of its own
// beside the other questions' threads, and may wait on a device for as long
// as the device holds it. It throws to say it has no answer: the question
// fails.
using AnswerFunction = std::string (*)(const std::vector<std::string>& words);
using AnswerKinds = std::map<std::string, AnswerFunction>;

// The kinds of question this program's device layer asks: "volume" (the
// signature of a volume, LinuxVolumeProbe), "figures" (those of a mounted
// file system, readFigures), "loop" (what backs a loop device) and
// "medium" (what a node answers now, LinuxRawDevices).
AnswerKinds deviceAnswerKinds();

// An asking program's main. Reads its questions from descriptor 0, a socket
// whose other end the asking program's parent holds, asks each on a thread
// of its own, sends each answer as it comes, and ends once every question
// has been answered, or at once when the other end closes: nobody is left
// to hear the answers. It goes by name (the system would call it after the
// descriptor it was started through, "3": so would a holder of a device
// named to the user).
[[noreturn]] void answerQuestions(const AnswerKinds& kinds, const char* name);

// How many answers this asking program has sent so far.
size_t answersSent();

namespace Asking {

// The descriptor the asking program is started through (its checked file,
// held open by its parent): open in the child until the exec, and closed by
// the asking program before anything else.
constexpr int kProgramDescriptor = 3;

// The questions: their count, then for each its count of words, and each
// word as its length and its bytes; all counts and lengths are 32 bits in
// this machine's order. The bounds keep a reader from taking what is not
// of our making.
constexpr uint32_t kMostQuestions = 1 << 16;
constexpr uint32_t kMostWords = 64;
constexpr uint32_t kLongestWord = 1 << 16;

// An answer: the question's index and the answer's length (kNoAnswer for a
// question the program could not answer), then its bytes.
struct Frame {
  uint32_t index;
  uint32_t length;
};
constexpr uint32_t kLongestAnswer = 1 << 20;
constexpr uint32_t kNoAnswer = UINT32_MAX;

// A number as the word that carries it, and back; readNumber throws
// std::invalid_argument for a word that is not one.
std::string numberWord(uint64_t number);
uint64_t readNumber(const std::string& word);

}  // namespace Asking

}  // namespace Platform
