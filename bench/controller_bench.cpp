// The controller's start-up on the bundled customisation data, from
// construction to ready (no window), and the memory its log hold keeps while
// the debug log is off during a long run.
//
//   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON
//   cmake --build build/release --target controller_bench qiv_oem -j4
//   build/release/bench/controller_bench [runs] [lines]

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Controller.h"
#include "LinuxSystem.h"
#include "Log.h"

namespace {

class BenchController : public Application::Controller {
 public:
  BenchController() : Application::Controller("", "Qiv.OEM", false) {}
};

class Device {
 public:
  void writeToLog(Log::ValueWriter& writer) const {
    writer.beginField("FName", false);
    Log::LogValue<std::string>(FName).write(writer);
    writer.endField();
  }
  void read(long block) const { LOG_THIS(Log::llDebug) << "Reading" << Log::Key("Block") << block; }

  std::string FName = "disk1";
};

size_t heapInUse() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 200;
  const long lines = argc > 2 ? atol(argv[2]) : 3000000;

  // A folder of its own: the bundled customisation file as the start-up
  // folder's, and a home whose configuration the runs create.
  char pattern[] = "/tmp/qiv-controller-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  std::filesystem::copy_file(QIV_OEM_FILE, folder + "/Qiv.OEM");
  std::filesystem::create_directories(folder + "/home");
  setenv("HOME", (folder + "/home").c_str(), 1);
  if (chdir(folder.c_str()) != 0) return 1;
  Platform::LinuxSystemServices system;
  Application::setSystemServices(&system);
  Application::globalArgc = argc;
  Application::globalArgv = argv;

  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    BenchController* controller = new BenchController();
    controller->init();
    controller->setInitialized();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    delete controller;
  }
  const double first = times.front();
  std::sort(times.begin(), times.end());
  printf("start-up to ready, %d runs: first %.0f us, median %.0f us, min %.0f us, max %.0f us\n",
         runs, first, times[times.size() / 2], times.front(), times.back());

  // The debug log is off in the bundled data, so every line stays held.
  BenchController* controller = new BenchController();
  controller->init();
  controller->setInitialized();
  const Device device;
  const size_t base = heapInUse();
  long written = 0;
  // The checkpoints up to lines, and lines itself, each once.
  for (long checkpoint : {10000L, 100000L, 1000000L, lines}) {
    if (checkpoint <= written || checkpoint > lines) continue;
    for (; written < checkpoint; ++written) device.read(written);
    const size_t held = heapInUse() - base;
    printf("held after %8ld lines: %8.1f MiB (%.0f bytes a line)\n", written,
           held / (1024.0 * 1024.0), double(held) / double(std::min(written, 100000L)));
  }
  delete controller;
  std::filesystem::remove_all(folder);
  return 0;
}
