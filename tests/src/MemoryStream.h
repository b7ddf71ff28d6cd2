#pragma once

// A stream over a byte string, for tests that read or write a format without
// touching the disk. A write limit makes writes come up short past that many
// bytes, as a full disk would.

#include "Stream.h"

#include <algorithm>
#include <cstring>
#include <string>

class MemoryStream : public Utils::RandomAccessStream {
 public:
  explicit MemoryStream(std::string bytes = std::string()) : FBytes(std::move(bytes)) {}

  const std::string& bytes() const { return FBytes; }
  void setWriteLimit(size_t limit) { FWriteLimit = limit; }

  uint32_t read(void* buffer, uint32_t size) override {
    const size_t count = std::min<size_t>(size, FPosition < FBytes.size() ? FBytes.size() - FPosition : 0);
    if (count) memcpy(buffer, FBytes.data() + FPosition, count);
    FPosition += count;
    return uint32_t(count);
  }

  uint32_t write(const void* buffer, uint32_t size) override {
    const size_t room = FPosition < FWriteLimit ? FWriteLimit - FPosition : 0;
    const size_t count = std::min<size_t>(size, room);
    if (FBytes.size() < FPosition + count) FBytes.resize(FPosition + count);
    if (count) memcpy(&FBytes[FPosition], buffer, count);
    FPosition += count;
    return uint32_t(count);
  }

  bool isWritable() override { return true; }
  int64_t getPosition() override { return int64_t(FPosition); }
  int64_t getSize() override { return int64_t(FBytes.size()); }
  int64_t seek(int64_t offset, Utils::ESeekOrigin origin) override {
    const int64_t base = origin == Utils::soBegin ? 0 : origin == Utils::soCurrent ? getPosition() : getSize();
    if (base + offset < 0) return -1;
    FPosition = size_t(base + offset);
    return getPosition();
  }
  bool truncate(uint64_t length) override {
    FBytes.resize(length);
    return true;
  }
  int getLastError() override { return 0; }

 private:
  std::string FBytes;
  size_t FPosition = 0;
  size_t FWriteLimit = std::string::npos;
};
