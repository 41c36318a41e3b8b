// The NetBIOS name probe: the machine name from the remote name table that
// `nbtstat -A` prints for a device.
#pragma once

#include <string>
#include <string_view>

namespace lanvela {

// The machine name in `nbtstat -A` output, taken byte for byte (the
// console's code page is not converted): the first name-table line with the
// suffix <00> and the type UNIQUE, trimmed of white space. "" when there is
// none, or when that name is WORKGROUP in any letter case.
std::string parseNbtstat(std::string_view output);

// Runs `nbtstat -A ip` with a 3-second limit and parses its output; the
// name comes back as UTF-8, converted from the console's code page. "" when
// the command could not start, was killed by the limit or ended with a
// non-zero status, whatever it printed.
std::string netbiosName(const std::string& ip);

}  // namespace lanvela
