// Fuzz target: the user-configuration loader. Any file must load or fail
// without harm; a configuration that loads must save, and what was saved
// must load again, or the next start would throw the user's settings away.

#include "Configuration.h"
#include "StoreXMLFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string folder;

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) abort();
  if (size && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/qiv-fuzz-config-XXXXXX";
  if (!mkdtemp(pattern)) abort();
  folder = pattern;
  // Removed when the fuzzer ends normally.
  atexit([] {
    unlink((folder + "/input.xml").c_str());
    unlink((folder + "/saved.xml").c_str());
    rmdir(folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = folder + "/input.xml";
  const std::string saved = folder + "/saved.xml";
  writeFile(input, data, size);
  std::unique_ptr<Configuration::Group> root(Configuration::StoreXMLFile(input).load());
  if (!root) return 0;
  Configuration::StoreXMLFile store(saved);
  if (!store.save(*root)) abort();
  std::unique_ptr<Configuration::Group> reloaded(store.load());
  if (!reloaded) abort();
  return 0;
}
