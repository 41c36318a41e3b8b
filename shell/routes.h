// The shell's own handlers: the page documents, the heartbeat and quit.
#pragma once

#include <httplib.h>

#include <string_view>

#include "shell/auth.h"

namespace lanvela {

// "/" and every path without a route: mainDocument for the exact path "/",
// 404 for every other path.
Handler rootHandler(std::string_view mainDocument);

// A page document, whatever the query holds.
Handler pageHandler(std::string_view document);

// "/ping": keeps the process alive.
void heartbeatHandler(const httplib::Request& req, httplib::Response& res);

// "/quit": answers, then ends the process 200 ms later. Not activity.
void quitHandler(const httplib::Request& req, httplib::Response& res);

}  // namespace lanvela
