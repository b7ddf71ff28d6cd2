#pragma once

// A small ext4 file system of a test's own: a 16 MiB file in a folder of the
// test's, a loop device over it and the file system mounted at <folder>/mnt
// (nosuid, nodev), unmounted and detached when the object goes. Needs root,
// loop devices and mkfs.ext4.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../../src/LoopTestSupport.h"

namespace RepairTest {

class LoopExt4 {
 public:
  // mkfsOptions go to mkfs.ext4 before the device ("-m", "25" keeps a
  // quarter for root).
  LoopExt4(const std::string& folder, const std::vector<std::string>& mkfsOptions = {})
      : FBacking(folder + "/ext4"), FMounted(folder + "/mnt") {
    writeWholeFile(FBacking, "");
    if (truncate(FBacking.c_str(), 16 << 20) != 0) return;
    FLoop.reset(new LoopTest::LoopOver(FBacking));
    if (!FLoop->isSetUp()) return;
    std::vector<std::string> mkfs = {"/sbin/mkfs.ext4", "-q", "-F"};
    mkfs.insert(mkfs.end(), mkfsOptions.begin(), mkfsOptions.end());
    mkfs.insert(mkfs.end(), {"-E", "lazy_itable_init=0,lazy_journal_init=0", FLoop->name});
    if (!runProgram(mkfs) || mkdir(FMounted.c_str(), 0755) != 0) return;
    FIsMounted = mount(FLoop->name.c_str(), FMounted.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0;
  }
  LoopExt4(const LoopExt4&) = delete;
  LoopExt4& operator=(const LoopExt4&) = delete;

  bool isMounted() const { return FIsMounted; }
  // Where it is mounted.
  const std::string& path() const { return FMounted; }

 private:
  std::string FBacking;
  std::string FMounted;
  std::unique_ptr<LoopTest::LoopOver> FLoop;
  bool FIsMounted = false;
};

}  // namespace RepairTest
