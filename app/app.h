// Start-up of the program and its lifecycle.
#pragma once

#include <string>
#include <vector>

#include "shell/server.h"

namespace lanvela {

inline constexpr char kAppTitle[] = "벨코라 네트워크 조사";

// Launches the browser on url; failures are ignored.
void openBrowser(const std::string& url);

// Shows the fatal message box and returns when it is closed.
void fatal(const std::string& message);

// Every route of the program in registration order: the pages, sign-in,
// the guarded endpoints of the survey, export and tools, heartbeat and
// quit, each with the largest body it keeps. Paths without a route reach
// rootHandler.
std::vector<Route> routeTable();

// Runs start-up and serves: prepares the process, writes the version line
// to standard error, hands over to an instance of this user already
// serving (its page opened, exit status 0), loads the vendor table, reads
// the settings, creates the session token, listens and opens the browser. Returns only when another instance serves
// or the listener cannot be opened (after the fatal message), with the
// exit status.
int runApp();

}  // namespace lanvela
