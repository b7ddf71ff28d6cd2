#pragma once

#include <sys/types.h>

#include <cstdint>
#include <utility>

#include "Descriptor.h"

namespace Files {

// A file as far as its file system lets it be told from every other one.
// Device and inode number name a file only while it exists: ext4 gives a
// freed number to the next file made, often at once. Where the file system
// gives them, its birth time and its generation are what a file made later
// under the same number cannot share.
struct FileIdentity {
  bool known = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool hasBirth = false;
  int64_t birthSeconds = 0;
  uint32_t birthNanoseconds = 0;
  bool hasGeneration = false;
  long generation = 0;

  // Whether now, a later look, is this file: the same device and inode,
  // and every marker this look had, again and the same. A marker this look
  // did not have is not asked for; one it had that the later look cannot
  // give leaves the file unrecognised.
  bool is(const FileIdentity& now) const;
};

// The identity of what the descriptor is open on, of any kind, O_PATH
// included (which gives no generation); not known, with errno set, when the
// system cannot say.
FileIdentity identifyOpen(int descriptor);

// A file held open (O_PATH), known by its identity as it was opened. A
// node held open keeps its inode number, which a file system gives no other
// file meanwhile: FUSE without its own numbers gives one only while the
// kernel keeps the node, and a node the kernel forgets comes back under
// another. So a later look that finds the held one's identity finds this
// very file. A held file keeps its volume busy (it cannot be unmounted):
// whoever holds one lets it go once it is no longer asked about.
class HeldFile {
 public:
  // Holds nothing.
  HeldFile() = default;
  // Holds what the descriptor is open on, known as identity.
  HeldFile(Descriptor descriptor, const FileIdentity& identity)
      : FDescriptor(std::move(descriptor)), FIdentity(identity) {}

  bool isHeld() const { return FDescriptor.isOpen(); }
  // As it was opened; unknown for one made holding nothing.
  const FileIdentity& getIdentity() const { return FIdentity; }
  // Whether now, a later look, is the file held.
  bool is(const FileIdentity& now) const { return isHeld() && FIdentity.is(now); }

 private:
  Descriptor FDescriptor;
  FileIdentity FIdentity;
};

}  // namespace Files
