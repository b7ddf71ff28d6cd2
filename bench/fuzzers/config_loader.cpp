// Fuzz target: the user-configuration loader. Any file must load or fail
// without harm; a configuration that loads must save, and what was saved
// must load again as it was saved, entry by entry, each of the same name,
// type and value, in the same order, or the next start would throw the
// user's settings away or change them.

#include "Configuration.h"
#include "FuzzFolder.h"
#include "StoreXMLFile.h"
#include "ToString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The path of the first entry in which the two groups differ (its name,
// its type or its value, the number or order of entries), or "" when they
// hold the same.
std::string firstDifference(const Configuration::Group& saved, const Configuration::Group& loaded,
                            const std::string& path) {
  if (saved.groupCount() != loaded.groupCount() || saved.valueCount() != loaded.valueCount())
    return path + " (number of entries)";
  for (size_t i = 0; i < saved.groupCount(); ++i) {
    const Configuration::Group& group = *saved.groupAt(i);
    const std::string groupPath = path + "/" + group.getName();
    if (group.getName() != loaded.groupAt(i)->getName()) return groupPath + " (name)";
    const std::string inside = firstDifference(group, *loaded.groupAt(i), groupPath);
    if (!inside.empty()) return inside;
  }
  for (size_t i = 0; i < saved.valueCount(); ++i) {
    const Configuration::Value& value = *saved.valueAt(i);
    const Configuration::Value& again = *loaded.valueAt(i);
    const std::string valuePath = path + "/" + value.getName();
    if (value.getName() != again.getName()) return valuePath + " (name)";
    if (value.getType() != again.getType()) return valuePath + " (type)";
    bool same = true;
    switch (value.getType()) {
      case Configuration::ctInteger:
        same = value.getInt() == again.getInt();
        break;
      case Configuration::ctFloat:
        // Saved as its text, of six significant digits: it must load back
        // as that text says.
        same = Utils::toString(value.getFloat()) == Utils::toString(again.getFloat());
        break;
      default:
        same = value.getString() == again.getString();
        break;
    }
    if (!same) return valuePath + " (value)";
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzFolder::create("config");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = FuzzFolder::path() + "/input.xml";
  const std::string saved = FuzzFolder::path() + "/saved.xml";
  FuzzFolder::writeFile(input, data, size);
  std::unique_ptr<Configuration::Group> root(Configuration::StoreXMLFile(input).load());
  if (!root) return 0;
  Configuration::StoreXMLFile store(saved);
  if (!store.save(*root)) abort();
  std::unique_ptr<Configuration::Group> reloaded(store.load());
  if (!reloaded) abort();
  const std::string difference = firstDifference(*root, *reloaded, "");
  if (!difference.empty()) {
    fprintf(stderr, "the configuration loaded again differs at %s\n", difference.c_str());
    abort();
  }
  return 0;
}
