// The User-Agent of the web title probe.
#pragma once

#include <string_view>

namespace lanvela {

inline constexpr std::string_view kProbeUserAgent = "Lanvela/1.0";

}  // namespace lanvela
