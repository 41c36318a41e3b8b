#include "identify/classify.h"

#include <re2/re2.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>

#include "base/text.h"

namespace lanvela {
namespace {

struct VendorRule {
  std::unique_ptr<RE2> pattern;
  std::string_view kind;
};

// Searched in this order over the vendor text, case-sensitive. The
// compiled patterns are never destroyed: workers may still classify while
// the process exits.
const std::vector<VendorRule>& vendorRules() {
  static const auto* rules = [] {
    const std::pair<const char*, std::string_view> table[] = {
        {"랜덤MAC", kKindMobileRandom},
        {"Synology", kKindNASGuess},
        {"Canon|Epson|Brother|Kyocera|Xerox|Sindoh|Lexmark|Konica|Ricoh|Fuji|Pantum|HP Inc|Hewlett",
         kKindPrinterGuess},
        {"Hikvision|Dahua|Hanwha|Vivotek|Axis|Techwin", kKindCCTVGuess},
        {"EFM|ipTIME|TP-?Link|Netgear|ASUS|Cisco|Ubiquiti|MikroTik|Zyxel|Aruba|Juniper|Ruijie|Dasan",
         kKindNetGuess},
        {"Apple", kKindMac},
        {"Samsung|LG |LG E|Xiaomi|Huawei|Google|OnePlus|Sony", kKindMobileGuess},
        {"Intel|Realtek|Dell|Giga|Micro-Star|ASRock|Lenovo|Microsoft|VMware|Hon Hai|Liteon|Wistron|Pegatron",
         kKindPCGuess},
    };
    auto* v = new std::vector<VendorRule>;
    for (const auto& [pattern, kind] : table) {
      v->push_back({std::make_unique<RE2>(pattern), kind});
    }
    return v;
  }();
  return *rules;
}

// SNMP descriptions are device bytes in any encoding (often EUC-KR), so the
// pattern works byte-wise.
const RE2& printerDescr() {
  static const RE2* re = [] {
    RE2::Options opt = byteWise();
    opt.set_case_sensitive(false);
    return new RE2(
        "(?i)printer|laserjet|officejet|imageclass|imagerunner|\\biR[- ]|bizhub|workcentre|"
        "ecosys|taskalfa|lexmark|brother|kyocera|ricoh|sindoh|pantum|canon|epson|\\bCLP|"
        "\\bSCX|\\bML-",
        opt);
  }();
  return *re;
}

// Compiled at process initialisation, before any survey.
[[maybe_unused]] const bool kPatternsReady =
    !vendorRules().empty() && printerDescr().ok();

constexpr std::string_view kNASWords[] = {"synology", "diskstation", "qnap", "nas"};
constexpr std::string_view kCCTVWords[] = {"hikvision", "dahua", "nvr", "ipcam", "webcam",
                                           "camera"};
constexpr std::string_view kGatewayWords[] = {"iptime", "tp-link", "tplink", "asus",
                                              "netgear", "router", "gateway", "mikrotik"};
constexpr std::string_view kPrinterWords[] = {"printer", "laserjet", "officejet", "brother",
                                              "kyocera", "sindoh", "신도", "konica",
                                              "epson", "canon"};

struct TitleGroup {
  std::span<const std::string_view> words;
  std::string_view kind;
};

// Tried in this order over the lower-cased title.
constexpr TitleGroup kTitleGroups[] = {
    {kNASWords, kKindNAS},
    {kCCTVWords, kKindCCTV},
    {kGatewayWords, kKindGateway},
    {kPrinterWords, kKindPrinter},
};

bool has(const std::vector<int>& open, std::initializer_list<int> ports) {
  return std::any_of(ports.begin(), ports.end(), [&](int p) {
    return std::find(open.begin(), open.end(), p) != open.end();
  });
}

// Unicode simple lower-case mapping for the blocks lowerText covers.
char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    bool even = c % 2 == 0;
    if (c <= 0x12F || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return even ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return even ? c : c + 1;
    return c;
  }
  if (c >= 0x386 && c <= 0x3AB) {
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c != 0x3A2) return c + 32;
    return c;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return c % 2 == 0 ? c + 1 : c;
  if (c == 0x212A) return 'k';   // Kelvin sign
  if (c == 0x212B) return 0xE5;  // Angstrom sign
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decodeUtf8(text, i);
    if (c.len == 0) {
      out += text[i++];
      continue;
    }
    char32_t lc = lower(c.cp);
    if (lc == c.cp) {
      out.append(text.substr(i, c.len));
    } else {
      appendUtf8(lc, out);
    }
    i += c.len;
  }
  return out;
}

std::string classify(const std::vector<int>& open, std::string_view vendor, bool gateway) {
  if (has(open, {9100, 515, 631})) return std::string(kKindPrinter);
  if (has(open, {5000, 5001})) return std::string(kKindNAS);
  if (has(open, {554, 8000})) return std::string(kKindCCTV);
  if (has(open, {3389})) return std::string(kKindPCRemote);
  if (has(open, {445, 139})) return std::string(kKindPCWindows);
  if (gateway) return std::string(kKindGateway);
  for (const auto& rule : vendorRules()) {
    if (RE2::PartialMatch(vendor, *rule.pattern)) return std::string(rule.kind);
  }
  return std::string(kKindOther);
}

std::string osHint(const std::vector<int>& open) {
  if (has(open, {445, 3389, 139})) return std::string(kOSWindows);
  if (has(open, {22})) return std::string(kOSLinux);
  return std::string(kOSNone);
}

std::string kindFromText(std::string_view title) {
  const std::string text = lowerText(title);
  for (const auto& group : kTitleGroups) {
    for (std::string_view word : group.words) {
      if (text.find(word) != std::string::npos) return std::string(group.kind);
    }
  }
  return "";
}

bool isPrinterDescr(std::string_view descr) {
  return RE2::PartialMatch(descr, printerDescr());
}

}  // namespace lanvela
