// Device classification: kind labels and OS hints from open ports, the
// vendor text, the gateway flag, web titles and SNMP descriptions.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace lanvela {

// Kind labels. The pages sort them into device classes by prefix.
inline constexpr std::string_view kKindPrinter = "프린터";
inline constexpr std::string_view kKindPrinterGuess = "프린터(추정)";
inline constexpr std::string_view kKindPrinterSNMP = "프린터(SNMP)";  // set by device assembly
inline constexpr std::string_view kKindNAS = "NAS";
inline constexpr std::string_view kKindNASGuess = "NAS(추정)";
inline constexpr std::string_view kKindCCTV = "CCTV";
inline constexpr std::string_view kKindCCTVGuess = "CCTV(추정)";
inline constexpr std::string_view kKindPCRemote = "PC(원격데스크톱)";
inline constexpr std::string_view kKindPCWindows = "PC/윈도우";
inline constexpr std::string_view kKindPCGuess = "PC(추정)";
inline constexpr std::string_view kKindMobileRandom = "모바일(랜덤MAC)";
inline constexpr std::string_view kKindMobileGuess = "모바일(추정)";
inline constexpr std::string_view kKindMac = "Mac/모바일";
inline constexpr std::string_view kKindNetGuess = "네트워크(추정)";
inline constexpr std::string_view kKindGateway = "공유기/게이트웨이";
inline constexpr std::string_view kKindOther = "기타";

// Every label a device row can carry.
inline constexpr std::array<std::string_view, 16> kAllKinds = {
    kKindPrinter, kKindPrinterGuess, kKindPrinterSNMP, kKindNAS,
    kKindNASGuess, kKindCCTV, kKindCCTVGuess, kKindPCRemote,
    kKindPCWindows, kKindPCGuess, kKindMobileRandom, kKindMobileGuess,
    kKindMac, kKindNetGuess, kKindGateway, kKindOther};

// OS hints.
inline constexpr std::string_view kOSWindows = "Windows";
inline constexpr std::string_view kOSLinux = "Linux/기기";
inline constexpr std::string_view kOSNone = "-";

// The kind from the open survey ports (any order), the vendor text of
// vendorOf and whether the device is the default gateway: port rules
// first, then the gateway, then the vendor patterns, else kKindOther.
// Never kKindPrinterSNMP.
std::string classify(const std::vector<int>& open, std::string_view vendor, bool gateway);

// kOSWindows, kOSLinux or kOSNone from the open ports.
std::string osHint(const std::vector<int>& open);

// kKindNAS, kKindCCTV, kKindGateway, kKindPrinter or "" from the keywords
// of a web page title, matched in its lower-cased text.
std::string kindFromText(std::string_view title);

// True when an SNMP system description (raw device bytes, any encoding)
// names a printer.
bool isPrinterDescr(std::string_view descr);

// Lower-cases ASCII letters and the valid UTF-8 letters of the Latin-1
// supplement, Latin Extended-A, Greek, Cyrillic and fullwidth Latin blocks
// (and the Kelvin sign); every other byte, valid or not, is kept.
std::string lowerText(std::string_view text);

}  // namespace lanvela
