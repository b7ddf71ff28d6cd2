#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../../src/LoopTestSupport.h"
#include "../../src/TimedChild.h"
#include "RawDevices.h"

namespace {

// Answers a request: the bytes given after the header, or an error.
void reply(int fuse, uint64_t unique, const void* body, size_t size, int error = 0) {
  std::vector<char> message(sizeof(fuse_out_header) + size);
  fuse_out_header header{};
  header.len = static_cast<uint32_t>(message.size());
  header.error = error;
  header.unique = unique;
  std::memcpy(message.data(), &header, sizeof(header));
  if (size != 0) std::memcpy(message.data() + sizeof(header), body, size);
  if (write(fuse, message.data(), message.size()) < 0) _exit(1);
}

// The process a thread belongs to; the thread itself when that cannot be
// told.
uint32_t processOfThread(uint32_t thread) {
  const std::string status = readWholeFile("/proc/" + std::to_string(thread) + "/status");
  const size_t field = status.find("\nTgid:");
  return field == std::string::npos
             ? thread
             : static_cast<uint32_t>(std::strtoul(status.c_str() + field + 6, nullptr, 10));
}

// A file system of one regular file, kImage, whose server runs in a
// process of its own and reports the process behind every request for
// attributes (the kernel names the thread that asks): it answers them for
// the file and refuses them for its root folder. Stalled, it holds each
// one until a signal interrupts the asker; stalled deaf, it does not hear
// the interrupt either, as a server that had stopped would not: the asker
// then waits for ever, even through a fatal signal, until the server ends.
class ReportingFileSystem {
 public:
  static constexpr const char* kImage = "image";
  static constexpr uint64_t kImageSize = 1 << 20;

