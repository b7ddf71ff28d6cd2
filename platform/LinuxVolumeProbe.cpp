#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "AskingProgram.h"
#include "Log.h"
#include "MountInfo.h"
#include "MountNamespaces.h"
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

// What the child tells of a volume: nothing when it holds no signature,
// else the type, label and UUID, each its length and its bytes (a label may
// hold any byte, NULs too).
std::string encode(const VolumeIdentity& identity) {
  std::string bytes;
  for (const std::string* text : {&identity.type, &identity.label, &identity.uuid}) {
    const uint32_t length = static_cast<uint32_t>(text->size());
    bytes.append(reinterpret_cast<const char*>(&length), sizeof(length));
    bytes += *text;
  }
  return bytes;
}

bool decode(const std::string& bytes, VolumeIdentity& identity) {
  size_t at = 0;
  for (std::string* text : {&identity.type, &identity.label, &identity.uuid}) {
    uint32_t length = 0;
    if (bytes.size() - at < sizeof(length)) return false;
    memcpy(&length, bytes.data() + at, sizeof(length));
    at += sizeof(length);
    if (bytes.size() - at < length) return false;
    text->assign(bytes, at, length);
    at += length;
  }
  return at == bytes.size() && !identity.type.empty();
}

}  // namespace

void LinuxVolumeProbe::ask(const std::vector<VolumeQuestion>& volumes) {
  // The questions of an earlier look that are still out are given up: their
  // child is left to the waiting askers (and waits, if it must, on its own).
  FAnswers.reset();
  FAsked = volumes;
  FToldStalled = false;
  std::vector<AskedQuestion> questions;
  for (const VolumeQuestion& volume : volumes) {
    questions.push_back({static_cast<uint64_t>(volume.device),
                         {"volume", volume.path, Asking::numberWord(static_cast<uint64_t>(volume.device))}});
  }
  FAnswers = std::make_unique<ChildQuestions>(deviceAskingProgram(), std::move(questions), FAnswerTime, FWaiting);
}

std::string LinuxVolumeProbe::answer(const std::vector<std::string>& words) {
  if (words.size() != 3) throw std::invalid_argument("volume: node, device");
  VolumeIdentity identity;
  return read(words[1], static_cast<dev_t>(Asking::readNumber(words[2])), identity) ? encode(identity)
                                                                                     : std::string();
}

bool LinuxVolumeProbe::collect(int milliseconds) {
  if (!FAnswers) return true;
  if (!FAnswers->collect(milliseconds)) return false;
  if (FToldStalled) return true;
  FToldStalled = true;
  for (size_t index = 0; index < FAsked.size(); ++index) {
    if (FAnswers->state(index) != ChildQuestions::Stalled) continue;
    const pid_t asker = FAnswers->stalledAsker(index);
    if (asker != 0) {
      LOG_GLOBAL(Log::llWarning) << FAsked[index].path << " did not tell within " << FAnswerTime
                               << " ms what it holds (process " << asker
                               << " still waits for it): listed without it";
    } else {
      LOG_GLOBAL(Log::llWarning) << FAsked[index].path
                               << " was not asked what it holds: what asked it for an earlier look still "
                                  "waits for it; listed without it";
    }
  }
  return true;
}

bool LinuxVolumeProbe::probe(const std::string& path, dev_t device, VolumeIdentity& identity) {
  identity = VolumeIdentity();
  for (size_t index = 0; FAnswers && index < FAsked.size(); ++index) {
    if (FAsked[index].path != path || FAsked[index].device != device) continue;
    if (FAnswers->state(index) != ChildQuestions::Answered) {
      identity.unanswered = FAnswers->state(index) == ChildQuestions::Stalled;
      return false;
    }
    if (!decode(FAnswers->answer(index), identity)) identity = VolumeIdentity();
    return !identity.type.empty();
  }
  // Never read here: the caller's thread must not wait on the device.
  LOG_GLOBAL(Log::llWarning) << path << " was not asked what it holds: listed without it";
  return false;
}

bool LinuxVolumeProbe::read(const std::string& path, dev_t device, VolumeIdentity& identity) {
  identity = VolumeIdentity();
  // O_NONBLOCK: an optical drive without its disc answers at once.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISBLK(status.st_mode) || status.st_rdev != device) {
    close(descriptor);
    return false;
  }
  bool found = false;
  if (blkid_probe probe = blkid_new_probe()) {
    if (blkid_probe_set_device(probe, descriptor, 0, 0) == 0) {
      blkid_probe_enable_superblocks(probe, 1);
      blkid_probe_set_superblocks_flags(probe,
                                        BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
      // 0: exactly one signature. Two that contradict each other (1 is none,
      // -2 ambiguous) name nothing the user could rely on.
      if (blkid_do_safeprobe(probe) == 0) {
        identity.type = lookup(probe, "TYPE");
        identity.label = lookup(probe, "LABEL");
        identity.uuid = lookup(probe, "UUID");
        found = !identity.type.empty();
      }
    }
    blkid_free_probe(probe);
  }
  close(descriptor);
  if (!found) identity = VolumeIdentity();
  return found;
}

bool LinuxVolumeProbe::isSwapInUse(dev_t device) {
  std::vector<dev_t> devices;
  readSwapDevices(FSwapsPath, devices);
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

LinuxVolumeProbe::LinuxVolumeProbe(const std::string& swapsPath, const std::string& procRoot)
    : FSwapsPath(swapsPath), FWatcher(std::make_unique<MountNamespaceWatcher>(procRoot)) {}

LinuxVolumeProbe::~LinuxVolumeProbe() = default;

std::map<dev_t, DeviceOpener> LinuxVolumeProbe::mountedElsewhere() { return FWatcher->getMounts(); }

uint64_t LinuxVolumeProbe::getMountedElsewhereVersion() { return FWatcher->getVersion(); }

}  // namespace Platform
