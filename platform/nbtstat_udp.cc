#include "platform/nbtstat_udp.h"

#include <random>
#include <string_view>

#include "platform/nbstat_codec.h"

namespace lanvela::platform {

namespace {

constexpr int kNetbiosNamePort = 137;

// Four decimal numbers of at most 255 joined by dots, as inet_pton takes
// them (no sign, no blank, no leading zero).
bool isDottedIPv4(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    unsigned value = 0;
    while (i < text.size() && i - start < 3 && text[i] >= '0' && text[i] <= '9')
      value = value * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i == start || value > 255 || (text[start] == '0' && i - start > 1)) return false;
    ++parts;
    if (parts == 4) break;
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
  return i == text.size();
}

uint16_t newTransactionId() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint16_t>(gen());
}

}  // namespace

std::optional<NetbiosStatus> QueryNodeStatus(const std::string& ip, int waitMs,
                                             const ConsoleConversion& toUtf8) {
  if (!isDottedIPv4(ip)) return std::nullopt;
  const uint16_t id = newTransactionId();
  // Datagrams that do not answer this request are passed over while the
  // wait runs on.
  std::optional<std::string> reply = env().UdpRequest(
      ip, kNetbiosNamePort, encodeNodeStatusRequest(id), waitMs,
      [id](const std::string& datagram) {
        return decodeNodeStatusReply(datagram, id).has_value();
      });
  if (!reply) return std::nullopt;
  std::optional<NodeStatus> status = decodeNodeStatusReply(*reply, id);
  if (!status) return std::nullopt;
  return netbiosStatusOf(*status, toUtf8);
}

}  // namespace lanvela::platform
