// The system's text for a Windows error code, for the Windows sources of
// platform/ only.
#pragma once

#include <string>

namespace lanvela::platform {

// The text of code (a system or Winsock error) in the user's language, in
// UTF-8, without the line end and the final period it comes with; "error
// <code>" when the system has none.
std::string systemMessage(unsigned long code);

}  // namespace lanvela::platform
