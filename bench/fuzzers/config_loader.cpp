// Fuzz target: the user-configuration loader. Any file must load or fail
// without harm; a configuration that loads must save, and what was saved
// must load again, or the next start would throw the user's settings away.

#include "Configuration.h"
#include "FuzzFolder.h"
#include "StoreXMLFile.h"

#include <cstdint>
#include <memory>
#include <string>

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
  return 0;
}
