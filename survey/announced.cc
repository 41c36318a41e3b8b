#include "survey/announced.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "identify/classify.h"

namespace lanvela {

namespace {

const std::string& firstOf(std::initializer_list<const std::string*> texts) {
  static const std::string kNone;
  for (const std::string* t : texts)
    if (!t->empty()) return *t;
  return kNone;
}

bool offers(const MdnsInfo& m, std::initializer_list<std::string_view> types) {
  return std::any_of(m.services.begin(), m.services.end(), [&](const std::string& s) {
    return std::find(types.begin(), types.end(), s) != types.end();
  });
}

// "maker model", unless the model already begins with the maker's first
// word (as "Brother HL-L2350DW series" does for "Brother Industries").
std::string withMaker(const std::string& maker, const std::string& model) {
  if (model.empty()) return "";
  if (maker.empty()) return model;
  const std::string lowMaker = lowerText(maker);
  const std::string firstWord = lowMaker.substr(0, lowMaker.find(' '));
  if (lowerText(model).rfind(firstWord, 0) == 0) return model;
  return maker + " " + model;
}

}  // namespace

std::string smbName(const SmbIdentity& smb) {
  if (!smb.netbiosName.empty()) return smb.netbiosName;
  std::string dns = smb.dnsName;
  while (!dns.empty() && dns.back() == '.') dns.pop_back();
  size_t dot = dns.find('.');
  if (dot != std::string::npos && dot > 0) dns.resize(dot);
  return dns;
}

std::string announcedName(const Announcements& a) {
  const Announced& m = a.multicast;
  return firstOf({&a.mdns.name, &m.wsdComputer, &m.wsdName, &m.ssdpName, &m.onvifName});
}

std::string announcedModel(const Announcements& a, bool windowsPC) {
  const Announced& m = a.multicast;
  for (const std::string& model :
       {a.ipp.makeAndModel, withMaker(a.mdns.maker, a.mdns.model),
        withMaker(m.ssdpMaker, m.ssdpModel), withMaker(m.wsdMaker, m.wsdModel),
        withMaker(m.onvifMaker, m.onvifHardware)}) {
    if (!model.empty()) return model;
  }
  // Samba answers with a made-up version of build 0; Windows never does.
  const std::string& v = a.smb.version;
  const bool realBuild = !v.empty() && v.size() > 2 && v.substr(v.size() - 2) != ".0";
  if (windowsPC && realBuild) return "Windows " + v;
  return "";
}

std::string announcedMaker(const Announcements& a) {
  const Announced& m = a.multicast;
  if (!a.mdns.maker.empty()) return a.mdns.maker + " (mDNS)";
  if (!m.ssdpMaker.empty()) return m.ssdpMaker + " (UPnP)";
  if (!m.wsdMaker.empty()) return m.wsdMaker + " (WSD)";
  if (!m.onvifMaker.empty()) return m.onvifMaker + " (ONVIF)";
  return "";
}

std::string kindFromAnnouncements(const Announcements& a, const std::string& model) {
  const Announced& m = a.multicast;
  if (offers(a.mdns, {"_ipp._tcp", "_ipps._tcp", "_pdl-datastream._tcp", "_printer._tcp"}) ||
      m.wsdPrinter || !a.ipp.empty())
    return std::string(kKindPrinter);
  if (m.onvifCamera) return std::string(kKindCCTV);
  const bool fileServices =
      offers(a.mdns, {"_smb._tcp", "_afpovertcp._tcp", "_http._tcp"}) || !a.smb.empty();
  if (fileServices) {
    const std::string says = model + " " + a.mdns.maker + " " + m.ssdpMaker + " " +
                             m.ssdpModel + " " + a.mdns.name;
    if (kindFromText(says) == kKindNAS) return std::string(kKindNAS);
  }
  const std::string lowModel = lowerText(a.mdns.model);
  if (offers(a.mdns, {"_apple-mobdev2._tcp", "_companion-link._tcp", "_rdlink._tcp"}) ||
      lowModel.rfind("iphone", 0) == 0 || lowModel.rfind("ipad", 0) == 0)
    return std::string(kKindMac);
  return "";
}

bool kindOpenToAnnouncements(const std::string& kind) {
  return kind == kKindOther || kind.find("(추정)") != std::string::npos;
}

std::string webMakerHint(const WebAnswer& web) {
  std::string hint = makerHint(web);
  return hint.empty() ? "" : hint + " (웹)";
}

}  // namespace lanvela
