#pragma once

// A scratch folder of one fuzzer process for targets that read real files;
// it is removed with everything in it when the fuzzer ends normally.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace FuzzFolder {

inline std::string& path() {
  static std::string folder;
  return folder;
}

// Made once, in LLVMFuzzerInitialize.
inline void create(const char* name) {
  std::string pattern = std::string("/tmp/qiv-fuzz-") + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  path() = pattern;
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(path(), ignored);
  });
}

inline void writeFile(const std::string& file, const uint8_t* data, size_t size) {
  FILE* handle = fopen(file.c_str(), "wb");
  if (!handle) abort();
  if (size && fwrite(data, 1, size, handle) != size) abort();
  fclose(handle);
}

}  // namespace FuzzFolder
