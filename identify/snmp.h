// The SNMP name probe: one SNMP version 2c Get of sysName.0 and sysDescr.0
// with the community "public", and the BER messages it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanvela {

// One variable binding of an answer.
struct SnmpBinding {
  std::string oid;    // dotted decimal, no leading dot
  uint8_t type = 0;   // the value's tag (0x04 OCTET STRING, 0x05 NULL,
                      // 0x80 noSuchObject, 0x81 noSuchInstance, ...)
  std::string value;  // the bytes of an OCTET STRING; empty for other types
};

inline constexpr uint8_t kSnmpOctetString = 0x04;
inline constexpr size_t kSnmpMaxOids = 60;

// The GetRequest message (version 2c) for oids, each dotted decimal
// (a leading dot allowed), with NULL values, error status and index 0.
// "" when an identifier is not valid or there are more than kSnmpMaxOids.
std::string encodeSnmpGet(std::string_view community, int32_t requestId,
                          const std::vector<std::string_view>& oids);

// The bindings of a version 2c GetResponse to the request requestId, in
// the order of the answer. nullopt for anything else or anything
// malformed: another version, PDU type or request id, a length reaching
// past its container or left unused by it, an indefinite or over-long
// length, bytes after the message, or values nested too deep. A non-zero
// error status is not a failure: such answers carry no values anyway.
std::optional<std::vector<SnmpBinding>> decodeSnmpGetResponse(
    std::string_view packet, int32_t requestId);

// (sysName, sysDescr) of the bindings: OCTET STRING values only, trimmed
// of white space, matched by an identifier ending in ".1.5.0" or else
// ".1.1.0"; a later binding replaces an earlier one.
std::pair<std::string, std::string> snmpNamesOf(
    const std::vector<SnmpBinding>& bindings);

// Asks the device at ip (UDP port 161) once, waiting 1.2 seconds in all
// for the response to this request (other datagrams are passed over), no
// retry. ("", "") when nothing usable comes back.
std::pair<std::string, std::string> snmpQuery(const std::string& ip);

}  // namespace lanvela
