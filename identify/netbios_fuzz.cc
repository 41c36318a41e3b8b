// libFuzzer target: the machine name in `nbtstat -A` output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "identify/netbios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const std::string name = parseNbtstat(output);
  if (name.empty()) return 0;
  // A trimmed piece of one line of the output, never the workgroup.
  if (output.find(name) == std::string_view::npos) __builtin_trap();
  if (name.find('\n') != std::string::npos) __builtin_trap();
  if (trimAsciiSpace(name) != name) __builtin_trap();
  if (name.size() == 9) {
    std::string upper = name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "WORKGROUP") __builtin_trap();
  }
  return 0;
}
