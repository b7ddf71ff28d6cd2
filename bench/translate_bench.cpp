// Cost of one translate call: a plain string (a literal handed out by
// reference) and a string with 10 variables (a container assembled into a
// ring slot), with the recording switches off as in normal use.
//
// Build and run from the repository root:
//   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON
//   cmake --build build/release --target translate_bench -j4
//   build/release/bench/translate_bench

#include <time.h>

#include <cstdio>
#include <string>

#include "TranslationManager.h"
#include "VariableSet.h"

namespace {

// CPU time of this thread, so that a busy machine that takes the processor
// away now and then does not count against the call.
double threadNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

template <typename Body>
double nanosecondsPerCall(long count, Body body) {
  const double start = threadNanoseconds();
  for (long i = 0; i < count; ++i) body();
  return (threadNanoseconds() - start) / static_cast<double>(count);
}

}  // namespace

int main() {
  Translation::TranslationManager manager(nullptr);
  Translation::TranslationDescription description("en", "English", "English");
  manager.addTranslation(description);
  Translation::Translation& english = *manager.getTranslation("en");
  // A realistic table size, so that the lookups walk a map of some depth.
  for (int i = 0; i < 2000; ++i) english.setString("Filler." + std::to_string(i), "Filler text");
  english.setString("Button.Cancel", "Cancel");
  english.setString("Device.Line",
                    "$(Name) on $(Bus) port $(Port): $(Size) bytes, $(Blocks) blocks of $(BlockSize), "
                    "$(Vendor) $(Product) rev. $(Revision), serial $(Serial)");
  manager.setLanguage("en");

  Translation::VariableSet vars;
  vars.set("Name", std::string("disk2"));
  vars.set("Bus", std::string("USB"));
  vars.set("Port", 3);
  vars.set("Size", 16008609792LL);
  vars.set("Blocks", 31266816);
  vars.set("BlockSize", 512);
  vars.set("Vendor", std::string("Generic"));
  vars.set("Product", std::string("Flash Disk"));
  vars.set("Revision", std::string("8.07"));
  vars.set("Serial", std::string("0123456789AB"));
  const Translation::VariableSet& none = manager.getEmptyVariables();

  size_t sink = 0;
  for (int round = 0; round < 5; ++round) {
    const double plain = nanosecondsPerCall(5000000L, [&] { sink += manager.translate("Button.Cancel", none).size(); });
    const double variables = nanosecondsPerCall(2000000L, [&] { sink += manager.translate("Device.Line", vars).size(); });
    const double wide = nanosecondsPerCall(2000000L, [&] { sink += manager.translateW("Device.Line", vars).size(); });
    printf("round %d: plain %7.1f ns   10 variables %7.1f ns   10 variables, wide %7.1f ns\n", round, plain,
           variables, wide);
  }
  printf("(%zu)\n", sink);
  return 0;
}
