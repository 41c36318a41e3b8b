// libFuzzer target: the GetResponse decoder and the name matching over what
// it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "identify/snmp.h"
#include "platform/env.h"

// The probe itself is not fuzzed: the target links platform/env.cc without
// a system implementation.
lanvela::platform::Env* lanvela::platform::Env::Default() { std::abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  auto bindings = decodeSnmpGetResponse(packet, 0x1234);
  if (!bindings) return 0;
  for (const SnmpBinding& b : *bindings) {
    if (b.value.size() > size) __builtin_trap();
    if (b.type != kSnmpOctetString && !b.value.empty()) __builtin_trap();
    // Every identifier decoded is one the encoder takes.
    if (encodeSnmpGet("public", 1, {b.oid}).empty()) __builtin_trap();
  }
  auto names = snmpNamesOf(*bindings);
  if (names.first.size() > size || names.second.size() > size) __builtin_trap();
  return 0;
}
