#pragma once

#include <cstdint>

namespace Utils {

// Where a seek offset counts from.
enum ESeekOrigin : int32_t { soBegin = 0, soCurrent = 1, soEnd = 2 };

// A source of bytes read front to back.
class SequentialInStream {
 public:
  virtual ~SequentialInStream() = default;
  virtual bool hasMore() = 0;
  // Returns the number of bytes read.
  virtual uint32_t read(void* buffer, uint32_t size) = 0;
  // Returns the distance moved.
  virtual uint32_t skip(uint32_t count) = 0;
};

// A sink of bytes written front to back.
class SequentialOutStream {
 public:
  virtual ~SequentialOutStream() = default;
  // Returns the number of bytes written.
  virtual uint32_t write(const void* buffer, uint32_t size) = 0;
  virtual bool canWrite() = 0;
};

// Both directions; hand it to code that wants either one.
class SequentialDuplexStream : public SequentialInStream, public SequentialOutStream {};

// A stream with a position, a size and an errno-style last error. The
// operations that follow from the others are implemented here on top of the
// virtual ones, so they hold for any implementation.
class RandomAccessStream : public SequentialDuplexStream {
 public:
  ~RandomAccessStream() override = default;
  // The position is below the size, both compared unsigned: a failed
  // position (-1) gives false, a failed size with a valid position true.
  bool hasMore() override;
  uint32_t read(void* buffer, uint32_t size) override = 0;
  // Moves count bytes on and returns how far the position really moved.
  uint32_t skip(uint32_t count) override;
  virtual bool isWritable() = 0;
  bool canWrite() override;
  // -1 on failure.
  virtual int64_t getPosition() = 0;
  // -1 on failure.
  virtual int64_t getSize() = 0;
  // The new position, or -1 on failure.
  virtual int64_t seek(int64_t offset, ESeekOrigin origin) = 0;
  uint32_t write(const void* buffer, uint32_t size) override = 0;
  virtual bool truncate(uint64_t length) = 0;
  // 0 after success, 22 for a call the object's state forbids, errno otherwise.
  virtual int getLastError() = 0;

  bool setPosition(uint64_t offset);
};

}  // namespace Utils
