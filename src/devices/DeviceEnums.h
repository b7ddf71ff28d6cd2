#pragma once

#include <cstdint>
#include <ostream>

namespace Devices {

enum EDeviceClass : int32_t { dcUnknown = 0, dcPhysical = 1, dcLogical = 2, dcVirtual = 3 };

enum EPhysicalDeviceType : int32_t {
  pdtUnknown = 0, pdtFixedDisk = 1, pdtRemovableDisk = 2, pdtCDDVD = 3, pdtFloppy = 4, pdtOther = 5
};

enum ELogicalDeviceType : int32_t {
  ldtUnknown = 0, ldtFixedDisk = 1, ldtRemovableDisk = 2, ldtCDDVD = 3, ldtFloppy = 4, ldtOther = 5
};

enum EBusType : int32_t {
  btUnknown = 0, btATAPI = 1, btUSB = 2, btFireWire = 3, btSCSI = 4, btSATA = 5,
  btNVME = 6, btOFANVME = 7, btFloppy = 8, btLoopback = 9, btOther = 10
};

// Why what a volume holds is not known; cuKnown when it was read (and holds
// a file system, a partition table or, read whole, nothing at all).
enum EContentsUnknown : int32_t {
  cuKnown = 0,
  cuStalled = 1,      // it did not answer in time
  cuNotAsked = 2,     // no program may ask it: the asking program may not run, or did not start
  cuReaderEnded = 3,  // what read it ended before it answered
  cuUnreadable = 4,   // it could not be opened or read
  cuAmbiguous = 5,    // it bears the signatures of several kinds, which contradict each other
  cuNotRead = 6,      // it was not read when it was listed
};

// Why the figures of a mounted file system (its size, what is used and
// free) are not known. They are asked of the file system itself, which may
// not answer (a disk that stalls, another user's file system mounted over
// its folder): by a program of its own, never the window's thread.
enum EFiguresUnknown : int32_t {
  fuKnown = 0,
  fuStalled = 1,      // it did not answer in time
  fuNotAsked = 2,     // no program may ask it: the asking program may not run, or did not start
  fuReaderEnded = 3,  // what asked it ended before it answered
  fuUnreadable = 4,   // its folder could not be opened, or the file system would not tell
  // Another file system is mounted over its folder (or over a folder on
  // its way), or the folder leads to another mount by now: its path does
  // not reach it, so it was not asked through it.
  fuCovered = 5,
  fuNotRead = 6,  // it was not asked when it was listed
};

// Each writes the enumerator's name, or "(EName)" and the signed value when
// the value has no name.
std::ostream& operator<<(std::ostream& out, EDeviceClass value);
std::ostream& operator<<(std::ostream& out, EPhysicalDeviceType value);
std::ostream& operator<<(std::ostream& out, ELogicalDeviceType value);
std::ostream& operator<<(std::ostream& out, EBusType value);
std::ostream& operator<<(std::ostream& out, EContentsUnknown value);
std::ostream& operator<<(std::ostream& out, EFiguresUnknown value);

}  // namespace Devices
