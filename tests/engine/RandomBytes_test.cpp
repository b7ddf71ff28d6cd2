#include "RandomBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

// The stream a fresh generator keyed by srand(seed) gives.
std::string streamOf(unsigned seed, size_t size) {
  srand(seed);
  RandomBytes random;
  random.reset();
  std::string bytes(size, '\0');
  random.fill(reinterpret_cast<uint8_t*>(&bytes[0]), size);
  return bytes;
}

}  // namespace

TEST(RandomBytesTest, OneSeedReplaysOneStreamAndTwoSeedsGiveTwo) {
  const size_t size = 1 << 16;
  const unsigned seeds[] = {2, 3, 1700000000, 1700000001, 4294967295u};
  std::set<std::string> streams;
  for (unsigned seed : seeds) {
    SCOPED_TRACE(seed);
    const std::string stream = streamOf(seed, size);
    // A generator that has run before starts the seed's stream afresh.
    RandomBytes again;
    std::string replayed(size, '\0');
    again.fill(reinterpret_cast<uint8_t*>(&replayed[0]), 64);
    srand(seed);
    again.reset();
    again.fill(reinterpret_cast<uint8_t*>(&replayed[0]), size);
    EXPECT_TRUE(replayed == stream);
    streams.insert(stream);
  }
  EXPECT_EQ(streams.size(), std::size(seeds));
}

// A wipe fills its buffer chunk by chunk: the pieces are one stream, and a
// fill ending inside a step still writes every byte it was given.
TEST(RandomBytesTest, FillsContinueOneStream) {
  const std::string whole = streamOf(9, 4096 + 1024);
  const struct {
    size_t first, second;
  } cases[] = {{8, 8}, {4096, 1024}, {512, 4608}, {0, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.second));
    srand(9);
    RandomBytes random;
    random.reset();
    std::string pieces(c.first + c.second, '\0');
    random.fill(reinterpret_cast<uint8_t*>(&pieces[0]), c.first);
    random.fill(reinterpret_cast<uint8_t*>(&pieces[c.first]), c.second);
    EXPECT_TRUE(pieces == whole.substr(0, pieces.size()));
  }
  for (size_t size : {1u, 7u, 13u, 4095u}) {
    SCOPED_TRACE(size);
    // Marked bytes show any the fill skipped or ran past.
    std::string buffer(size + 8, '\x5A');
    srand(9);
    RandomBytes random;
    random.reset();
    random.fill(reinterpret_cast<uint8_t*>(&buffer[0]), size);
    EXPECT_TRUE(buffer.substr(0, size) == whole.substr(0, size));
    EXPECT_EQ(buffer.substr(size), std::string(8, '\x5A'));
  }
}

// Three wipe chunks' worth: no 512-byte block repeats within a chunk or
// across chunks, and every byte value turns up about equally often.
TEST(RandomBytesTest, NoRepeatedBlocksAndEvenByteValues) {
  const size_t block = 512, chunk = 1024 * block;
  const std::string stream = streamOf(5, 3 * chunk);
  std::set<std::string> blocks;
  for (size_t offset = 0; offset < stream.size(); offset += block) {
    blocks.insert(stream.substr(offset, block));
  }
  EXPECT_EQ(blocks.size(), stream.size() / block);
  size_t counts[256] = {};
  for (char byte : stream) ++counts[static_cast<uint8_t>(byte)];
  // 6144 expected per value, standard deviation about 78.
  for (int value = 0; value < 256; ++value) {
    EXPECT_GT(counts[value], 5500u) << value;
    EXPECT_LT(counts[value], 6800u) << value;
  }
}