  // "" when it is mounted on folder, else what failed.
  std::string mount(const std::string& folder) {
    if (pipe2(FAsked, O_CLOEXEC) != 0) return "pipe failed";
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, FControl) != 0) {
      return "socketpair failed";
    }
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse == -1) return std::string("/dev/fuse: ") + strerror(errno);
    const std::string options =
        "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("reporting", folder.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      const std::string failure = std::string("mount: ") + strerror(errno);
      close(fuse);
      return failure;
    }
    FFolder = folder;
    fflush(nullptr);
    FServer = fork();
    if (FServer == 0) serve(fuse, FAsked[1], FControl[1]);
    close(fuse);
    for (int* end : {&FAsked[1], &FControl[1]}) {
      close(*end);
      *end = -1;
    }
    return FServer > 0 ? "" : "fork failed";
  }
  // Ending the server ends every request it held, and the mount with it.
  ~ReportingFileSystem() {
    if (FServer > 0) {
      kill(FServer, SIGKILL);
      waitpid(FServer, nullptr, 0);
    }
    if (!FFolder.empty()) umount2(FFolder.c_str(), MNT_DETACH);
    for (int end : {FAsked[0], FAsked[1], FControl[0], FControl[1]}) {
      if (end != -1) close(end);
    }
  }

  // Has the server hold every request for attributes from now on, deaf
  // or not to interrupts; true once it does.
  bool stall(bool deaf = false) {
    char command = deaf ? 'd' : 's';
    return write(FControl[0], &command, 1) == 1 && read(FControl[0], &command, 1) == 1;
  }

  // The processes that asked for attributes so far; those whose request
  // was answered (or held) before they went on are all there.
  std::vector<pid_t> takeAskers() {
    std::vector<pid_t> askers;
    const int flags = fcntl(FAsked[0], F_GETFL);
    fcntl(FAsked[0], F_SETFL, flags | O_NONBLOCK);
    uint32_t pid;
    while (read(FAsked[0], &pid, sizeof(pid)) == static_cast<ssize_t>(sizeof(pid)))
      askers.push_back(static_cast<pid_t>(pid));
    fcntl(FAsked[0], F_SETFL, flags);
    return askers;
  }

 private:
  static constexpr uint64_t kImageNode = 2;

  static fuse_attr imageAttributes() {
    fuse_attr attributes{};
    attributes.ino = kImageNode;
    attributes.size = kImageSize;
    attributes.blocks = kImageSize / 512;
    attributes.mode = S_IFREG | 0600;
    attributes.nlink = 1;
    attributes.blksize = 4096;
    return attributes;
  }

  [[noreturn]] static void serve(int fuse, int asked, int control) {
    std::vector<char> buffer(1 << 20);
    const std::vector<char> zeros(1 << 20);
    std::set<uint64_t> held;
    bool stalled = false, deaf = false;
    for (;;) {
      pollfd watched[2] = {{control, POLLIN, 0}, {fuse, POLLIN, 0}};
      if (poll(watched, 2, -1) == -1) {
        if (errno == EINTR) continue;
        _exit(1);
      }
      if (watched[0].revents != 0) {
        char command;
        if (read(control, &command, 1) != 1) _exit(0);
        stalled = true;
        deaf = command == 'd';
        if (write(control, &command, 1) != 1) _exit(1);
        continue;
      }
      const ssize_t got = read(fuse, buffer.data(), buffer.size());
      if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) {
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        _exit(0);
      }
      fuse_in_header request;
      std::memcpy(&request, buffer.data(), sizeof(request));
      const char* body = buffer.data() + sizeof(request);
      if (request.opcode == FUSE_INIT) {
        fuse_init_out init{};
        init.major = FUSE_KERNEL_VERSION;
        init.minor = FUSE_KERNEL_MINOR_VERSION;
        init.max_write = 4096;
        reply(fuse, request.unique, &init, sizeof(init));
      } else if (request.opcode == FUSE_LOOKUP) {
        if (request.nodeid == FUSE_ROOT_ID && std::strcmp(body, kImage) == 0) {
          fuse_entry_out entry{};
          entry.nodeid = kImageNode;
          entry.generation = 1;
          entry.attr = imageAttributes();
          reply(fuse, request.unique, &entry, sizeof(entry));
        } else {
          reply(fuse, request.unique, nullptr, 0, -ENOENT);
        }
      } else if (request.opcode == FUSE_OPENDIR || request.opcode == FUSE_OPEN) {
        fuse_open_out opened{};
        opened.fh = 1;
        reply(fuse, request.unique, &opened, sizeof(opened));
      } else if (request.opcode == FUSE_READ) {
        fuse_read_in wanted{};
        std::memcpy(&wanted, body, sizeof(wanted));
        const uint64_t size = wanted.offset >= kImageSize
                                  ? 0
                                  : std::min<uint64_t>(wanted.size, kImageSize - wanted.offset);
        reply(fuse, request.unique, zeros.data(), std::min<size_t>(size, zeros.size()));
      } else if (request.opcode == FUSE_GETATTR) {
        const uint32_t pid = processOfThread(request.pid);
        if (write(asked, &pid, sizeof(pid)) != static_cast<ssize_t>(sizeof(pid))) _exit(1);
        if (stalled) {
          held.insert(request.unique);
        } else if (request.nodeid == kImageNode) {
          fuse_attr_out attributes{};
          attributes.attr = imageAttributes();
          reply(fuse, request.unique, &attributes, sizeof(attributes));
        } else {
          reply(fuse, request.unique, nullptr, 0, -EIO);
        }
      } else if (request.opcode == FUSE_INTERRUPT) {
        // The asker got a signal.
        fuse_interrupt_in interrupt{};
        std::memcpy(&interrupt, body, sizeof(interrupt));
        if (!deaf && held.erase(interrupt.unique) != 0) {
          reply(fuse, interrupt.unique, nullptr, 0, -EINTR);
        }
      } else if (request.opcode != FUSE_FORGET && request.opcode != FUSE_BATCH_FORGET) {
        reply(fuse, request.unique, nullptr, 0, -ENOSYS);
      }
    }
  }

  std::string FFolder;
  pid_t FServer = -1;
  int FAsked[2] = {-1, -1};
  int FControl[2] = {-1, -1};
};

