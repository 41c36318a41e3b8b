// libFuzzer target: the printer texts of an IPP response a device sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "identify/ipp.h"

namespace {

void checkText(const std::string& s) {
  if (s.size() > 255 || !lanvela::validUtf8(s)) __builtin_trap();
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  }
  if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const IppInfo info = ippDecode(bytes);
  checkText(info.makeAndModel);
  checkText(info.info);
  checkText(info.name);
  return 0;
}
