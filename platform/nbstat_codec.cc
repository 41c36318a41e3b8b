#include "platform/nbstat_codec.h"

#include <cstdio>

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

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xFF));
}

// Reads big-endian fields with every read checked against the data.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  size_t left() const { return data_.size() - pos_; }
  bool u8(uint8_t* v) {
    if (left() < 1) return false;
    *v = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  bool u16(uint16_t* v) {
    if (left() < 2) return false;
    *v = static_cast<uint16_t>((byte(pos_) << 8) | byte(pos_ + 1));
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t* v) {
    uint16_t hi, lo;
    if (!u16(&hi) || !u16(&lo)) return false;
    *v = (static_cast<uint32_t>(hi) << 16) | lo;
    return true;
  }
  bool bytes(size_t n, std::string_view* v) {
    if (left() < n) return false;
    *v = data_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  uint8_t byte(size_t at) const { return static_cast<uint8_t>(data_[at]); }
  std::string_view data_;
  size_t pos_ = 0;
};

bool sameEncodedName(std::string_view got, std::string_view want) {
  if (got.size() != want.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    char a = got[i], b = want[i];
    // The encoding letters are upper case; some stacks answer in lower case.
    if (a >= 'a' && a <= 'p') a = static_cast<char>(a - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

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
  put16(out, id);
  put16(out, 0x0000);  // query, opcode 0, no flags
  put16(out, 1);       // one question
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  out += kWildcard;
  put16(out, kTypeNbstat);
  put16(out, kClassIn);
  return out;
}

std::optional<NodeStatus> decodeNodeStatusReply(std::string_view reply,
                                                uint16_t id) {
  Reader r(reply);
  uint16_t gotId, flags, qd, an, ns, ar;
  if (!r.u16(&gotId) || !r.u16(&flags) || !r.u16(&qd) || !r.u16(&an) ||
      !r.u16(&ns) || !r.u16(&ar)) {
    return std::nullopt;
  }
  const bool response = (flags & 0x8000) != 0;
  const unsigned opcode = (flags >> 11) & 0x0F;
  const unsigned rcode = flags & 0x0F;
  if (gotId != id || !response || opcode != 0 || rcode != 0 || qd != 0 ||
      an < 1) {
    return std::nullopt;
  }

  std::string_view rrName;
  uint16_t type, klass, rdLength;
  uint32_t ttl;
  if (!r.bytes(kWildcard.size(), &rrName) ||
      !sameEncodedName(rrName, kWildcard) || !r.u16(&type) ||
      !r.u16(&klass) || !r.u32(&ttl) || !r.u16(&rdLength)) {
    return std::nullopt;
  }
  std::string_view rdata;
  if (type != kTypeNbstat || klass != kClassIn || !r.bytes(rdLength, &rdata)) {
    return std::nullopt;
  }

  Reader d(rdata);
  uint8_t count;
  if (!d.u8(&count) || d.left() < size_t{count} * kNameEntrySize) {
    return std::nullopt;
  }
  NodeStatus status;
  status.names.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    std::string_view name;
    uint8_t suffix = 0;
    uint16_t nameFlags = 0;
    d.bytes(15, &name);
    d.u8(&suffix);
    d.u16(&nameFlags);
    status.names.push_back({std::string(name), suffix, nameFlags});
  }
  // The statistics that follow are often cut short; only the unit ID
  // (the MAC address) at their start is used.
  std::string_view unit;
  if (d.bytes(6, &unit)) {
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
