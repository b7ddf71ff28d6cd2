#pragma once

// Fixture devices, scripted operations and a recording observer for the
// engine's tests. Regular files in a temporary folder stand in for device
// nodes; nothing here opens a real device.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../src/FileTestSupport.h"
#include "DeviceLookup.h"
#include "Devices.h"
#include "Operation.h"
#include "OperationManager.h"
#include "QivDevice.h"

namespace EngineTest {

class FakeDeviceManager;

// The fields a test sets; every getter answers from them.
struct DeviceFields {
  std::string identifier;
  std::string uniquePath;
  uint32_t blockSize = 512;
  uint64_t blockCount = 0;
  bool ready = true;
  bool readAccess = true;
  bool writeAccess = true;
};

// What every fixture device answers alike, from its fields.
template <typename Base, Devices::EDeviceClass Class>
class FakeDevice : public Base {
 public:
  FakeDevice(FakeDeviceManager* manager, const DeviceFields& fields)
      : FManager(manager), F(fields) {}

  Devices::DeviceManager* getDeviceManager() const override;
  Devices::EDeviceClass getDeviceClass() const override { return Class; }
  const char* getIdentifier() const override { return F.identifier.c_str(); }
  const char* getUniquePath() const override { return F.uniquePath.c_str(); }
  const char* getPropertyIdentifier() const override { return F.identifier.c_str(); }
  bool getReadAccess() const override { return F.readAccess; }
  bool getWriteAccess() const override { return F.writeAccess; }
  bool isReadOnly() const override { return false; }
  bool isReady() const override { return F.ready; }
  uint32_t getBlockSize() const override { return F.blockSize; }
  uint64_t getBlockCount() const override { return F.blockCount; }
  uint32_t getOptimalBlockCount() const override { return 0; }
  void refresh() override {}
  EResultCode createBlockReader(Utils::BlockReader**) override { return resNotSupported; }
  EResultCode createBlockWriter(Devices::BlockWriter**) override { return resNotSupported; }
  int32_t isOSDevice() const override { return 1; }
  bool isFileOnDevice(const char*) const override { return false; }
  uint64_t getDiskSequence() const override { return diskSequence; }
  uint64_t getStartOnDisk() const override { return start; }

  uint64_t diskSequence = 0;
  // Where a partition starts on its disk, in bytes.
  uint64_t start = 0;

 private:
  FakeDeviceManager* FManager;
  DeviceFields F;
};

class FakeLogicalDevice : public FakeDevice<Devices::LogicalDevice, Devices::dcLogical> {
 public:
  using FakeDevice::FakeDevice;

  Devices::ELogicalDeviceType getDeviceType() const override { return type; }
  int getVolumeNameCount() const override { return 0; }
  const char* getVolumeName(int) const override { return nullptr; }
  int getMountCount() const override { return static_cast<int>(mountPoints.size()); }
  const char* getMountPoint(int index) const override {
    return static_cast<unsigned>(index) < mountPoints.size() ? mountPoints[index].c_str() : nullptr;
  }
  int getPhysicalDeviceCount() const override { return static_cast<int>(disks.size()); }
  const char* getPhysicalDeviceIdentifier(int index) const override {
    return static_cast<unsigned>(index) < disks.size() ? disks[index].c_str() : nullptr;
  }
  const char* getVolumeLabel() const override { return volumeLabel.c_str(); }
  const char* getVolumeSerial() const override { return volumeSerial.c_str(); }
  bool isFormatted() const override { return formatted; }
  const char* getFileSystemType() const override { return fileSystemType.c_str(); }
  bool isSwapInUse() const override { return swapInUse; }
  bool isSwapPerhapsInUse() const override { return swapPerhapsInUse; }
  uint64_t getFreeBlockCount() const override { return freeBlocks; }
  uint64_t getUsedBlockCount() const override { return usedBlocks; }
  uint64_t getFreeReservedBlockCount() const override { return reservedBlocks; }

