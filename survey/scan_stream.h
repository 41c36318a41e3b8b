// A survey as the stream of events the page reads ("/scan"): its progress,
// then its result.
#pragma once

#include <functional>
#include <string>

#include "survey/records.h"
#include "survey/scan.h"

namespace lanvela {

// The done event's object: {"pc":...,"rows":[...] or null}.
std::string doneJSON(const ScanResult& result);

struct ScanEvent {
  std::string text;   // one server-sent event, its blank line included
  bool last = false;  // the done event: nothing follows
};

// Starts the survey of net for client site on a thread of its own and
// returns the reader of its events, which waits for the next one:
// "event: progress\ndata: <percent>\n\n" while it runs (values the reader
// is too slow for are dropped, never waited for), then
// "event: done\ndata: <doneJSON>\n\n". The survey runs to its end even
// when nobody reads any more; the result store is replaced before the done
// event is handed out.
std::function<ScanEvent()> startScanStream(const std::string& site, const std::string& net);

}  // namespace lanvela
