#include "Stream.h"

namespace Utils {

bool RandomAccessStream::hasMore() {
  return static_cast<uint64_t>(getPosition()) < static_cast<uint64_t>(getSize());
}

uint32_t RandomAccessStream::skip(uint32_t count) {
  const uint64_t start = static_cast<uint64_t>(getPosition());
  seek(static_cast<int64_t>(static_cast<uint64_t>(count)), soCurrent);
  return static_cast<uint32_t>(static_cast<uint64_t>(getPosition()) - start);
}

bool RandomAccessStream::canWrite() { return isWritable(); }

bool RandomAccessStream::setPosition(uint64_t offset) {
  // An offset past the signed range would come back from a failed seek as
  // -1, equal to itself, and pass for success.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return seek(static_cast<int64_t>(offset), soBegin) == static_cast<int64_t>(offset);
}

}  // namespace Utils