// The children of this process that have not ended.
int liveChildren() {
  const std::string self = std::to_string(getpid());
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readWholeFile(entry.path().string() + "/stat");
    // pid (name) state ppid ...: the name may hold anything but ends at
    // the last parenthesis.
    const size_t end = stat.rfind(") ");
    if (end == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (sscanf(stat.c_str() + end + 2, "%c %d", &state, &parent) != 2) continue;
    if (std::to_string(parent) != self) continue;
    // Not by its state: a child whose first thread has ended shows as a
    // zombie while another of its threads still waits in the kernel.
    siginfo_t info;
    memset(&info, 0, sizeof(info));
    const pid_t child = static_cast<pid_t>(std::stol(name));
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) ++count;
  }
  return count;
}

}  // namespace

// A process that has a file open on a network or FUSE file system must not
// make the look for a device's openers ask that file system's server,
// which may never answer: what the kernel knows of the open file is enough.
TEST(OpenerScan, NeverAsksAFileSystemServer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  TempFolder folder;
  const std::string device = folder.path("device");
  writeWholeFile(device, "d");
  const std::string mounted = folder.path("fuse");
  ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
  ReportingFileSystem fileSystem;
  const std::string failure = fileSystem.mount(mounted);
  if (!failure.empty()) GTEST_SKIP() << failure;
  // The test program holds a file of it open; the look runs in a child.
  const int held = open(mounted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_NE(held, -1) << strerror(errno);
  OpenHolder holder(device, "holder");
  ASSERT_TRUE(holder.isOpen());
  const TimedChild::Outcome outcome = TimedChild::run(60, [&] {
    std::string text = std::to_string(getpid()) + "\n";
    Platform::LinuxRawDevices devices;
    std::vector<Platform::DeviceOpener> openers;
    if (!devices.findOpeners({device}, openers, nullptr)) return text + "failed";
    for (const Platform::DeviceOpener& opener : openers) text += opener.name + "\n";
    return text;
  });
  close(held);
  ASSERT_EQ(outcome.status, 0);
  const size_t end = outcome.text.find('\n');
  const pid_t scanner = std::stoi(outcome.text.substr(0, end));
  EXPECT_EQ(outcome.text.substr(end + 1), "holder\n");
  for (pid_t asker : fileSystem.takeAskers()) EXPECT_NE(asker, scanner) << "the server was asked";
}

// A loop device over a file on a network or FUSE file system tells what
// backs it only after asking that file system's server, which may never
// answer: the look asks each loop device from a child of its own, waits
// for the answers only so long, and counts one that has not answered by
// then for every device, as one that did not tell in time what it is made
// of. While the server answers, the loop device holds nothing of a device
// it is not made of.
TEST(OpenerScan, ALoopDeviceWhoseFileSystemServerStallsHoldsTheDevice) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  TempFolder folder;
  const std::string image = folder.path("image");
  writeWholeFile(image, std::string(1 << 20, '\0'));
  LoopTest::LoopOver device(image);
  ASSERT_TRUE(device.isSetUp());
  const std::string mounted = folder.path("fuse");
  ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
  ReportingFileSystem fileSystem;
  const std::string failure = fileSystem.mount(mounted);
  if (!failure.empty()) GTEST_SKIP() << failure;
  LoopTest::LoopOver overServed(mounted + "/" + ReportingFileSystem::kImage);
  ASSERT_TRUE(overServed.isSetUp());
  const std::string held =
      "0 " + overServed.kernelName() + " " + std::to_string(Platform::hkUnanswered) + "\n";
  std::vector<pid_t> scanners;
  // The holders of the device, one "process name kind" line each.
  const auto look = [&](int answerTime) {
    const TimedChild::Outcome outcome = TimedChild::run(60, [&] {
      std::string text = std::to_string(getpid()) + "\n";
      Platform::LinuxRawDevices devices;
      devices.setLoopAnswerTime(answerTime);
      std::vector<Platform::DeviceOpener> openers;
      if (!devices.findOpeners({device.name}, openers, nullptr)) return text + "failed";
      for (const Platform::DeviceOpener& opener : openers)
        text += std::to_string(opener.processID) + " " + opener.name + " " + std::to_string(opener.kind) + "\n";
      return text;
    });
    EXPECT_EQ(outcome.status, 0) << "the look waited for the server";
    const size_t end = outcome.text.find('\n');
    if (end == std::string::npos) return std::string("none");
    scanners.push_back(std::stoi(outcome.text.substr(0, end)));
    return outcome.text.substr(end);
  };

  // Time enough for any answer.
  EXPECT_EQ(look(60 * 1000).find("\n" + held), std::string::npos);
  ASSERT_TRUE(fileSystem.stall());
  EXPECT_NE(look(100).find("\n" + held), std::string::npos);
  for (pid_t asker : fileSystem.takeAskers()) {
    for (pid_t scanner : scanners) EXPECT_NE(asker, scanner) << "the server was asked";
  }
}

