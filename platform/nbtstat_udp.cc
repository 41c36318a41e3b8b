#include "platform/nbtstat_udp.h"

#include <random>

#include "platform/ipv4_text.h"
#include "platform/nbstat_codec.h"
#include "platform/udp_reply.h"

namespace lanvela::platform {

namespace {

constexpr int kNetbiosNamePort = 137;

uint16_t newTransactionId() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint16_t>(gen());
}

}  // namespace

std::optional<NetbiosStatus> QueryNodeStatus(const std::string& ip, int waitMs,
                                             const ConsoleConversion& toUtf8) {
  if (!parseDottedIPv4(ip)) return std::nullopt;
  const uint16_t id = newTransactionId();
  // Datagrams that do not answer this request are passed over while the
  // wait runs on.
  const std::optional<NodeStatus> status = decodedUdpReply(
      ip, kNetbiosNamePort, encodeNodeStatusRequest(id), waitMs,
      [id](const std::string& datagram) { return decodeNodeStatusReply(datagram, id); });
  if (!status) return std::nullopt;
  return netbiosStatusOf(*status, toUtf8);
}

}  // namespace lanvela::platform
