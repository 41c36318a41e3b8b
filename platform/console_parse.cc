#include "platform/console_parse.h"

#include <re2/re2.h>

#include <charconv>

#include "platform/byte_patterns.h"

namespace lanvela::platform {

namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

// Compiled at process initialisation and never destroyed, so that workers
// still running at exit can use them.
const RE2& kDefaultRoute = *new RE2(
    R"((?m)^\s*0\.0\.0\.0\s+0\.0\.0\.0\s+(\d+\.\d+\.\d+\.\d+)\s+)", byteWise());
const RE2& kArpLine = *new RE2(
    R"((\d+\.\d+\.\d+\.\d+)\s+([0-9A-Fa-f]{2}(?:[-:][0-9A-Fa-f]{2}){5}))",
    byteWise());
const RE2& kNameLine =
    *new RE2(R"(^\s*(.+?)\s*<([0-9A-Fa-f]{2})>\s+(UNIQUE|GROUP))", byteWise());
const RE2& kNodeMac = *new RE2(
    R"(MAC[^=\r\n]*=[ \t]*([0-9A-Fa-f]{2}(?:-[0-9A-Fa-f]{2}){5}))", byteWise());
const RE2& kReply = *new RE2("(?i)TTL=\\d+", byteWise());
const RE2& kTime = *new RE2("[=<](\\d+)(?:\\.\\d+)?\\s*ms", byteWise());

std::string_view trimmed(std::string_view s) {
  size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

re2::StringPiece piece(std::string_view s) { return {s.data(), s.size()}; }

// The lines of text split at line feeds (a carriage return stays).
template <typename Fn>
void eachLine(std::string_view text, Fn fn) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    fn(text.substr(start, end - start));
    start = end + 1;
  }
}

// ":" made "-", letters upper case.
std::string normalMac(std::string mac) {
  for (char& c : mac) {
    if (c == ':') c = '-';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return mac;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The whole of digits as an int; nullopt when it does not fit.
std::optional<int> toInt(re2::StringPiece digits) {
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

Command routePrintCommand() { return {"route", {"print", "-4"}, 0}; }

Command arpListCommand() { return {"arp", {"-a"}, 0}; }

Command verCommand() { return {"cmd", {"/d", "/c", "ver"}, 0}; }

Command nbtstatCommand(const std::string& ip) { return {"nbtstat", {"-A", ip}, 3000}; }

Command pingCommand(const std::string& ip, int count) {
  return {"ping", {"-n", std::to_string(count), "-w", "1000", ip}, 0};
}

std::string parseGateway(std::string_view routePrint) {
  std::string gateway;
  RE2::PartialMatch(piece(routePrint), kDefaultRoute, &gateway);
  return gateway;
}

std::vector<Neighbour> parseArpListing(std::string_view arpOutput) {
  std::vector<Neighbour> list;
  eachLine(arpOutput, [&](std::string_view line) {
    std::string ip, mac;
    if (RE2::PartialMatch(piece(line), kArpLine, &ip, &mac)) {
      list.push_back({std::move(ip), normalMac(std::move(mac))});
    }
  });
  return list;
}

std::string parseOSCaption(std::string_view verOutput) {
  return std::string(trimmed(verOutput));
}

NetbiosStatus parseNbtstat(std::string_view output) {
  NetbiosStatus status;
  eachLine(output, [&](std::string_view line) {
    re2::StringPiece name, suffix, type;
    if (!RE2::PartialMatch(piece(line), kNameLine, &name, &suffix, &type)) return;
    NetbiosName entry;
    entry.name = std::string(trimmed(std::string_view(name.data(), name.size())));
    entry.suffix = static_cast<uint8_t>(hexValue(suffix[0]) * 16 + hexValue(suffix[1]));
    entry.group = type == "GROUP";
    status.names.push_back(std::move(entry));
  });
  std::string mac;
  if (RE2::PartialMatch(piece(output), kNodeMac, &mac)) status.mac = normalMac(std::move(mac));
  return status;
}

PingResult parsePing(std::string_view output) {
  PingResult result;
  re2::StringPiece input = piece(output);
  while (RE2::FindAndConsume(&input, kReply)) ++result.replies;
  input = piece(output);
  re2::StringPiece digits;
  while (RE2::FindAndConsume(&input, kTime, &digits)) {
    if (std::optional<int> value = toInt(digits)) result.timesMs.push_back(*value);
  }
  return result;
}

std::string gatewayFrom(const CommandResult& routePrint) {
  return routePrint.ok() ? parseGateway(routePrint.output) : std::string();
}

std::vector<Neighbour> neighboursFrom(const CommandResult& arp) {
  return arp.ok() ? parseArpListing(arp.output) : std::vector<Neighbour>{};
}

std::optional<std::string> captionFrom(const CommandResult& ver,
                                       const ConsoleConversion& toUtf8) {
  if (!ver.ok()) return std::nullopt;
  // A Korean system prints "버전" in its console code page.
  return toUtf8(parseOSCaption(ver.output));
}

std::optional<NetbiosStatus> nodeStatusFrom(const CommandResult& nbtstat,
                                            const ConsoleConversion& toUtf8) {
  if (!nbtstat.ok()) return std::nullopt;
  NetbiosStatus status = parseNbtstat(nbtstat.output);
  if (status.names.empty() && status.mac.empty()) return std::nullopt;
  // The names are in the console's code page; the rest of the table is
  // never converted.
  for (NetbiosName& n : status.names) n.name = toUtf8(n.name);
  return status;
}

PingResult pingFrom(const CommandResult& ping) {
  if (!ping.started) return {};
  return parsePing(ping.output + ping.errors);
}

}  // namespace lanvela::platform