  Devices::ELogicalDeviceType type = Devices::ldtFixedDisk;
  std::vector<std::string> mountPoints;
  std::string volumeLabel;
  std::string volumeSerial;
  bool formatted = false;
  std::string fileSystemType;
  bool swapInUse = false;
  bool swapPerhapsInUse = false;
  // Identifiers of the disks holding the volume, as the device layer links them.
  std::vector<std::string> disks;
  uint64_t freeBlocks = 0;
  uint64_t usedBlocks = 0;
  uint64_t reservedBlocks = 0;
};

class FakePhysicalDevice : public FakeDevice<Devices::PhysicalDevice, Devices::dcPhysical> {
 public:
  using FakeDevice::FakeDevice;

  Devices::EPhysicalDeviceType getDeviceType() const override { return type; }
  const char* getHardwareVendor() const override { return vendor.c_str(); }
  const char* getHardwareModel() const override { return model.c_str(); }
  const char* getHardwareSerial() const override { return serial.c_str(); }
  const char* getHardwareRevision() const override { return revision.c_str(); }
  const char* getMediaSerial() const override { return mediaSerial.c_str(); }
  bool isDevicePresent() const override { return true; }
  bool isMediaPresent() const override { return mediaPresent; }
  Devices::EBusType getBusType() const override { return bus; }
  int getLogicalDeviceCount() const override { return static_cast<int>(partitions.size()); }
  const char* getLogicalDeviceIdentifier(int index) const override {
    return static_cast<unsigned>(index) < partitions.size() ? partitions[index].c_str() : nullptr;
  }
  int getPortNumber() const override { return 0; }
  uint16_t getUSBVID() const override { return 0; }
  uint16_t getUSBPID() const override { return 0; }

  Devices::EPhysicalDeviceType type = Devices::pdtFixedDisk;
  Devices::EBusType bus = Devices::btSATA;
  std::string vendor, model, serial, revision, mediaSerial;
  bool mediaPresent = true;
  // Identifiers of the partitions, as the device layer links them.
  std::vector<std::string> partitions;
};

// Owns the fixture devices and finds logical ones by identifier, as the
// view models ask their device's manager.
class FakeDeviceManager : public Devices::DeviceManager {
 public:
  FakePhysicalDevice* addPhysical(const DeviceFields& fields) {
    FPhysical.emplace_back(new FakePhysicalDevice(this, fields));
    return FPhysical.back().get();
  }
  FakeLogicalDevice* addLogical(const DeviceFields& fields) {
    FLogical.emplace_back(new FakeLogicalDevice(this, fields));
    return FLogical.back().get();
  }

  void setOption1(bool) override {}
  void setOption2(bool) override {}
  void setContext(uintptr_t) override {}
  int rescanDevices() override { return resOK; }
  int getPhysicalDeviceCount() const override { return static_cast<int>(FPhysical.size()); }
  Devices::PhysicalDevice* getPhysicalDevice(int index) const override {
    return static_cast<unsigned>(index) < FPhysical.size() ? FPhysical[index].get() : nullptr;
  }
  Devices::PhysicalDevice* findPhysicalDevice(const char* id) const override {
    for (auto& device : FPhysical) {
      if (id != nullptr && std::string(device->getIdentifier()) == id) return device.get();
    }
    return nullptr;
  }
  int getLogicalDeviceCount() const override { return static_cast<int>(FLogical.size()); }
  Devices::LogicalDevice* getLogicalDevice(int index) const override {
    return static_cast<unsigned>(index) < FLogical.size() ? FLogical[index].get() : nullptr;
  }
  Devices::LogicalDevice* findLogicalDevice(const char* id) const override {
    for (auto& device : FLogical) {
      if (id != nullptr && std::string(device->getIdentifier()) == id) return device.get();
    }
    return nullptr;
  }
  int getVirtualDeviceCount() const override { return 0; }
  Devices::VirtualDevice* getVirtualDevice(int) const override { return nullptr; }
  Devices::VirtualDevice* findVirtualDevice(const char*) const override { return nullptr; }
  EResultCode addVirtualDevice(const char*, uint64_t, uint64_t, uint32_t) override {
    return resNotSupported;
  }
  EResultCode removeVirtualDevice(const char*) override { return resNotFound; }
  void destroyBlockReader(Utils::BlockReader*) override {}
  void destroyBlockWriter(Devices::BlockWriter*) override {}

