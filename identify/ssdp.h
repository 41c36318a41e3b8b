// SSDP (UPnP discovery): the search datagram, the answers to it and the
// device description an answer points to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lanvela {

inline constexpr char kSsdpGroup[] = "239.255.255.250";
inline constexpr int kSsdpPort = 1900;

// One M-SEARCH for every device and service (ST ssdp:all), answers within
// a second (MX 1).
std::string ssdpSearch();

// The headers of an answer to a search.
struct SsdpResponse {
  std::string location;
  std::string server;
  std::string usn;
  std::string st;
};

// Limits of one answer; a longer value is not taken (it stays empty).
inline constexpr std::size_t kSsdpMaxDatagram = 8192;
inline constexpr std::size_t kSsdpMaxValue = 512;

// An answer with status 200 ("HTTP/1.x 200"), its header names in any
// letter case, values trimmed; the first of a repeated header counts.
// nullopt for any other status, a line without a colon or a header name,
// or a datagram beyond the limit.
std::optional<SsdpResponse> parseSsdpResponse(std::string_view datagram);

// The root device of a UPnP device description (not an embedded one).
struct UpnpDevice {
  std::string friendlyName;
  std::string manufacturer;
  std::string modelName;
  std::string modelNumber;
};

// Its fields trimmed, each at most kSsdpMaxValue bytes and valid UTF-8;
// nullopt when the document does not scan (identify/xmlscan.h) or has no
// root element with a device in it.
std::optional<UpnpDevice> parseUpnpDescription(std::string_view xml);

}  // namespace lanvela
