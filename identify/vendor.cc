#include "identify/vendor.h"

#include <string>
#include <unordered_map>

#include "base/gzip.h"
#include "base/text.h"

namespace lanvela {
namespace {

// Never destroyed: lookups may still run while the process exits.
std::unordered_map<std::string, std::string>& table() {
  static auto* t = new std::unordered_map<std::string, std::string>;
  return *t;
}

}  // namespace

bool loadOUIFrom(std::string_view gz) {
  auto& t = table();
  t.clear();
  std::string text;
  if (!gunzip(gz, text)) return false;
  t.reserve(40000);
  std::string_view rest(text);
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    size_t tab = line.find('\t');
    if (tab != std::string_view::npos && tab != 0) {
      std::string_view value = line.substr(tab + 1);
      while (!value.empty() && value.back() == '\r') value.remove_suffix(1);
      t.insert_or_assign(std::string(line.substr(0, tab)), std::string(value));
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return true;
}

void loadOUI() { loadOUIFrom(vendorData()); }

size_t vendorCount() { return table().size(); }

std::string vendorOf(std::string_view mac) {
  if (mac.empty() || mac == "-") return std::string(kVendorUnknown);
  std::string s;
  s.reserve(mac.size());
  for (char c : mac) {
    if (c == '-') continue;
    s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (s.size() < 6) return std::string(kVendorUnknown);
  int hi = hexDigit(s[0]), lo = hexDigit(s[1]);
  if (hi >= 0 && lo >= 0 && ((hi * 16 + lo) & 2) != 0) return std::string(kVendorRandom);
  const auto& t = table();
  auto it = t.find(s.substr(0, 6));
  return it == t.end() ? std::string(kVendorUnknown) : it->second;
}

}  // namespace lanvela
