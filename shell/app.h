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

// The route table in registration order. guardedRoutes are the endpoints
// of the survey, export and tool folders, each marked guarded.
std::vector<Route> routeTable(const std::vector<Route>& guardedRoutes);

// Runs start-up and serves (the vendor table is loaded before, by main);
// returns only when the listener cannot be opened (after the fatal
// message), with the exit status.
int runApp(const std::vector<Route>& guardedRoutes);

}  // namespace lanvela
