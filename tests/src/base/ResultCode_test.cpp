#include "ResultCode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

TEST(ResultCode, NamesCoverTheWholeRangeAndNothingElse) {
  EXPECT_STREQ(getResultCodeName(resOK), "resOK");
  EXPECT_STREQ(getResultCodeName(resInvalidParameter), "resInvalidParameter");
  EXPECT_STREQ(getResultCodeName(static_cast<EResultCode>(38)), "resUnsupportedDevice");
  EXPECT_STREQ(getResultCodeName(static_cast<EResultCode>(39)), "<Unknown>");
  EXPECT_STREQ(getResultCodeName(static_cast<EResultCode>(-1)), "<Unknown>");
}

TEST(ResultCode, ErrnoMapping) {
  const struct { int error; EResultCode expected; } cases[] = {
      {ENOENT, resNotFound}, {EINVAL, resInvalidParameter}, {ENOTTY, resInvalidRequestType},
      {0, resUnhandledOSError}, {EACCES, resUnhandledOSError}, {EIO, resUnhandledOSError},
      {ENOSPC, resUnhandledOSError}, {EEXIST, resUnhandledOSError},
  };
  for (const auto& c : cases) EXPECT_EQ(resultFromErrno(c.error), c.expected) << c.error;
}

TEST(ResultCode, StreamWritesTheNameOnly) {
  std::ostringstream out;
  out << resNotFound << "|" << static_cast<EResultCode>(40);
  EXPECT_EQ(out.str(), "resNotFound|<Unknown>");
}
