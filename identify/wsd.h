// WS-Discovery: the typed Probe, the ProbeMatches that answer it, the
// ONVIF scopes of a camera, and the WS-Transfer Get of a device's metadata.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanvela {

inline constexpr char kWsdGroup[] = "239.255.255.250";
inline constexpr int kWsdPort = 3702;
// Where a WSD host (Windows, wsdd) serves its metadata when its match
// names no XAddr: http://<address>:5357/<the uuid of its endpoint>.
inline constexpr int kWsdHostPort = 5357;

enum class WsdProbeType {
  kDevice,  // wsdp:Device (devprof): Windows hosts, printers, scanners
  kCamera,  // dn:NetworkVideoTransmitter (ONVIF)
};

// "urn:uuid:" and a fresh random (version 4) UUID.
std::string wsdMessageId();

// A SOAP 1.2 Probe for one type with messageId as its MessageID.
std::string wsdProbe(WsdProbeType type, const std::string& messageId);

struct WsdMatch {
  std::string endpoint;               // EndpointReference/Address
  std::vector<std::string> types;     // as written, prefix included
  std::vector<std::string> scopes;
  std::vector<std::string> xaddrs;
};

struct WsdProbeMatches {
  std::string relatesTo;  // the MessageID of the Probe answered; "" when absent
  std::vector<WsdMatch> matches;
};

// Limits of one answer.
inline constexpr std::size_t kWsdMaxMatches = 16;
inline constexpr std::size_t kWsdMaxListItems = 32;  // types, scopes, xaddrs each
inline constexpr std::size_t kWsdMaxValue = 512;

// A ProbeMatches message with any namespace prefixes; nullopt when it does
// not scan, is no SOAP envelope with a ProbeMatches body. Lists are split
// on white space and cut at the limit; an item beyond kWsdMaxValue bytes is
// dropped.
std::optional<WsdProbeMatches> parseWsdProbeMatches(std::string_view xml);

// Whether a type names a print device (any type ending in PrintDeviceType)
// or an ONVIF camera (NetworkVideoTransmitter).
bool wsdPrinterType(std::string_view type);
bool wsdCameraType(std::string_view type);

// What a camera's ONVIF scopes (onvif://www.onvif.org/...) say: name/...,
// hardware/..., mfr/... or manufacturer/..., percent-decoded, valid UTF-8;
// the first scope of each kind counts.
struct OnvifScopes {
  std::string name;
  std::string hardware;
  std::string maker;
};
OnvifScopes onvifScopes(const std::vector<std::string>& scopes);

// The SOAP body of a WS-Transfer Get for the metadata of endpoint, POSTed
// to the device's XAddr with Content-Type application/soap+xml.
std::string wsdGetRequest(const std::string& endpoint, const std::string& messageId);
inline constexpr char kWsdSoapContentType[] = "application/soap+xml; charset=utf-8";

struct WsdMetadata {
  std::string friendlyName;
  std::string manufacturer;
  std::string modelName;
  std::string computer;  // NAME of pub:Computer "NAME/Workgroup:WG" or "NAME/Domain:D"
  std::vector<std::string> types;  // of the hosted services, as written
};

// A GetResponse; nullopt when it does not scan or carries no Metadata.
std::optional<WsdMetadata> parseWsdGetResponse(std::string_view xml);

// The computer name of a pub:Computer value; the whole text trimmed when
// it has no "/".
std::string wsdComputerName(std::string_view value);

}  // namespace lanvela
