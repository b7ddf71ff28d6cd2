/*
 * Checks three result-code helpers: getResultCodeName, which names an EResultCode,
 * resultFromErrno, which maps an errno value to one, and the stream operator, which writes the
 * same name the lookup gives.
 */
#include "ResultCode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

TEST(ResultCode, NamesCoverTheWholeRangeAndNothingElse) {
  EXPECT_STREQ(getResultCodeName(resOK), "resOK");
  EXPECT_STREQ(getResultCodeName(resInvalidParameter), "resInvalidParameter");
  // 38 is the highest code that has a name. 39 and -1 both come out as "<Unknown>".
  EXPECT_STREQ(getResultCodeName(static_cast<EResultCode>(38)), "resUnsupportedDevice");
  EXPECT_STREQ(getResultCodeName(static_cast<EResultCode>(39)), "<Unknown>");
  EXPECT_STREQ(getResultCodeName(static_cast<EResultCode>(-1)), "<Unknown>");
}

// A failure's row and report name its cause by the code: every error with a
// code of its own gets it, and what has none still maps to a failure.
TEST(ResultCode, ErrnoMapping) {
  // Several errno values share one result: ENOSPC and EDQUOT, EACCES and EPERM, and ENXIO, ENODEV
  // and ENOMEDIUM. Zero, -1 and unlisted codes such as EBADF and EFBIG all give
  // resUnhandledOSError.
  const struct { int error; EResultCode expected; } cases[] = {
      {ENOENT, resNotFound},        {EINVAL, resInvalidParameter},
      {ENOTTY, resInvalidRequestType},
      {EIO, resIOError},            {ENOSPC, resOutOfSpace},
      {EDQUOT, resOutOfSpace},      {EACCES, resAccessDenied},
      {EPERM, resAccessDenied},     {EROFS, resReadOnly},
      {EBUSY, resBusy},             {ETIMEDOUT, resTimeout},
      {EEXIST, resAlreadyExists},   {ENOTEMPTY, resNotEmpty},
      {ENAMETOOLONG, resNameTooLong}, {ENOTDIR, resDirectoryNotFound},
      {ESPIPE, resSeekError},       {EOPNOTSUPP, resNotSupported},
      {ENXIO, resNotReady},         {ENODEV, resNotReady},
      {ENOMEDIUM, resNotReady},
      {0, resUnhandledOSError},     {EBADF, resUnhandledOSError},
      {EFBIG, resUnhandledOSError}, {-1, resUnhandledOSError},
  };
  for (const auto& c : cases) EXPECT_EQ(resultFromErrno(c.error), c.expected) << c.error;
}

TEST(ResultCode, StreamWritesTheNameOnly) {
  std::ostringstream out;
  // 40 lies outside the named range, so the stream writes "<Unknown>" with no number.
  out << resNotFound << "|" << static_cast<EResultCode>(40);
  EXPECT_EQ(out.str(), "resNotFound|<Unknown>");
}