namespace {

// Loop devices of a test's own, over plain files and over the one file of
// a file system whose server stalls deaf, listed in a sysfs tree of their
// own with nodes of their own, and a node no loop device is made over: the
// device looked for.
struct StalledLoopDevices {
  // One loop device for each name: over a plain file of that name, or, for
  // "", over the served file. Skips the test where it cannot be made.
  void make(const std::vector<std::string>& names) {
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
      GTEST_SKIP() << "needs root and loop devices";
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    device = folder.path("device");
    ASSERT_EQ(mknod(device.c_str(), S_IFBLK | 0600, makedev(240, 1)), 0) << strerror(errno);
    const std::string mounted = folder.path("fuse");
    ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
    const std::string failure = fileSystem.mount(mounted);
    if (!failure.empty()) GTEST_SKIP() << failure;
    for (const std::string& name : names) {
      std::string image = mounted + "/" + ReportingFileSystem::kImage;
      if (!name.empty()) {
        image = folder.path(name);
        writeWholeFile(image, std::string(1 << 16, '\0'));
      }
      loops.emplace_back(new LoopTest::LoopOver(image));
      ASSERT_TRUE(loops.back()->isSetUp()) << image;
      if (name.empty()) stalled = loops.back()->kernelName();
    }
    // The tree lists them as the kernel does, and the nodes are theirs.
    sys = folder.path("sys");
    nodes = folder.path("dev");
    std::filesystem::create_directories(nodes);
    for (const auto& loop : loops) {
      const std::string entry = sys + "/block/" + loop->kernelName();
      std::filesystem::create_directories(entry + "/loop");
      struct stat status;
      ASSERT_EQ(stat(loop->name.c_str(), &status), 0);
      writeWholeFile(entry + "/dev", std::to_string(major(status.st_rdev)) + ":" +
                                         std::to_string(minor(status.st_rdev)) + "\n");
      const std::string node = nodes + "/" + loop->kernelName();
      ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, status.st_rdev), 0) << strerror(errno);
    }
    ASSERT_TRUE(fileSystem.stall(true));
    fileSystem.takeAskers();
  }

  TempFolder folder;
  ReportingFileSystem fileSystem;
  std::vector<std::unique_ptr<LoopTest::LoopOver>> loops;
  std::string device, sys, nodes;
  // The kernel's name of the loop device over the served file.
  std::string stalled;
};

// Whether the process runs the asking program: any process that looks at
// every loop device of the machine (another test program beside this one)
// asks a stalled one's server too, and only this program's askers count.
bool isAskingProgram(pid_t process) {
  // Through any of its threads: a killed asker's first one has ended.
  const std::string tasks = "/proc/" + std::to_string(process) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::error_code unreadable;
    const std::filesystem::path file = std::filesystem::read_symlink(task.path() / "exe", unreadable);
    if (!unreadable) return file.string() == Platform::deviceAskingProgram()->getPath();
  }
  return false;
}

}  // namespace

