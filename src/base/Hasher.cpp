/*
 * Computes message digests. Hasher stores the finished digest and its upper-case hex text, while
 * MD5Hasher supplies the algorithm through doReset, doUpdate and doFinal. update clears the
 * finalized flag, and getDigest and getHexDigest call finalize only while that flag is clear, so
 * the digest is recomputed once after each run of updates. MD5Hasher buffers input into 64-byte
 * blocks in its Context and finishes on a copy, so the message can go on after a digest is taken.
 */
#include "Hasher.h"

#include <cstring>

#include "StringUtils.h"

namespace Crypto {

Hasher::Hasher(int bits, const char* name) : FBits(bits), FName(name) {}

Hasher::~Hasher() = default;

void Hasher::update(const void* data, uint32_t length) {
  FFinalized = false;
  doUpdate(data, length);
}

void Hasher::reset() {
  FFinalized = false;
  FHexDigest.clear();
  FDigest.clear();
  doReset();
}

void Hasher::finalize() {
  FDigest.assign(getDigestSize(), 0);
  doFinal(FDigest.data());
  FHexDigest = Utils::hexEncode(FDigest.data(), getDigestSize(), true);
  FFinalized = true;
}

std::string Hasher::getHexDigest() {
  if (!FFinalized) finalize();
  return FHexDigest;
}

const uint8_t* Hasher::getDigest() {
  if (!FFinalized) finalize();
  return FDigest.data();
}

// Rounds the bit count up to whole bytes: 128 bits give 16.
uint32_t Hasher::getDigestSize() const { return static_cast<uint32_t>(FBits + 7) / 8; }

namespace {

// Additive constants of the 64 steps.
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

void encodeLittleEndian(uint8_t* out, const uint32_t* words, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
}

}  // namespace

// doReset is called here directly, because the base constructor cannot reach the derived override.
MD5Hasher::MD5Hasher() : Hasher(128, "MD5") { doReset(); }

MD5Hasher::~MD5Hasher() = default;

void MD5Hasher::doReset() {
  FContext.state[0] = 0x67452301;
  FContext.state[1] = 0xefcdab89;
  FContext.state[2] = 0x98badcfe;
  FContext.state[3] = 0x10325476;
  FContext.count[0] = 0;
  FContext.count[1] = 0;
  std::memset(FContext.buffer, 0, sizeof FContext.buffer);
}

void MD5Hasher::doUpdate(const void* data, uint32_t length) {
  feed(FContext, static_cast<const uint8_t*>(data), length);
}

void MD5Hasher::doFinal(uint8_t* digest) {
  // Finish a copy, so that the running message can go on.
  Context context = FContext;
  uint8_t bits[8];
  encodeLittleEndian(bits, context.count, 2);
  const uint32_t used = (context.count[0] >> 3) & 0x3F;
  // Padding brings the length to 56 modulo 64, leaving room for the 8-byte length, and always adds
  // at least one byte: 55 bytes in the block take 1, 56 take 64 and 60 take 60.
  const uint32_t padding = used < 56 ? 56 - used : 120 - used;
  uint8_t pad[64] = {0x80};
  feed(context, pad, padding);
  feed(context, bits, 8);
  encodeLittleEndian(digest, context.state, 4);
}

void MD5Hasher::feed(Context& context, const uint8_t* data, uint32_t length) {
  const uint32_t used = (context.count[0] >> 3) & 0x3F;
  // The length is counted in bits across two words: the low word gets length shifted left by 3,
  // with a carry into the high word, and the three bits shifted out are added through length >>
  // 29.
  const uint32_t lowBits = length << 3;
  context.count[0] += lowBits;
  if (context.count[0] < lowBits) ++context.count[1];
  context.count[1] += length >> 29;

  const uint32_t room = 64 - used;
  uint32_t i = 0;
  // When the input fills the partial block, that block is completed and hashed, whole 64-byte
  // blocks are then hashed straight from data, and only the tail is buffered.
  if (length >= room) {
    std::memcpy(context.buffer + used, data, room);
    transform(context.state, context.buffer);
    for (i = room; length - i >= 64; i += 64) transform(context.state, data + i);
    std::memcpy(context.buffer, data + i, length - i);
  } else {
    std::memcpy(context.buffer + used, data, length);
  }
}

void MD5Hasher::transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    words[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    uint32_t f;
    int word;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        word = step;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // Each round reads the 16 words in its own order: step 17 uses word (5*17+1) % 16 = 6.
        word = (5 * step + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        word = (3 * step + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        word = (7 * step) % 16;
        break;
    }
    // No rotation amount is 0, so the right shift by 32 - bits stays below 32.
    const uint32_t next = b + rotateLeft(a + f + kSine[step] + words[word], kShift[round][step % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace Crypto
