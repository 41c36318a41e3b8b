// IPv4 addresses in dotted-decimal text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanvela::platform {

// An IPv4 address, the survey's form of one from the sweep to the row.
using IPv4 = std::array<uint8_t, 4>;

// "192.168.0.5".
std::string dottedText(const IPv4& ip);

enum class LeadingZeros { kRefused, kAllowed };

// The four numbers of a dotted-decimal IPv4 address: exactly four parts of
// one to three decimal digits, each at most 255, joined by single dots,
// with no sign, blank or other byte anywhere. A part with a leading zero
// ("010") is refused, as inet_pton refuses it, unless zeros is kAllowed
// (it is then read as decimal).
std::optional<std::array<uint8_t, 4>> parseDottedIPv4(
    std::string_view text, LeadingZeros zeros = LeadingZeros::kRefused);

}  // namespace lanvela::platform
