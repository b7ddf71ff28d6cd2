// The device scan in process, as the program runs it at start and on
// Rescan: the device manager over this machine's /sys, /dev and mount table,
// which lists every block device, reads its properties and mounts, and reads
// the file system signature of every volume. Each run makes a new manager,
// times its first scan and then a rescan of the devices it knows, and prints
//   first_us=<first scan> rescan_us=<rescan> physical=<disks> logical=<volumes> named=<disks>
// where named counts the disks it listed among the device nodes given (the
// bench's own), and physical and logical count all it listed.
//
//   rescan_bench [runs] [device node...]
// Built with -DQIV_BENCH=ON; rescan_bench.sh runs it beside lsblk and blkid.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "Devices.h"
#include "Log.h"

namespace {

template <typename Step>
long long microseconds(Step step) {
  const auto begin = std::chrono::steady_clock::now();
  step();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::microseconds>(end - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::set<std::string> named(argv + std::min(argc, 2), argv + argc);
  // The log as the program keeps it while its debug log is off: every
  // line made and held in memory, none written.
  Log::globalDispatcher = std::make_shared<Log::LogDispatcherHold>();
  for (int run = 0; run < runs; ++run) {
    Devices::DeviceManager* manager = Devices::createDeviceManager();
    const long long first = microseconds([&] { manager->rescanDevices(); });
    const long long rescan = microseconds([&] { manager->rescanDevices(); });
    int listed = 0;
    for (int i = 0; i < manager->getPhysicalDeviceCount(); ++i)
      listed += named.count(manager->getPhysicalDevice(i)->getUniquePath()) != 0;
    std::printf("first_us=%lld rescan_us=%lld physical=%d logical=%d named=%d\n", first, rescan,
                manager->getPhysicalDeviceCount(), manager->getLogicalDeviceCount(), listed);
    Devices::destroyDeviceManager(manager);
  }
  return 0;
}
