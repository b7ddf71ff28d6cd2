// Cost of marking the NULs of one text (Utils::markNuls), which every row,
// tooltip and report text built from a tool's words does, and of marking
// every control character of a tool's line (Utils::markControls), which the
// format does for each line its tool writes: texts of 1 KiB to 1 MiB that
// are all NULs, and as long with one NUL in 64 bytes. The cost per byte
// stays the same as the text grows where the marking is linear.
//
// Build and run from the repository root:
//   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON
//   cmake --build build/release --target mark_nuls_bench -j4
//   build/release/bench/mark_nuls_bench

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "TextConversion.h"

namespace {

// CPU time of this thread, so that a busy machine that takes the processor
// away now and then does not count against the marking.
double threadNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

}  // namespace

int main() {
  size_t sink = 0;
  for (const bool controls : {false, true}) {
    printf("%s\n", controls ? "markControls" : "markNuls");
    for (size_t bytes = 1024; bytes <= 1024 * 1024; bytes *= 4) {
      for (size_t every : {size_t(1), size_t(64)}) {
        std::string text(bytes, 'x');
        for (size_t at = 0; at < bytes; at += every) text[at] = '\0';
        // Enough rounds for about 4 MiB of text, at least three.
        const long rounds = long(std::max<size_t>(3, (4u << 20) / bytes));
        double spent = 0;
        for (long round = 0; round < rounds; ++round) {
          std::string marked = text;
          const double start = threadNanoseconds();
          if (controls) {
            marked = Utils::markControls(marked);
          } else {
            Utils::markNuls(marked);
          }
          spent += threadNanoseconds() - start;
          sink += marked.size();
        }
        const double perText = spent / double(rounds);
        printf("%8zu bytes, %s: %12.1f us per text, %6.2f ns per byte\n", bytes,
               every == 1 ? "all NULs        " : "one NUL in 64 B ", perText / 1000.0, perText / double(bytes));
      }
    }
  }
  printf("(%zu)\n", sink);
  return 0;
}
