// libFuzzer target: the DNS response decoder and everything that reads its
// records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "identify/mdns.h"
#include "platform/env.h"

// The probe itself is not fuzzed: the target links platform/env.cc without
// a system implementation.
lanvela::platform::Env* lanvela::platform::Env::Default() { std::abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  // The id of the packet itself, so that most inputs get past it.
  const uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  auto records = decodeDnsResponse(packet, id);
  if (!records) return 0;
  // Every record takes at least 11 bytes of the message.
  if (records->size() * 11 > size) __builtin_trap();
  for (const DnsRecord& r : *records) {
    // A name unescaped is at most 255 bytes; escapes can double it.
    if (r.name.size() > 2 * 255 || r.target.size() > 2 * 255) __builtin_trap();
    // Every name decoded is one the encoder takes back.
    if (!r.name.empty() && encodeDnsQuery(1, {{r.name, r.type}}).empty()) __builtin_trap();
    if (!r.target.empty() && encodeDnsQuery(1, {{r.target, r.type}}).empty()) __builtin_trap();
  }
  for (const std::string& type : mdnsTypesToAsk(mdnsServiceTypes(*records))) {
    for (const std::string& instance : mdnsInstancesOf(*records, type)) {
      if (encodeDnsQuery(1, {{instance, kDnsTypeSrv}, {instance, kDnsTypeTxt}}).empty()) {
        __builtin_trap();
      }
    }
  }
  MdnsInfo info = mdnsInfoOf(*records, "1.0.0.127.in-addr.arpa");
  if (info.services.size() > records->size()) __builtin_trap();
  return 0;
}
