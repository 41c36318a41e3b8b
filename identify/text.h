// Small text helpers shared by the probes and the survey.
#pragma once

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

}  // namespace lanvela
