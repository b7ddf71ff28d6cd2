#include "RandomPermutation.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  for (const Case& c : cases) EXPECT_EQ(RandomPermutation::isPrime(c.k), c.prime) << c.k;
}

TEST(RandomPermutationTest, NextPrimeIsTheFirstPrimeFromItsArgument) {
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

// A primitive root is what keeps the cycle through every residue: checked
// against the multiplicative order counted step by step.
TEST(RandomPermutationTest, PrimitiveRootsAreThoseOfFullOrder) {
  for (uint64_t p : {5u, 7u, 11u, 13u, 31u, 101u, 257u, 1009u}) {
    for (uint64_t g = 1; g < p; ++g) {
      uint64_t order = 1;
      for (uint64_t x = g; x != 1; x = x * g % p) ++order;
      EXPECT_EQ(RandomPermutation::isPrimitiveRoot(g, p), order == p - 1) << g << " mod " << p;
    }
  }
  // p-1 = 2 * 500001 = 2 * 3 * 166667 for 1000003, whose primitive root 2 is.
  EXPECT_TRUE(RandomPermutation::isPrimitiveRoot(2, 1000003));
  EXPECT_FALSE(RandomPermutation::isPrimitiveRoot(4, 1000003));
}

std::vector<uint64_t> orderOf(RandomPermutation& permutation, uint64_t count) {
  std::vector<uint64_t> order(count);
  for (uint64_t& index : order) index = permutation.next();
  return order;
}

// Sizes where a stepping order degenerates (small, prime, powers of two),
// and those the benchmarks use: 1 GiB in 4 KiB and in 512 KiB transfers.
const uint64_t kSizes[] = {1,    2,     3,     4,      5,       7,       13,      64,      97,
                           1000, 1009,  2048,  4096,   65521,   65536,   262144,  1000003, 1 << 24};

// Whatever the generator draws, n calls after a reset visit every index of
// 0 .. n-1 exactly once, and the next calls repeat the same order.
TEST(RandomPermutationTest, EveryIndexOnceForAnySeed) {
  RandomPermutation permutation;
  for (uint64_t n : kSizes) {
    // Several seeds on the small sizes, one on the large ones.
    const unsigned seeds = n <= 4096 ? 8 : 1;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      srand(seed * 7919);
      permutation.reset(n);
      ASSERT_EQ(permutation.getLength(), n);
      const std::vector<uint64_t> order = orderOf(permutation, n);
      std::vector<bool> seen(n, false);
      uint64_t visited = 0;
      for (uint64_t index : order) {
        if (index < n && !seen[index]) ++visited;
        if (index < n) seen[index] = true;
      }
      ASSERT_EQ(visited, n) << "seed " << seed << " n " << n;
      const uint64_t repeated = n <= 4096 ? n : 1000;
      for (uint64_t i = 0; i < repeated; ++i) {
        ASSERT_EQ(permutation.next(), order[i]) << "seed " << seed << " n " << n << " call " << i;
      }
    }
  }
}

TEST(RandomPermutationTest, OneSeedReplaysOneOrderAndAnotherSeedAnother) {
  RandomPermutation permutation;
  for (uint64_t n : kSizes) {
    if (n < 64) continue;
    const uint64_t count = std::min<uint64_t>(n, 4096);
    srand(11);
    permutation.reset(n);
    const std::vector<uint64_t> order = orderOf(permutation, count);
    srand(11);
    permutation.reset(n);
    EXPECT_EQ(orderOf(permutation, count), order) << n;
    srand(12);
    permutation.reset(n);
    const std::vector<uint64_t> other = orderOf(permutation, count);
    uint64_t same = 0;
    for (uint64_t i = 0; i < count; ++i) same += other[i] == order[i];
    EXPECT_LT(same, count / 10) << n;
  }
}

// The steps between consecutive indices look like those of a shuffled list:
// typically a third of the range long (a fixed or small stride would make the
// run a sweep), and no one step recurs more than by chance.
void expectScattered(RandomPermutation& permutation, uint64_t n, uint64_t count) {
  const std::vector<uint64_t> order = orderOf(permutation, count);
  ASSERT_LT(*std::max_element(order.begin(), order.end()), n);
  std::vector<uint64_t> distances;
  std::vector<int64_t> strides;
  for (uint64_t i = 1; i < count; ++i) {
    distances.push_back(order[i] > order[i - 1] ? order[i] - order[i - 1] : order[i - 1] - order[i]);
    strides.push_back(static_cast<int64_t>(order[i] - order[i - 1]));
  }
  std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
  EXPECT_GT(distances[distances.size() / 2], n / 8) << n;
  std::sort(strides.begin(), strides.end());
  uint64_t mostCommon = 0;
  for (size_t i = 0, j; i < strides.size(); i = j) {
    for (j = i; j < strides.size() && strides[j] == strides[i]; ++j) {
    }
    mostCommon = std::max<uint64_t>(mostCommon, j - i);
  }
  EXPECT_LE(mostCommon, std::max<uint64_t>(3, count / 100)) << n;
}

TEST(RandomPermutationTest, ConsecutiveIndicesLieFarApart) {
  RandomPermutation permutation;
  for (uint64_t n : kSizes) {
    if (n < 1000) continue;
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(seed);
      srand(seed);
      permutation.reset(n);
      expectScattered(permutation, n, std::min<uint64_t>(n, 20000));
    }
  }
  // Ranges of whole disks: 16 TiB in 512-byte blocks, a prime above 2^40.
  for (uint64_t n : {1ull << 35, 1099511627791ull}) {
    srand(3);
    permutation.reset(n);
    expectScattered(permutation, n, 20000);
  }
}

}  // namespace
