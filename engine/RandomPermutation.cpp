#include "RandomPermutation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// a * b mod m, for a and b below m.
uint64_t mulMod(uint64_t a, uint64_t b, uint64_t m) {
  // The common case, ranges up to 16 TiB of 4 KiB transfers, fits 64 bits.
  if (m <= (1ull << 32)) return a * b % m;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

uint64_t powMod(uint64_t base, uint64_t exponent, uint64_t m) {
  uint64_t result = 1;
  base %= m;
  for (; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = mulMod(result, base, m);
    base = mulMod(base, base, m);
  }
  return result;
}

// Spreads the bits of the drawn key, so that nearby keys give unrelated
// multipliers and starting points.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

void RandomPermutation::reset(uint64_t n) {
  FLength = n;
  const uint64_t a = static_cast<uint64_t>(rand());
  const uint64_t b = static_cast<uint64_t>(rand());
  const uint64_t c = static_cast<uint64_t>(rand());
  const uint64_t key = mix((a << 42) ^ (b << 21) ^ c);
  // At least 5, so that the ranges below are never empty, even for n = 0.
  FModulus = nextPrime(std::max<uint64_t>(n + 1, 2));
  // Primitive roots make up a good share of 2 .. p-2 (p-1 is never one for
  // p >= 5), so the search from a random candidate ends after a few tries.
  const uint64_t candidates = FModulus - 3;
  uint64_t g = key % candidates;
  while (!isPrimitiveRoot(g + 2, FModulus)) g = (g + 1) % candidates;
  FStep = g + 2;
  FCurrent = mix(key) % (FModulus - 1) + 1;
}

uint64_t RandomPermutation::next() {
  uint64_t x = FCurrent;
  do {
    x = mulMod(x, FStep, FModulus);
  } while (x > FLength);
  FCurrent = x;
  return x - 1;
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

bool RandomPermutation::isPrimitiveRoot(uint64_t g, uint64_t p) {
  if (g % p == 0) return false;
  // g generates the whole group of order p-1 exactly when no power
  // g^((p-1)/q), for q a prime factor of p-1, is already 1.
  uint64_t rest = p - 1;
  for (uint64_t q = 2; q <= rest / q; q += q == 2 ? 1 : 2) {
    if (rest % q != 0) continue;
    if (powMod(g, (p - 1) / q, p) == 1) return false;
    while (rest % q == 0) rest /= q;
  }
  return rest == 1 || powMod(g, (p - 1) / rest, p) != 1;
}
