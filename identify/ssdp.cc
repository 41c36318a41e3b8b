#include "identify/ssdp.h"

#include <cctype>

#include "base/text.h"
#include "identify/xmlscan.h"

namespace lanvela {
namespace {

// A field of a description: trimmed, bounded, valid UTF-8.
std::string fieldText(std::string_view raw) {
  std::string t = toValidUtf8(trimUnicodeSpace(raw));
  return t.size() > kSsdpMaxValue ? "" : t;
}

}  // namespace

std::string ssdpSearch() {
  return "M-SEARCH * HTTP/1.1\r\n"
         "HOST: 239.255.255.250:1900\r\n"
         "MAN: \"ssdp:discover\"\r\n"
         "MX: 1\r\n"
         "ST: ssdp:all\r\n"
         "\r\n";
}

std::optional<SsdpResponse> parseSsdpResponse(std::string_view d) {
  if (d.size() > kSsdpMaxDatagram) return std::nullopt;
  std::size_t end = d.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view status = trimAsciiSpace(d.substr(0, end));
  if (status.size() < 12 || status.substr(0, 7) != "HTTP/1." ||
      !std::isdigit(static_cast<unsigned char>(status[7])) || status.substr(8, 4) != " 200" ||
      (status.size() > 12 && status[12] != ' '))
    return std::nullopt;
  SsdpResponse r;
  bool seenLocation = false, seenServer = false, seenUsn = false, seenSt = false;
  std::size_t pos = end + 1;
  while (pos < d.size()) {
    std::size_t nl = d.find('\n', pos);
    if (nl == std::string_view::npos) nl = d.size();
    std::string_view line = d.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the headers
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = trimAsciiSpace(line.substr(0, colon));
    if (name.empty()) return std::nullopt;
    for (char c : name)
      if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F)
        return std::nullopt;
    const std::string_view raw = trimAsciiSpace(line.substr(colon + 1));
    const std::string value = raw.size() > kSsdpMaxValue ? "" : std::string(raw);
    auto take = [&](std::string_view header, bool& seen, std::string& field) {
      if (!seen && equalsNoCase(name, header)) {
        seen = true;
        field = value;
      }
    };
    take("LOCATION", seenLocation, r.location);
    take("SERVER", seenServer, r.server);
    take("USN", seenUsn, r.usn);
    take("ST", seenSt, r.st);
  }
  r.server = toValidUtf8(r.server);
  if (r.server.size() > kSsdpMaxValue) r.server.clear();
  return r;
}

std::optional<UpnpDevice> parseUpnpDescription(std::string_view xml) {
  const std::vector<XmlElement> doc = scanXml(xml);
  if (doc.empty() || doc[0].local != "root") return std::nullopt;
  const int device = xmlChild(doc, 0, "device");
  if (device < 0) return std::nullopt;
  auto field = [&](std::string_view name) {
    const int k = xmlChild(doc, device, name);
    return k < 0 ? std::string() : fieldText(doc[static_cast<std::size_t>(k)].text);
  };
  UpnpDevice d;
  d.friendlyName = field("friendlyName");
  d.manufacturer = field("manufacturer");
  d.modelName = field("modelName");
  d.modelNumber = field("modelNumber");
  return d;
}

}  // namespace lanvela
