#include "identify/mdns.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <random>

#include "base/text.h"
#include "platform/env.h"

namespace lanvela {

namespace {

constexpr uint16_t kClassIn = 1;
constexpr uint16_t kFlagResponse = 0x8000;
constexpr uint16_t kOpcodeMask = 0x7800;
constexpr uint16_t kRcodeMask = 0x000F;
constexpr uint16_t kCacheFlush = 0x8000;
constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxName = 255;  // in wire form, the root's zero included
constexpr size_t kMaxQuestions = 16;
constexpr size_t kMinQuestion = 5;  // the root name, type and class
constexpr size_t kMinRecord = 11;   // the root name, type, class, TTL, length

constexpr int kMdnsPort = 5353;
constexpr int kQueryWaitMs = 700;
constexpr int kProbeWaitMs = 2000;
constexpr int kMinWaitMs = 50;  // less is not worth a query
constexpr std::string_view kServicesName = "_services._dns-sd._udp.local";
constexpr std::string_view kLocal = ".local";


bool endsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && equalsNoCase(s.substr(s.size() - tail.size()), tail);
}

// --- names ---

// The labels of a name in presentation form; nullopt when one is empty or
// too long, the whole too long, or a '\' ends it.
std::optional<std::vector<std::string>> labelsOf(std::string_view name) {
  std::vector<std::string> labels;
  if (name.empty()) return labels;  // the root
  std::string label;
  size_t wire = 1;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (label.empty() || label.size() > kMaxLabel) return std::nullopt;
      wire += 1 + label.size();
      labels.push_back(std::move(label));
      label.clear();
      continue;
    }
    if (name[i] == '\\') {
      if (++i == name.size()) return std::nullopt;
    }
    label.push_back(name[i]);
  }
  if (wire > kMaxName) return std::nullopt;
  return labels;
}

void appendLabel(std::string& name, std::string_view label) {
  if (!name.empty()) name.push_back('.');
  for (char c : label) {
    if (c == '.' || c == '\\') name.push_back('\\');
    name.push_back(c);
  }
}

// Whether a name in presentation form is a single label.
bool oneLabel(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\') {
      ++i;
    } else if (name[i] == '.') {
      return false;
    }
  }
  return !name.empty();
}

// Presentation text as the user reads it: the escapes undone.
std::string plainText(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size()) ++i;
    out.push_back(name[i]);
  }
  return out;
}

std::string withoutLocal(std::string_view name) {
  if (endsWithNoCase(name, kLocal) && name.size() > kLocal.size()) {
    name.remove_suffix(kLocal.size());
  }
  return std::string(name);
}

// --- the wire ---

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xFF));
}

class Reader {
 public:
  explicit Reader(std::string_view msg) : msg_(msg) {}
  size_t at() const { return at_; }
  size_t left() const { return msg_.size() - at_; }

  bool u16(uint16_t* v) {
    if (left() < 2) return false;
    *v = static_cast<uint16_t>(byte(at_) << 8 | byte(at_ + 1));
    at_ += 2;
    return true;
  }
  bool u32(uint32_t* v) {
    uint16_t hi, lo;
    if (!u16(&hi) || !u16(&lo)) return false;
    *v = uint32_t{hi} << 16 | lo;
    return true;
  }
  bool skip(size_t n) {
    if (left() < n) return false;
    at_ += n;
    return true;
  }

  // A name at the reading position, its pointers followed. Each pointer
  // must point before the name's start or the previous pointer's target,
  // so the walk always ends.
  bool name(std::string* out) {
    out->clear();
    size_t pos = at_;
    size_t limit = at_;
    size_t wire = 1;
    bool jumped = false;
    for (;;) {
      if (pos >= msg_.size()) return false;
      const uint8_t len = byte(pos);
      if (len == 0) {
        if (!jumped) at_ = pos + 1;
        return true;
      }
      if ((len & 0xC0) == 0xC0) {
        if (pos + 1 >= msg_.size()) return false;
        const size_t target = static_cast<size_t>(len & 0x3F) << 8 | byte(pos + 1);
        if (target >= limit) return false;
        if (!jumped) at_ = pos + 2;
        jumped = true;
        limit = target;
        pos = target;
        continue;
      }
      if ((len & 0xC0) != 0) return false;  // extended label types
      if (msg_.size() - pos - 1 < len) return false;
      wire += 1 + len;
      if (wire > kMaxName) return false;
      appendLabel(*out, msg_.substr(pos + 1, len));
      pos += 1 + len;
    }
  }

