#pragma once

#include <cstdint>

// Visits every index of 0 .. n-1 exactly once, in an order drawn from the C
// library generator. Successive multiples of a step modulo a prime above n
// run through every residue once per cycle; residues of n and above are
// skipped. A permutation of an empty range has no next index.
class RandomPermutation {
 public:
  RandomPermutation() { reset(1); }

  // Starts a new order over 0 .. n-1; draws three numbers with rand().
  void reset(uint64_t n);
  // The next index of the order; n calls after a reset return each index
  // once. Only called after a reset with n of at least 1.
  uint64_t next();

  uint64_t getLength() const { return FLength; }

  // The smallest k >= m that isPrime accepts.
  static uint64_t nextPrime(uint64_t m);
  // Trial division by 6k +/- 1; 1 counts as prime, 2 and 3 do not, which
  // is harmless since the moduli sought are always at least 5.
  static bool isPrime(uint64_t k);

 private:
  uint64_t FStep = 0;
  uint64_t FCurrent = 0;
  uint64_t FLength = 0;
  uint64_t FModulus = 0;
};
