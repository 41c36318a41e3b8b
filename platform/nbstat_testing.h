// Node-status replies built field by field, for the tests of the codec and
// of the nbtstat emulation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fixture_testing.h"

namespace lanvela::platform::nbstattesting {

using ::lanvela::hex;

// "*" and 15 NUL bytes, first-level encoded, as one label.
inline const std::string kWildcardName =
    hex("20 434b") + std::string(30, 'A') + hex("00");

// One name-table entry: 15 name bytes (blank padded), suffix, flags.
inline std::string entry(std::string name, uint8_t suffix, uint16_t flags) {
  name.resize(15, ' ');
  return name + static_cast<char>(suffix) + static_cast<char>(flags >> 8) +
         static_cast<char>(flags & 0xFF);
}

inline std::string u16(uint16_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

struct ReplyParts {
  uint16_t id = 0x1A2B;
  uint16_t flags = 0x8400;  // response, authoritative
  uint16_t qdcount = 0, ancount = 1;
  std::string rrName = kWildcardName;
  uint16_t type = 0x0021, klass = 0x0001;
  std::string names = entry("NAS-01", 0x00, 0x0400) +
                      entry("WORKGROUP", 0x00, 0x8400) +
                      entry("NAS-01", 0x20, 0x0400);
  int count = 3;
  std::string statistics = hex("0011 32aa bbcc") + std::string(40, '\0');
  int rdLengthDelta = 0;  // added to the true RDATA length
};

inline std::string reply(const ReplyParts& p) {
  std::string rdata = static_cast<char>(p.count) + p.names + p.statistics;
  return u16(p.id) + u16(p.flags) + u16(p.qdcount) + u16(p.ancount) +
         u16(0) + u16(0) + p.rrName + u16(p.type) + u16(p.klass) +
         hex("0000 0000") +
         u16(static_cast<uint16_t>(rdata.size() + p.rdLengthDelta)) + rdata;
}

}  // namespace lanvela::platform::nbstattesting