// One loop device whose file system's server does not answer stalls the
// child that asks it: the look names that one only, as one that did not
// tell in time what it is made of, and asks the loop devices after it
// from a new child. While the stalled child still waits, a later look
// counts that loop device so without asking it again, so a server that
// never answers leaves one waiting process, not one per look. The loop
// devices are the test's own, listed in a sysfs tree of its own around the
// stalled one; the device looked for is a node no loop device is made
// over. The time given is one the plain loop devices always answer in,
// and the stalled one never does.
TEST(OpenerScan, OnlyTheStalledLoopDeviceHoldsAndItIsNotAskedAgainWhileItsAskerWaits) {
  StalledLoopDevices loops;
  ASSERT_NO_FATAL_FAILURE(loops.make({"plain0", "plain1", "", "plain2", "plain3"}));
  if (IsSkipped()) return;

  // Each look's holders, then how many of the looking process's children
  // have not ended.
  const TimedChild::Outcome outcome = TimedChild::run(300, [&] {
    std::string text = std::to_string(getpid()) + "\n";
    Platform::LinuxRawDevices devices(loops.sys, loops.nodes);
    devices.setLoopAnswerTime(20 * 1000);
    for (int look = 0; look < 2; ++look) {
      std::vector<Platform::DeviceOpener> openers;
      if (!devices.findOpeners({loops.device}, openers, nullptr)) return text + "failed\n";
      std::set<std::string> names;
      for (const Platform::DeviceOpener& opener : openers) {
        names.insert(opener.name + ":" + std::to_string(opener.kind));
      }
      for (const std::string& name : names) text += name + " ";
      text += "| " + std::to_string(liveChildren()) + "\n";
    }
    return text;
  });
  ASSERT_EQ(outcome.status, 0) << outcome.text;
  const size_t end = outcome.text.find('\n');
  const pid_t scanner = std::stoi(outcome.text.substr(0, end));
  // The stalled one alone, and one child waiting for it after either look.
  const std::string unanswered = loops.stalled + ":" + std::to_string(Platform::hkUnanswered);
  EXPECT_EQ(outcome.text.substr(end + 1), unanswered + " | 1\n" + unanswered + " | 1\n");
  // Its server was asked once, by a child of the look's, the asking
  // program.
  std::vector<pid_t> askers;
  for (const pid_t asker : loops.fileSystem.takeAskers()) {
    if (isAskingProgram(asker)) askers.push_back(asker);
  }
  ASSERT_EQ(askers.size(), 1u);
  EXPECT_NE(askers[0], scanner);
}

// A look told to stop while a loop device's file system's server does not
// answer ends then, not once the time it gives the loop devices has run
// out (ten minutes here): it fails with ECANCELED. The child that asked the
// loop device is let go as one given up on, and kept as waiting for it: a
// later look, not told to stop, counts that loop device as one that did
// not tell in time what it is made of at once, without asking it again.
TEST(OpenerScan, ALookToldToStopEndsThenAndItsAskerKeepsTheStalledLoopDeviceFromBeingAskedAgain) {
  StalledLoopDevices loops;
  ASSERT_NO_FATAL_FAILURE(loops.make({""}));
  if (IsSkipped()) return;

  // How each look ended, with how many of the looking process's children
  // have not ended, then how many askers asked the server.
  const TimedChild::Outcome outcome = TimedChild::run(300, [&] {
    std::string text;
    Platform::LinuxRawDevices devices(loops.sys, loops.nodes);
    devices.setLoopAnswerTime(10 * 60 * 1000);
    // Told to stop once the server holds the asker's question.
    std::vector<pid_t> askers;
    const auto held = [&] {
      for (const pid_t asker : loops.fileSystem.takeAskers()) {
        if (isAskingProgram(asker)) askers.push_back(asker);
      }
      return !askers.empty();
    };
    for (const std::function<bool()>& stopped : {std::function<bool()>(held), std::function<bool()>()}) {
      std::vector<Platform::DeviceOpener> openers;
      errno = 0;
      if (!devices.findOpeners({loops.device}, openers, stopped)) {
        text += errno == ECANCELED ? "stopped" : "failed";
      }
      for (const Platform::DeviceOpener& opener : openers) {
        text += opener.name + ":" + std::to_string(opener.kind) + " ";
      }
      text += "| " + std::to_string(liveChildren()) + "\n";
    }
    held();
    return text + std::to_string(askers.size()) + " asked\n";
  });
  ASSERT_EQ(outcome.status, 0) << outcome.text;
  EXPECT_EQ(outcome.text, "stopped| 1\n" + loops.stalled + ":" + std::to_string(Platform::hkUnanswered) +
                              " | 1\n1 asked\n");
}

