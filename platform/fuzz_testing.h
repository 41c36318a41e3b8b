// Checks the fuzz targets of the readers share: what a reader's text may
// look like, written apart from the readers themselves.
#pragma once

#include <cstddef>
#include <string_view>

namespace lanvela::fuzztesting {

// ASCII white space: blank, tab, LF, VT, FF, CR.
inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether s starts or ends with white space.
inline bool padded(std::string_view s) {
  return !s.empty() && (isSpace(s.front()) || isSpace(s.back()));
}

// Six upper-case hex pairs joined by "-", as the readers write a MAC.
inline bool isMac(std::string_view mac) {
  if (mac.size() != 17) return false;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    const char c = mac[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i % 3 == 2 ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace lanvela::fuzztesting
