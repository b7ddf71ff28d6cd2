#pragma once

#include <cstdint>
#include <ostream>

// Result codes shared by the framework and the application. The numbers are
// stored and compared as plain integers, so they never change.
enum EResultCode : int32_t {
  resOK = 0,
  resNotImplemented = 1,
  resInternalError = 2,
  resCancelled = 3,
  resUnhandledOSError = 4,
  resAccessDenied = 5,
  resConnectionLost = 6,
  resProtocolError = 7,
  resTimeout = 8,
  resNotFound = 9,
  resOutOfBounds = 10,
  resIncompleteIO = 11,
  resIOError = 12,
  resSeekError = 13,
  resReadOnly = 14,
  resNotReady = 15,
  resUnalignedIO = 16,
  resInvalidParameter = 17,
  resBusy = 18,
  resInvalidConfiguration = 19,
  resDataViewError = 20,
  resActive = 21,
  resInactive = 22,
  resInvalidRequestType = 23,
  resUnsupportedLayout = 24,
  resNotMounted = 25,
  resLayoutValidationFailed = 26,
  resNotFormatted = 27,
  resCorruptedFileSystem = 28,
  resOutOfSpace = 29,
  resDirectoryNotFound = 30,
  resSharingViolation = 31,
  resLockFailed = 32,
  resNotSupported = 33,
  resEndOfFile = 34,
  resAlreadyExists = 35,
  resNotEmpty = 36,
  resNameTooLong = 37,
  resUnsupportedDevice = 38,
};

// The enumerator's name, or "<Unknown>"; never null, never to be freed.
const char* getResultCodeName(EResultCode code);

// The code that names the cause of a C library error where one does (no
// space, an I/O error, access denied, a read-only or busy device...), so a
// failure can tell the user why; everything else, 0 included, is
// resUnhandledOSError, so a failure never maps to resOK.
EResultCode resultFromErrno(int error);

std::ostream& operator<<(std::ostream& out, EResultCode code);
