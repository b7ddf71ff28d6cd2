/*
 * Orders indices by adding a fixed step modulo a prime above n and skipping results of n or more.
 */
#include "RandomPermutation.h"

#include <cmath>
#include <cstdlib>

void RandomPermutation::reset(uint64_t n) {
  FLength = n;
  FCurrent = 0;
  const uint64_t a = static_cast<uint64_t>(rand() % 13 + 1);
  const uint64_t b = static_cast<uint64_t>(rand() % 7 + 1);
  const uint64_t c = static_cast<uint64_t>(rand() % 5 + 1);
  FStep = (a * n * n + b * n + c) & 0xFFFFFFFFu;
  FModulus = nextPrime(n + 1);
  // A step that is not a multiple of the prime visits every residue once per cycle.
  if (FStep % FModulus == 0) FStep += 1;
}

uint64_t RandomPermutation::next() {
  uint64_t x = FCurrent;
  do {
    x = (x + FStep) % FModulus;
  } while (x >= FLength);
  FCurrent = x;
  return x;
}

uint64_t RandomPermutation::nextPrime(uint64_t m) {
  uint64_t k = m;
  while (!isPrime(k)) ++k;
  return k;
}

bool RandomPermutation::isPrime(uint64_t k) {
  if (k % 2 == 0 || k % 3 == 0) return false;
  const uint64_t limit = static_cast<uint64_t>(std::sqrt(static_cast<long double>(k)) + 1);
  for (uint64_t d = 5; d < limit; d += 6) {
    if (k % d == 0 || k % (d + 2) == 0) return false;
  }
  return true;
}
