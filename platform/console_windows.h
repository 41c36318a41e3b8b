// The program's own console on Windows, for the Windows sources of
// platform/ only: Env::ReadSecretLine and Env::WriteError.
#pragma once

#include <string>

namespace lanvela::platform {

bool readSecretLine(const std::string& prompt, std::string* out);
void writeError(const std::string& text);

}  // namespace lanvela::platform