// The kernel holds a device without any process for the devices it makes
// over it: those that list themselves under it in sysfs (device-mapper, md,
// bcache), under it or under its disk, which is then named. A loop device
// that cannot be asked what backs it (here: no node answers for it) counts
// as holding it; one with nothing bound holds nothing. The tree and the
// nodes are the test's own, with numbers of the range kept for local use,
// which no device here has.
TEST(OpenerScan, FindsTheKernelsDevicesMadeOverADevice) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make device nodes";
  TempFolder folder;
  const std::string partition = folder.path("partition");
  ASSERT_EQ(mknod(partition.c_str(), S_IFBLK | 0600, makedev(240, 1)), 0) << strerror(errno);
  const std::string sys = folder.path("sys");
  const auto file = [&](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(sys + "/" + path).parent_path());
    writeWholeFile(sys + "/" + path, text);
  };
  file("devices/disk/dev", "240:0\n");
  file("devices/disk/holders/md127", "");
  file("devices/disk/part/dev", "240:1\n");
  file("devices/disk/part/partition", "1\n");
  file("devices/disk/part/holders/dm-3", "");
  file("devices/other/holders/dm-4", "");
  std::filesystem::create_directories(sys + "/dev/block");
  ASSERT_EQ(symlink("../../devices/disk", (sys + "/dev/block/240:0").c_str()), 0);
  ASSERT_EQ(symlink("../../devices/disk/part", (sys + "/dev/block/240:1").c_str()), 0);
  ASSERT_EQ(symlink("../../devices/other", (sys + "/dev/block/240:5").c_str()), 0);
  file("block/loop9/dev", "240:9\n");
  file("block/loop9/loop/backing_file", folder.path("elsewhere") + "\n");
  file("block/loop6/dev", "240:6\n");

  Platform::LinuxRawDevices devices(sys, folder.path("dev"));
  std::vector<Platform::DeviceOpener> openers;
  ASSERT_TRUE(devices.findOpeners({partition}, openers, nullptr));
  std::set<std::tuple<int32_t, std::string, std::string>> found;
  for (const Platform::DeviceOpener& opener : openers) {
    found.insert({opener.processID, opener.name, opener.disk});
  }
  EXPECT_EQ(found, (std::set<std::tuple<int32_t, std::string, std::string>>{
                       {0, "dm-3", ""}, {0, "md127", "disk"}, {0, "loop9", ""}}));
  EXPECT_EQ(openers.size(), 3u);
}

// A loop device names what backs it only by the path that had when it was
// set up, which says nothing once a node it was made through is deleted:
// it is known by the device number the kernel keeps for its backing.
TEST(OpenerScan, FindsALoopDeviceByWhatBacksIt) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  TempFolder folder;
  const std::string image = folder.path("image");
  const std::string other = folder.path("other");
  writeWholeFile(image, std::string(1 << 20, '\0'));
  writeWholeFile(other, std::string(1 << 20, '\0'));
  // A device of the test's own.
  LoopTest::LoopOver device(image);
  ASSERT_TRUE(device.isSetUp());
  struct stat status;
  ASSERT_EQ(stat(device.name.c_str(), &status), 0);
  const auto node = [&](const std::string& name) {
    const std::string path = folder.path(name);
    EXPECT_EQ(mknod(path.c_str(), S_IFBLK | 0600, status.st_rdev), 0) << strerror(errno);
    return path;
  };
  LoopTest::LoopOver overDeleted(node("deleted"));
  ASSERT_EQ(unlink(folder.path("deleted").c_str()), 0);
  LoopTest::LoopOver overAlias(node("alias"));
  LoopTest::LoopOver overFile(other);
  ASSERT_TRUE(overDeleted.isSetUp() && overAlias.isSetUp() && overFile.isSetUp());
  const std::string backing =
      readWholeFile("/sys/block/" + overDeleted.kernelName() + "/loop/backing_file");
  ASSERT_NE(backing.find(" (deleted)"), std::string::npos) << backing;

  Platform::LinuxRawDevices devices;
  std::vector<Platform::DeviceOpener> openers;
  ASSERT_TRUE(devices.findOpeners({device.name}, openers, nullptr));
  std::set<std::pair<int32_t, std::string>> found;
  for (const Platform::DeviceOpener& opener : openers) found.insert({opener.processID, opener.name});
  EXPECT_EQ(found, (std::set<std::pair<int32_t, std::string>>{{0, overDeleted.kernelName()},
                                                              {0, overAlias.kernelName()}}));
}

