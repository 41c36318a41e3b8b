// Letter case of ASCII text, as protocols compare names and keywords: A to Z
// and a to z only, every other byte as it is (never by the locale).
#pragma once

#include <cstddef>
#include <string_view>

namespace lanvela::platform {

// c with A to Z lowered; every other byte as it is.
constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are the same but for the case of A to Z.
constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

constexpr bool startsWithNoCase(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && equalsNoCase(s.substr(0, head.size()), head);
}

constexpr bool endsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && equalsNoCase(s.substr(s.size() - tail.size()), tail);
}

}  // namespace lanvela::platform
