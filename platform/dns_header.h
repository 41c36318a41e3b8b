// The header of a DNS message (RFC 1035 4.1.1), which the messages of the
// NetBIOS name service share (RFC 1002 4.2.1).
#pragma once

#include <cstdint>

#include "platform/bytes.h"

namespace lanvela::platform {

struct DnsHeader {
  uint16_t id = 0;
  uint16_t flags = 0;
  uint16_t qdcount = 0, ancount = 0, nscount = 0, arcount = 0;

  bool response() const { return (flags & 0x8000) != 0; }
  unsigned opcode() const { return (flags >> 11) & 0x0F; }
  unsigned rcode() const { return flags & 0x0F; }
};

// The twelve bytes at r's position.
inline DnsHeader readDnsHeader(ByteReader& r) {
  DnsHeader h;
  h.id = r.be16();
  h.flags = r.be16();
  h.qdcount = r.be16();
  h.ancount = r.be16();
  h.nscount = r.be16();
  h.arcount = r.be16();
  return h;
}

}  // namespace lanvela::platform
