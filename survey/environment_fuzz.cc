// libFuzzer target: the console-output parsers of the survey (route print,
// arp -a, ver) and the typed range, all over the same bytes.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "survey/environment.h"

namespace {

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Decimal digits only.
bool isNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// n groups of digits joined by ".".
bool isDotted(std::string_view s, int n) {
  for (int i = 0; i < n; ++i) {
    size_t dot = i + 1 < n ? s.find('.') : s.size();
    if (dot == std::string_view::npos || !isNumber(s.substr(0, dot))) return false;
    s = s.substr(dot == s.size() ? dot : dot + 1);
  }
  return s.empty();
}

bool isHexUpper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Upper-case hex pairs joined by "-".
bool isNormalMac(std::string_view mac) {
  if (mac.size() != 17) return false;
  for (size_t i = 0; i < mac.size(); ++i) {
    if (i % 3 == 2 ? mac[i] != '-' : !isHexUpper(mac[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string gateway = parseGateway(text);
  if (gateway != "-" && !isDotted(gateway, 4)) __builtin_trap();

  // The range of the first address in the text (the interface line of an
  // arp -a table), so that its entries are kept.
  static const RE2 kFirstRange(R"((\d{1,3}\.\d{1,3}\.\d{1,3})\.\d)", byteWise());
  std::string base = "192.168.0";
  RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), kFirstRange, &base);
  for (const auto& [ip, mac] : parseArpTable(text, base)) {
    if (ip.compare(0, base.size() + 1, base + ".") != 0 || !isDotted(ip, 4)) __builtin_trap();
    if (!isNormalMac(mac)) __builtin_trap();
    if (mac == "FF-FF-FF-FF-FF-FF" || mac.rfind("01-00-5E", 0) == 0 || mac.rfind("33-33", 0) == 0)
      __builtin_trap();
  }

  const std::string caption = parseOSCaption(text);
  if (caption.size() > size) __builtin_trap();
  if (!caption.empty() && (isAsciiSpace(caption.front()) || isAsciiSpace(caption.back())))
    __builtin_trap();
  if (caption.empty() != trimAsciiSpace(text).empty()) __builtin_trap();

  // A range that is accepted is accepted again as it was given back.
  const std::string net = normNet(text);
  if (!net.empty()) {
    if (!isDotted(net, 3) || normNet(net) != net) __builtin_trap();
  }
  return 0;
}
