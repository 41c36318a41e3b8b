// Korean devices send names in CP949 (EUC-KR and its extension) where the
// protocol leaves the encoding open: SNMP strings, page titles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lanvela::platform {

// Whether every byte of s is ASCII or part of a CP949 pair (lead 0x81 to
// 0xFE; trail 0x41 to 0x5A, 0x61 to 0x7A or 0x81 to 0xFE).
bool cp949Shaped(std::string_view s);

// The UTF-8 form of CP949 text; nothing when s is not CP949 or the system
// cannot convert it.
std::optional<std::string> utf8FromCp949(std::string_view s);

}  // namespace lanvela::platform
