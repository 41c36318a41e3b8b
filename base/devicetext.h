// The one door through which text a device sent enters a record: names,
// models, makers, titles, descriptions, service values, realms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lanvela {

// The most code points a device text keeps, the mark of a cut included.
inline constexpr size_t kDeviceTextMax = 255;

// raw as text a record can hold and every file and page can show: valid
// UTF-8 (text that is CP949 and not UTF-8 is converted from CP949; any
// other invalid byte becomes U+FFFD), no C0 or C1 control character or
// DEL (a run of tabs, CRs and LFs becomes one blank), no bidirectional
// control (U+202A to U+202E, U+2066 to U+2069), and at most max code
// points, a longer text cut at a code point and ended with "…".
std::string deviceText(std::string_view raw, size_t max = kDeviceTextMax);

}  // namespace lanvela
