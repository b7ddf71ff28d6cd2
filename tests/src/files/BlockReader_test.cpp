/*
 * Tests two block readers. HandleBlockReader reads from a raw descriptor and closes it when
 * destroyed. RandomAccessStreamBlockReader reads an open File through a window of byte offsets and
 * leaves the File open. Each test writes a file of pattern bytes into a TempFolder, wraps it in a
 * reader, and compares the readBlocks result codes and bytes with slices of that pattern. Both
 * readers share the rules checked in BlockReaders: a range past the block count is refused, and a
 * request too long in bytes gives resInvalidParameter.
 */
#include "BlockReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "File.h"
#include "../FileTestSupport.h"

namespace {

// Bytes that differ from their neighbours and from zero padding.
std::string pattern(size_t size) {
  std::string result(size, '\0');
  // Values run from 1 to 251, so no byte is zero and neighbours differ by 7 modulo 251; a slice at
  // the wrong offset, or zero padding, fails a compare.
  for (size_t i = 0; i < size; ++i) result[i] = static_cast<char>(1 + (i * 7) % 251);
  return result;
}

int openReadOnly(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot sit in a function that
  // returns a value; on failure the negative descriptor is still returned.
  EXPECT_GE(fd, 0);
  return fd;
}

}  // namespace

TEST(HandleBlockReader, ReadsWholeBlocksWithinTheCount) {
  TempFolder folder;
  // 51200 bytes are exactly 100 blocks of 512, the count given to the reader below.
  const std::string content = pattern(51200);
  writeWholeFile(folder.path("disk"), content);
  const int fd = openReadOnly(folder.path("disk"));
  Utils::HandleBlockReader reader(fd, 512, 100, 8);
  EXPECT_EQ(reader.getBlockCount(), 100u);
  EXPECT_EQ(reader.getBlockSize(), 512u);
  EXPECT_EQ(reader.getOptimalBlockCount(), 8u);

  std::vector<char> buffer(1024, 'x');
  ASSERT_EQ(reader.readBlocks(99, 1, buffer.data()), resOK);
  // Block 99 starts at 99 * 512 = 50688.
  EXPECT_EQ(std::string(buffer.data(), 512), content.substr(50688, 512));

  // The offset is moved to 7 so that a refused read that still seeked would show in the check
  // below.
  ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
  EXPECT_EQ(reader.readBlocks(99, 2, buffer.data()), resOutOfBounds);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);  // descriptor untouched
  // A zero-length range that starts at the block count is accepted.
  EXPECT_EQ(reader.readBlocks(100, 0, buffer.data()), resOK);
}

TEST(HandleBlockReader, ShortDeviceGivesIncompleteIO) {
  TempFolder folder;
  writeWholeFile(folder.path("disk"), pattern(1000));
  Utils::HandleBlockReader reader(openReadOnly(folder.path("disk")), 512, 4, 1);
  std::vector<char> buffer(512);
  EXPECT_EQ(reader.readBlocks(0, 1, buffer.data()), resOK);
  // The reader is told 4 blocks but the file holds 1000 bytes: block 1 covers 512..1023 and finds
  // only 488, and block 3 starts at 1536, past the end.
  EXPECT_EQ(reader.readBlocks(1, 1, buffer.data()), resIncompleteIO);
  EXPECT_EQ(reader.readBlocks(3, 1, buffer.data()), resIncompleteIO);
}

TEST(HandleBlockReader, FailedSystemCallsMapErrno) {
  // A descriptor that is not open fails the seek with EBADF.
  Utils::HandleBlockReader reader(-1, 512, 4, 1);
  std::vector<char> buffer(512);
  EXPECT_EQ(reader.readBlocks(0, 1, buffer.data()), resUnhandledOSError);
}