 private:
  uint8_t byte(size_t i) const { return static_cast<uint8_t>(msg_[i]); }
  std::string_view msg_;
  size_t at_ = 0;
};

// The record body, which must fill its length exactly.
bool readBody(std::string_view msg, size_t start, size_t length, DnsRecord* r) {
  Reader body(msg);
  body.skip(start);
  const size_t end = start + length;
  switch (r->type) {
    case kDnsTypePtr:
      if (!body.name(&r->target)) return false;
      break;
    case kDnsTypeSrv: {
      uint16_t priority, weight;
      if (length < 7 || !body.u16(&priority) || !body.u16(&weight) ||
          !body.u16(&r->port) || !body.name(&r->target)) {
        return false;
      }
      break;
    }
    case kDnsTypeTxt: {
      std::string_view rest = msg.substr(start, length);
      while (!rest.empty()) {
        const size_t n = static_cast<uint8_t>(rest[0]);
        if (rest.size() - 1 < n) return false;
        // A lone zero byte is the empty TXT record.
        if (n > 0) r->txt.emplace_back(rest.substr(1, n));
        rest.remove_prefix(1 + n);
      }
      return true;
    }
    default:
      return true;
  }
  return body.at() == end;
}

std::optional<std::string> txtValue(const std::vector<DnsRecord>& records,
                                    std::string_view key) {
  for (const DnsRecord& r : records) {
    if (r.type != kDnsTypeTxt) continue;
    for (const std::string& entry : r.txt) {
      const size_t eq = entry.find('=');
      if (eq == std::string::npos || !equalsNoCase(entry.substr(0, eq), key)) continue;
      std::string_view value = trimAsciiSpace(std::string_view(entry).substr(eq + 1));
      if (!value.empty()) return toValidUtf8(value);
    }
  }
  return std::nullopt;
}

std::string productText(std::string_view product) {
  product = trimAsciiSpace(product);
  if (product.size() >= 2 && product.front() == '(' && product.back() == ')') {
    product = trimAsciiSpace(product.substr(1, product.size() - 2));
  }
  return std::string(product);
}

uint16_t newQueryId() {
  thread_local std::mt19937 gen{std::random_device{}()};
  // Never 0: the ID of multicast queries, which answers do not echo.
  return static_cast<uint16_t>(gen() % 0xFFFF + 1);
}

}  // namespace

bool MdnsInfo::empty() const {
  return name.empty() && services.empty() && maker.empty() && model.empty();
}

bool dnsNamesEqual(std::string_view a, std::string_view b) { return equalsNoCase(a, b); }

