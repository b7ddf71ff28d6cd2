#pragma once

// Message digests: Hasher keeps the digest and its text, subclasses supply
// the algorithm.

#include <cstdint>
#include <string>
#include <vector>

namespace Crypto {

class Hasher {
 public:
  Hasher(int bits, const char* name);
  virtual ~Hasher();

  // Feeds more of the message; one call takes at most 4 GiB - 1 bytes.
  void update(const void* data, uint32_t length);
  // Starts a new message.
  void reset();
  // Computes the digest of everything fed since construction or reset.
  // Taking a digest does not end the message: update may continue it.
  void finalize();
  // Upper-case hexadecimal digest; finalises first when data came in since.
  std::string getHexDigest();
  // getDigestSize() bytes; finalises first when data came in since.
  const uint8_t* getDigest();
  uint32_t getDigestSize() const;

 protected:
  virtual void doUpdate(const void* data, uint32_t length) = 0;
  virtual void doReset() = 0;
  // Writes the digest of the data fed since the last reset.
  virtual void doFinal(uint8_t* digest) = 0;

 private:
  int32_t FBits;
  std::string FName;
  std::vector<uint8_t> FDigest;
  std::string FHexDigest;
  bool FFinalized = false;
};

// MD5 as published in RFC 1321.
class MD5Hasher : public Hasher {
 public:
  MD5Hasher();
  ~MD5Hasher() override;

 protected:
  void doUpdate(const void* data, uint32_t length) override;
  void doReset() override;
  void doFinal(uint8_t* digest) override;

 private:
  struct Context {
    uint32_t state[4];  // chaining words A, B, C, D
    uint32_t count[2];  // message length in bits, low word first
    uint8_t buffer[64];  // input not yet transformed
  };

  static void feed(Context& context, const uint8_t* data, uint32_t length);
  static void transform(uint32_t state[4], const uint8_t block[64]);

  Context FContext;
};

}  // namespace Crypto
