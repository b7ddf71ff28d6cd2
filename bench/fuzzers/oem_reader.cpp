// Fuzz target: the customisation-file reader. Any input must either load or
// fail cleanly with an empty root; whatever loads must save, and the saved
// file must load again and save to the same bytes.

#include "Group.h"
#include "MemoryStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream input(std::string(reinterpret_cast<const char*>(data), size));
  OEM::OEMData oem;
  if (!oem.load(input)) {
    const OEM::Group& root = oem.getRoot();
    if (root.groupCount() || root.valueCount() || !root.getName().empty()) abort();
    return 0;
  }
  MemoryStream saved;
  if (!oem.save(saved)) abort();
  MemoryStream again(saved.bytes());
  OEM::OEMData reloaded;
  if (!reloaded.load(again)) abort();
  MemoryStream savedAgain;
  if (!reloaded.save(savedAgain) || savedAgain.bytes() != saved.bytes()) abort();
  return 0;
}
