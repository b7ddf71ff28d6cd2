#pragma once

// An operation over a device that refuses to read or to write some of its
// blocks, as a failing disk does: a transfer that touches one of them fails
// whole with the error given (EIO, as a disk's), whatever else it moves.
// Everything else goes to the device node as usual.

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace EngineTest {

template <typename Base>
class FailingTransfers : public Base {
 public:
  template <typename... Arguments>
  explicit FailingTransfers(Arguments&&... arguments) : Base(std::forward<Arguments>(arguments)...) {}

  // Reads, or writes, that touch the count blocks from first fail with the
  // error.
  void failReads(uint64_t first, uint64_t count, int error = EIO) { FReads = {first, count, error}; }
  void failWrites(uint64_t first, uint64_t count, int error = EIO) { FWrites = {first, count, error}; }

 protected:
  ssize_t readDevice(int fd, void* buffer, size_t bytes, uint64_t offset) override {
    if (touches(FReads, offset, bytes)) return refuse(FReads);
    return Base::readDevice(fd, buffer, bytes, offset);
  }
  ssize_t writeDevice(int fd, const void* buffer, size_t bytes, uint64_t offset) override {
    if (touches(FWrites, offset, bytes)) return refuse(FWrites);
    return Base::writeDevice(fd, buffer, bytes, offset);
  }

 private:
  struct Bad {
    uint64_t first = 0;
    uint64_t count = 0;
    int error = EIO;
  };

  bool touches(const Bad& bad, uint64_t offset, size_t bytes) const {
    const uint64_t blockSize = this->getBlockSize();
    if (bad.count == 0 || blockSize == 0 || bytes == 0) return false;
    const uint64_t first = offset / blockSize;
    const uint64_t end = (offset + bytes + blockSize - 1) / blockSize;
    return first < bad.first + bad.count && bad.first < end;
  }
  static ssize_t refuse(const Bad& bad) {
    errno = bad.error;
    return -1;
  }

  Bad FReads;
  Bad FWrites;
};

}  // namespace EngineTest
