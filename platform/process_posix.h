// The processes of the POSIX Env, for the POSIX sources of platform/ only.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace lanvela::platform {

// Starts a program plainly (not waited for, its input from /dev/null),
// detached from our session so that it outlives us and ignores our
// signals; a bare name is looked up on PATH. Whether it started.
bool launchDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace lanvela::platform
