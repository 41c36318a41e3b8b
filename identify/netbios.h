// The NetBIOS name probe: the machine name from the name table a device
// gives in its node status.
#pragma once

#include <string>

#include "platform/env.h"

namespace lanvela {

// The machine name of a name table: the first name with the suffix 0x00
// that is unique (not a group). "" when there is none, or when that name
// is empty or WORKGROUP in any letter case.
std::string machineName(const platform::NetbiosStatus& status);

// The machine name in the node status of ip (asked once, 3 seconds at
// most); "" when the device gives none.
std::string netbiosName(const std::string& ip);

}  // namespace lanvela
