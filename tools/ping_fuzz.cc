// libFuzzer target: the address check of the ping query.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/ping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // An address taken is one of at most 45 characters of its alphabet.
  if (validIP(text)) {
    if (size > 45 || size < 2) __builtin_trap();
    for (char c : text) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                      (c >= 'A' && c <= 'F') || c == '.' || c == ':';
      if (!ok) __builtin_trap();
    }
  }
  return 0;
}
