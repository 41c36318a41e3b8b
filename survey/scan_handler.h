// "/scan": runs a survey and streams its progress and result as
// server-sent events.
#pragma once

#include <httplib.h>

#include <string>

#include "survey/records.h"
#include "survey/scan.h"

namespace lanvela {

// The done event's object: {"pc":...,"rows":[...] or null}.
std::string doneJSON(const ScanResult& result);

void scanHandler(const httplib::Request& req, httplib::Response& res);

}  // namespace lanvela
