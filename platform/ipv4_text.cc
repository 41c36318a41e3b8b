#include "platform/ipv4_text.h"

namespace lanvela::platform {

std::string dottedText(const IPv4& ip) {
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]);
}

std::optional<std::array<uint8_t, 4>> parseDottedIPv4(std::string_view text, LeadingZeros zeros) {
  std::array<uint8_t, 4> out{};
  for (size_t part = 0; part < out.size(); ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    if (zeros == LeadingZeros::kRefused && digits > 1 && text.front() == '0') return std::nullopt;
    out[part] = static_cast<uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return out;
}

}  // namespace lanvela::platform
