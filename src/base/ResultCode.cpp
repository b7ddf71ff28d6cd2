/*
 * Turns result codes into their enumerator names for logs and streams, and maps C library errno
 * values onto the codes that name their cause.
 */
#include "ResultCode.h"

#include <cerrno>

const char* getResultCodeName(EResultCode code) {
  // Indexed by the enum's value, so the order must follow the numbering exactly, and a new code
  // needs its name appended at the matching position.
  static const char* const names[] = {
      "resOK", "resNotImplemented", "resInternalError", "resCancelled", "resUnhandledOSError",
      "resAccessDenied", "resConnectionLost", "resProtocolError", "resTimeout", "resNotFound",
      "resOutOfBounds", "resIncompleteIO", "resIOError", "resSeekError", "resReadOnly",
      "resNotReady", "resUnalignedIO", "resInvalidParameter", "resBusy",
      "resInvalidConfiguration", "resDataViewError", "resActive", "resInactive",
      "resInvalidRequestType", "resUnsupportedLayout", "resNotMounted",
      "resLayoutValidationFailed", "resNotFormatted", "resCorruptedFileSystem", "resOutOfSpace",
      "resDirectoryNotFound", "resSharingViolation", "resLockFailed", "resNotSupported",
      "resEndOfFile", "resAlreadyExists", "resNotEmpty", "resNameTooLong",
      "resUnsupportedDevice"};
  // The cast to unsigned turns a negative code into a huge index, so it too ends at "<Unknown>".
  const uint32_t index = static_cast<uint32_t>(code);
  if (index < sizeof(names) / sizeof(names[0])) return names[index];
  return "<Unknown>";
}

EResultCode resultFromErrno(int error) {
  // Several errno values map to one code, and the errno is not kept, so a caller cannot recover it
  // from the result.
  switch (error) {
    case ENOENT: return resNotFound;
    case EINVAL: return resInvalidParameter;
    case ENOTTY: return resInvalidRequestType;
    case EIO: return resIOError;
    case ENOSPC:
    case EDQUOT: return resOutOfSpace;
    case EACCES:
    case EPERM: return resAccessDenied;
    case EROFS: return resReadOnly;
    case EBUSY: return resBusy;
    case ETIMEDOUT: return resTimeout;
    case EEXIST: return resAlreadyExists;
    case ENOTEMPTY: return resNotEmpty;
    case ENAMETOOLONG: return resNameTooLong;
    case ENOTDIR: return resDirectoryNotFound;
    case ESPIPE: return resSeekError;
    case EOPNOTSUPP: return resNotSupported;
    // No medium, or no device behind the node any more.
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return resNotReady;
    // Covers 0 and every errno not listed above.
    default: return resUnhandledOSError;
  }
}

std::ostream& operator<<(std::ostream& out, EResultCode code) {
  return out << getResultCodeName(code);
}