TEST(HandleBlockReader, DestructionClosesTheDescriptor) {
  TempFolder folder;
  writeWholeFile(folder.path("disk"), pattern(512));
  const int fd = openReadOnly(folder.path("disk"));
  delete new Utils::HandleBlockReader(fd, 512, 1, 1);
  // errno is cleared so that EBADF can only come from the fcntl on the closed descriptor.
  errno = 0;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// Requests whose byte length or block range does not fit must be refused
// before any I/O, not wrapped into a small request that succeeds.
TEST(BlockReaders, OversizedAndWrappingRequestsAreRefused) {
  TempFolder folder;
  writeWholeFile(folder.path("disk"), pattern(4096));
  // 2^40 blocks of 512 bytes is 2^49 bytes, far past the 4096-byte file, so bounds checks alone
  // decide each case.
  const uint64_t hugeCount = 1ull << 40;
  Utils::HandleBlockReader handleReader(openReadOnly(folder.path("disk")), 512, hugeCount, 1);
  Files::File file(folder.path("disk"));
  ASSERT_TRUE(file.open(false));
  // An end offset of hugeCount * 512 makes the window 2^40 blocks whatever the file's size.
  Utils::RandomAccessStreamBlockReader streamReader(&file, 512, 1, 0, hugeCount * 512);
  ASSERT_EQ(streamReader.getBlockCount(), hugeCount);

  const struct {
    uint64_t first;
    uint32_t count;
    EResultCode expected;
  } cases[] = {
      {0, 1u << 23, resInvalidParameter},       // exactly 4 GiB
      {0, UINT32_MAX, resInvalidParameter},
      {UINT64_MAX, 1, resOutOfBounds},          // first + count wraps to 0
      {UINT64_MAX - 1, 2, resOutOfBounds},
      {hugeCount - 1, 2, resOutOfBounds},
      {hugeCount + 1, 0, resOutOfBounds},
  };
  char buffer[512];
  // Both readers are called through the BlockReader base, and each case expects the same code from
  // either.
  for (Utils::BlockReader* reader : {static_cast<Utils::BlockReader*>(&handleReader),
                                     static_cast<Utils::BlockReader*>(&streamReader)}) {
    for (const auto& c : cases)
      EXPECT_EQ(reader->readBlocks(c.first, c.count, buffer), c.expected)
          << c.first << " " << c.count;
  }
}

TEST(RandomAccessStreamBlockReader, PadsTheLastBlockWithZeros) {
  TempFolder folder;
  const std::string content = pattern(1000);
  writeWholeFile(folder.path("image"), content);
  Files::File file(folder.path("image"));
  ASSERT_TRUE(file.open(false));
  Utils::RandomAccessStreamBlockReader reader(&file, 512, 16, 0, 0);
  // With end 0 the window runs to the file's end: 1000 bytes round up to 2 blocks, the last
  // holding 488 bytes and then 24 zeros.
  EXPECT_EQ(reader.getBlockCount(), 2u);
  EXPECT_EQ(reader.getBlockSize(), 512u);
  EXPECT_EQ(reader.getOptimalBlockCount(), 16u);

  // Filled with 'x' so that the 24 padding bytes count only if they are written as zeros.
  std::vector<char> buffer(1024, 'x');
  ASSERT_EQ(reader.readBlocks(1, 1, buffer.data()), resOK);
  EXPECT_EQ(std::string(buffer.data(), 512), content.substr(512) + std::string(24, '\0'));
  buffer.assign(1024, 'x');
  ASSERT_EQ(reader.readBlocks(0, 2, buffer.data()), resOK);
  EXPECT_EQ(std::string(buffer.data(), 1024), content + std::string(24, '\0'));
  EXPECT_EQ(reader.readBlocks(2, 1, buffer.data()), resOutOfBounds);
  EXPECT_EQ(reader.readBlocks(2, 0, buffer.data()), resOK);
}

TEST(RandomAccessStreamBlockReader, WindowStartsAtTheBeginOffset) {
  TempFolder folder;
  const std::string content = pattern(2048);
  writeWholeFile(folder.path("image"), content);
  Files::File file(folder.path("image"));
  ASSERT_TRUE(file.open(false));
  Utils::RandomAccessStreamBlockReader reader(&file, 512, 1, 512, 0);
  // Starting at byte 512 of 2048 leaves 1536 bytes, 3 blocks, with block 0 at file offset 512.
  EXPECT_EQ(reader.getBlockCount(), 3u);
  std::vector<char> buffer(1536);
  ASSERT_EQ(reader.readBlocks(0, 1, buffer.data()), resOK);
  EXPECT_EQ(std::string(buffer.data(), 512), content.substr(512, 512));
  ASSERT_EQ(reader.readBlocks(0, 3, buffer.data()), resOK);
  EXPECT_EQ(std::string(buffer.data(), 1536), content.substr(512));
}

TEST(RandomAccessStreamBlockReader, WindowPastTheFileEndReportsTheShortRead) {
  TempFolder folder;
  writeWholeFile(folder.path("image"), pattern(1000));
  Files::File file(folder.path("image"));
  ASSERT_TRUE(file.open(false));
  Utils::RandomAccessStreamBlockReader reader(&file, 512, 1, 0, 2048);
  EXPECT_EQ(reader.getBlockCount(), 4u);
  std::vector<char> buffer(512);
  // With an explicit end of 2048 there are 4 blocks. A read that passes the 1000 bytes of data,
  // partly (block 1) or wholly (block 2), gives resUnhandledOSError rather than zero padding.
  EXPECT_EQ(reader.readBlocks(1, 1, buffer.data()), resUnhandledOSError);
  EXPECT_EQ(reader.readBlocks(2, 1, buffer.data()), resUnhandledOSError);
}

TEST(RandomAccessStreamBlockReader, DegenerateWindowsAreEmpty) {
  TempFolder folder;
  writeWholeFile(folder.path("image"), pattern(2048));
  Files::File file(folder.path("image"));
  ASSERT_TRUE(file.open(false));
  const struct { uint32_t blockSize; uint64_t begin, end; } cases[] = {
      {0, 0, 0}, {0, 0, 1024}, {512, 1024, 512}, {512, 4096, 0}};
  for (const auto& c : cases) {
    Utils::RandomAccessStreamBlockReader reader(&file, c.blockSize, 1, c.begin, c.end);
    EXPECT_EQ(reader.getBlockCount(), 0u) << c.blockSize << " " << c.begin << " " << c.end;
    char buffer[512];
    EXPECT_EQ(reader.readBlocks(0, 0, buffer), resOK);
    EXPECT_EQ(reader.readBlocks(0, 1, buffer), resOutOfBounds);
  }
}

TEST(RandomAccessStreamBlockReader, LeavesTheStreamOpen) {
  TempFolder folder;
  writeWholeFile(folder.path("image"), pattern(1024));
  Files::File file(folder.path("image"));
  ASSERT_TRUE(file.open(false));
  // The reader holds the stream by pointer, and its destruction leaves it open with its size
  // unchanged.
  delete new Utils::RandomAccessStreamBlockReader(&file, 512, 1, 0, 0);
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(file.getSize(), 1024);
}
