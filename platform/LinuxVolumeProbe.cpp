#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "AskingProgram.h"
#include "FileSystems.h"
#include "Log.h"
#include "MountInfo.h"
#include "MountNamespaces.h"
#include "SwapAreas.h"
#include "VolumeProbe.h"

namespace Platform {

namespace {

std::string lookup(blkid_probe probe, const char* name) {
  const char* value = nullptr;
  size_t length = 0;
  if (blkid_probe_lookup_value(probe, name, &value, &length) != 0 || value == nullptr) return "";
  // The library counts the closing NUL.
  std::string text(value, length);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// What the child tells of a volume: why what it holds is not known and the
// errno of a failure, 32 bits each; then the type, label, UUID and
// partition table, each its length and its bytes (a label may hold any
// byte, NULs too).
std::string encode(const VolumeIdentity& identity) {
  std::string bytes;
  for (const int32_t number : {static_cast<int32_t>(identity.unknown), identity.error}) {
    bytes.append(reinterpret_cast<const char*>(&number), sizeof(number));
  }
  for (const std::string* text : {&identity.type, &identity.label, &identity.uuid, &identity.partitionTable}) {
    const uint32_t length = static_cast<uint32_t>(text->size());
    bytes.append(reinterpret_cast<const char*>(&length), sizeof(length));
    bytes += *text;
  }
  return bytes;
}

bool decode(const std::string& bytes, VolumeIdentity& identity) {
  size_t at = 0;
  int32_t numbers[2];
  if (bytes.size() < sizeof(numbers)) return false;
  memcpy(numbers, bytes.data(), sizeof(numbers));
  at += sizeof(numbers);
  if (numbers[0] < Devices::cuKnown || numbers[0] > Devices::cuNotRead) return false;
  identity.unknown = static_cast<Devices::EContentsUnknown>(numbers[0]);
  identity.error = numbers[1];
  for (std::string* text : {&identity.type, &identity.label, &identity.uuid, &identity.partitionTable}) {
    uint32_t length = 0;
    if (bytes.size() - at < sizeof(length)) return false;
    memcpy(&length, bytes.data() + at, sizeof(length));
    at += sizeof(length);
    if (bytes.size() - at < length) return false;
    text->assign(bytes, at, length);
    at += length;
  }
  return at == bytes.size();
}

// Why a question that was asked and not answered leaves what the volume
// holds not known.
Devices::EContentsUnknown unknownFor(ChildQuestions::EState state, ChildQuestions::EFailure failure) {
  if (state == ChildQuestions::Stalled) return Devices::cuStalled;
  return failure == ChildQuestions::NotAsked ? Devices::cuNotAsked : Devices::cuReaderEnded;
}

// The same for the figures of a file system.
Devices::EFiguresUnknown figuresUnknownFor(ChildQuestions::EState state, ChildQuestions::EFailure failure) {
  if (state == ChildQuestions::Stalled) return Devices::fuStalled;
  return failure == ChildQuestions::NotAsked ? Devices::fuNotAsked : Devices::fuReaderEnded;
}

// The key of a question for a mount's figures: a mount that an earlier
// look still waits on is not asked again. Apart from the volumes' keys,
// their device numbers, which never reach the top bit.
uint64_t figuresKey(uint32_t mountId) { return (uint64_t{1} << 63) | mountId; }

}  // namespace

void LinuxVolumeProbe::ask(const std::vector<VolumeQuestion>& volumes,
                           const std::vector<FiguresQuestion>& fileSystems) {
  // The questions of an earlier look that are still out are given up: their
  // child is left to the waiting askers (and waits, if it must, on its own).
  FAnswers.reset();
  FSwapsRead = false;
  FAsked = volumes;
  FAskedFigures = fileSystems;
  FToldStalled = false;
  std::vector<AskedQuestion> questions;
  for (const VolumeQuestion& volume : volumes) {
    questions.push_back({static_cast<uint64_t>(volume.device),
                         {"volume", volume.path, Asking::numberWord(static_cast<uint64_t>(volume.device))}});
  }
  for (const FiguresQuestion& fileSystem : fileSystems) {
    questions.push_back({figuresKey(fileSystem.mountId),
                         {"figures", fileSystem.mountPath, Asking::numberWord(fileSystem.mountId),
                          Asking::numberWord(static_cast<uint64_t>(fileSystem.device))}});
  }
  // The program's own is asked for at each look: one that may not run now
  // may run at the next (its asker put back).
  FAnswers = std::make_unique<ChildQuestions>(FProgram ? FProgram : deviceAskingProgram(), std::move(questions),
                                              FAnswerTime, FWaiting);
}

std::string LinuxVolumeProbe::answer(const std::vector<std::string>& words) {
  if (words.size() != 3) throw std::invalid_argument("volume: node, device");
  VolumeIdentity identity;
  read(words[1], static_cast<dev_t>(Asking::readNumber(words[2])), identity);
  return encode(identity);
}

bool LinuxVolumeProbe::collect(int milliseconds) {
  if (!FAnswers) return true;
  if (!FAnswers->collect(milliseconds)) return false;
  if (FToldStalled) return true;
  FToldStalled = true;
  for (size_t index = 0; index < FAsked.size() + FAskedFigures.size(); ++index) {
    const bool volume = index < FAsked.size();
    const std::string& path = volume ? FAsked[index].path : FAskedFigures[index - FAsked.size()].mountPath;
    const char* const what = volume ? "what it holds" : "the figures of the file system mounted there";
    const ChildQuestions::EFailure failure = FAnswers->failure(index);
    // A program that may not run was named once, where it was checked.
    if (FAnswers->state(index) == ChildQuestions::Failed && failure != ChildQuestions::NotAsked) {
      LOG_GLOBAL(Log::llWarning) << path << " did not tell " << what << ": "
                                 << (failure == ChildQuestions::AskerEnded ? "its asker ended before it answered"
                                                                           : "its asker had no answer")
                                 << "; listed without them";
    }
    if (FAnswers->state(index) != ChildQuestions::Stalled) continue;
    const pid_t asker = FAnswers->stalledAsker(index);
    if (asker != 0) {
      LOG_GLOBAL(Log::llWarning) << path << " did not tell within " << FAnswerTime << " ms " << what
                                 << " (process " << asker << " still waits for it): listed without them";
    } else {
      LOG_GLOBAL(Log::llWarning) << path << " was not asked " << what
                                 << ": what asked it for an earlier look still waits for it; listed without them";
    }
  }
  return true;
}

void LinuxVolumeProbe::figures(const FiguresQuestion& fileSystem, Devices::OSX::FileSystemFigures& figures) {
  figures = Devices::OSX::FileSystemFigures();
  for (size_t at = 0; FAnswers && at < FAskedFigures.size(); ++at) {
    const FiguresQuestion& asked = FAskedFigures[at];
    if (asked.mountId != fileSystem.mountId || asked.mountPath != fileSystem.mountPath ||
        asked.device != fileSystem.device) {
      continue;
    }
    const size_t index = FAsked.size() + at;
    const ChildQuestions::EState state = FAnswers->state(index);
    if (state != ChildQuestions::Answered) {
      figures.unknown = figuresUnknownFor(state, FAnswers->failure(index));
    } else if (!decodeFigures(FAnswers->answer(index), figures)) {
      // Not of our asker's making: nothing in it can be relied on.
      figures = Devices::OSX::FileSystemFigures();
      figures.unknown = Devices::fuReaderEnded;
    }
    return;
  }
  // Never asked here: the caller's thread must not wait on the file system.
  figures.unknown = Devices::fuNotRead;
}

bool LinuxVolumeProbe::probe(const std::string& path, dev_t device, VolumeIdentity& identity) {
  identity = VolumeIdentity();
  for (size_t index = 0; FAnswers && index < FAsked.size(); ++index) {
    if (FAsked[index].path != path || FAsked[index].device != device) continue;
    const ChildQuestions::EState state = FAnswers->state(index);
    if (state != ChildQuestions::Answered) {
      identity.unknown = unknownFor(state, FAnswers->failure(index));
      return false;
    }
    if (!decode(FAnswers->answer(index), identity)) {
      // Not of our asker's making: nothing in it can be relied on.
      identity = VolumeIdentity();
      identity.unknown = Devices::cuReaderEnded;
    }
    return identity.unknown == Devices::cuKnown && !identity.type.empty();
  }
  // Never read here: the caller's thread must not wait on the device.
  LOG_GLOBAL(Log::llWarning) << path << " was not asked what it holds: listed without it";
  identity.unknown = Devices::cuNotRead;
  return false;
}

bool LinuxVolumeProbe::read(const std::string& path, dev_t device, VolumeIdentity& identity) {
  identity = VolumeIdentity();
  const auto failed = [&identity](int error) {
    identity = VolumeIdentity();
    identity.unknown = Devices::cuUnreadable;
    identity.error = error != 0 ? error : EIO;
    return false;
  };
  // O_NONBLOCK: an optical drive without its disc answers at once.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return failed(errno);
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISBLK(status.st_mode) || status.st_rdev != device) {
    close(descriptor);
    // Another device under the node than the one listed (or no device).
    return failed(ENXIO);
  }
  blkid_probe probe = blkid_new_probe();
  if (probe == nullptr) {
    close(descriptor);
    return failed(ENOMEM);
  }
  int result = -1;
  errno = 0;
  if (blkid_probe_set_device(probe, descriptor, 0, 0) == 0) {
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    // A whole disk may begin with a partition table the system lists no
    // partitions for (a loop device attached without scanning them, a
    // table the kernel cannot read): it does not hold nothing.
    if (blkid_probe_is_wholedisk(probe)) {
      blkid_probe_enable_partitions(probe, 1);
      // A GPT whose first sector is no protective MBR (zeroed, or written
      // over by a tool that knew only MBRs) is ignored unless forced: its
      // header, or the backup in the last sector, still names partitions.
      // A protective MBR alone still reads as such ("PMBR").
      blkid_probe_set_partitions_flags(probe, BLKID_PARTS_FORCE_GPT);
    }
    errno = 0;
    // 0: what it holds; 1: nothing; -2: signatures that contradict each
    // other, which name nothing the user could rely on; -1: it could not
    // be read.
    result = blkid_do_safeprobe(probe);
    if (result == 0) {
      identity.type = lookup(probe, "TYPE");
      identity.label = lookup(probe, "LABEL");
      identity.uuid = lookup(probe, "UUID");
      identity.partitionTable = lookup(probe, "PTTYPE");
    }
  }
  const int error = errno;
  blkid_free_probe(probe);
  close(descriptor);
  if (result == -2) {
    identity = VolumeIdentity();
    identity.unknown = Devices::cuAmbiguous;
    return false;
  }
  if (result < 0) return failed(error);
  if (identity.type.empty()) {
    // A partition table alone says nothing of a file system.
    identity.label.clear();
    identity.uuid.clear();
  }
  return !identity.type.empty();
}

void VolumeProbe::figures(const FiguresQuestion&, Devices::OSX::FileSystemFigures& figures) {
  figures = Devices::OSX::FileSystemFigures();
  figures.unknown = Devices::fuNotRead;
}

void LinuxVolumeProbe::readSwapAreas() {
  // Read once a look, not once a volume: each read parses the whole mount
  // table, which may hold thousands of mounts.
  if (FSwapsRead) return;
  bool unplaced = false;
  FSwapsPlaced = readSwapDevices(FSwapsPath, FSwapDevices, unplaced, FMountInfoPath) && !unplaced;
  // Said once, not at every look.
  if (!FSwapsPlaced && !FSwapsUnplacedSaid) {
    LOG_GLOBAL(Log::llWarning) << "Which devices the system swaps to is not known: " << FSwapsPath
                               << (unplaced ? " names an area whose device cannot be told (a file on a file "
                                              "system the mount table does not list)"
                                            : " or the mount table could not be read");
  }
  FSwapsUnplacedSaid = !FSwapsPlaced;
  FSwapsRead = true;
}

bool LinuxVolumeProbe::isSwapInUse(dev_t device) {
  readSwapAreas();
  return std::find(FSwapDevices.begin(), FSwapDevices.end(), device) != FSwapDevices.end();
}

bool LinuxVolumeProbe::areSwapAreasPlaced() {
  readSwapAreas();
  return FSwapsPlaced;
}

LinuxVolumeProbe::LinuxVolumeProbe(const std::string& swapsPath, const std::string& procRoot)
    : FSwapsPath(swapsPath),
      FMountInfoPath(procRoot + "/self/mountinfo"),
      FWatcher(std::make_unique<MountNamespaceWatcher>(procRoot)) {}

LinuxVolumeProbe::~LinuxVolumeProbe() = default;

std::map<dev_t, DeviceOpener> LinuxVolumeProbe::mountedElsewhere() { return FWatcher->getMounts(); }

uint64_t LinuxVolumeProbe::getMountedElsewhereVersion() { return FWatcher->getVersion(); }

}  // namespace Platform
