// libFuzzer target: the decoding of a visit file, which may come from a
// colleague's stick or mail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "survey/visits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A visit that decodes is written back as the same visit, and its ID
  // names a file of its folder: letters, digits and "-" only.
  if (std::optional<Visit> visit = decodeVisit(text)) {
    for (char c : visit->ID)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
        __builtin_trap();
    const std::string again = encodeVisit(*visit);
    std::optional<Visit> back = decodeVisit(again);
    if (!back || encodeVisit(*back) != again) __builtin_trap();
  }
  (void)clientKey(text);
  return 0;
}
