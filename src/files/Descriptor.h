#pragma once

#include <unistd.h>

namespace Files {

// An open descriptor, closed when the object goes; it moves, and is never
// copied.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : FDescriptor(descriptor) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : FDescriptor(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return FDescriptor; }
  bool isOpen() const { return FDescriptor != -1; }
  // Gives the descriptor up to the caller, who closes it.
  int release() {
    const int descriptor = FDescriptor;
    FDescriptor = -1;
    return descriptor;
  }
  // Closes the one held, and holds descriptor instead.
  void reset(int descriptor = -1) {
    if (FDescriptor != -1) ::close(FDescriptor);
    FDescriptor = descriptor;
  }

 private:
  int FDescriptor;
};

}  // namespace Files