 private:
  std::vector<std::unique_ptr<FakePhysicalDevice>> FPhysical;
  std::vector<std::unique_ptr<FakeLogicalDevice>> FLogical;
};

template <typename Base, Devices::EDeviceClass Class>
Devices::DeviceManager* FakeDevice<Base, Class>::getDeviceManager() const {
  return FManager;
}

// Fixture devices over regular files with their view models, installed as
// the engine's device lookup for the life of the fixture.
class DeviceFixture : public DeviceLookup {
 public:
  DeviceFixture() { setDeviceLookup(this); }
  ~DeviceFixture() override { setDeviceLookup(nullptr); }

  // A file of blockCount blocks standing in for the device node.
  std::string makeNode(const std::string& name, uint64_t blockCount) {
    const std::string path = FFolder.path(name);
    writeWholeFile(path, std::string(blockCount * 512, '\0'));
    return path;
  }
  // A disk with partitions named <name>1, <name>2, …, each of partBlocks.
  FakePhysicalDevice* addDisk(const std::string& name, int partitionCount,
                              uint64_t partBlocks = 8) {
    FakePhysicalDevice* disk =
        FDevices.addPhysical({"id:" + name, makeNode(name, 8 + partitionCount * partBlocks), 512,
                              8 + partitionCount * partBlocks});
    for (int i = 1; i <= partitionCount; ++i) {
      addVolume(name + std::to_string(i), partBlocks);
      disk->partitions.push_back("id:" + name + std::to_string(i));
    }
    FViews.emplace_back(new QivPhysicalDevice(disk));
    return disk;
  }
  FakeLogicalDevice* addVolume(const std::string& name, uint64_t blocks = 8) {
    FakeLogicalDevice* volume =
        FDevices.addLogical({"id:" + name, makeNode(name, blocks), 512, blocks});
    FViews.emplace_back(new QivLogicalDevice(volume));
    return volume;
  }
  std::string path(const std::string& name) const { return FFolder.path(name); }
  // Makes the device disappear from the list the engine looks in.
  void unlist(const std::string& name) { FUnlisted.push_back("id:" + name); }
  // Lists it again.
  void relist(const std::string& name) {
    FUnlisted.erase(std::remove(FUnlisted.begin(), FUnlisted.end(), "id:" + name), FUnlisted.end());
  }

  // The icon path a test gives a device, by its identifier.
  std::map<std::string, std::string> icons;
  std::string getDeviceIconName(QivDevice* device) override {
    auto found = icons.find(device->getIdentifier());
    return found == icons.end() ? std::string() : found->second;
  }

  QivDevice* findDevice(const std::string& identifier) override {
    for (const std::string& gone : FUnlisted) {
      if (gone == identifier) return nullptr;
    }
    for (auto& view : FViews) {
      if (view->getIdentifier() == identifier && view->getDeviceClass() == Devices::dcPhysical) {
        return view.get();
      }
    }
    for (auto& view : FViews) {
      if (view->getIdentifier() == identifier) return view.get();
    }
    return nullptr;
  }

 private:
  TempFolder FFolder;
  FakeDeviceManager FDevices;
  std::vector<std::unique_ptr<QivDevice>> FViews;
  std::vector<std::string> FUnlisted;
};

// What happened, in order, across operations and threads.
class Journal {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(FLock);
    FLines.push_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

// An operation that does what its script says and writes each step into a
// journal as "<step> <device name>".
class ScriptedOperation : public Operation {
 public:
  ScriptedOperation(EOperationType type, const std::string& deviceName, Journal* journal)
      : Operation(type, "id:" + deviceName), FName(deviceName), FJournal(journal) {}
  ~ScriptedOperation() override { FJournal->add("destroyed " + FName); }

  EResultCode prepareResult = resOK;
  int tickCount = 1;         // ticks in all; the last one returns false
  bool tickForever = false;  // ticks until cancelled
  EResultCode failAtLastTick = resOK;
  std::function<void()> onPrepare;
  std::function<void(int)> onTick;
  std::function<void()> onFinalize;