// A process that keeps a file, a working folder, a root or a mapping on a
// file system mounted from the device keeps that file system from coming
// off, and so does a loop device over a file on it: each is found, with
// the folder the file system is mounted at and how it holds it.
TEST(OpenerScan, FindsWhatHoldsAFileOnTheDevicesFileSystem) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
  TempFolder folder;
  const std::string image = folder.path("image");
  writeWholeFile(image, std::string(8 << 20, '\0'));
  LoopTest::LoopOver device(image);
  ASSERT_TRUE(device.isSetUp());
  ASSERT_TRUE(runProgram({"/sbin/mkfs.ext4", "-q", "-F", device.name}));
  const std::string mounted = folder.path("mnt");
  ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
  ASSERT_EQ(mount(device.name.c_str(), mounted.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
  std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
      &mounted, [](const std::string* path) { umount2(path->c_str(), MNT_DETACH); });
  writeWholeFile(mounted + "/open", "o");
  writeWholeFile(mounted + "/mapped", "m");
  writeWholeFile(mounted + "/image", std::string(1 << 20, '\0'));
  ASSERT_EQ(mkdir((mounted + "/work").c_str(), 0700), 0);
  writeWholeFile(folder.path("elsewhere"), "e");

  typedef std::tuple<int32_t, std::string, std::string, Platform::EHoldKind> Found;
  std::set<Found> expected;
  {
    OpenHolder opener(mounted + "/open", "opener");
    OpenHolder mapper(mounted + "/mapped", "mapper", true);
    OpenHolder elsewhere(folder.path("elsewhere"), "elsewhere");
    FolderHolder worker(mounted + "/work", "worker", false);
    FolderHolder rooted(mounted, "rooted", true);
    LoopTest::LoopOver overFile(mounted + "/image");
    ASSERT_TRUE(opener.isOpen() && mapper.isOpen() && elsewhere.isOpen() && worker.isIn() &&
                rooted.isIn() && overFile.isSetUp());
    expected = {{opener.process(), "opener", mounted, Platform::hkOpen},
                {mapper.process(), "mapper", mounted, Platform::hkMapped},
                {worker.process(), "worker", mounted, Platform::hkWorkingFolder},
                {rooted.process(), "rooted", mounted, Platform::hkRootFolder},
                {0, overFile.kernelName(), mounted, Platform::hkOpen}};

    Platform::LinuxRawDevices devices;
    std::vector<Platform::DeviceOpener> openers;
    ASSERT_TRUE(devices.findOpeners({device.name}, openers, nullptr));
    std::set<Found> found;
    for (const Platform::DeviceOpener& opener : openers) {
      found.insert({opener.processID, opener.name, opener.mountPoint, opener.kind});
    }
    EXPECT_EQ(found, expected);
  }
}

// A mapping outlives the descriptor it was made through, and a shared one
// writes to the file: the process is found by what it mapped, known
// through the mapping itself, which only root may follow.
TEST(OpenerScan, FindsAProcessThatMapsTheDeviceAfterClosingIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempFolder folder;
  const std::string device = folder.path("device");
  const std::string other = folder.path("other");
  writeWholeFile(device, "d");
  writeWholeFile(other, "o");
  OpenHolder mapper(device, "mapper", true);
  OpenHolder elsewhere(other, "elsewhere", true);
  ASSERT_TRUE(mapper.isOpen() && elsewhere.isOpen());
  Platform::LinuxRawDevices devices;
  std::vector<Platform::DeviceOpener> openers;
  ASSERT_TRUE(devices.findOpeners({device}, openers, nullptr));
  ASSERT_EQ(openers.size(), 1u);
  EXPECT_EQ(openers[0].processID, mapper.process());
  EXPECT_EQ(openers[0].name, "mapper");
  EXPECT_EQ(openers[0].kind, Platform::hkMapped);
}
