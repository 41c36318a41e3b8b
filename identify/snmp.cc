#include "identify/snmp.h"
#include "base/text.h"

#include <charconv>
#include <exception>
#include <limits>
#include <random>

#include "platform/bytes.h"
#include "platform/udp_reply.h"

namespace lanvela {

namespace {

using platform::DerElement;
using platform::DerReader;

constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagNull = 0x05;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagGetRequest = 0xA0;
constexpr uint8_t kTagGetResponse = 0xA2;

constexpr int64_t kVersion2c = 1;
// The depth of a message's reader: message, PDU, binding list, binding and
// value take five levels; a value may hold three more before the answer
// counts as malformed.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxArcs = 128;

constexpr int kSnmpPort = 161;
constexpr int kWaitMs = 1200;
constexpr std::string_view kCommunity = "public";
constexpr std::string_view kSysName = "1.3.6.1.2.1.1.5.0";
constexpr std::string_view kSysDescr = "1.3.6.1.2.1.1.1.0";

// --- encoding ---

void putLength(std::string& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
    return;
  }
  int bytes = 0;
  for (size_t v = n; v != 0; v >>= 8) ++bytes;
  out.push_back(static_cast<char>(0x80 | bytes));
  for (int i = bytes - 1; i >= 0; --i) {
    out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
}

std::string tlv(uint8_t tag, std::string_view content) {
  std::string out;
  out.push_back(static_cast<char>(tag));
  putLength(out, content.size());
  out.append(content);
  return out;
}

// Two's complement in the fewest bytes.
std::string integer(int64_t v) {
  std::string bytes;
  for (;;) {
    bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
    const int64_t rest = v >> 8;  // arithmetic: the sign is kept
    const bool signBit = (bytes.front() & 0x80) != 0;
    if ((rest == 0 && !signBit) || (rest == -1 && signBit)) break;
    v = rest;
  }
  return tlv(kTagInteger, bytes);
}

void putBase128(std::string& out, uint64_t v) {
  char groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<char>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<char>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

std::optional<std::string> encodeOid(std::string_view dotted) {
  if (!dotted.empty() && dotted.front() == '.') dotted.remove_prefix(1);
  std::vector<uint32_t> arcs;
  while (true) {
    size_t dot = dotted.find('.');
    std::string_view part = dotted.substr(0, dot);
    uint32_t arc = 0;
    auto [end, ec] =
        std::from_chars(part.data(), part.data() + part.size(), arc);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size())
      return std::nullopt;
    arcs.push_back(arc);
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  if (arcs.size() < 2 || arcs.size() > kMaxArcs || arcs[0] > 2 ||
      (arcs[0] < 2 && arcs[1] >= 40)) {
    return std::nullopt;
  }
  std::string content;
  putBase128(content, uint64_t{arcs[0]} * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) putBase128(content, arcs[i]);
  return tlv(kTagOid, content);
}

// --- decoding ---

bool readInteger(DerReader& r, int64_t* v) {
  const std::string_view c = r.next(kTagInteger);
  if (!r.ok() || c.empty() || c.size() > 8) return false;
  uint64_t u = (static_cast<uint8_t>(c[0]) & 0x80) ? ~uint64_t{0} : 0;
  for (char b : c) u = (u << 8) | static_cast<uint8_t>(b);
  *v = static_cast<int64_t>(u);
  return true;
}

std::optional<std::string> oidText(std::string_view c) {
  if (c.empty()) return std::nullopt;
  std::string text;
  // Arcs are 32-bit; the first sub-identifier holds two of them, as
  // 40 * first + second, so it may reach 80 more.
  constexpr uint64_t kLimit = uint64_t{std::numeric_limits<uint32_t>::max()};
  size_t arcs = 0;
  uint64_t v = 0;
  bool inArc = false;
  for (char ch : c) {
    const auto b = static_cast<uint8_t>(ch);
    if (!inArc && b == 0x80) return std::nullopt;  // padded sub-identifier
    if (v > ((kLimit + 80) >> 7)) return std::nullopt;  // before it can wrap
    v = (v << 7) | (b & 0x7F);
    inArc = (b & 0x80) != 0;
    if (inArc) continue;
    if (arcs == 0) {
      const uint64_t top = v < 40 ? 0 : v < 80 ? 1 : 2;
      if (v - 40 * top > kLimit) return std::nullopt;
      text = std::to_string(top) + "." + std::to_string(v - 40 * top);
      arcs = 2;
    } else {
      if (v > kLimit) return std::nullopt;
      text += "." + std::to_string(v);
      ++arcs;
    }
    if (arcs > kMaxArcs) return std::nullopt;
    v = 0;
  }
  if (inArc) return std::nullopt;
  return text;
}

int32_t newRequestId() {
  thread_local std::mt19937 gen{std::random_device{}()};
  // Positive: some agents mishandle negative request ids.
  return static_cast<int32_t>(gen() & 0x7FFFFFFF);
}

}  // namespace

std::string encodeSnmpGet(std::string_view community, int32_t requestId,
                          const std::vector<std::string_view>& oids) {
  if (oids.size() > kSnmpMaxOids) return "";
  std::string bindings;
  for (std::string_view oid : oids) {
    std::optional<std::string> encoded = encodeOid(oid);
    if (!encoded) return "";
    bindings += tlv(kTagSequence, *encoded + tlv(kTagNull, ""));
  }
  const std::string pdu = integer(requestId) + integer(0) + integer(0) +
                          tlv(kTagSequence, bindings);
  return tlv(kTagSequence, integer(kVersion2c) + tlv(kSnmpOctetString, community) +
                               tlv(kTagGetRequest, pdu));
}

std::optional<std::vector<SnmpBinding>> decodeSnmpGetResponse(
    std::string_view packet, int32_t requestId) {
  DerReader top(packet, kMaxDepth);
  DerReader m = top.enter(kTagSequence);
  if (!top.consumed()) return std::nullopt;

  int64_t version;
  if (!readInteger(m, &version) || version != kVersion2c) return std::nullopt;
  m.next(kSnmpOctetString);  // the community
  DerReader p = m.enter(kTagGetResponse);
  if (!m.consumed()) return std::nullopt;

  int64_t id, errorStatus, errorIndex;
  if (!readInteger(p, &id) || id != requestId ||
      !readInteger(p, &errorStatus) || !readInteger(p, &errorIndex)) {
    return std::nullopt;
  }
  DerReader l = p.enter(kTagSequence);
  if (!p.consumed()) return std::nullopt;

  std::vector<SnmpBinding> out;
  while (!l.atEnd()) {
    DerReader b = l.enter(kTagSequence);
    const std::string_view oid = b.next(kTagOid);
    const DerElement value = b.next();
    if (!b.consumed()) return std::nullopt;
    if (value.constructed() && !b.inside(value).wellFormed()) return std::nullopt;
    std::optional<std::string> text = oidText(oid);
    if (!text) return std::nullopt;
    SnmpBinding sb;
    sb.oid = std::move(*text);
    sb.type = value.tag;
    if (value.tag == kSnmpOctetString) sb.value = std::string(value.content);
    out.push_back(std::move(sb));
  }
  if (!l.ok()) return std::nullopt;
  return out;
}

std::pair<std::string, std::string> snmpNamesOf(
    const std::vector<SnmpBinding>& bindings) {
  std::pair<std::string, std::string> names;
  for (const SnmpBinding& b : bindings) {
    if (b.type != kSnmpOctetString) continue;
    std::string text(trimAsciiSpace(b.value));
    if (b.oid.ends_with(".1.5.0")) {
      names.first = std::move(text);
    } else if (b.oid.ends_with(".1.1.0")) {
      names.second = std::move(text);
    }
  }
  return names;
}

std::pair<std::string, std::string> snmpQuery(const std::string& ip) {
  std::pair<std::string, std::string> names;
  try {
    const int32_t id = newRequestId();
    const std::string request = encodeSnmpGet(kCommunity, id, {kSysName, kSysDescr});
    // Datagrams that do not answer this request (another id, not SNMP) are
    // passed over while the wait runs on.
    const std::optional<std::vector<SnmpBinding>> bindings = platform::decodedUdpReply(
        ip, kSnmpPort, request, kWaitMs,
        [id](const std::string& datagram) { return decodeSnmpGetResponse(datagram, id); });
    if (bindings) names = snmpNamesOf(*bindings);
  } catch (const std::exception&) {
    // Without memory or the system's random source. A probe never fails
    // outward; what was found so far stands.
  }
  return names;
}

}  // namespace lanvela
