// The live monitor: every device of the last survey pinged once per poll,
// and the monitor summary saved to the Desktop.
#pragma once

#include <string>

#include "base/json.h"
#include "platform/env.h"
#include "survey/records.h"

namespace lanvela {

// At most this many pings of one poll run at once.
inline constexpr int kLivePingSlots = 60;

// At most this much of a summary body is kept; the server stops reading
// there and closes the connection after the reply.
inline constexpr size_t kSummaryMaxBytes = 1048576;

// The status record of one device from its ping: alive when a reply came
// back, ms the first time given or -1.
Json liveStatus(const Row& row, const platform::PingResult& ping);

// "/live": {"list":[...],"ok":true}, one status record per row of the last
// survey, in row order, each row pinged once.
Json livePoll();

// "/savemon?site=" (the summary text as the body, of which at most
// kSummaryMaxBytes count): the reply to a summary body for client site,
// the file written into the output base folder, or the reason it was not.
Json saveSummary(const std::string& body, const std::string& site);

}  // namespace lanvela
