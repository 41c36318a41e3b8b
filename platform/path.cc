// What is the same on every system about the lengths of paths.
#include <vector>

#include "platform/path.h"
#include "platform/unicode.h"

namespace lanvela::platform {

std::string_view longestFitting(std::string_view text,
                                const std::function<bool(std::string_view)>& fits) {
  if (text.empty() || fits(text)) return text;
  // Where each code point ends; a byte that starts no valid sequence counts
  // as one.
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size();) {
    const size_t len = decodeUtf8(text, i).len;
    i += len == 0 ? 1 : len;
    ends.push_back(i);
  }
  // ends.back() (the whole text) does not fit: the last start that does is
  // found by halving, each probe one call of fits.
  size_t lo = 0, hi = ends.size() - 1;  // the answer keeps lo code points, fewer than hi + 1
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(text.substr(0, ends[mid - 1]))) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return text.substr(0, lo == 0 ? 0 : ends[lo - 1]);
}

}  // namespace lanvela::platform