std::string encodeDnsQuery(uint16_t id, const std::vector<DnsQuestion>& questions) {
  if (questions.empty() || questions.size() > kMaxQuestions) return "";
  std::string out;
  put16(out, id);
  put16(out, 0);  // a standard query, no recursion
  put16(out, static_cast<uint16_t>(questions.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  for (const DnsQuestion& q : questions) {
    std::optional<std::vector<std::string>> labels = labelsOf(q.name);
    if (!labels) return "";
    for (const std::string& label : *labels) {
      out.push_back(static_cast<char>(label.size()));
      out += label;
    }
    out.push_back('\0');
    put16(out, q.type);
    put16(out, kClassIn);
  }
  return out;
}

std::optional<std::vector<DnsRecord>> decodeDnsResponse(std::string_view packet,
                                                        uint16_t id) {
  Reader r(packet);
  uint16_t gotId, flags, qd, an, ns, ar;
  if (!r.u16(&gotId) || !r.u16(&flags) || !r.u16(&qd) || !r.u16(&an) ||
      !r.u16(&ns) || !r.u16(&ar)) {
    return std::nullopt;
  }
  if (gotId != id || !(flags & kFlagResponse) || (flags & kOpcodeMask) != 0) {
    return std::nullopt;
  }
  const size_t records = size_t{an} + ns + ar;
  if (size_t{qd} * kMinQuestion + records * kMinRecord > r.left()) return std::nullopt;

  std::string name;
  for (size_t i = 0; i < qd; ++i) {
    if (!r.name(&name) || !r.skip(4)) return std::nullopt;
  }
  std::vector<DnsRecord> out;
  out.reserve(records);
  for (size_t i = 0; i < records; ++i) {
    DnsRecord rec;
    uint16_t length;
    if (!r.name(&rec.name) || !r.u16(&rec.type) || !r.u16(&rec.rrclass) ||
        !r.u32(&rec.ttl) || !r.u16(&length) || r.left() < length) {
      return std::nullopt;
    }
    rec.rrclass &= static_cast<uint16_t>(~kCacheFlush);
    if (!readBody(packet, r.at(), length, &rec)) return std::nullopt;
    r.skip(length);
    out.push_back(std::move(rec));
  }
  if (r.left() != 0) return std::nullopt;
  if ((flags & kRcodeMask) != 0) out.clear();
  return out;
}

std::string dnsReverseName(std::string_view ip) {
  std::array<std::string_view, 4> parts;
  size_t n = 0;
  while (true) {
    const size_t dot = ip.find('.');
    std::string_view part = ip.substr(0, dot);
    unsigned v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (n == 4 || part.empty() || part.size() > 3 || ec != std::errc() ||
        end != part.data() + part.size() || v > 255) {
      return "";
    }
    parts[n++] = part;
    if (dot == std::string_view::npos) break;
    ip.remove_prefix(dot + 1);
  }
  if (n != 4) return "";
  std::string out;
  for (size_t i = 4; i-- > 0;) {
    out.append(parts[i]);
    out.push_back('.');
  }
  return out + "in-addr.arpa";
}

std::vector<std::string> mdnsServiceTypes(const std::vector<DnsRecord>& records) {
  std::vector<std::string> types;
  for (const DnsRecord& r : records) {
    if (r.type != kDnsTypePtr || !dnsNamesEqual(r.name, kServicesName)) continue;
    std::string type = withoutLocal(r.target);
    if (type.empty() || type == r.target) continue;  // not a local type
    const bool seen = std::any_of(types.begin(), types.end(), [&](const std::string& t) {
      return dnsNamesEqual(t, type);
    });
    if (!seen) types.push_back(std::move(type));
  }
  return types;
}

std::vector<std::string> mdnsTypesToAsk(const std::vector<std::string>& types) {
  static constexpr std::string_view kOrder[] = {
      "_ipp",     "_ipps",          "_pdl-datastream", "_printer",
      "_device-info", "_airplay",   "_raop",           "_googlecast",
      "_companion-link", "_apple-mobdev2", "_smb",     "_afpovertcp",
      "_http",    "_https"};
  constexpr size_t kMaxTypes = 6;
  auto rank = [](const std::string& type) {
    const std::string_view service = std::string_view(type).substr(0, type.find('.'));
    for (size_t i = 0; i < std::size(kOrder); ++i) {
      if (equalsNoCase(service, kOrder[i])) return i;
    }
    return std::size(kOrder);
  };
  std::vector<std::string> order = types;
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    return rank(a) < rank(b);
  });
  if (order.size() > kMaxTypes) order.resize(kMaxTypes);
  return order;
}

std::vector<std::string> mdnsInstancesOf(const std::vector<DnsRecord>& records,
                                         std::string_view type) {
  const std::string full = std::string(type) + std::string(kLocal);
  std::vector<std::string> out;
  for (const DnsRecord& r : records) {
    if (r.type != kDnsTypePtr || !dnsNamesEqual(r.name, full)) continue;
    // An instance is one label more than its type.
    if (!endsWithNoCase(r.target, "." + full)) continue;
    if (!oneLabel(std::string_view(r.target).substr(0, r.target.size() - full.size() - 1))) {
      continue;
    }
    const bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& t) {
      return dnsNamesEqual(t, r.target);
    });
    if (!seen) out.push_back(r.target);
  }
  return out;
}

