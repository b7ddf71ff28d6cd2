#pragma once

#include <cstdint>

// Visits every index of 0 .. n-1 exactly once, in a scattered order keyed by
// the C library generator, so one seed replays one order. The order is a
// multiplicative cycle modulo a prime p above n: the step is a primitive root
// of p, so current, current * step, current * step^2, ... (mod p) run through
// every residue 1 .. p-1 once per p-1 steps; residue r stands for index r-1,
// and those of n and above are skipped. Consecutive indices lie far apart
// in no fixed pattern, as they would in a shuffled list, while the state
// stays four numbers. A permutation of an empty range has no next index.
class RandomPermutation {
 public:
  RandomPermutation() { reset(1); }

  // Starts a new order over 0 .. n-1; draws three numbers with rand().
  void reset(uint64_t n);
  // The next index of the order; n calls after a reset return each index
  // once, and the next n calls repeat them. Only called after a reset with n
  // of at least 1.
  uint64_t next();

  uint64_t getLength() const { return FLength; }

  // The smallest k >= m that isPrime accepts.
  static uint64_t nextPrime(uint64_t m);
  // Trial division by 6k +/- 1; 1 counts as prime, 2 and 3 do not, which
  // is harmless since the moduli sought are always at least 5.
  static bool isPrime(uint64_t k);
  // Whether g generates every residue 1 .. p-1 by its powers modulo the
  // prime p >= 5.
  static bool isPrimitiveRoot(uint64_t g, uint64_t p);

 private:
  uint64_t FStep = 0;
  uint64_t FCurrent = 0;
  uint64_t FLength = 0;
  uint64_t FModulus = 0;
};
