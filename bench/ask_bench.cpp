// What asking the volumes costs the thread that asks, the window's thread
// in the program, and how much memory the process that asks them takes:
// LinuxVolumeProbe::ask (which starts the process that reads the
// signatures and the figures) and collect, as a scan uses them, over the
// volumes given and, in the same look, the used and free figures (statvfs)
// of every file system mounted from one of them, as the mount table lists
// them (MountedFileSystems, read once before the looks, as a scan reads it
// before it asks; one whose folder another mount covers is not asked, as a
// scan does not ask it).
//
//   ask_bench [--looks N] [--resident MiB] node...
//
// Prints
//   start_us=<median> start_max_us=<longest> whole_us=<median>
//   asker_peak_kib=<largest peak resident size of an asker>
//   volumes=<asked> figures=<file systems asked> figures_told=<of them>
// where start is the time ask kept the calling thread, whole the time
// from ask until every volume and file system had answered (collect), each
// over N looks (20 unless given), the asker's peak its resident size at
// its highest (getrusage of the children reaped), the pages it shares with
// this process included, and figures_told the file systems whose figures
// the last look told. --resident first makes that many MiB of this
// process resident, as the program (about 100 MiB, the toolkit's
// libraries and the window's) is: copying a process costs in proportion
// to what it maps, so a bench of a few MiB would hide that cost.
//
// The same source builds against an older tree (stalled_scan_bench.sh
// does) whose LinuxVolumeProbe asks figures with the same calls.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceEnums.h"
#include "FileSystems.h"
#include "Log.h"
#include "VolumeProbe.h"

namespace {

long long since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
}

long long median(std::vector<long long> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  Log::globalMinLevel = Log::llError;
  int looks = 20;
  size_t resident = 0;
  std::vector<Platform::VolumeQuestion> volumes;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--looks" && i + 1 < argc) {
      looks = std::atoi(argv[++i]);
    } else if (argument == "--resident" && i + 1 < argc) {
      resident = static_cast<size_t>(std::atol(argv[++i])) << 20;
    } else {
      struct stat status;
      if (stat(argument.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) {
        std::fprintf(stderr, "%s is no block device\n", argument.c_str());
        return 2;
      }
      volumes.push_back({argument, status.st_rdev});
    }
  }
  if (volumes.empty() || looks < 1) {
    std::fprintf(stderr, "usage: ask_bench [--looks N] [--resident MiB] node...\n");
    return 2;
  }
  // The file systems mounted from the volumes, as a scan asks them.
  std::vector<Platform::FiguresQuestion> fileSystems;
  std::vector<Devices::OSX::FileSystemStatus> mounted;
  if (!Platform::MountedFileSystems().list(mounted)) {
    std::fprintf(stderr, "the mount table cannot be read: %s\n", std::strerror(errno));
    return 1;
  }
  for (const Devices::OSX::FileSystemStatus& fileSystem : mounted) {
    if (fileSystem.figures.unknown != Devices::fuNotRead) continue;
    for (const Platform::VolumeQuestion& volume : volumes) {
      if (fileSystem.deviceNumber != volume.device) continue;
      fileSystems.push_back({fileSystem.mountPath, fileSystem.mountId, volume.device});
      break;
    }
  }
  std::vector<char> ballast(resident);
  // Every page written: resident, and copied by a fork.
  for (size_t at = 0; at < ballast.size(); at += 4096) ballast[at] = 1;
  std::vector<long long> starts, wholes;
  int told = 0;
  {
    Platform::LinuxVolumeProbe probe;
    for (int look = 0; look < looks; ++look) {
      const auto begin = std::chrono::steady_clock::now();
      probe.ask(volumes, fileSystems);
      starts.push_back(since(begin));
      probe.collect(-1);
      wholes.push_back(since(begin));
    }
    for (const Platform::FiguresQuestion& fileSystem : fileSystems) {
      Devices::OSX::FileSystemFigures figures;
      probe.figures(fileSystem, figures);
      told += figures.unknown == Devices::fuKnown;
    }
  }
  // Every asker reaped, so that its peak counts.
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  struct rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("start_us=%lld start_max_us=%lld whole_us=%lld asker_peak_kib=%ld volumes=%zu figures=%zu "
              "figures_told=%d\n",
              median(starts), *std::max_element(starts.begin(), starts.end()), median(wholes), children.ru_maxrss,
              volumes.size(), fileSystems.size(), told);
  return ballast.empty() || ballast[0] == 1 ? 0 : 1;
}
