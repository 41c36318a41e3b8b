#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/socket.h"

namespace lanvela::platform {
namespace {

TEST(PosixSockets, TheLastErrorIsTheFailedCallsAsAValue) {
  // No descriptor has this number: the send fails with EBADF.
  ASSERT_EQ(sendSome(-1, "x", 1), -1);
  const std::error_code error = lastSocketError();
  EXPECT_EQ(error, std::error_code(EBADF, std::system_category()));
  EXPECT_EQ(error.message(), std::string(std::strerror(EBADF)));
}

}  // namespace
}  // namespace lanvela::platform
