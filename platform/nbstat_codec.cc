#include "platform/nbstat_codec.h"

#include <cstdio>

#include "platform/ascii.h"
#include "platform/bytes.h"
#include "platform/dns_header.h"

namespace lanvela::platform {

namespace {

constexpr uint16_t kTypeNbstat = 0x0021;
constexpr uint16_t kClassIn = 0x0001;
constexpr size_t kNameEntrySize = 18;  // 15 name bytes, suffix, flags

// The wildcard name "*" padded with NUL bytes, first-level encoded (each
// half byte as 'A' + value), as a length-prefixed label with the root end.
constexpr std::string_view kWildcard(
    "\x20"
    "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "\0",
    34);

// The name as nbtstat shows it, without the padding around it.
std::string shownName(std::string_view raw) {
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  std::string out;
  for (char c : raw) {
    auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F ? '.' : c);
  }
  size_t begin = out.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return out.substr(begin, out.find_last_not_of(' ') - begin + 1);
}

}  // namespace

std::string encodeNodeStatusRequest(uint16_t id) {
  std::string out;
  putBe16(out, id);
  putBe16(out, 0x0000);  // query, opcode 0, no flags
  putBe16(out, 1);       // one question
  putBe16(out, 0);
  putBe16(out, 0);
  putBe16(out, 0);
  out += kWildcard;
  putBe16(out, kTypeNbstat);
  putBe16(out, kClassIn);
  return out;
}

std::optional<NodeStatus> decodeNodeStatusReply(std::string_view reply,
                                                uint16_t id) {
  ByteReader r(reply);
  const DnsHeader h = readDnsHeader(r);
  const std::string_view rrName = r.bytes(kWildcard.size());
  const uint16_t type = r.be16();
  const uint16_t klass = r.be16();
  r.skip(4);  // TTL
  const uint16_t rdLength = r.be16();
  ByteReader d = r.sub(rdLength);
  // The encoding letters are upper case; some stacks answer in lower case.
  if (!r.ok() || h.id != id || !h.response() || h.opcode() != 0 || h.rcode() != 0 ||
      h.qdcount != 0 || h.ancount < 1 || !equalsNoCase(rrName, kWildcard) ||
      type != kTypeNbstat || klass != kClassIn) {
    return std::nullopt;
  }

  const uint8_t count = d.u8();
  if (!d.ok() || d.left() < size_t{count} * kNameEntrySize) return std::nullopt;
  NodeStatus status;
  status.names.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const std::string_view name = d.bytes(15);
    const uint8_t suffix = d.u8();
    const uint16_t nameFlags = d.be16();
    status.names.push_back({std::string(name), suffix, nameFlags});
  }
  // The statistics that follow are often cut short; only the unit ID
  // (the MAC address) at their start is used.
  const std::string_view unit = d.bytes(6);
  if (d.ok()) {
    std::array<uint8_t, 6> mac;
    for (size_t i = 0; i < mac.size(); ++i) {
      mac[i] = static_cast<uint8_t>(unit[i]);
    }
    status.mac = mac;
  }
  return status;
}

NetbiosStatus netbiosStatusOf(const NodeStatus& reply, const ConsoleConversion& toUtf8) {
  NetbiosStatus status;
  for (const NbName& n : reply.names) {
    status.names.push_back({toUtf8(shownName(n.name)), n.suffix, n.group()});
  }
  if (reply.mac) {
    const auto& m = *reply.mac;
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3],
                  m[4], m[5]);
    status.mac = text;
  }
  return status;
}

}  // namespace lanvela::platform
