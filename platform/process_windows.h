// The processes of the Windows Env, for the Windows sources of platform/
// only: console commands run hidden, programs started plainly, Explorer.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace lanvela::platform {

// As runCommand; *startError (when given) is the system's error code when
// the command could not start, 0 otherwise.
CommandResult runHidden(const Command& cmd, unsigned long* startError);

// Starts a program plainly (visible unless noWindow, not waited for), a
// bare name from the system folder as for runCommand, in the system folder
// as its working folder (so that the program's own folder, perhaps on a
// removable drive, is not held by it). Whether it started.
bool startProgram(const std::string& program, const std::vector<std::string>& args,
                  bool noWindow);

// Explorer showing the item at path selected; does not wait, failures are
// ignored.
void showInExplorer(const std::string& path);

}  // namespace lanvela::platform
