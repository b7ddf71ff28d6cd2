// Fuzz target: Lua snippets and the variables that reach them. The input is
// split at NUL bytes: the first field is a snippet's code, the others are
// values of the variables the bundled texts read. The snippet runs through
// translate in the bundled translations, with their helpers, and then every
// bundled text with a snippet expands with the fuzzed values. Nothing may
// crash or hang, and no input may change what a later one sees: the bundled
// texts, and the fuzzed snippets' own text with a snippet of the check's,
// must expand afterwards as they did before the first input. Every value
// must reach a snippet as it was given: a snippet of the check's reads each
// back, as a global and from Vars, and compares its text with the bytes of
// the value written into its code, so that a host that turns a value into a
// number and loses part of it on the way is found.
//
// The runs' clock is the fuzz target's: while the bundled texts expand for
// that check it stands still, so that no machine is slow enough to cut them
// short; otherwise it gives the time that passed and a millisecond more at
// each reading, so that the time limit cuts a snippet that calls functions
// or loops long at a point that is the same on any machine, and what it cut
// is checked like any other run.

#include "FuzzLog.h"
#include "Translation.h"
#include "TranslationManager.h"
#include "VariableSet.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// The variables the bundled snippets and their helpers read.
const char* const kNames[] = {"DeviceClass",     "Identifier",       "BlockCount",
                              "BlockSize",       "MountCount",       "VolumeLabel",
                              "HardwareModel",   "LogicalDeviceCount", "UsedBlockCount",
                              "FreeBlockCount",  "OperationImageFile", "DeviceImageFile",
                              "OperationStatusState", "OperationStatusProgressPercent",
                              "OperationStatusSecondsElapsed", "OperationStatusIOByteCount",
                              "OperationStatusUSElapsed"};

Translation::TranslationManager* manager = nullptr;
std::vector<std::string> snippetIDs;
// Each bundled text with a snippet, expanded with the sample values.
std::vector<std::string> expected;
// Whether the check runs, and when it began.
bool checking = false;
std::chrono::nanoseconds checkStart{0};
uint64_t clockReadings = 0;

std::chrono::nanoseconds clockTime() {
  if (checking) return checkStart;
  return std::chrono::steady_clock::now().time_since_epoch() + std::chrono::milliseconds(++clockReadings);
}

Translation::VariableSet sampleValues() {
  const char* const values[] = {"Volume", "/dev/sdb1", "31266816", "512", "2", "BACKUP",
                                "USB stick", "1", "1000", "2000", "ab12", "cd34",
                                "Completed", "100", "3725", "16008609792", "12345678"};
  Translation::VariableSet vars;
  for (size_t i = 0; i < std::size(kNames); ++i) vars.set(kNames[i], std::string(values[i]));
  return vars;
}

std::vector<std::string> expandAll(const Translation::VariableSet& vars) {
  std::vector<std::string> texts;
  for (const std::string& id : snippetIDs) texts.push_back(manager->translate(id, vars));
  return texts;
}

void stopClock() {
  checking = true;
  checkStart = std::chrono::steady_clock::now().time_since_epoch();
}

void startClock() { checking = false; }

// The bundled texts with the sample values, and the text of the fuzzed
// snippets with one that calls a helper, on a clock that stands still.
std::vector<std::string> expandForTheCheck() {
  stopClock();
  Translation::VariableSet vars = sampleValues();
  std::vector<std::string> texts = expandAll(vars);
  vars.set("Code", std::string("return byteSize(BlockCount * BlockSize)"));
  texts.push_back(manager->translate("Fuzz.Snippet", vars));
  startClock();
  return texts;
}

// The text as a Lua string literal, every byte written as its decimal code.
std::string luaLiteral(const std::string& text) {
  std::string literal = "\"";
  for (const unsigned char byte : text) {
    char escaped[5];
    snprintf(escaped, sizeof(escaped), "\\%03u", unsigned(byte));
    literal += escaped;
  }
  return literal + "\"";
}

// What a snippet does not read back as the text it was given (the first
// such variable), or "" when each value reads back as given.
std::string firstValueReadOtherwise(const std::vector<std::string>& values) {
  Translation::VariableSet vars;
  std::string code;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string name = kNames[i];
    vars.set(name, values[i]);
    // As the set keeps it, with each byte that is not UTF-8 and each
    // direction mark as U+FFFD.
    const std::string given = luaLiteral(vars.get(name));
    code += "if tostring(" + name + ") ~= " + given + " or tostring(Vars." + name + ") ~= " + given +
            " then return 'the value of " + name + "' end\n";
  }
  vars.set("Code", code + "return 'as given'");
  stopClock();
  const std::string answer = manager->translate("Fuzz.Snippet", vars);
  startClock();
  if (answer == "as given") return "";
  return answer.empty() ? "the values: the snippet that reads them back failed" : answer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzLog::dropLines();
  manager = new Translation::TranslationManager(nullptr);
  if (!manager->startup(std::string(QIV_LNG_FOLDER), false) || !manager->setLanguage("en")) abort();
  manager->setScriptClock(clockTime);
  manager->getGlobalVariables().set("ComputerName", std::string("fuzz"));
  Translation::Translation* english = manager->getTranslation("en");
  for (const auto& entry : english->getStrings()) {
    if (entry.second->getValue().find("${") != std::string::npos) snippetIDs.push_back(entry.first);
  }
  if (snippetIDs.empty() || !english->setString("Fuzz.Snippet", "${$(Code)}")) abort();
  expected = expandForTheCheck();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      fields.emplace_back();
    } else {
      fields.back() += char(data[i]);
    }
  }
  const std::vector<std::string> values(fields.begin() + 1,
                                        fields.begin() + long(std::min(fields.size(), std::size(kNames) + 1)));
  Translation::VariableSet vars;
  vars.set("Code", fields[0]);
  for (size_t i = 0; i < values.size(); ++i) vars.set(kNames[i], values[i]);
  manager->translate("Fuzz.Snippet", vars);
  expandAll(vars);

  if (expandForTheCheck() != expected) {
    fprintf(stderr, "a snippet changed what later ones see\n");
    abort();
  }
  const std::string otherwise = firstValueReadOtherwise(values);
  if (!otherwise.empty()) {
    fprintf(stderr, "a snippet does not read %s as it was given\n", otherwise.c_str());
    abort();
  }
  return 0;
}
