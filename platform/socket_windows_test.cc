// The server's socket calls on Windows against the real system.
#include "platform/env_testing_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/socket.h"

namespace lanvela::platform {
namespace {

using testing::validUtf8;
using testing::Winsock;

TEST(WindowsSockets, AListenerHoldsItsPortAlone) {
  Winsock ws;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(listener, INVALID_SOCKET);
  prepareListener(static_cast<SocketHandle>(listener));
  BOOL exclusive = FALSE;
  int size = sizeof exclusive;
  ASSERT_EQ(getsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                       reinterpret_cast<char*>(&exclusive), &size), 0);
  EXPECT_TRUE(exclusive);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  // Another program's socket asking to share the address is refused.
  SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(other, INVALID_SOCKET);
  BOOL on = TRUE;
  setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  closesocket(other);
  closesocket(listener);
}

TEST(WindowsSockets, SocketErrorTextIsTheSystemsText) {
  Winsock ws;
  // A call on a socket that is not one sets WSAENOTSOCK.
  EXPECT_NE(closesocket(static_cast<SOCKET>(12345)), 0);
  const std::error_code error = lastSocketError();
  EXPECT_EQ(error.value(), WSAENOTSOCK);
  const std::string text = error.message();
  EXPECT_FALSE(text.empty());
  EXPECT_TRUE(validUtf8(text)) << text;
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace lanvela::platform
