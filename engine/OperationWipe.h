#pragma once

#include <cstdint>
#include <string>

#include "OperationIO.h"
#include "RandomBytes.h"

// How a wipe overwrites the device.
enum EWipeMethod : int32_t {
  Zero = 0,           // once, zero bytes
  Random = 1,         // once, pseudo-random bytes new for every chunk
  TwoPassRandom = 2,  // twice, pseudo-random bytes new for every chunk
};

// Overwrites every block of a device, in chunks of up to 1024 blocks, once
// or (two-pass method) twice from the first block to the last.
class OperationWipe : public OperationIO {
 public:
  static constexpr uint32_t kChunkBlocks = 1024;

  explicit OperationWipe(const std::string& deviceIdentifier);

  void setMethod(EWipeMethod method) { FMethod = method; }
  EWipeMethod getMethod() const { return FMethod; }

  // Adds OperationWipeMethod, the method's name.
  void getProperties(Translation::VariableSet& vars) const override;

  // Sizes the buffer for one chunk, sets the pass count, seeds the C
  // library generator from the clock and starts the random bytes from it.
  // Refused with resInvalidParameter for a block size no chunk can be made
  // of.
  EResultCode prepare(QivDevice* device) override;
  // Writes one chunk; a failed write ends the wipe with its result. The
  // random methods write the random bytes in one stream over the chunks and
  // passes.
  bool tick(int fd) override;
  void finalize() override;

 private:
  EWipeMethod FMethod = Zero;
  uint64_t FPosition = 0;  // blocks of the current pass written
  int32_t FPassIndex = 0;
  QivDevice* FDevice = nullptr;
  RandomBytes FRandom;
};