MdnsInfo mdnsInfoOf(const std::vector<DnsRecord>& records, std::string_view reverseName) {
  MdnsInfo info;
  for (const DnsRecord& r : records) {
    if (r.type == kDnsTypePtr && !reverseName.empty() && dnsNamesEqual(r.name, reverseName)) {
      info.name = toValidUtf8(plainText(withoutLocal(r.target)));
      if (!info.name.empty()) break;
    }
  }
  if (info.name.empty()) {
    for (const DnsRecord& r : records) {
      if (r.type == kDnsTypeSrv && !r.target.empty()) {
        info.name = toValidUtf8(plainText(withoutLocal(r.target)));
        break;
      }
    }
  }
  for (std::string& type : mdnsServiceTypes(records)) {
    info.services.push_back(toValidUtf8(plainText(type)));
  }

  const std::optional<std::string> mfg = txtValue(records, "usb_MFG");
  const std::optional<std::string> mdl = txtValue(records, "usb_MDL");
  if (mfg) {
    info.maker = *mfg;
  } else if (auto m = txtValue(records, "manufacturer")) {
    info.maker = *m;
  } else if (auto m2 = txtValue(records, "mfg")) {
    info.maker = *m2;
  }
  if (auto ty = txtValue(records, "ty")) {
    info.model = *ty;
  } else if (mdl) {
    // A model that already starts with its maker is not prefixed twice.
    const bool prefixed = mfg && mdl->size() >= mfg->size() &&
                          equalsNoCase(std::string_view(*mdl).substr(0, mfg->size()), *mfg);
    info.model = mfg && !prefixed ? *mfg + " " + *mdl : *mdl;
  } else if (auto product = txtValue(records, "product")) {
    info.model = productText(*product);
  } else if (auto md = txtValue(records, "md")) {
    info.model = *md;
  } else if (auto model = txtValue(records, "model")) {
    info.model = *model;
  }
  return info;
}

MdnsInfo mdnsQuery(const std::string& ip) {
  MdnsInfo info;
  try {
    const std::string reverse = dnsReverseName(ip);
    if (reverse.empty()) return info;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kProbeWaitMs);
    std::vector<DnsRecord> records;
    bool answered = false;
    // One query on a socket of its own; what it brings back is added to
    // records. False when the time is (nearly) up or nothing usable came.
    auto ask = [&](const std::vector<DnsQuestion>& questions) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - Clock::now()).count();
      if (left < kMinWaitMs) return false;
      const uint16_t id = newQueryId();
      const std::string query = encodeDnsQuery(id, questions);
      if (query.empty()) return false;
      std::optional<std::string> reply = platform::env().UdpRequest(
          ip, kMdnsPort, query, static_cast<int>(std::min<long long>(left, kQueryWaitMs)),
          [id](const std::string& datagram) {
            return decodeDnsResponse(datagram, id).has_value();
          });
      if (!reply) return false;
      std::optional<std::vector<DnsRecord>> got = decodeDnsResponse(*reply, id);
      if (!got) return false;
      answered = true;
      records.insert(records.end(), got->begin(), got->end());
      return true;
    };

    ask({{reverse, kDnsTypePtr}});
    const bool services = ask({{std::string(kServicesName), kDnsTypePtr}});
    if (!answered) return info;
    if (services) {
      for (const std::string& type : mdnsTypesToAsk(mdnsServiceTypes(records))) {
        if (!ask({{type + std::string(kLocal), kDnsTypePtr}})) {
          if (deadline - Clock::now() < std::chrono::milliseconds(kMinWaitMs)) break;
          continue;
        }
        const std::vector<std::string> instances = mdnsInstancesOf(records, type);
        if (instances.empty()) continue;
        const std::string& first = instances.front();
        // Responders often send the instance's records with the PTR.
        const bool haveTxt = std::any_of(records.begin(), records.end(), [&](const DnsRecord& r) {
          return r.type == kDnsTypeTxt && dnsNamesEqual(r.name, first);
        });
        if (!haveTxt) ask({{first, kDnsTypeSrv}, {first, kDnsTypeTxt}});
      }
    }
    info = mdnsInfoOf(records, reverse);
    // Computers announce their model under their own name without listing
    // the type.
    if (info.model.empty() && !info.name.empty()) {
      std::string deviceInfo;
      appendLabel(deviceInfo, info.name);
      if (ask({{deviceInfo + "._device-info._tcp.local", kDnsTypeTxt}})) {
        info = mdnsInfoOf(records, reverse);
      }
    }
  } catch (...) {
    // A probe never fails outward.
  }
  return info;
}

}  // namespace lanvela
