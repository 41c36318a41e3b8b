#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/loopback_testing_posix.h"

namespace lanvela::platform {
namespace {

using Action = TcpStep::Action;

Env& sys() { return *Env::Default(); }

// Reads exactly n bytes (fewer when the client closes first).
std::string readN(int fd, size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

// Whether the client closed: end of stream within 5 s.
bool closedByClient(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

void sendText(int fd, const std::string& s) {
  ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
}

// A listener on 127.0.0.1 whose one connection is served by script.
class Peer {
 public:
  explicit Peer(std::function<void(int)> script) {
    listener_ = testing::listenOnLoopback(&port_);
    thread_ = std::thread([this, script = std::move(script)] {
      if (listener_ < 0) return;
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return;  // no client came
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      ::close(fd);
    });
  }
  ~Peer() {
    finish();
    ::close(listener_);
  }
  // Waits for the script to end.
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(TcpConverse, TwoRoundsEachSeeingOnlyTheBytesSinceItsMessage) {
  std::string firstMessage, secondMessage;
  bool closed = false;
  Peer peer([&](int fd) {
    firstMessage = readN(fd, 5);
    sendText(fd, "wor");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sendText(fd, "ld");
    secondMessage = readN(fd, 5);
    sendText(fd, "bye");
    closed = closedByClient(fd);
  });
  ASSERT_GT(peer.port(), 0);

  std::vector<std::string> seen;
  int round = 0;
  bool ok = sys().TcpConverse("127.0.0.1", peer.port(), 5000, 1024,
                              [&](const std::string& received) -> TcpStep {
                                seen.push_back(received);
                                if (round == 0) {
                                  ++round;
                                  return {Action::kSend, "hello"};
                                }
                                if (round == 1) {
                                  if (received != "world") return {Action::kRead, ""};
                                  ++round;
                                  return {Action::kSend, "again"};
                                }
                                if (received != "bye") return {Action::kRead, ""};
                                return {Action::kDone, ""};
                              });
  EXPECT_TRUE(ok);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "");
  EXPECT_EQ(seen.back(), "bye");
  EXPECT_EQ(round, 2);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "world"), seen.end());
  peer.finish();
  EXPECT_EQ(firstMessage, "hello");
  EXPECT_EQ(secondMessage, "again");
  EXPECT_TRUE(closed);
}

// The conversations that fail, and the cap reached exactly.
TEST(TcpConverse, EndsAtTheFirstFailure) {
  struct Case {
    const char* name;
    std::function<void(int)> peer;  // serves the one connection
    std::size_t maxBytes;
    int timeoutMs;
    std::size_t doneAt;  // turn is done once it has this many bytes
    bool expected;
    std::size_t mostSeen;  // the longest received text turn may see
  };
  const std::vector<Case> cases = {
      {"closes after the request", [](int fd) { readN(fd, 4); }, 1024, 5000, 10, false, 0},
      {"closes after part of the answer",
       [](int fd) {
         readN(fd, 4);
         sendText(fd, "par");
       },
       1024, 5000, 10, false, 3},
      {"never answers",
       [](int fd) {
         readN(fd, 4);
         closedByClient(fd);
       },
       1024, 300, 10, false, 0},
      {"sends more than the cap",
       [](int fd) {
         readN(fd, 4);
         sendText(fd, std::string(100, 'x'));
         closedByClient(fd);
       },
       10, 5000, 100, false, 10},
      {"sends the cap exactly",
       [](int fd) {
         readN(fd, 4);
         sendText(fd, std::string(10, 'x'));
         closedByClient(fd);
       },
       10, 5000, 10, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(c.peer);
    ASSERT_GT(peer.port(), 0);
    std::size_t mostSeen = 0;
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    bool ok = sys().TcpConverse("127.0.0.1", peer.port(), c.timeoutMs, c.maxBytes,
                                [&](const std::string& received) -> TcpStep {
                                  ++asked;
                                  mostSeen = std::max(mostSeen, received.size());
                                  if (asked == 1) return {Action::kSend, "ping"};
                                  if (received.size() >= c.doneAt) return {Action::kDone, ""};
                                  return {Action::kRead, ""};
                                });
    EXPECT_EQ(ok, c.expected);
    EXPECT_EQ(mostSeen, c.mostSeen);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(TcpConverse, NoConversationWithoutAConnection) {
  int port = 0;
  int fd = testing::listenOnLoopback(&port);
  ASSERT_GE(fd, 0);
  ::close(fd);  // nothing listens there now: refused
  int asked = 0;
  auto turn = [&](const std::string&) -> TcpStep {
    ++asked;
    return {Action::kSend, "x"};
  };
  EXPECT_FALSE(sys().TcpConverse("127.0.0.1", port, 2000, 100, turn));
  // The namespace drops SYNs to this one: the set-up runs out of time.
  EXPECT_FALSE(sys().TcpConverse("127.0.0.200", 445, 300, 100, turn));
  EXPECT_FALSE(sys().TcpConverse("::1", port, 300, 100, turn));
  EXPECT_FALSE(sys().TcpConverse("127.0.0.256", port, 300, 100, turn));
  EXPECT_EQ(asked, 0);
}

TEST(TcpConverse, ATurnThatEndsOrThrowsClosesTheConnection) {
  struct Case {
    const char* name;
    TcpTurn turn;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"done at once", [](const std::string&) { return TcpStep{Action::kDone, ""}; }, true},
      {"throws", [](const std::string&) -> TcpStep { throw std::runtime_error("no"); },
       false},
      {"no turn", TcpTurn{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> closed{false};
    Peer peer([&](int fd) { closed = closedByClient(fd); });
    EXPECT_EQ(sys().TcpConverse("127.0.0.1", peer.port(), 5000, 100, c.turn), c.expected);
    peer.finish();
    EXPECT_TRUE(closed);
  }
}

}  // namespace
}  // namespace lanvela::platform
