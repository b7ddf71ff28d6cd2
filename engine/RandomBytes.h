#pragma once

#include <cstddef>
#include <cstdint>

// Pseudo-random bytes for overwriting a device, fast enough to keep up with
// it: a xoshiro256** generator gives eight bytes a step. Its state is keyed
// by the C library generator, so one seed of that replays one stream. Only
// a wipe's contents come from it; nothing reads them back or relies on them
// being unpredictable.
class RandomBytes {
 public:
  // A fixed stream until the first reset; the C library generator is left
  // alone, so making one changes no other user's numbers.
  RandomBytes() { seed(0); }

  // Starts a new stream; draws three numbers with rand().
  void reset();
  // The next size bytes of the stream. Consecutive calls continue it, so
  // fills of whole multiples of 8 bytes cut one stream into pieces; the
  // unused rest of a step that a shorter fill ends in is dropped.
  void fill(uint8_t* buffer, size_t size);

 private:
  void seed(uint64_t key);

  uint64_t FState[4];
};
