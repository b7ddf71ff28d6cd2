/*
 * Tests a byte buffer kept as a list of chunks with a minimum size, 4096 in every case here.
 * ChunkedBufferProbe reads the chunk list to report each chunk's capacity. The cases cover the
 * chunk sizes chosen on append, a contiguous view that merges the chunks it spans, and a mixed run
 * of operations checked against a std::string after each step. contents reads one byte at a time,
 * so checking contents never alters the chunk layout.
 */
#include "ChunkedBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Utils {

struct ChunkedBufferProbe {
  static std::vector<uint64_t> capacities(const ChunkedBuffer& buffer) {
    std::vector<uint64_t> result;
    // Reports each chunk's capacity, FEnd minus FStorage, in list order, not the bytes in use.
    for (const ChunkedBuffer::Chunk* chunk : buffer.FChunks) {
      result.push_back(static_cast<uint64_t>(chunk->FEnd - chunk->FStorage));
    }
    return result;
  }
};

}  // namespace Utils

namespace {

using Capacities = std::vector<uint64_t>;

void append(Utils::ChunkedBuffer& buffer, const std::string& bytes) {
  // appendSpace hands back room for exactly that many bytes at the end, and the buffer's size
  // grows by that count.
  memcpy(buffer.appendSpace(bytes.size()), bytes.data(), bytes.size());
}

// Byte by byte: a single byte never needs chunks merged, so reading the
// contents leaves the chunk layout as it is.
std::string contents(Utils::ChunkedBuffer& buffer) {
  std::string result;
  for (uint64_t i = 0; i < buffer.getSize(); ++i) result += *buffer.byteAt(i);
  return result;
}

}  // namespace

TEST(ChunkedBuffer, ChunkCapacities) {
  struct Case {
    std::vector<uint64_t> appends;
    Capacities expected;
  };
  // An append that fits a chunk's spare room uses it: 4000 plus 96 fills one 4096 chunk, and 97
  // needs a second. An append larger than the minimum gets a chunk of exactly its size, so 100
  // then 5000 gives 4096 and 5000.
  const Case cases[] = {
      {{10000}, {10000}},   {{10000, 100}, {10000, 4096}}, {{100, 100}, {4096}},
      {{4000, 96}, {4096}}, {{4000, 97}, {4096, 4096}},    {{100, 5000}, {4096, 5000}},
  };
  for (const Case& c : cases) {
    Utils::ChunkedBuffer buffer(4096);
    uint64_t total = 0;
    for (uint64_t n : c.appends) {
      ASSERT_NE(buffer.appendSpace(n), nullptr);
      total += n;
    }
    EXPECT_EQ(buffer.getSize(), total);
    EXPECT_EQ(Utils::ChunkedBufferProbe::capacities(buffer), c.expected)
        << "appends starting with " << c.appends.front();
  }
}

// 4000 'a' fill most of a 4096 chunk. The 200 'b' do not fit the 96 spare, so they start a second
// 4096 chunk, and 5000 'c' make a 5000 chunk. A view from 3990 to 4010 spans the first two chunks,
// and they are merged into one. The third chunk, the size and the contents are left as they were.
TEST(ChunkedBuffer, ContiguousViewAcrossTheSeamMergesChunks) {
  Utils::ChunkedBuffer buffer(4096);
  append(buffer, std::string(4000, 'a'));
  append(buffer, std::string(200, 'b'));
  append(buffer, std::string(5000, 'c'));
  ASSERT_EQ(Utils::ChunkedBufferProbe::capacities(buffer).size(), 3u);
  EXPECT_EQ(contents(buffer),
            std::string(4000, 'a') + std::string(200, 'b') + std::string(5000, 'c'));
  ASSERT_EQ(Utils::ChunkedBufferProbe::capacities(buffer).size(), 3u);

  const char* view = buffer.getContiguous(3990, 20);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(view, 20), std::string(10, 'a') + std::string(10, 'b'));
  EXPECT_EQ(Utils::ChunkedBufferProbe::capacities(buffer).size(), 2u);
  EXPECT_EQ(buffer.getSize(), 9200u);
  EXPECT_EQ(contents(buffer),
            std::string(4000, 'a') + std::string(200, 'b') + std::string(5000, 'c'));

  // A zero-length view, a view ending one byte past the 9200 bytes, and a byte at offset 9200 all
  // give null.
  EXPECT_EQ(buffer.getContiguous(0, 0), nullptr);
  EXPECT_EQ(buffer.getContiguous(9000, 201), nullptr);
  EXPECT_EQ(buffer.byteAt(9200), nullptr);
  ASSERT_NE(buffer.byteAt(9199), nullptr);
  EXPECT_EQ(*buffer.byteAt(9199), 'c');
}

// Runs a mixed sequence of operations against a plain string.
TEST(ChunkedBuffer, KeepsBytesInOrderThroughAppendsConsumesAndTruncations) {
  enum Op { Append, Consume, Truncate, View };
  struct Step {
    Op op;
    uint64_t n;
  };
  const Step steps[] = {
      {Append, 3000},  {Append, 3000}, {Append, 5000},    {Consume, 3500}, {Truncate, 4000},
      {Append, 50},    {Append, 4000}, {Truncate, 9999},  {Consume, 2500}, {View, 3000},
      {Append, 10000}, {Consume, 1},   {Truncate, 12000}, {Append, 1},     {Consume, 100000},
      {Append, 1},     {Consume, 2},
  };
  Utils::ChunkedBuffer buffer(4096);
  std::string model;
  // Each appended byte takes the next char value, so a lost, doubled or moved byte shows as a
  // mismatch.
  char next = 0;
  for (const Step& step : steps) {
    switch (step.op) {
      case Append: {
        std::string bytes;
        for (uint64_t i = 0; i < step.n; ++i) bytes += static_cast<char>(next++);
        append(buffer, bytes);
        model += bytes;
        break;
      }
      case Consume:
        buffer.consume(step.n);
        // std::string::erase clamps the count, so consuming 100000 from 12001 bytes empties the
        // model, and the buffer must empty too.
        model.erase(0, step.n);
        break;
      case Truncate:
        buffer.truncate(step.n);
        // A truncation longer than the contents changes nothing. Truncating to 9999 leaves all
        // 8050 bytes.
        if (step.n < model.size()) model.resize(step.n);
        break;
      case View:
        ASSERT_NE(buffer.getContiguous(0, step.n), nullptr);
        break;
    }
    ASSERT_EQ(buffer.getSize(), model.size()) << "after step with " << step.n;
    ASSERT_EQ(contents(buffer), model) << "after step with " << step.n;
  }
  // The final consume asks for two bytes when one is held, and afterwards no chunk is kept at all.
  EXPECT_TRUE(Utils::ChunkedBufferProbe::capacities(buffer).empty());
}
