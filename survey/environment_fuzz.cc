// libFuzzer target: the typed range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "survey/environment.h"

namespace {

// Decimal digits only.
bool isNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Three groups of digits joined by ".".
bool isBase(std::string_view s) {
  for (int i = 0; i < 3; ++i) {
    size_t dot = i < 2 ? s.find('.') : s.size();
    if (dot == std::string_view::npos || !isNumber(s.substr(0, dot))) return false;
    s = s.substr(dot == s.size() ? dot : dot + 1);
  }
  return s.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A range that is accepted is accepted again as it was given back.
  const std::string net = normNet(text);
  if (!net.empty()) {
    if (!isBase(net) || normNet(net) != net) __builtin_trap();
  }
  return 0;
}
