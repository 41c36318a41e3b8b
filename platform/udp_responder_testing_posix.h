// A scripted UDP peer for the POSIX tests: a real socket on ip:port whose
// answers a test writes as a function of each datagram.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback_testing_posix.h"

namespace lanvela::platform::testing {

class ScriptedUdp {
 public:
  struct Reply {
    int pauseMs = 0;  // waited before this reply is sent
    std::string bytes;
  };
  // The replies to one datagram, in order; none for silence.
  using Answer = std::function<std::vector<Reply>(const std::string& datagram)>;

  // Binds ip:port; on failure error() says why and nothing is served.
  ScriptedUdp(const char* ip, int port, Answer answer) : answer_(std::move(answer)) {
    fd_ = bindUdp(ip, port, &error_);
    if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedUdp() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  ScriptedUdp(const ScriptedUdp&) = delete;
  ScriptedUdp& operator=(const ScriptedUdp&) = delete;

  const std::string& error() const { return error_; }

  // Every datagram received so far, in order.
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0) continue;
      const std::string datagram(buf, static_cast<size_t>(n));
      {
        std::lock_guard<std::mutex> lock(mu_);
        received_.push_back(datagram);
      }
      for (const Reply& r : answer_(datagram)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(r.pauseMs));
        ::sendto(fd_, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 fromLen);
      }
    }
  }

  Answer answer_;
  int fd_ = -1;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace lanvela::platform::testing
