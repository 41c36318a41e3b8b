// libFuzzer target: the decoding of a stored survey, and the file name a
// client name gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "survey/history.h"

namespace {

bool sameSnapshot(const lanvela::Snapshot& a, const lanvela::Snapshot& b) {
  if (a.Time != b.Time || a.Devices.size() != b.Devices.size()) return false;
  for (size_t i = 0; i < a.Devices.size(); ++i) {
    const lanvela::SnapDevice& x = a.Devices[i];
    const lanvela::SnapDevice& y = b.Devices[i];
    if (x.IP != y.IP || x.MAC != y.MAC || x.Kind != y.Kind || x.Host != y.Host ||
        x.Model != y.Model)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // A snapshot that decodes is written back as the same snapshot.
  if (std::optional<Snapshot> snap = decodeSnapshot(text)) {
    const std::string again = encodeSnapshot(*snap);
    std::optional<Snapshot> back = decodeSnapshot(again);
    if (!back || !sameSnapshot(*snap, *back)) __builtin_trap();
    if (encodeSnapshot(*back) != again) __builtin_trap();
  }

  // The same bytes as a client name: one valid UTF-8 file name of no
  // folder, ending in ".json".
  const std::string name = histName(text);
  if (!validUtf8(name)) __builtin_trap();
  if (name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0) __builtin_trap();
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) !=
                                     std::string_view::npos)
      __builtin_trap();
  }
  return 0;
}
