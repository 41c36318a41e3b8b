// libFuzzer target: the vendor table reader. An input in gzip form is
// inflated as it is (headers, members, check sums); any other input is the
// table text, compressed here so that the line reading gets it.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "identify/vendor.h"

namespace {

std::string gzipped(std::string_view text) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    __builtin_trap();
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) __builtin_trap();
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool gz = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  if (gz) {
    if (!loadOUIFrom(input) && vendorCount() != 0) __builtin_trap();
  } else {
    if (!loadOUIFrom(gzipped(input))) __builtin_trap();
    size_t lines = 1;
    for (char c : input) lines += c == '\n';
    if (vendorCount() > lines) __builtin_trap();
    // The last line of a prefix that names a maker is what a MAC of that
    // prefix looks up.
    size_t end = input.size();
    while (end > 0) {
      size_t start = input.rfind('\n', end - 1);
      start = start == std::string_view::npos ? 0 : start + 1;
      std::string_view line = input.substr(start, end - start);
      end = start == 0 ? 0 : start - 1;
      if (line.size() < 7 || line[6] != '\t') continue;
      std::string_view prefix = line.substr(0, 6);
      bool hex = true;
      for (char c : prefix) hex = hex && isHex(c);
      // The universal prefixes only: a local one is the random text.
      if (!hex || ((prefix[1] >= 'A' ? prefix[1] - 'A' + 10 : prefix[1] - '0') & 2)) continue;
      std::string_view name = line.substr(7);
      while (!name.empty() && name.back() == '\r') name.remove_suffix(1);
      const std::string mac = std::string(prefix.substr(0, 2)) + "-" +
                              std::string(prefix.substr(2, 2)) + "-" +
                              std::string(prefix.substr(4, 2)) + "-00-00-00";
      if (vendorOf(mac) != name) __builtin_trap();
      break;
    }
  }
  // Any text as a MAC gets a vendor text.
  if (vendorOf(input).empty() && vendorCount() == 0) __builtin_trap();
  return 0;
}
