// The User-Agent of the tool's own requests to surveyed devices. The local
// server refuses requests that carry it, so a device cannot turn the probe
// against the tool.
#pragma once

#include <string_view>

namespace lanvela {

inline constexpr std::string_view kProbeUserAgent = "Lanvela/1.0";

}  // namespace lanvela
