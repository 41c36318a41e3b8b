#include "identify/mdns.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>

#include "base/text.h"
#include "platform/bytes.h"
#include "platform/dns_header.h"
#include "platform/ipv4_text.h"
#include "platform/udp_reply.h"

namespace lanvela {

namespace {

using platform::ByteReader;
using platform::putBe16;

constexpr uint16_t kClassIn = 1;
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

// The name at r's position in msg, which r reads over, its pointers
// followed. Each pointer must point before the name's start or the
// previous pointer's target, so the walk always ends. r is moved past the
// name where it stands (its end or first pointer); a failure fails r.
bool readName(ByteReader& r, std::string_view msg, std::string* out) {
  out->clear();
  ByteReader walk = r;
  size_t limit = r.offset();
  size_t wire = 1;
  bool jumped = false;
  for (;;) {
    const uint8_t len = walk.u8();
    if (!walk.ok()) break;
    if (len == 0) {
      if (!jumped) r = walk;
      return true;
    }
    if ((len & 0xC0) == 0xC0) {
      const size_t target = static_cast<size_t>(len & 0x3F) << 8 | walk.u8();
      if (!walk.ok() || target >= limit) break;
      if (!jumped) r = walk;
      jumped = true;
      limit = target;
      walk = ByteReader(msg);
      walk.skip(target);
      continue;
    }
    if ((len & 0xC0) != 0) break;  // extended label types
    const std::string_view label = walk.bytes(len);
    wire += 1 + len;
    if (!walk.ok() || wire > kMaxName) break;
    appendLabel(*out, label);
  }
  r.fail();
  return false;
}

// The record body at r's position, length bytes, which must fill its
// length exactly; r is moved past it.
bool readBody(ByteReader& r, std::string_view msg, size_t length, DnsRecord* rec) {
  ByteReader body = r;
  const size_t end = r.offset() + length;
  ByteReader content = r.sub(length);
  if (!r.ok()) return false;
  switch (rec->type) {
    case kDnsTypePtr:
      if (!readName(body, msg, &rec->target)) return false;
      break;
    case kDnsTypeSrv: {
      body.skip(4);  // priority, weight
      rec->port = body.be16();
      if (length < 7 || !readName(body, msg, &rec->target)) return false;
      break;
    }
    case kDnsTypeTxt:
      while (!content.atEnd()) {
        const std::string_view text = content.bytes(content.u8());
        // A lone zero byte is the empty TXT record.
        if (!text.empty()) rec->txt.emplace_back(text);
      }
      return content.ok();
    default:
      return true;
  }
  return body.offset() == end;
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
  putBe16(out, id);
  putBe16(out, 0);  // a standard query, no recursion
  putBe16(out, static_cast<uint16_t>(questions.size()));
  putBe16(out, 0);
  putBe16(out, 0);
  putBe16(out, 0);
  for (const DnsQuestion& q : questions) {
    std::optional<std::vector<std::string>> labels = labelsOf(q.name);
    if (!labels) return "";
    for (const std::string& label : *labels) {
      out.push_back(static_cast<char>(label.size()));
      out += label;
    }
    out.push_back('\0');
    putBe16(out, q.type);
    putBe16(out, kClassIn);
  }
  return out;
}

std::optional<std::vector<DnsRecord>> decodeDnsResponse(std::string_view packet,
                                                        uint16_t id) {
  ByteReader r(packet);
  const platform::DnsHeader h = platform::readDnsHeader(r);
  if (!r.ok() || h.id != id || !h.response() || h.opcode() != 0) return std::nullopt;
  const size_t records = size_t{h.ancount} + h.nscount + h.arcount;
  if (size_t{h.qdcount} * kMinQuestion + records * kMinRecord > r.left()) return std::nullopt;

  std::string name;
  for (size_t i = 0; i < h.qdcount; ++i) {
    readName(r, packet, &name);
    r.skip(4);  // type, class
  }
  std::vector<DnsRecord> out;
  out.reserve(records);
  for (size_t i = 0; i < records && r.ok(); ++i) {
    DnsRecord rec;
    readName(r, packet, &rec.name);
    rec.type = r.be16();
    rec.rrclass = static_cast<uint16_t>(r.be16() & ~kCacheFlush);
    rec.ttl = r.be32();
    const uint16_t length = r.be16();
    if (!readBody(r, packet, length, &rec)) return std::nullopt;
    out.push_back(std::move(rec));
  }
  if (!r.consumed()) return std::nullopt;
  if (h.rcode() != 0) out.clear();
  return out;
}

std::string dnsReverseName(std::string_view ip) {
  const auto octets = platform::parseDottedIPv4(ip);
  if (!octets) return "";
  std::string out;
  for (size_t i = octets->size(); i-- > 0;) out += std::to_string((*octets)[i]) + ".";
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
      std::optional<std::vector<DnsRecord>> got = platform::decodedUdpReply(
          ip, kMdnsPort, query, static_cast<int>(std::min<long long>(left, kQueryWaitMs)),
          [id](const std::string& datagram) { return decodeDnsResponse(datagram, id); });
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
  } catch (const std::exception&) {
    // Without memory or the system's random source. A probe never fails
    // outward.
  }
  return info;
}

}  // namespace lanvela
