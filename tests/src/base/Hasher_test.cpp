/*
 * Tests MD5Hasher against known digests, with each message fed in pieces of several sizes. Other
 * cases check that reading a digest leaves the message open for more data, and that doFinal runs
 * only when data has changed since the last digest. md5 feeds the pieces and returns the uppercase
 * hex text.
 */
#include "Hasher.h"

#include <gtest/gtest.h>

#include <string>

using Crypto::MD5Hasher;

namespace {

// The digest of a hasher that has taken no data, whether new or just reset.
const char* const kEmptyDigest = "D41D8CD98F00B204E9800998ECF8427E";

// Pieces are `chunk` bytes, and the last may be shorter. An empty message makes no update call at
// all.
std::string md5(const std::string& message, size_t chunk) {
  MD5Hasher hasher;
  for (size_t offset = 0; offset < message.size(); offset += chunk) {
    const std::string piece = message.substr(offset, chunk);
    hasher.update(piece.data(), static_cast<uint32_t>(piece.size()));
  }
  return hasher.getHexDigest();
}

}  // namespace

TEST(MD5Hasher, DigestsInAnyChunking) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      // RFC 1321 test suite
      {"", kEmptyDigest},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      // Lengths around the one-or-two padding blocks boundary.
      {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
      {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
      {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
      {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
      {std::string(1000, 'a'), "CABE45DCC9AE5B66BA86600CCA6B8BA8"},
  };
  for (const auto& c : cases) {
    // One piece takes every message whole, and single bytes are the opposite. 63 and 65 fall just
    // short of and just past MD5's 64-byte block, and 200 covers several blocks per piece.
    for (size_t chunk : {size_t(100000), size_t(1), size_t(63), size_t(65), size_t(200)}) {
      EXPECT_EQ(md5(c.message, chunk), c.digest) << c.message.size() << " bytes in pieces of " << chunk;
    }
  }
}

// A digest taken after "a" does not end the message: updating with "bc" afterwards gives the
// digest of "abc". getDigest returns the same 16 bytes as raw values, first 0x90 and last 0x72.
TEST(MD5Hasher, DigestDoesNotEndTheMessage) {
  MD5Hasher hasher;
  EXPECT_EQ(hasher.getDigestSize(), 16u);
  EXPECT_EQ(hasher.getHexDigest(), kEmptyDigest);

  hasher.update("a", 1);
  EXPECT_EQ(hasher.getHexDigest(), "0CC175B9C0F1B6A831C399E269772661");
  EXPECT_EQ(hasher.getHexDigest(), "0CC175B9C0F1B6A831C399E269772661");
  hasher.update("bc", 2);
  EXPECT_EQ(hasher.getHexDigest(), "900150983CD24FB0D6963F7D28E17F72");
  const uint8_t* digest = hasher.getDigest();
  EXPECT_EQ(digest[0], 0x90);
  EXPECT_EQ(digest[15], 0x72);

  hasher.reset();
  EXPECT_EQ(hasher.getHexDigest(), kEmptyDigest);
}

TEST(MD5Hasher, DigestIsComputedOnlyWhenDataCameIn) {
  // Counts the finalisations a subclass sees.
  class CountingHasher : public MD5Hasher {
   public:
    int finals = 0;

   protected:
    // Three reads with no update in between finalise once, and an update makes the next read
    // finalise again. A reset counts as a change even with no data after it.
    void doFinal(uint8_t* digest) override {
      ++finals;
      MD5Hasher::doFinal(digest);
    }
  } hasher;
  hasher.getHexDigest();
  hasher.getHexDigest();
  hasher.getDigest();
  EXPECT_EQ(hasher.finals, 1);
  hasher.update("x", 1);
  hasher.getDigest();
  EXPECT_EQ(hasher.finals, 2);
  hasher.reset();
  hasher.getHexDigest();
  EXPECT_EQ(hasher.finals, 3);
}
