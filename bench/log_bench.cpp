// Cost of a log statement: one that the minimum level filters out, and one
// written as a line with a "this=" object (formatted with its prefix and
// written to /dev/null, as the file dispatcher would).
//
// Build and run from the repository root, against a release build of the
// log library and the parts below it:
//   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF
//   cmake --build build/release --target qivlog -j4
//   g++ -std=c++17 -O2 -Isrc/log -Isrc/files -Isrc/base bench/log_bench.cpp
//       build/release/src/libqivlog.a build/release/src/libqivfiles.a build/release/src/libqivbase.a
//       -pthread -o build/release/log_bench
//   build/release/log_bench

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "CPPTypeName.h"
#include "Log.h"

namespace {

class NullFileDispatcher : public Log::LogDispatcher {
 public:
  NullFileDispatcher() : FFile(fopen("/dev/null", "wb")) {}
  ~NullFileDispatcher() override {
    if (FFile != nullptr) fclose(FFile);
  }
  void dispatch(const Log::Loggable& record) override {
    std::string line = record.formatLine(true);
    line += '\n';
    fwrite(line.data(), 1, line.size(), FFile);
  }
  void flush() override { fflush(FFile); }

 private:
  FILE* FFile;
};

class Volume {
 public:
  void writeToLog(Log::ValueWriter& writer) const {
    writer.beginField("FName", false);
    Log::LogValue<std::string>(FName).write(writer);
    writer.endField();
    writer.beginField("FBlockSize", false);
    Log::LogValue<unsigned>(FBlockSize).write(writer);
    writer.endField();
  }

  void readBlock(long block) const {
    LOG_THIS(Log::llDebug) << "Reading" << Log::Key("Block") << block;
  }

  std::string FName = "disk1";
  unsigned FBlockSize = 512;
};

template <typename Body>
double nanosecondsPerCall(long count, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) body(i);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(count);
}

}  // namespace

int main() {
  Log::globalDispatcher = std::make_shared<NullFileDispatcher>();
  const Volume volume;

  Log::globalMinLevel = Log::llError;
  const double filtered = nanosecondsPerCall(200000000L, [&volume](long i) {
    LOG(Log::llDebug) << "Reading" << Log::Key("Block") << i << volume.FName;
    // Keeps the compiler from hoisting the level test out of the loop.
    asm volatile("" ::: "memory");
  });

  Log::globalMinLevel = 0;
  const double written = nanosecondsPerCall(200000L, [&volume](long i) { volume.readBlock(i); });
  const double plain = nanosecondsPerCall(200000L, [](long i) {
    LOG(Log::llDebug) << "Reading" << Log::Key("Block") << i;
  });
  const std::string name = typeid(Volume).name();
  const double reduction = nanosecondsPerCall(200000L, [&name](long) {
    const std::string reduced = Utils::getReducedTypeName(name);
    asm volatile("" : : "r"(reduced.data()) : "memory");
  });

  printf("filtered-out statement:          %8.2f ns\n", filtered);
  printf("written line with a this= object: %8.0f ns\n", written);
  printf("written line without prefix:      %8.0f ns\n", plain);
  printf("one type-name reduction:          %8.0f ns\n", reduction);
  return 0;
}
