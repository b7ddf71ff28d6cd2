/*
 * Keeps a byte queue as a deque of heap chunks, each with read and write pointers inside its own
 * storage, with FSize as the total of their data. appendSpace hands out room at the back, growing
 * the last chunk or adding a new one. consume frees whole chunks or advances the read pointer at
 * the front, truncate drops bytes from the back, and getContiguous merges following chunks into
 * one when a range spans them. A pointer handed out stays valid only until a later call
 * reallocates or releases its chunk.
 */
#include "ChunkedBuffer.h"

#include <algorithm>
#include <cstring>

namespace Utils {

namespace {

using Chunk = ChunkedBuffer::Chunk;

uint64_t dataSize(const Chunk* chunk) {
  return static_cast<uint64_t>(chunk->FWrite - chunk->FRead);
}

uint64_t capacity(const Chunk* chunk) {
  return static_cast<uint64_t>(chunk->FEnd - chunk->FStorage);
}

Chunk* allocate(uint64_t capacity) {
  Chunk* chunk = new Chunk;
  chunk->FStorage = new char[capacity];
  chunk->FEnd = chunk->FStorage + capacity;
  chunk->FRead = chunk->FStorage;
  chunk->FWrite = chunk->FStorage;
  return chunk;
}

void release(Chunk* chunk) {
  delete[] chunk->FStorage;
  delete chunk;
}

// Never shrinks; on growth the unread bytes move to the start of the new storage, so offsets
// counted from FRead stay the same.
void reallocate(Chunk* chunk, uint64_t newCapacity) {
  if (capacity(chunk) >= newCapacity) return;
  const uint64_t size = dataSize(chunk);
  char* storage = new char[newCapacity];
  if (size > 0) memcpy(storage, chunk->FRead, size);
  delete[] chunk->FStorage;
  chunk->FStorage = storage;
  chunk->FEnd = storage + newCapacity;
  chunk->FRead = storage;
  chunk->FWrite = storage + size;
}

void grow(Chunk* chunk, uint64_t n) {
  uint64_t newCapacity = capacity(chunk);
  if (newCapacity >= n) return;
  // Capacity grows fourfold from a floor of 4096 until n fits: a capacity of 4096 asked for 20000
  // becomes 65536.
  newCapacity = newCapacity == 0 ? 4096 : newCapacity * 4;
  while (newCapacity < n) newCapacity *= 4;
  reallocate(chunk, newCapacity);
}

void compact(Chunk* chunk) {
  const uint64_t size = dataSize(chunk);
  if (size > 0) memmove(chunk->FStorage, chunk->FRead, size);
  chunk->FRead = chunk->FStorage;
  chunk->FWrite = chunk->FStorage + size;
}

char* reserveAppend(Chunk* chunk, uint64_t n) {
  // If the tail lacks room but the free space before FRead plus the tail can hold n, the data
  // slides to the front instead of being reallocated.
  if (static_cast<uint64_t>(chunk->FEnd - chunk->FWrite) < n) {
    if (capacity(chunk) - dataSize(chunk) < n) {
      grow(chunk, dataSize(chunk) + n);
    } else {
      compact(chunk);
    }
  }
  char* place = chunk->FWrite;
  chunk->FWrite += n;
  return place;
}

void consumeChunk(Chunk* chunk, uint64_t n) {
  chunk->FRead += n;
  // An emptied chunk rewinds to the start of its storage, so later appends can use its whole
  // capacity.
  if (chunk->FRead == chunk->FWrite) chunk->FRead = chunk->FWrite = chunk->FStorage;
}

}  // namespace

ChunkedBuffer::ChunkedBuffer(uint64_t chunkSize) : FChunkSize(chunkSize) {}

ChunkedBuffer::~ChunkedBuffer() { clear(); }

char* ChunkedBuffer::appendSpace(uint64_t n) {
  FSize += n;
  if (FChunks.empty()) {
    // A new chunk takes the larger of FChunkSize and n, so an oversized append gets a chunk of its
    // own size: with FChunkSize 4096, an append of 10000 gets 10000 bytes.
    FChunks.push_back(allocate(std::max(FChunkSize, n)));
    return reserveAppend(FChunks.back(), n);
  }
  Chunk* last = FChunks.back();
  if (dataSize(last) + n > capacity(last)) {
    // With FChunkSize 4096 and 4000 bytes in the last chunk, an append of 200 exceeds 4096 and
    // opens a new chunk.
    if (dataSize(last) + n > FChunkSize) {
      FChunks.push_back(allocate(std::max(FChunkSize, n)));
      return reserveAppend(FChunks.back(), n);
    }
    reallocate(last, FChunkSize);
  }
  return reserveAppend(last, n);
}

void ChunkedBuffer::truncate(uint64_t newSize) {
  if (newSize >= FSize) return;
  uint64_t remainder = newSize;
  size_t index = 0;
  // Skips whole non-empty chunks that fit inside newSize. Chunks of 100 and 100 cut to 150 keep
  // all of the first and 50 bytes of the second; cut to 100, the second chunk stays but is empty.
  while (index < FChunks.size() && remainder >= dataSize(FChunks[index]) &&
         dataSize(FChunks[index]) > 0) {
    remainder -= dataSize(FChunks[index]);
    ++index;
  }
  if (index < FChunks.size()) {
    Chunk* kept = FChunks[index];
    kept->FWrite = kept->FRead + remainder;
    ++index;
  }
  while (FChunks.size() > index) {
    release(FChunks.back());
    FChunks.pop_back();
  }
  FSize = newSize;
}

char* ChunkedBuffer::getContiguous(uint64_t offset, uint64_t length) {
  if (length == 0 || offset + length > FSize) return nullptr;
  size_t index = 0;
  while (offset >= dataSize(FChunks[index])) {
    offset -= dataSize(FChunks[index]);
    ++index;
  }
  Chunk* chunk = FChunks[index];
  const uint64_t needed = offset + length;
  // reallocate keeps the bytes in order, so offset still counts from FRead after capacity is
  // raised to four times the needed span.
  if (capacity(chunk) < needed) reallocate(chunk, needed * 4);
  // Following chunks are moved in whole and freed until this chunk holds the range; the range
  // check above guarantees that enough of them exist.
  while (dataSize(chunk) < needed) {
    Chunk* next = FChunks[index + 1];
    const uint64_t size = dataSize(next);
    if (size > 0) memcpy(reserveAppend(chunk, size), next->FRead, size);
    release(next);
    FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  }
  return chunk->FRead + offset;
}

void ChunkedBuffer::consume(uint64_t n) {
  if (n >= FSize) {
    clear();
    return;
  }
  // n < FSize was checked above, so the loop stops while a chunk with data is still at the front.
  while (n >= dataSize(FChunks.front())) {
    const uint64_t size = dataSize(FChunks.front());
    n -= size;
    FSize -= size;
    release(FChunks.front());
    FChunks.pop_front();
  }
  consumeChunk(FChunks.front(), n);
  FSize -= n;
}

void ChunkedBuffer::clear() {
  for (Chunk* chunk : FChunks) release(chunk);
  FChunks.clear();
  FSize = 0;
}

}  // namespace Utils
