// The user's known folders, for the Windows sources of platform/ only.
#pragma once

#include <string>

namespace lanvela::platform {

// The Desktop and the roaming application data folder as the user's
// settings give them (a redirected profile or OneDrive's backup moves
// them), whether or not the folder is there; "" when the shell cannot say.
std::string desktopFolder();
std::string roamingAppDataFolder();

}  // namespace lanvela::platform
