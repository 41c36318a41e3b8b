// The Windows console commands that answer Env's questions about the
// network, and the readers of what they print. Pure functions, built on
// every system: the Windows Env runs the commands and falls back on the IP
// Helper API where they give nothing.
//
// The output is read as raw bytes in the console's code page (CP949 on a
// Korean system), so the patterns match byte by byte; texts that reach the
// user (NetBIOS names, the caption) are converted to UTF-8 after reading.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/process.h"

namespace lanvela::platform {

// Converts console bytes to UTF-8 (consoleText).
using ConsoleConversion = std::function<std::string(const std::string&)>;

// ---- the command lines ----

// `route print -4`, no time limit.
Command routePrintCommand();
// `arp -a`, no time limit.
Command arpListCommand();
// `cmd /d /c ver`, no time limit; /d leaves out the user's AutoRun
// commands, whose output would be read as the caption.
Command verCommand();
// `nbtstat -A <ip>`, killed after 3 seconds.
Command nbtstatCommand(const std::string& ip);
// `ping -n <count> -w 1000 <ip>`: a second's wait for each reply, no time
// limit of its own.
Command pingCommand(const std::string& ip, int count);

// ---- readers of the output ----

// Group 1 of the first match of
// "(?m)^\s*0\.0\.0\.0\s+0\.0\.0\.0\s+(\d+\.\d+\.\d+\.\d+)\s+" in `route
// print -4` output: the gateway column of the first default route whose
// gateway is an address followed by white space. "" when none matches.
std::string parseGateway(std::string_view routePrint);

// The entries of `arp -a` output in its order: per line (split at line
// feeds) the first match of
// "(\d+\.\d+\.\d+\.\d+)\s+([0-9A-Fa-f]{2}(?:[-:][0-9A-Fa-f]{2}){5})", the
// MAC with ":" made "-" and its letters upper case. Nothing is dropped.
std::vector<Neighbour> parseArpListing(std::string_view arpOutput);

// The output of `cmd /d /c ver` without the white space around it.
std::string parseOSCaption(std::string_view verOutput);

// The name table of `nbtstat -A` output, names as printed (bytes of the
// console's code page). A name line is a line (split at line feeds) that
// matches "^\s*(.+?)\s*<([0-9A-Fa-f]{2})>\s+(UNIQUE|GROUP)": the name
// trimmed of white space (a blank name is an empty one), the hex suffix,
// GROUP or not. The MAC is the first "MAC … = <six hex pairs joined by ->"
// on one line, upper case; "" when there is none. The host-not-found text
// has neither.
NetbiosStatus parseNbtstat(std::string_view output);

// Windows ping output: replies are the matches of "(?i)TTL=\d+" (a line
// saying the TTL expired in transit has no "=" after TTL); the times are
// group 1 of every match of "[=<](\d+)(?:\.\d+)?\s*ms" in order, its
// digits right after "=" or "<" (so "시간<1ms" is 1 and a statistics line
// with a blank after "=" adds none), values too large for an int skipped.
// Replies and times are counted apart.
PingResult parsePing(std::string_view output);

// ---- answers from a command's result ----

// The gateway of a `route print -4` that ended with status 0; "" otherwise.
std::string gatewayFrom(const CommandResult& routePrint);

// The entries of an `arp -a` that ended with status 0; empty otherwise.
std::vector<Neighbour> neighboursFrom(const CommandResult& arp);

// The caption of a `ver` that ended with status 0, converted; nullopt for
// one that failed (an empty caption is an answer).
std::optional<std::string> captionFrom(const CommandResult& ver,
                                       const ConsoleConversion& toUtf8);

// The name table of an `nbtstat -A` that ended with status 0 and printed
// one (names, or a MAC), each name converted alone; nullopt otherwise,
// whatever it printed.
std::optional<NetbiosStatus> nodeStatusFrom(const CommandResult& nbtstat,
                                            const ConsoleConversion& toUtf8);

// The replies of a ping that started, read from its output and its errors
// together, whatever its exit status; none when it could not start.
PingResult pingFrom(const CommandResult& ping);

}  // namespace lanvela::platform
