#include "platform/nbtstat_posix.h"

#include <arpa/inet.h>

#include <random>

#include "platform/nbstat_codec.h"

namespace lanvela::platform {

namespace {

constexpr int kNetbiosNamePort = 137;
constexpr int kDefaultWaitMs = 3000;

bool isDottedIPv4(const std::string& text) {
  in_addr a;
  return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

uint16_t newTransactionId() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint16_t>(gen());
}

}  // namespace

std::optional<CommandResult> EmulateNbtstat(const Command& cmd) {
  if (cmd.program != "nbtstat" || cmd.args.size() != 2 ||
      cmd.args[0] != "-A" || !isDottedIPv4(cmd.args[1])) {
    return std::nullopt;
  }
  const uint16_t id = newTransactionId();
  const int waitMs = cmd.timeout_ms > 0 ? cmd.timeout_ms : kDefaultWaitMs;
  // Datagrams that do not answer this request are passed over while the
  // wait runs on.
  std::optional<std::string> reply = env().UdpRequest(
      cmd.args[1], kNetbiosNamePort, encodeNodeStatusRequest(id), waitMs,
      [id](const std::string& datagram) {
        return decodeNodeStatusReply(datagram, id).has_value();
      });

  CommandResult r;
  r.started = true;
  std::optional<NodeStatus> status;
  if (reply) status = decodeNodeStatusReply(*reply, id);
  if (status) {
    r.exit_code = 0;
    r.output = renderNbtstat(*status);
  } else {
    r.exit_code = 1;
    r.output = std::string(kNbtstatHostNotFound);
  }
  return r;
}

}  // namespace lanvela::platform
