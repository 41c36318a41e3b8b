#include "identify/netbios.h"
#include "base/text.h"

#include <re2/re2.h>

#include "platform/env.h"

namespace lanvela {

namespace {

constexpr int kNbtstatLimitMs = 3000;

// Byte-wise: Korean Windows prints CP949, in which '.' must match any byte
// but the line end. Never destroyed, so workers still running at exit can
// use it.
const RE2& namePattern() {
  static const RE2* const pattern = [] {
    return new RE2(R"((?m)^\s*(.+?)\s*<00>\s+UNIQUE)", byteWise());
  }();
  return *pattern;
}

// Compiled at process initialisation, before any worker runs.
[[maybe_unused]] const RE2& kNamePattern = namePattern();

// ASCII letters only; other bytes compare as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string parseNbtstat(std::string_view output) {
  re2::StringPiece group;
  if (!RE2::PartialMatch(output, namePattern(), &group)) return "";
  std::string_view name = trimAsciiSpace(group);
  if (equalsIgnoringCase(name, "WORKGROUP")) return "";
  return std::string(name);
}

std::string netbiosName(const std::string& ip) {
  platform::CommandResult r =
      platform::env().Run({"nbtstat", {"-A", ip}, kNbtstatLimitMs});
  if (!r.ok()) return "";
  // The name is in the console's code page (CP949 on a Korean system).
  return platform::env().ConsoleText(parseNbtstat(r.output));
}

}  // namespace lanvela
