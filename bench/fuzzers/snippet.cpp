// Fuzz target: Lua snippets and the variables that reach them. The input is
// split at NUL bytes: the first field is a snippet's code, the others are
// values of the variables the bundled texts read. The snippet runs through
// translate in the bundled translations, with their helpers, and then every
// bundled text with a snippet expands with the fuzzed values. Nothing may
// crash or hang, and no input may change what a later one sees: the bundled
// texts, and the fuzzed snippets' own text with a snippet of the check's,
// must expand afterwards as they did before the first input.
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

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) vars.set(kNames[i], std::string(values[i]));
  return vars;
}

std::vector<std::string> expandAll(const Translation::VariableSet& vars) {
  std::vector<std::string> texts;
  for (const std::string& id : snippetIDs) texts.push_back(manager->translate(id, vars));
  return texts;
}

// The bundled texts with the sample values, and the text of the fuzzed
// snippets with one that calls a helper, on a clock that stands still.
std::vector<std::string> expandForTheCheck() {
  checking = true;
  checkStart = std::chrono::steady_clock::now().time_since_epoch();
  Translation::VariableSet vars = sampleValues();
  std::vector<std::string> texts = expandAll(vars);
  vars.set("Code", std::string("return byteSize(BlockCount * BlockSize)"));
  texts.push_back(manager->translate("Fuzz.Snippet", vars));
  checking = false;
  return texts;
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
  Translation::VariableSet vars;
  vars.set("Code", fields[0]);
  for (size_t i = 1; i < fields.size() && i <= sizeof(kNames) / sizeof(kNames[0]); ++i)
    vars.set(kNames[i - 1], fields[i]);
  manager->translate("Fuzz.Snippet", vars);
  expandAll(vars);

  if (expandForTheCheck() != expected) {
    fprintf(stderr, "a snippet changed what later ones see\n");
    abort();
  }
  return 0;
}
