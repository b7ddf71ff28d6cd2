/*
 * Checks RandomPermutation's prime helpers against fixed expected values, then checks that, for
 * several rand() seeds and sizes, each run of n calls to next() after reset(n) is a permutation of
 * 0 .. n-1 and that the following n calls repeat it.
 */
#include "RandomPermutation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(RandomPermutationTest, IsPrimeAcceptsWhatTheTrialDivisionAccepts) {
  struct Case {
    uint64_t k;
    bool prime;
  };
  // 1 passes and 2 and 3 fail by construction; from 5 on the answer is exact.
  const Case cases[] = {{1, true},        {2, false},         {3, false},         {4, false},
                        {5, true},        {7, true},          {25, false},        {49, false},
                        {121, false},     {143, false},       {169, false},       {1000003, true},
                        {1000001, false}, {4294967311, true}, {4294967297, false}};
  // The streamed k names the failing case, since several share one EXPECT line.
  for (const Case& c : cases) EXPECT_EQ(RandomPermutation::isPrime(c.k), c.prime) << c.k;
}

TEST(RandomPermutationTest, NextPrimeIsTheFirstPrimeFromItsArgument) {
  // Each pair is {argument, expected result}: nextPrime(2) is 5 because isPrime rejects 2, 3 and
  // 4; nextPrime(8) is 11 because 9 and 10 fail. The last pair starts at 2^32, above the 32-bit
  // range.
  const uint64_t cases[][2] = {{2, 5},
                               {5, 5},
                               {6, 7},
                               {8, 11},
                               {14, 17},
                               {1000000, 1000003},
                               {1000004, 1000033},
                               {4294967296, 4294967311}};
  for (const auto& c : cases) EXPECT_EQ(RandomPermutation::nextPrime(c[0]), c[1]) << c[0];
}

// Whatever the generator draws, n calls after a reset visit every index of
// 0 .. n-1 exactly once, and the next n calls repeat the same order.
TEST(RandomPermutationTest, EveryIndexOnceForAnySeed) {
  // One object serves every seed and size, so reset must drop all state left by the previous run.
  RandomPermutation permutation;
  for (unsigned seed : {1u, 2u, 77u, 123456u}) {
    srand(seed);
    // The sizes mix 1, primes (7, 13, 97, 1009) and composites (64, 1000, 4096).
    for (uint64_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 13u, 64u, 97u, 1000u, 1009u, 4096u}) {
      permutation.reset(n);
      std::vector<int> seen(n, 0);
      std::vector<uint64_t> order;
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t index = permutation.next();
        // ASSERT rather than EXPECT, so an out-of-range index stops the case before it indexes
        // seen.
        ASSERT_LT(index, n) << "seed " << seed << " n " << n;
        ++seen[index];
        order.push_back(index);
      }
      for (uint64_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "seed " << seed << " n " << n;
      for (uint64_t i = 0; i < n; ++i) EXPECT_EQ(permutation.next(), order[i]);
    }
  }
}

}  // namespace
