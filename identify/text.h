// Small text helpers shared by the probes and the survey.
#pragma once

#include <re2/re2.h>

#include <string_view>

namespace lanvela {

// s without ASCII white space (blank, tab, CR, LF, VT, FF) at either end.
inline std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  size_t begin = s.find_first_not_of(ws);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(ws);
  return s.substr(begin, end - begin + 1);
}

// Options for patterns over raw bytes: command output in the console's code
// page (CP949 on Korean Windows), device texts and web pages in any
// encoding. In UTF-8 mode `.` and `[^>]` would not match an invalid byte.
inline RE2::Options byteWise() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

}  // namespace lanvela
