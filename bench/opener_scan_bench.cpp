// The look for other holders of a device that every write makes before it
// starts (LinuxRawDevices::findOpeners: every process's descriptors,
// working and root folders and mappings, the kernel's own holders, and the
// mounts of the other mount namespaces), against `fuser -m` on the same
// device, which looks for the processes that use the device or a file
// system on it as the look does (plain `fuser` asks only who has the device
// node open), with more and more sleeping processes on the machine; and
// both once more on a plain file, the control, where the look and plain
// `fuser` ask who has that file open: for a block device the look also asks
// every loop device of the machine what backs it, for a file it does not.
//
//   opener_scan_bench <device> <file> <rounds> <process count>...
//
// The program starts sleeping children of its own until the machine runs
// each process count given (its own processes and the machine's together),
// and ends them all at the end. One more child holds the device and the
// file open: each look must find it alone, and fuser must name it. Per
// count, each round runs one look and one fuser on each, in an order that
// rotates from round to round; a line per count and target gives the
// processes running, the loop devices bound at the end, of one look and of
// one fuser run (spawn to exit, output to a pipe) the median, least and most
// time in milliseconds, and the ratio of the medians. Run it through
// bench/opener_scan_bench.sh.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RawDevices.h"

extern char** environ;

namespace {

double nowMS() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median, least and most of some times: "name_ms=... name_min=...
// name_max=...".
std::string spread(const char* name, const std::vector<double>& values) {
  const auto [least, most] = std::minmax_element(values.begin(), values.end());
  char text[160];
  snprintf(text, sizeof(text), "%s_ms=%.2f %s_min=%.2f %s_max=%.2f", name, median(values), name,
           *least, name, *most);
  return text;
}

int processCount() {
  int count = 0;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return -1;
  while (const struct dirent* entry = readdir(processes)) {
    count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9' ? 1 : 0;
  }
  closedir(processes);
  return count;
}

// The loop devices of the machine bound to a backing file, which the look
// at a block device asks what backs them.
int boundLoopCount() {
  int count = 0;
  DIR* devices = opendir("/sys/block");
  if (devices == nullptr) return -1;
  while (const struct dirent* entry = readdir(devices)) {
    const std::string name = entry->d_name;
    count += name.compare(0, 4, "loop") == 0 &&
                     access(("/sys/block/" + name + "/loop").c_str(), F_OK) == 0
                 ? 1
                 : 0;
  }
  closedir(devices);
  return count;
}

// A child that opens the paths (when given), says so on ready and sleeps
// until the stop pipe ends; it dies with this program.
pid_t startChild(const int stop[2], int ready, const std::vector<std::string>& paths) {
  const pid_t child = fork();
  if (child != 0) return child;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  close(stop[1]);
  if (!paths.empty()) {
    char answer = 'y';
    for (const std::string& path : paths) {
      if (open(path.c_str(), O_RDONLY | O_CLOEXEC) == -1) answer = 'n';
    }
    if (write(ready, &answer, 1) != 1) _exit(1);
  }
  char byte;
  while (read(stop[0], &byte, 1) > 0) {
  }
  _exit(0);
}

// The fuser run that asks what the look asks of the target: of a block
// device, who uses it or a file system on it; of a file, who has it open.
std::vector<std::string> fuserArguments(const std::string& target) {
  struct stat status;
  if (stat(target.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) return {"fuser", "-m", target};
  return {"fuser", target};
}

// One fuser run's time, and whether its output names the process.
double runFuser(const std::string& target, pid_t holder, bool& named) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::vector<std::string> arguments = fuserArguments(target);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const double start = nowMS();
  pid_t child;
  const int error = posix_spawnp(&child, "fuser", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (error != 0) {
    close(output[0]);
    return -1;
  }
  std::string text;
  char buffer[4096];
  ssize_t done;
  while ((done = read(output[0], buffer, sizeof(buffer))) > 0) text.append(buffer, done);
  close(output[0]);
  waitpid(child, nullptr, 0);
  const double elapsed = nowMS() - start;
  named = (" " + text + " ").find(" " + std::to_string(holder) + " ") != std::string::npos;
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s <device> <file> <rounds> <process count>...\n", argv[0]);
    return 2;
  }
  // The device first, then the control.
  const std::vector<std::string> targets = {argv[1], argv[2]};
  const char* const names[] = {"device", "file"};
  const int rounds = atoi(argv[3]);
  int stop[2], ready[2];
  if (pipe2(stop, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0) return 1;
  std::vector<pid_t> children;
  const pid_t holder = startChild(stop, ready[1], targets);
  children.push_back(holder);
  char answer = 'n';
  if (read(ready[0], &answer, 1) != 1 || answer != 'y') {
    fprintf(stderr, "the holding child could not open %s and %s\n", argv[1], argv[2]);
    return 1;
  }
  Platform::LinuxRawDevices devices;
  int status = 0;
  for (int i = 4; i < argc && status == 0; ++i) {
    const int wanted = atoi(argv[i]);
    for (int running = processCount(); running < wanted; ++running) {
      const pid_t child = startChild(stop, -1, {});
      if (child == -1) {
        perror("fork");
        status = 1;
        break;
      }
      children.push_back(child);
    }
    // Per target, the times of its looks and of its fuser runs.
    std::vector<double> scans[2], fusers[2];
    for (int round = 0; round < rounds && status == 0; ++round) {
      for (int turn = 0; turn < 4; ++turn) {
        const int which = (turn + round) % 4;
        const std::string& target = targets[which / 2];
        if (which % 2 == 0) {
          std::vector<Platform::DeviceOpener> openers;
          const double start = nowMS();
          const bool done = devices.findOpeners({target}, openers, nullptr);
          scans[which / 2].push_back(nowMS() - start);
          if (!done || openers.size() != 1 || openers[0].processID != holder) {
            fprintf(stderr, "the look did not find the holding child of %s alone\n",
                    target.c_str());
            status = 1;
          }
        } else {
          bool named = false;
          fusers[which / 2].push_back(runFuser(target, holder, named));
          if (fusers[which / 2].back() < 0 || !named) {
            fprintf(stderr, "fuser did not run or did not name the holding child of %s\n",
                    target.c_str());
            status = 1;
          }
        }
      }
    }
    for (int t = 0; t < 2 && status == 0; ++t) {
      printf("target=%s processes=%d loops=%d %s %s ratio=%.2f\n", names[t], processCount(),
             boundLoopCount(),
             spread("scan", scans[t]).c_str(), spread("fuser", fusers[t]).c_str(),
             median(scans[t]) / median(fusers[t]));
      fflush(stdout);
    }
  }
  close(stop[1]);
  for (pid_t child : children) waitpid(child, nullptr, 0);
  return status;
}
