#include "RandomBytes.h"

#include <cstdlib>
#include <cstring>

namespace {

uint64_t rotateLeft(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// Spreads one key over the generator's state; consecutive outputs are never
// all zero, the one state the generator cannot leave.
uint64_t splitMix(uint64_t& x) {
  x += 0x9E3779B97F4A7C15ull;
  uint64_t z = x;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void RandomBytes::reset() {
  // rand() gives 31 bits a call.
  uint64_t key = 0;
  for (int i = 0; i < 3; ++i) key = (key << 31) ^ static_cast<uint64_t>(rand());
  seed(key);
}

void RandomBytes::seed(uint64_t key) {
  for (uint64_t& word : FState) word = splitMix(key);
}

uint64_t RandomBytes::next() {
  const uint64_t result = rotateLeft(FState[1] * 5, 7) * 9;
  const uint64_t t = FState[1] << 17;
  FState[2] ^= FState[0];
  FState[3] ^= FState[1];
  FState[1] ^= FState[2];
  FState[0] ^= FState[3];
  FState[2] ^= t;
  FState[3] = rotateLeft(FState[3], 45);
  return result;
}

void RandomBytes::fill(uint8_t* buffer, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t value = next();
    std::memcpy(buffer + i, &value, 8);
  }
  if (i < size) {
    const uint64_t value = next();
    std::memcpy(buffer + i, &value, size - i);
  }
}
