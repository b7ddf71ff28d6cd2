#pragma once

#include <cstdint>
#include <deque>

namespace Utils {

// A byte queue that grows at the back and is consumed at the front. Appends
// go into the last chunk or a new one and are never copied on arrival;
// chunks are merged only when a caller needs a contiguous view.
class ChunkedBuffer {
 public:
  struct Chunk {
    char* FStorage;
    char* FEnd;
    char* FRead;
    char* FWrite;
  };

  explicit ChunkedBuffer(uint64_t chunkSize);
  ~ChunkedBuffer();
  ChunkedBuffer(const ChunkedBuffer&) = delete;
  ChunkedBuffer& operator=(const ChunkedBuffer&) = delete;

  uint64_t getSize() const { return FSize; }
  // Room for n more bytes at the back, contiguous.
  char* appendSpace(uint64_t n);
  // Keeps the first newSize bytes.
  void truncate(uint64_t newSize);
  // Null when length is 0 or the range reaches past the end.
  char* getContiguous(uint64_t offset, uint64_t length);
  char* byteAt(uint64_t index) { return getContiguous(index, 1); }
  void consume(uint64_t n);
  void clear();

 private:
  friend struct ChunkedBufferProbe;

  uint64_t FSize = 0;
  uint64_t FChunkSize;
  std::deque<Chunk*> FChunks;
};

}  // namespace Utils
