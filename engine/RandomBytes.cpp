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

// One step of xoshiro256**: the output, and the state moved on.
inline uint64_t next(uint64_t (&state)[4]) {
  const uint64_t result = rotateLeft(state[1] * 5, 7) * 9;
  const uint64_t t = state[1] << 17;
  state[2] ^= state[0];
  state[3] ^= state[1];
  state[1] ^= state[2];
  state[0] ^= state[3];
  state[2] ^= t;
  state[3] = rotateLeft(state[3], 45);
  return result;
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

void RandomBytes::fill(uint8_t* buffer, size_t size) {
  // Stores through the byte pointer could alias the members; a local copy
  // of the state stays in registers, which doubles the rate.
  uint64_t state[4] = {FState[0], FState[1], FState[2], FState[3]};
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t value = next(state);
    std::memcpy(buffer + i, &value, 8);
  }
  if (i < size) {
    const uint64_t value = next(state);
    std::memcpy(buffer + i, &value, size - i);
  }
  std::memcpy(FState, state, sizeof(FState));
}