  EResultCode prepare(QivDevice* device) override {
    FJournal->add("prepare " + FName + (device != nullptr ? "" : " without device"));
    if (onPrepare) onPrepare();
    return prepareResult;
  }
  bool tick(int descriptor) override {
    FJournal->add("tick " + FName + (descriptor == -1 ? " -1" : ""));
    if (onTick) onTick(descriptor);
    OperationStatus status = getStatus();
    status.elapsedUS = getElapsedUS();
    status.ioByteCount += 512;
    status.currentSector += 1;
    ++FTicks;
    if (tickForever) {
      setStatus(status);
      usleep(1000);
      return true;
    }
    const bool last = FTicks > tickCount - 1;
    if (last && failAtLastTick != resOK) status.result = failAtLastTick;
    status.progress = static_cast<float>(FTicks) / static_cast<float>(tickCount);
    setStatus(status);
    return !last;
  }
  void finalize() override {
    FJournal->add("finalize " + FName);
    if (onFinalize) onFinalize();
  }

 private:
  std::string FName;
  Journal* FJournal;
  int FTicks = 0;
};

// Records the notifications as "added ID", "started ID", "status ID",
// "finished ID", "removed ID" and "all"; refuses what it is told to.
class RecordingObserver : public OperationManagerEventHandler {
 public:
  explicit RecordingObserver(bool recordStatus = false) : FRecordStatus(recordStatus) {}

  void operationAdded(const std::string& id) override { events.push_back("added " + id); }
  void operationRemoved(const std::string& id) override { events.push_back("removed " + id); }
  void operationStatusChanged(const std::string& id) override {
    ++statusChanges;
    if (FRecordStatus) events.push_back("status " + id);
  }
  bool operationFinished(const std::string& id) override {
    events.push_back("finished " + id);
    return refuseFinish != id;
  }
  bool operationStarted(const std::string& id) override {
    events.push_back("started " + id);
    if (onStarted) onStarted(id);
    return refuseStart != id;
  }
  void allOperationsFinished() override { events.push_back("all"); }

  std::vector<std::string> events;
  int statusChanges = 0;
  std::string refuseStart;
  std::string refuseFinish;
  std::function<void(const std::string&)> onStarted;

 private:
  bool FRecordStatus;
};

// Polls as the application's timer would until the run is over. The bound
// only keeps a broken engine from hanging the suite.
inline void pollUntilIdle(OperationManager& manager) {
  for (int i = 0; i < 200000 && manager.isRunning(); ++i) {
    manager.poll();
    if (manager.isRunning()) usleep(200);
  }
  ASSERT_FALSE(manager.isRunning()) << "the run never ended";
}

// The least time an operation ran, as one who polls it sees it: from the
// first look that found it started to the last look that found it not yet
// ended. The time it states spans at least that, however slow the machine.
class RunWatch {
 public:
  explicit RunWatch(const Operation& operation) : FOperation(operation) {}

  void look() {
    const Clock::time_point before = Clock::now();
    const OperationStatus status = FOperation.getStatus();
    const Clock::time_point after = Clock::now();
    if (!status.started) return;
    if (!FSeen) {
      FSeen = true;
      FFirst = after;
      FLast = after;
    }
    if (status.state != Completed && status.state != Failed) FLast = std::max(FLast, before);
  }
  uint64_t seenUS() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(FLast - FFirst).count());
  }

 private:
  using Clock = std::chrono::steady_clock;
  const Operation& FOperation;
  bool FSeen = false;
  Clock::time_point FFirst;
  Clock::time_point FLast;
};

// Polls as pollUntilIdle does, looking at the operation after each poll and
// then calling between (what a test does while the run goes on); answers
// how long the operation surely ran, as RunWatch sees it.
inline uint64_t pollWatching(OperationManager& manager, const Operation& operation,
                             const std::function<void()>& between = {}) {
  RunWatch watch(operation);
  for (int i = 0; i < 200000 && manager.isRunning(); ++i) {
    manager.poll();
    watch.look();
    if (between) between();
    if (manager.isRunning()) usleep(200);
  }
  EXPECT_FALSE(manager.isRunning()) << "the run never ended";
  return watch.seenUS();
}

// An open descriptor on a stand-in node, closed with the object. A node it
// creates gets mode 0600: left out, the mode is undefined, and a user other
// than root may be unable to open the node again.
class Descriptor {
 public:
  Descriptor(const std::string& path, int flags)
      : FFd(open(path.c_str(), flags | O_CLOEXEC, 0600)) {
    EXPECT_NE(FFd, -1) << path << ": " << strerror(errno);
  }
  ~Descriptor() {
    if (FFd != -1) close(FFd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return FFd; }

 private:
  int FFd;
};

}  // namespace EngineTest
