#include "identify/wsd.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "base/crypto.h"
#include "base/text.h"
#include "identify/xmlscan.h"

namespace lanvela {
namespace {

constexpr std::string_view kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"";

std::string_view localOf(std::string_view qname) {
  const std::size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Items of a white-space separated list, at most kWsdMaxListItems, each at
// most kWsdMaxValue bytes.
std::vector<std::string> listOf(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size() && out.size() < kWsdMaxListItems) {
    while (i < text.size() && kAsciiSpace.find(text[i]) != std::string_view::npos) ++i;
    std::size_t j = i;
    while (j < text.size() && kAsciiSpace.find(text[j]) == std::string_view::npos) ++j;
    if (j > i && j - i <= kWsdMaxValue) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string valueOf(std::string_view raw) {
  std::string t = toValidUtf8(trimUnicodeSpace(raw));
  return t.size() > kWsdMaxValue ? "" : t;
}

std::string percentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() &&
        hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return toValidUtf8(trimUnicodeSpace(out));
}

// The first element named local inside element within (its descendants).
int descendant(const std::vector<XmlElement>& doc, int within, std::string_view local) {
  const int depth = doc[static_cast<std::size_t>(within)].depth;
  for (std::size_t k = static_cast<std::size_t>(within) + 1; k < doc.size(); ++k) {
    if (doc[k].depth <= depth) break;
    if (doc[k].local == local) return static_cast<int>(k);
  }
  return -1;
}

// Envelope/Body/<local>, or -1.
int bodyPart(const std::vector<XmlElement>& doc, std::string_view local) {
  if (doc.empty() || doc[0].local != "Envelope") return -1;
  const int body = xmlChild(doc, 0, "Body");
  return body < 0 ? -1 : xmlChild(doc, body, local);
}

}  // namespace

std::string wsdMessageId() {
  uint8_t b[16];
  if (!randomBytes(b, sizeof b)) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<uint8_t>(rd());
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                b[12], b[13], b[14], b[15]);
  return std::string("urn:uuid:") + text;
}

std::string wsdProbe(WsdProbeType type, const std::string& messageId) {
  const bool camera = type == WsdProbeType::kCamera;
  std::string s(kEnvelopeStart);
  s += " xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"";
  s += camera ? " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\""
              : " xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\"";
  s += "><soap:Header>"
       "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
       "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
       "<wsa:MessageID>";
  s += escapeXml(messageId);
  s += "</wsa:MessageID></soap:Header><soap:Body><wsd:Probe><wsd:Types>";
  s += camera ? "dn:NetworkVideoTransmitter" : "wsdp:Device";
  s += "</wsd:Types></wsd:Probe></soap:Body></soap:Envelope>";
  return s;
}

std::optional<WsdProbeMatches> parseWsdProbeMatches(std::string_view xml) {
  const std::vector<XmlElement> doc = scanXml(xml);
  const int pm = bodyPart(doc, "ProbeMatches");
  if (pm < 0) return std::nullopt;
  WsdProbeMatches out;
  const int header = xmlChild(doc, 0, "Header");
  if (header >= 0) {
    const int rel = xmlChild(doc, header, "RelatesTo");
    if (rel >= 0) out.relatesTo = valueOf(doc[static_cast<std::size_t>(rel)].text);
  }
  for (std::size_t k = static_cast<std::size_t>(pm) + 1; k < doc.size(); ++k) {
    if (doc[k].depth <= doc[static_cast<std::size_t>(pm)].depth) break;
    if (doc[k].parent != pm || doc[k].local != "ProbeMatch") continue;
    if (out.matches.size() >= kWsdMaxMatches) break;
    const int m = static_cast<int>(k);
    WsdMatch match;
    auto text = [&](int parent, std::string_view local) -> std::string_view {
      const int e = parent < 0 ? -1 : xmlChild(doc, parent, local);
      return e < 0 ? std::string_view() : std::string_view(doc[static_cast<std::size_t>(e)].text);
    };
    match.endpoint = valueOf(text(xmlChild(doc, m, "EndpointReference"), "Address"));
    match.types = listOf(text(m, "Types"));
    match.scopes = listOf(text(m, "Scopes"));
    match.xaddrs = listOf(text(m, "XAddrs"));
    out.matches.push_back(std::move(match));
  }
  return out;
}

bool wsdPrinterType(std::string_view type) {
  constexpr std::string_view kEnd = "PrintDeviceType";
  return type.size() >= kEnd.size() && type.substr(type.size() - kEnd.size()) == kEnd;
}

bool wsdCameraType(std::string_view type) {
  return localOf(type) == "NetworkVideoTransmitter";
}

OnvifScopes onvifScopes(const std::vector<std::string>& scopes) {
  constexpr std::string_view kPrefix = "onvif://www.onvif.org/";
  OnvifScopes out;
  for (const std::string& scope : scopes) {
    if (!startsWithNoCase(scope, kPrefix)) continue;
    const std::string_view path = std::string_view(scope).substr(kPrefix.size());
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view key = path.substr(0, slash);
    const std::string value = percentDecoded(path.substr(slash + 1));
    if (value.empty()) continue;
    std::string* field = nullptr;
    if (key == "name") field = &out.name;
    else if (key == "hardware") field = &out.hardware;
    else if (key == "mfr" || key == "manufacturer") field = &out.maker;
    if (field != nullptr && field->empty()) *field = value;
  }
  return out;
}

std::string wsdGetRequest(const std::string& endpoint, const std::string& messageId) {
  std::string s(kEnvelopeStart);
  s += "><soap:Header><wsa:To>";
  s += escapeXml(endpoint);
  s += "</wsa:To><wsa:Action>http://schemas.xmlsoap.org/ws/2004/09/transfer/Get</wsa:Action>"
       "<wsa:MessageID>";
  s += escapeXml(messageId);
  s += "</wsa:MessageID><wsa:ReplyTo><wsa:Address>"
       "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"
       "</wsa:Address></wsa:ReplyTo></soap:Header><soap:Body/></soap:Envelope>";
  return s;
}

std::string wsdComputerName(std::string_view value) {
  const std::string_view t = trimUnicodeSpace(value);
  const std::size_t slash = t.find('/');
  return valueOf(slash == std::string_view::npos ? t : t.substr(0, slash));
}

std::optional<WsdMetadata> parseWsdGetResponse(std::string_view xml) {
  const std::vector<XmlElement> doc = scanXml(xml);
  const int md = bodyPart(doc, "Metadata");
  if (md < 0) return std::nullopt;
  auto field = [&](std::string_view local) {
    const int e = descendant(doc, md, local);
    return e < 0 ? std::string() : valueOf(doc[static_cast<std::size_t>(e)].text);
  };
  WsdMetadata out;
  out.friendlyName = field("FriendlyName");
  out.manufacturer = field("Manufacturer");
  out.modelName = field("ModelName");
  const int computer = descendant(doc, md, "Computer");
  if (computer >= 0) out.computer = wsdComputerName(doc[static_cast<std::size_t>(computer)].text);
  const int depth = doc[static_cast<std::size_t>(md)].depth;
  for (std::size_t k = static_cast<std::size_t>(md) + 1; k < doc.size(); ++k) {
    if (doc[k].depth <= depth) break;
    if (doc[k].local != "Types") continue;
    for (std::string& t : listOf(doc[k].text)) {
      if (out.types.size() >= kWsdMaxListItems) break;
      out.types.push_back(std::move(t));
    }
  }
  return out;
}

}  // namespace lanvela
