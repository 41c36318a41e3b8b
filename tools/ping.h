// The ping test: one address pinged four times, its output reduced to
// counts and round-trip times. The two patterns are shared with the live
// monitor.
#pragma once

#include <httplib.h>

#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace lanvela {

// "(?i)TTL=\d+": one match per reply line. A line saying the TTL expired
// in transit has no "=" after TTL and does not count.
const RE2& replyPattern();

// "[=<](\d+)(?:\.\d+)?\s*ms": group 1 is the whole milliseconds; a time
// counts only where its digits follow "=" or "<" directly.
const RE2& timePattern();

// Whether text is a literal IP address as it stands: dotted-decimal IPv4
// (four numbers of at most 255, no leading zeros) or IPv6 without a zone
// index. Nothing is trimmed.
bool validIP(std::string_view text);

struct PingStats {
  int recv = 0;  // matches of the reply pattern
  int avg = 0;   // mean of the times, remainder dropped; 0 without times
  int min = 0;
  int max = 0;
};

// The counts of a ping output.
PingStats pingStats(std::string_view output);

// Every time of the output in order, in whole ms; values that do not fit
// an int are skipped.
std::vector<int> pingTimes(std::string_view output);

// The first time of the output, or nullopt.
std::optional<int> firstPingTime(std::string_view output);

// The Windows command line that pings ip count times, waiting 1000 ms for
// each reply.
platform::Command pingCommand(const std::string& ip, int count);

// Runs pingCommand and returns its standard output and standard error as
// one text ("" when it could not start).
std::string runPing(const std::string& ip, int count);

// "/pingrun": query "ip".
void pingHandler(const httplib::Request& req, httplib::Response& res);

}  // namespace lanvela
